#include "far_loader.h"

#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_home.h"
#include "sensorlib/misc_geometry.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxPasses = 8;
// Longer paths are not tried: a cut name could parse as some other file.
constexpr int kMaxPath = 255;

// The four names of one revision, in the order they are preferred.
bool try_revision(_mi_camera_t *camera, const char *space, int addrType, int partId, int r, mi_u32 i2cAddress)
{
    struct Form {
        const char *pattern;
        const char *name;
    };
    const Form forms[] = {{"%s/%s-REV%d-DEV.xsdat", misc_sensorName(partId)},
                          {"%s/%s-REV%d-DEV.sdat", misc_sensorName(partId)},
                          {"%s/%s-REV%d.xsdat", misc_partNumber(partId)},
                          {"%s/%s-REV%d.sdat", misc_partNumber(partId)}};
    for (const Form &form : forms) {
        char path[kMaxPath + 1];
        int n = snprintf(path, sizeof path, form.pattern, mi_SensorData(), form.name, r);
        if (n < 0 || n > kMaxPath)
            continue;
        if (mi_ParseFarSensorFile(camera, space, addrType, i2cAddress, path, nullptr) == MI_PARSE_SUCCESS)
            return true;
    }
    return false;
}

// The mark of a description taken from another revision; it replaces the
// last character when the name already fills its field, so it always shows.
void mark_other_revision(_mi_sensor_t *far)
{
    if (!far)
        return;
    size_t n = strnlen(far->version_name, sizeof far->version_name - 1);
    if (n == sizeof far->version_name - 1)
        --n;
    far->version_name[n] = '?';
    far->version_name[n + 1] = '\0';
}

} // namespace

unsigned _loadFarSdat_KESTOV2(_mi_camera_t *camera, const char *space, int addrType, int partId, int revision,
                              mi_u32 i2cAddress)
{
    if (!camera || !camera->sensor || !space || i2cAddress == 0 || partId == 0 || !*mi_SensorData())
        return 0;
    if (partId == 90 && revision >= 2)
        partId = 60;
    int r = revision;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        if (pass == kMaxPasses)
            r = 1;
        if (try_revision(camera, space, addrType, partId, r, i2cAddress)) {
            if (pass > 1)
                mark_other_revision(addrType == MI_FAR1_REG_ADDR ? camera->sensor->far1_sensor
                                                                 : camera->sensor->far2_sensor);
            return 0x100;
        }
        if (r == 1)
            return 0;
        r = revision >= 2 ? r - 1 : r + 1;
    }
    return 0;
}
