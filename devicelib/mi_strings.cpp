// String operations shared by the description parsers and the INI readers,
// and the default preset file name built with them.
#include "mi_strings.h"
#include "mi_home.h"
#include "mi_osal.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

char *_StringTrim(char *text)
{
    if (!text)
        return text;
    size_t len = strlen(text);
    while (len > 0 && osal_isspace(static_cast<unsigned char>(text[len - 1])))
        text[--len] = 0;
    size_t lead = 0;
    while (lead < len && osal_isspace(static_cast<unsigned char>(text[lead])))
        ++lead;
    if (lead)
        memmove(text, text + lead, len - lead + 1);
    return text;
}

size_t osal_trim_line_end(char *text)
{
    size_t len = strlen(text);
    while (len > 0) {
        unsigned char c = static_cast<unsigned char>(text[len - 1]);
        if (c > ' ' && c != 0x7F)
            break;
        text[--len] = 0;
    }
    return len;
}

namespace {

// First occurrence only; false (text unchanged) when the pattern is empty or
// absent.
bool replace_first(std::string &text, const std::string &pattern, const std::string &replacement)
{
    size_t at = pattern.empty() ? std::string::npos : text.find(pattern);
    if (at == std::string::npos)
        return false;
    text.replace(at, pattern.size(), replacement);
    return true;
}

} // namespace

int _ReplaceString(const char *source, char *destination, const char *pattern, const char *replacement)
{
    if (!source || !destination)
        return 0;
    std::string text = source;
    bool replaced = pattern && replace_first(text, pattern, replacement ? replacement : "");
    memmove(destination, text.c_str(), text.size() + 1);
    return replaced ? 1 : 0;
}

void _LeftString(const char *source, char *destination, size_t n)
{
    if (!source || !destination)
        return;
    size_t len = strnlen(source, n);
    memmove(destination, source, len);
    destination[len] = 0;
}

void _RightString(const char *source, char *destination, size_t n)
{
    if (!source || !destination)
        return;
    size_t len = strlen(source);
    if (n >= len) {
        destination[0] = 0;
        return;
    }
    memmove(destination, source + n, len - n + 1);
}

// ---- default preset file name ------------------------------------------------------------

namespace {

const size_t kWorkSize = 512;

// Candidate names: each must fit the working buffer before it is tried.
struct ini_search_t {
    bool tooLong = false;
    bool exists(const std::string &name)
    {
        if (name.size() >= kWorkSize) {
            tooLong = true;
            return false;
        }
        char path[kWorkSize];
        memcpy(path, name.c_str(), name.size() + 1);
        return osal_get_file_attributes(path) != -1;
    }
};

bool unconditional(const mi_part_rule_t &rule)
{
    return rule.shipAddr == 0 && rule.regName[0] == 0;
}

// A camera made from an image file: its name with ".ini"; else a preset of
// the same name in the data home's application-data folder, where the
// shipped demo image keeps its presets beside the descriptions'; else the
// image's side file when only that exists.
std::string image_preset(ini_search_t *search, const std::string &name)
{
    std::string ini = name;
    size_t dot = ini.rfind('.');
    if (dot != std::string::npos)
        ini = ini.substr(0, dot) + ".ini";
    if (search->exists(ini))
        return ini;
    size_t slash = ini.find_last_of('/');
    std::string home = std::string(mi_Home()) + "/apps_data/" + ini.substr(slash == std::string::npos ? 0 : slash + 1);
    if (search->exists(home))
        return home;
    std::string info = ini;
    if (replace_first(info, ".ini", "_info.txt") && search->exists(info))
        return info;
    return ini;
}

// The candidate with the sensor name replaced by the part number, and by its
// first 8 characters when it is longer.
bool try_part_number(ini_search_t *search, const std::string &candidate, const std::string &sensorName,
                     const std::string &partNumber, std::string *found)
{
    std::string whole = candidate;
    if (replace_first(whole, sensorName, partNumber) && search->exists(whole)) {
        *found = whole;
        return true;
    }
    if (partNumber.size() <= 8)
        return false;
    std::string cut = candidate;
    if (replace_first(cut, sensorName, partNumber.substr(0, 8)) && search->exists(cut)) {
        *found = cut;
        return true;
    }
    return false;
}

bool try_part_numbers(ini_search_t *search, const _mi_camera_t *cam, const std::string &candidate, std::string *found)
{
    const _mi_sensor_t *s = cam->sensor;
    if (!s->sensor_name[0])
        return false;
    if (try_part_number(search, candidate, s->sensor_name, s->part_number, found))
        return true;
    const _mi_common_context_t *ctx = cam->context;
    for (mi_u32 i = 0; ctx && i < ctx->numPartRules && i < MI_MAX_ID_RULES; ++i)
        if (unconditional(ctx->partRules[i]) &&
            try_part_number(search, candidate, s->sensor_name, ctx->partRules[i].number, found))
            return true;
    return false;
}

// The folder of the candidate with "<part number>-<version name>.ini", for
// the sensor's part number and then every unconditional rule's.
bool try_version_names(ini_search_t *search, const _mi_camera_t *cam, const std::string &candidate, std::string *found)
{
    size_t slash = candidate.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : candidate.substr(0, slash + 1);
    const _mi_sensor_t *s = cam->sensor;
    std::string name = folder + s->part_number + "-" + s->version_name + ".ini";
    if (search->exists(name)) {
        *found = name;
        return true;
    }
    const _mi_common_context_t *ctx = cam->context;
    for (mi_u32 i = 0; ctx && i < ctx->numPartRules && i < MI_MAX_ID_RULES; ++i) {
        if (!unconditional(ctx->partRules[i]))
            continue;
        name = folder + ctx->partRules[i].number + "-" + s->version_name + ".ini";
        if (search->exists(name)) {
            *found = name;
            return true;
        }
    }
    return false;
}

std::string description_preset(ini_search_t *search, const _mi_camera_t *cam, const std::string &name)
{
    std::string candidate = name;
    replace_first(candidate, ".xsdat", ".ini");
    replace_first(candidate, ".sdat", ".ini");
    replace_first(candidate, "sensor_data", "apps_data");
    if (search->exists(candidate))
        return candidate;
    std::string shorter = candidate;
    if (replace_first(shorter, "-DEV.", ".") || replace_first(shorter, "-dev.", ".")) {
        if (search->exists(shorter))
            return shorter;
        candidate = shorter;
    }
    std::string found;
    if (try_part_numbers(search, cam, candidate, &found) || try_version_names(search, cam, candidate, &found))
        return found;
    return candidate;
}

} // namespace

int mi_DefaultIniFile(_mi_camera_t *cam, char *buffer, int size)
{
    if (!buffer || size <= 0 || !cam || !cam->sensor)
        return 1;
    std::string name = cam->sensor->file_name;
    ini_search_t search;
    bool description = name.find(".sdat") != std::string::npos || name.find(".xsdat") != std::string::npos;
    std::string answer = description ? description_preset(&search, cam, name) : image_preset(&search, name);
    if (search.tooLong || answer.size() >= kWorkSize)
        return 1;
    size_t len = answer.size() < static_cast<size_t>(size) ? answer.size() : static_cast<size_t>(size) - 1;
    memcpy(buffer, answer.c_str(), len);
    buffer[len] = 0;
    return 0;
}
