#include "misc_fuseid.h"

int misc_getFuseIDInfo(_mi_camera_t *, int32_t, char *out, char *report, int32_t)
{
    if (out)
        out[0] = '\0';
    if (report)
        report[0] = '\0';
    return 0;
}
