// No frame is compressed yet: every frame passes as it came.
#include "mipdecompress.h"

#include <cstring>

bool mm_DecompressBayer(unsigned char *, unsigned short *, int, int, mi_image_types *, int *, int, int,
                        const misc_decompand_t *)
{
    return false;
}

bool mm_StripFsp(unsigned char *data, unsigned char *out, int *len, bool)
{
    if (data && out && len && *len > 0 && out != data)
        memmove(out, data, static_cast<size_t>(*len));
    return true;
}
