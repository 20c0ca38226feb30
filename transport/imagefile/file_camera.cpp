#include "file_camera.h"

#include "devicelib/mi_reason.h"
#include "devicelib/mi_sensor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

_mi_camera_t *file_camera_new(const char *path, const file_camera_identity_t &identity, size_t privateSize)
{
    auto *cam = static_cast<_mi_camera_t *>(calloc(1, sizeof(_mi_camera_t)));
    if (!cam)
        return nullptr;
    auto *record = static_cast<char *>(calloc(1, privateSize));
    if (!record || _init_common_context(cam) != MI_CAMERA_SUCCESS) {
        free(record);
        _free_camera_record(cam);
        return nullptr;
    }
    cam->context->transportData = record;
    osal_strcpy_s(record, FILE_CAMERA_PATH_SIZE, path);
    cam->product_id = MI_UNKNOWN_PRODUCT;
    osal_strcpy_s(cam->product_name, sizeof cam->product_name, identity.productName);
    osal_strcpy_s(cam->transport_name, sizeof cam->transport_name, identity.transportName);
    cam->transport_type = identity.transportType;
    osal_strcpy_s(cam->context->driverInfo, sizeof cam->context->driverInfo, "No driver");
    return cam;
}

namespace {

// A path that is there but cannot be opened (a loop of links, a folder on
// the way that may not be entered) is named in the system's own words;
// only a path that leads nowhere is a file that does not exist.
const char *missing_reason(int error)
{
    return error == ENOENT || error == ENOTDIR ? "the file does not exist" : strerror(error);
}

// Opening is the only sure test of the right to read: the permission bits
// do not tell what access lists or the mount allow.
int check_readable(const char *path, const char *source, const char *step, int line)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    const char *reason = strerror(errno);
    mi_noteReason(reason);
    mi_Errorlog(MI_CAMERA_ERROR, -1, reason, source, step, line);
    return 1;
}

} // namespace

int file_camera_check_path(const char *path, const char *source, const char *step, int line)
{
    // The OS layer rewrites the separators of the path it is given.
    char probe[FILE_CAMERA_PATH_SIZE];
    if (osal_strcpy_s(probe, sizeof probe, path) != 0)
        return 1;
    int attributes = osal_get_file_attributes(probe);
    if (attributes == -1) {
        const char *reason = missing_reason(errno);
        char text[256];
        snprintf(text, sizeof text, "File does not exist, `%s`", path);
        mi_Errorlog(MI_SENSOR_DOES_NOT_MATCH, -1, text, source, step, line);
        mi_noteReason(reason);
        return 1;
    }
    if (attributes & 0x4000)
        return 1;
    return check_readable(probe, source, step, line);
}

const char *file_camera_base_name(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}
