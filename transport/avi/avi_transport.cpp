/*
 * Tries a path as an AVI movie, using a camera record that lives only for the duration of the open
 * call. After the arguments pass, the call creates the record, checks the path, attaches a sensor
 * named after the file and attempts the load. Each of these outcomes leads to the same release, so
 * the caller's camera array is never written.
 */
#include "avi_transport.h"

#include "devicelib/mi_sensor.h"
#include "transport/imagefile/file_camera.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kSource[] = "transport/avi_transport.c";
const char kCreate[] = "_AVI_create_sensor";

// The transport-private record.
struct avi_movie_t {
    char path[FILE_CAMERA_PATH_SIZE];
};

int make_sensor(_mi_camera_t *cam, const char *path)
{
    auto *s = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    if (!s)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, kCreate, 634);
    cam->sensor = s;
    osal_strcpy_s(s->sensor_name, sizeof s->sensor_name, "AVI");
    osal_strcpy_s(s->file_name, sizeof s->file_name, path);
    osal_strcpy_s(s->part_number, sizeof s->part_number, file_camera_base_name(path));
    return MI_CAMERA_SUCCESS;
}

// There is no frame reader: every load fails, silently unless the path has
// no extension at all.
int load_frames(const char *path)
{
    if (!strchr(path, '.'))
        mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, "_AVI_load_file", 162);
    return 1;
}

} // namespace

int AVI_Transport_OpenCameras(_mi_camera_t **, int *count, const char *path, const char *)
{
    if (!count)
        return 1;
    *count = 0;
    // Tested after the count is cleared, so an empty path still reports zero cameras.
    if (!path || !*path)
        return 0;
    // A longer path would be cut into another file's name.
    if (strlen(path) >= FILE_CAMERA_PATH_SIZE)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "Path too long", kSource, kCreate, __LINE__);
    static const file_camera_identity_t identity = {"AVI File", "AVI", MI_TRANSPORT_AVI_FILE};
    _mi_camera_t *cam = file_camera_new(path, identity, sizeof(avi_movie_t));
    if (!cam)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, kCreate, __LINE__);
    // A failed path check skips the sensor and the load; the load's result is dropped because both
    // outcomes share the exit below.
    if (file_camera_check_path(path, kSource, kCreate, 623) == 0 && make_sensor(cam, path) == MI_CAMERA_SUCCESS)
        load_frames(path);
    _free_camera_record(cam);
    return 1;
}

void AVI_Transport_CloseCameras(int count, _mi_camera_t **cameras)
{
    // A null array or a count of zero or less ends the loop before an element is read.
    for (int i = 0; cameras && i < count; ++i)
        _free_camera_record(cameras[i]);
}
