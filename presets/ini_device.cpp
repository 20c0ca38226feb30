#include "ini_device.h"

#include "camera/reg_helpers.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>

namespace {

bool one_of(unsigned type, std::initializer_list<unsigned> types)
{
    for (unsigned t : types)
        if (t == type)
            return true;
    return false;
}

bool has_register(_mi_camera_t *cam, const char *name)
{
    return mi_ExistsRegister(cam, name) != 0;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Replaces the first occurrence; false when there is none.
bool replace_first(std::string &text, const char *from, const char *to)
{
    size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, strlen(from), to);
    return true;
}

int write_burst(_mi_camera_t *cam, unsigned type, unsigned page, unsigned address, int count, int bytes,
                const unsigned *values)
{
    if (!cam || count <= 0 || !values || bytes <= 0)
        return MI_CAMERA_NOT_SUPPORTED;
    int first = MI_CAMERA_SUCCESS;
    for (int i = 0; i < count; ++i) {
        unsigned at = address + static_cast<unsigned>(i * bytes);
        int r = mi_WriteSensorRegAddr(cam, type, page, at, static_cast<mi_u32>(bytes), values[i]);
        if (r != MI_CAMERA_SUCCESS && first == MI_CAMERA_SUCCESS)
            first = r;
    }
    return first;
}

} // namespace

int ini_McuDirectStyle(_mi_camera_t *cam)
{
    if (!cam || !cam->sensor)
        return 0;
    if (cam->getMode) {
        mi_u32 allowed = 1;
        if (cam->getMode(cam, MI_DIRECT_VAR_ACCESS, &allowed) == MI_CAMERA_SUCCESS && allowed == 0)
            return 0;
    }
    unsigned type = cam->sensor->sensor_type;
    if (type == 0 || type == 19) {
        if (has_register(cam, "MCU_VARIABLE_DATA0"))
            return 55;
        return has_register(cam, "ADVANCED_BASE") ? 71 : 0;
    }
    if (one_of(type, {55, 61, 66, 68, 72, 75, 76, 79, 95, 99, 104, 115}))
        return 55;
    if (type == 54)
        return cam->sensor->version >= 2 ? 55 : 0;
    return one_of(type, {71, 103, 110, 111, 119}) ? 71 : 0;
}

int ini_McuAddrStyle(_mi_camera_t *cam)
{
    if (!cam || !cam->sensor)
        return 0;
    if (int direct = ini_McuDirectStyle(cam))
        return direct;
    unsigned type = cam->sensor->sensor_type;
    if (type == 0 || type == 19) {
        if (has_register(cam, "PHYSICAL_ADDR_ACCESS"))
            return 44;
        if (has_register(cam, "MCU_VARIABLE_DATA0"))
            return 54;
        return has_register(cam, "MCU_DATA_0") ? 16 : 0;
    }
    if (one_of(type, {16, 23, 37, 38, 39, 45, 47, 74, 106}))
        return 16;
    if (one_of(type, {44, 46, 56, 62}))
        return 44;
    return one_of(type, {54, 55, 61, 66, 68, 72, 75, 76, 79, 95, 99, 104, 115}) ? 54 : 0;
}

int ini_WriteVarBurst(_mi_camera_t *cam, unsigned driver, unsigned offset, int count, int bytes,
                      const unsigned *values)
{
    return write_burst(cam, MI_MCU_ADDR, driver, offset, count, bytes, values);
}

int ini_WriteSfrBurst(_mi_camera_t *cam, unsigned page, unsigned address, int count, int bytes,
                      const unsigned *values)
{
    return write_burst(cam, MI_SFR_ADDR, page, address, count, bytes, values);
}

int DefaultIniFileFor(_mi_camera_t *cam, char *buffer, int size)
{
    if (!buffer || size <= 0 || !cam || !cam->sensor)
        return 1;
    std::string name = cam->sensor->file_name;
    if (name.find(".sdat") == std::string::npos && name.find(".xsdat") == std::string::npos) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name = name.substr(0, dot) + ".ini";
    } else {
        if (!replace_first(name, ".xsdat", ".ini"))
            replace_first(name, ".sdat", ".ini");
        replace_first(name, "sensor_data", "apps_data");
        std::string shorter = name;
        if ((replace_first(shorter, "-DEV.", ".") || replace_first(shorter, "-dev.", ".")) && !exists(name))
            name = shorter;
    }
    strncpy(buffer, name.c_str(), static_cast<size_t>(size));
    return 0;
}

int ini_dataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    if (!reg)
        return 0;
    if (AddrTypeFromReg(reg) == MI_IND_ADDR)
        return static_cast<int>(reg->addr_span) * 16;
    return RegSizeFromReg(cam, reg);
}
