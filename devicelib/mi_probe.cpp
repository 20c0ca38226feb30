#include "mi_probe.h"
#include "mi_sensor.h"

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

int _unusedBase(_mi_camera_t *cam, mi_u32 shipAddr)
{
    if (!cam || !cam->context || shipAddr > 0xFF)
        return 0;
    return (cam->context->unusableAddrs[shipAddr / 64] >> ((shipAddr >> 1) & 31)) & 1;
}

int _checkAddrSize(_mi_camera_t *cam, mi_u32 size)
{
    if (size == 0)
        return 1;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 own = cam->sensor->reg_addr_size;
    return size == own || (size == 16 && own == 32);
}
