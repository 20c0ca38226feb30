#include "mi_probe.h"

mi_transport_row_t gTransports[MI_NUM_TRANSPORTS] = {
    {MI_TRANSPORT_IMAGE_FILE, 0, nullptr, nullptr, nullptr}, {MI_TRANSPORT_AVI_FILE, 0, nullptr, nullptr, nullptr},
    {MI_TRANSPORT_PLUGIN, 0, nullptr, nullptr, nullptr},     {MI_TRANSPORT_NULL, 0, nullptr, nullptr, nullptr},
    {MI_TRANSPORT_USB, 0, nullptr, nullptr, nullptr},
};

int _registry_camera_count()
{
    int n = 0;
    for (const mi_transport_row_t &row : gTransports)
        n += row.count;
    return n;
}
