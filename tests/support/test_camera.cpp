/*
 * Builds camera records on the C heap and puts them in the global transport table, which holds
 * only pointers, so a registered camera is still freed by its maker.
 */
#include "test_camera.h"

#include <cstdlib>

_mi_camera_t *make_test_camera(mi_u32 transportType)
{
    auto *cam = static_cast<_mi_camera_t *>(calloc(1, sizeof(_mi_camera_t)));
    cam->transport_type = transportType;
    _init_common_context(cam);
    return cam;
}

void free_test_camera(_mi_camera_t *cam)
{
    _free_common_context(cam);
    free(cam);
}

void register_test_camera(_mi_camera_t *cam, mi_u32 rowMask)
{
    for (mi_transport_row_t &row : gTransports) {
        if (row.mask != rowMask)
            continue;
        // For a row with a null list, realloc acts as malloc.
        row.cameras = static_cast<_mi_camera_t **>(realloc(row.cameras, sizeof(cam) * (row.count + 1)));
        row.cameras[row.count++] = cam;
        _init_global_context(cam);
    }
}

void clear_test_registry()
{
    for (mi_transport_row_t &row : gTransports) {
        free(row.cameras);
        // Null and zero let a later registration start the row afresh.
        row.cameras = nullptr;
        row.count = 0;
    }
}
