// The search of the sensor-data folder for the camera's description.
#include "mi_identify.h"
#include "mi_imagetypes.h"
#include "mi_parse_sdat.h"
#include "mi_probe.h"
#include "mi_reason.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Hands on what mi_Errorlog returns. identify_from_folder compares that value with
// MI_SENSOR_DOES_NOT_MATCH to choose its next pass, so the result must stay the code passed in.
int search_error(int code, const char *text)
{
    return mi_Errorlog(code, -1, text, __FILE__, "_getSensor", __LINE__);
}

int not_found(const char *folder)
{
    char text[OSAL_MAX_PATH + 40];
    snprintf(text, sizeof text, "No sdat files found in `%s`", folder);
    return search_error(MI_SENSOR_DOES_NOT_MATCH, text);
}

void trace(const char *text)
{
    mi_Msglog(MI_LOG_DEBUG, text, __FILE__, "_findMatch", __LINE__);
}

// The hints tell the parser what this pass is looking for. Without `want` both kind hints stay 0
// whatever `flag` holds; with it, flag 1 asks for plain sensors and flag 0 for on-chip-processor
// ones.
void set_hints(_mi_common_context_t *ctx, const char *want, int flag, mi_u32 addrSize)
{
    ctx->probeParse = 1;
    ctx->probeNonSocOnly = want && flag == 1;
    ctx->probeSocOnly = want && flag == 0;
    ctx->probeAddrSize = addrSize;
}

void clear_hints(_mi_common_context_t *ctx)
{
    ctx->probeParse = 0;
    ctx->probeNonSocOnly = 0;
    ctx->probeSocOnly = 0;
    ctx->probeAddrSize = 0;
}

// Why the parsed file is not the one; empty when it is a candidate.
void reject_reason(_mi_camera_t *cam, const char *want, int flag, mi_u32 addrSize, int parsed, char *why, size_t size)
{
    // The kind is tested before the parse result, so a file that fails both is reported by its
    // kind. The address-size test comes last because it needs a description that parsed.
    bool soc = mi_IsSOC(cam) != 0;
    why[0] = 0;
    if (want && flag == 0 && !soc)
        snprintf(why, size, "No match because want SOC and file is not SOC");
    else if (want && flag == 1 && soc)
        snprintf(why, size, "No match because don't want SOC and file is SOC");
    else if (parsed != MI_PARSE_SUCCESS)
        snprintf(why, size, "No match because parse failed");
    else if (!_checkAddrSize(cam, addrSize))
        snprintf(why, size, "No match because want addr size %u and sensor is %u", addrSize,
                 cam->sensor->reg_addr_size);
}

// Parses one candidate and checks it against the sensor; true on a match.
bool try_file(_mi_camera_t *cam, const char *path, const char *want, int flag, mi_u32 addrSize)
{
    // The hints cover this one parse and are cleared straight after it, so that a later parse on
    // the same context, such as the one in identify_from_file, does not run as a probe.
    set_hints(cam->context, want, flag, addrSize);
    int parsed = mi_ParseSensorFile(cam, path, nullptr);
    clear_hints(cam->context);
    char why[120];
    reject_reason(cam, want, flag, addrSize, parsed, why, sizeof why);
    if (!why[0]) {
        _init_global_context(cam);
        if (_checkSensorMatch(cam, 0))
            return true;
        snprintf(why, sizeof why, "No match because SHIP base addr/version reg/fuseID");
    }
    trace(why);
    // The registers of a rejected file go before the next candidate is parsed into the same sensor
    // structure, which itself is kept for the whole search.
    _freeSensorRegs(cam->sensor);
    return false;
}

} // namespace

// The first file that matches wins, in the order the folder search delivers them. An unreadable or
// empty folder and a folder without a match give the same code, so the caller goes on to its next
// pass in both cases; a cancelled search gives MI_CAMERA_ERROR, which ends the passes.
int _findMatch(_mi_camera_t *cam, const char *folder, const char *want, int flag, mi_u32 addrSize)
{
    char dir[OSAL_MAX_PATH];
    char pattern[] = "*.*sdat";
    if (osal_strcpy_s(dir, sizeof dir, folder) != 0)
        return not_found(folder);
    osal_find_file_t *find = osal_open_find_file(dir);
    if (!find || !osal_find_first_file(find, pattern)) {
        osal_close_find_file(find);
        return not_found(folder);
    }
    int more = 1;
    for (; more; more = osal_find_next_file(find)) {
        // Tested before each file: a cancel takes effect between two candidates and never
        // interrupts a parse.
        if (g_cancel_all_probes) {
            osal_close_find_file(find);
            return search_error(MI_CAMERA_ERROR, "Sensor data file search cancelled before completing");
        }
        char path[OSAL_MAX_PATH];
        // A joined name that does not fit is skipped, since the cut text could name another file.
        if (snprintf(path, sizeof path, "%s/%s", dir, find->name) >= static_cast<int>(sizeof path))
            continue;
        if (try_file(cam, path, want, flag, addrSize)) {
            osal_close_find_file(find);
            _resetBaseMap(cam);
            mi_DetectPartNumber(cam);
            return MI_CAMERA_SUCCESS;
        }
    }
    osal_close_find_file(find);
    return search_error(MI_SENSOR_DOES_NOT_MATCH,
                        want && flag == 1 ? "No matches found ignoring SOC" : "\n\nNo matches found");
}

namespace {

// A description named for a camera that does not parse leaves that camera
// out; the user hears which file and why, whatever the caller goes on with.
void note_unusable(const char *path, const char *why)
{
    // The 600 extra characters hold the fixed words and the reason, which is itself cut at 500.
    char text[OSAL_MAX_PATH + 600];
    snprintf(text, sizeof text, "the sensor description \"%s\" cannot be used: %.500s", path,
             *why ? why : mi_getErrorMessage(MI_SENSOR_FILE_PARSE_ERROR));
    mi_noteProblem(text);
}

// A file named outright is accepted once it parses; unlike in the folder search, it is not checked
// against the connected sensor.
int identify_from_file(_mi_camera_t *cam, const char *path)
{
    int parsed;
    {
        // The scope has to be open before the parse starts and still be open when noted() is read,
        // hence the inner block.
        mi_ReasonScope scope;
        parsed = mi_ParseSensorFile(cam, path, nullptr);
        if (parsed != MI_PARSE_SUCCESS)
            note_unusable(path, scope.noted());
    }
    if (parsed != MI_PARSE_SUCCESS) {
        _freeSensor(cam);
        return search_error(MI_SENSOR_FILE_PARSE_ERROR, "sensor description does not parse");
    }
    _init_global_context(cam);
    mi_updateFrameSize(cam, cam->sensor->width, cam->sensor->height, 0, 0);
    return MI_CAMERA_SUCCESS;
}

// Plain sensors with 16-bit addresses first, then the 8-bit forms, plain
// before on-chip-processor ones.
int identify_from_folder(_mi_camera_t *cam, const char *folder)
{
    // Only "does not match" leads to the next pass; success, a cancel or another error stops here.
    // This pass gives no `want`, so its flag 0 excludes neither kind of sensor.
    int rc = _findMatch(cam, folder, nullptr, 0, 16);
    if (rc == MI_SENSOR_DOES_NOT_MATCH)
        rc = _findMatch(cam, folder, "SOC", 1, 8);
    if (rc == MI_SENSOR_DOES_NOT_MATCH)
        rc = _findMatch(cam, folder, "SOC", 0, 8);
    // A failed search leaves the camera without a sensor rather than with the remains of the last
    // candidate.
    if (rc != MI_CAMERA_SUCCESS)
        _freeSensor(cam);
    return rc;
}

} // namespace

int _getSensor(_mi_camera_t *cam, const char *path)
{
    if (!path || !*path)
        return MI_CAMERA_SUCCESS;
    // These checks, and the one that the path exists, come before _freeSensor, so a call refused
    // here leaves the camera's current description in place.
    if (!cam || !cam->context || !cam->readSensorRegisters)
        return search_error(MI_CAMERA_ERROR, "transport cannot read sensor registers");
    struct stat st;
    if (stat(path, &st) != 0)
        return not_found(path);
    _freeSensor(cam);
    cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    if (!cam->sensor)
        return search_error(MI_CAMERA_ERROR, "Couldn't allocate sensor structure");
    if (!S_ISDIR(st.st_mode))
        return identify_from_file(cam, path);
    return identify_from_folder(cam, path);
}
