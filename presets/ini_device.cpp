#include "ini_device.h"

#include "camera/reg_helpers.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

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

} // namespace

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
