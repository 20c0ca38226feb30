// The plug-in transport: finds libraries, loads one copy per camera, fills
// the camera's table from the library's entry points and asks it to open its
// cameras one by one. A library is code the user chose to load, not ours:
// what it answers is checked before the system relies on it.
#include "dll_transport.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_home.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reason.h"
#include "devicelib/mi_sensor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// The source name given to the log, paired with fixed numbers passed by the callers, so a log
// entry's place does not shift when this code is edited.
const char kFile[] = "transport/dll_transport.c";

// Answers null when the library does not export the name. The cast is unchecked: Fn has to match
// the signature the library was built with, or the later call goes wrong.
template <typename Fn> Fn entry(void *library, const char *name)
{
    return reinterpret_cast<Fn>(osal_GetProcAddress(library, name));
}

// The entry point, or the system's stand-in when the library leaves it out.
template <typename Fn> Fn entry_or(void *library, const char *name, Fn fallback)
{
    Fn fn = entry<Fn>(library, name);
    return fn ? fn : fallback;
}

// The library's device name, cut to our copy: its text may run on unbounded.
const char *device_name(_mi_camera_t *cam)
{
    mi_dll_record_t *rec = _dllRecord(cam);
    const char *name = rec && rec->deviceName ? rec->deviceName(cam) : nullptr;
    if (!name)
        return nullptr;
    // At most one byte less than the field is taken, which leaves room for the terminator. The
    // copy lives in the camera's record and is overwritten by the next call.
    size_t n = strnlen(name, sizeof rec->deviceNameCopy - 1);
    memcpy(rec->deviceNameCopy, name, n);
    rec->deviceNameCopy[n] = 0;
    return rec->deviceNameCopy;
}

// The raw register entries, each falling back to its default.
void lookup_register_entries(_mi_camera_t *cam, void *lib)
{
    _mi_common_context_t *ctx = cam->context;
    ctx->rawReadSysRegister = entry<mi_sys_regs_fn>(lib, "ReadSystemRegistersDLL");
    ctx->rawWriteSysRegister = entry<mi_sys_regs_fn>(lib, "WriteSystemRegistersDLL");
    ctx->rawReadSensorRegisters = entry_or<mi_sensor_regs_fn>(lib, "ReadSensorRegistersDLL", _def_ReadSensorRegisters);
    ctx->rawWriteSensorRegisters =
        entry_or<mi_sensor_regs_fn>(lib, "WriteSensorRegistersDLL", _def_WriteSensorRegisters);
    ctx->rawReadRegister = entry_or<mi_read_reg_fn>(lib, "ReadRegisterDLL", _def_ReadRegister);
    ctx->rawWriteRegister = entry_or<mi_write_reg_fn>(lib, "WriteRegisterDLL", _def_WriteRegister);
    ctx->rawReadRegisters = entry_or<mi_regs_fn>(lib, "ReadRegistersDLL", _def_ReadRegisters);
    ctx->rawWriteRegisters = entry_or<mi_regs_fn>(lib, "WriteRegistersDLL", _def_WriteRegisters);
    // Must follow the six lookups above: the guard saves those entries in the record and puts its
    // checking functions in their place. The defaults later compare the saved entries with
    // themselves to see that a library has neither the single nor the block form; without that
    // they would call each other without end.
    _guardRegisterEntries(cam, _dllRecord(cam));
    _useGenericRegisterSlots(cam);
}

// The first four slots always end up callable, by the library's function or a default. The last
// three are optional and stay null when not exported.
void lookup_slot_entries(_mi_camera_t *cam, void *lib)
{
    cam->setMode = entry_or<mi_set_mode_fn>(lib, "SetModeDLL", _SetMode);
    cam->getMode = entry_or<mi_get_mode_fn>(lib, "GetModeDLL", _GetMode);
    cam->updateFrameSize = entry_or<mi_frame_size_fn>(lib, "UpdateFrameSizeDLL", _def_UpdateFrameSize);
    cam->grabFrame = entry_or<mi_grab_fn>(lib, "GrabFrameDLL", _def_GrabFrame);
    cam->initTransport = entry<mi_init_transport_fn>(lib, "InitTransportDLL");
    cam->updateBufferSize = entry<mi_buffer_size_fn>(lib, "UpdateBufferSizeDLL");
    cam->getFrameData = entry<mi_frame_data_fn>(lib, "GetFrameDataDLL");
}

void lookup_optional_entries(_mi_camera_t *cam, mi_dll_record_t *rec)
{
    void *lib = rec->library;
    _mi_common_context_t *ctx = cam->context;
    ctx->rawSendCommand = entry<mi_send_command_fn>(lib, "SendCommandDLL");
    lookup_register_entries(cam, lib);
    lookup_slot_entries(cam, lib);
    rec->deviceName = entry<dll_device_name_fn>(lib, "GetDeviceNameDLL");
    // The context gets our bounded wrapper, not the library's function, and only if there is a
    // function for it to call.
    if (rec->deviceName)
        ctx->deviceName = device_name;
    // Kept in the record, from where _dllHooks offers them to the sensor support code for as long
    // as the library is loaded.
    rec->hooks.RegControlDLL = entry<misc_regcontrol_hook_t>(lib, "RegControlDLL");
    rec->hooks.PlayCapableDLL = entry<dll_camera_query_fn>(lib, "PlayCapableDLL");
    rec->hooks.IsViewfinderDLL = entry<dll_camera_query_fn>(lib, "IsViewfinderDLL");
    // Stored as plain addresses without a type; null means the library does not take part in
    // device notification.
    ctx->devNotifyEnable = osal_GetProcAddress(lib, "EnableDeviceNotificationDLL");
    ctx->devNotifyMatchChange = osal_GetProcAddress(lib, "MatchDevChangeMsgDLL");
    ctx->devNotifyDisable = osal_GetProcAddress(lib, "DisableDeviceNotificationDLL");
}

// Hands back the log call's result, so a failing step can log and return in one statement.
int log_init_failure(const char *text, int line)
{
    return mi_Errorlog(MI_CAMERA_ERROR, -1, text, kFile, "DLL_Transport_InitTransport", line);
}

// The library is left out and the probe goes on; the user hears which file
// could not serve and why.
void note_unusable(const mi_dll_record_t *rec, const char *what, const char *why)
{
    // Sized for a full library path plus the wording and a reason, which the format cuts at 300
    // characters since a loader message can be long.
    char text[DLL_PATH_SIZE + 400];
    snprintf(text, sizeof text, "the plug-in \"%s\" %s: %.300s", rec->libraryPath, what, why);
    mi_noteProblem(text);
}

void note_missing_entry(const mi_dll_record_t *rec, const char *entry)
{
    char why[80];
    snprintf(why, sizeof why, "it has no %s", entry);
    note_unusable(rec, "cannot be used", why);
}

// Library loaded and record in place: the entry points, the services and
// the library's own open.
int open_from_library(_mi_camera_t *cam, mi_dll_record_t *rec, int index, const char *sensorData)
{
    void *lib = rec->library;
    auto setHelpers = entry<dll_set_helpers_fn>(lib, "SetHelpersDLL");
    auto open = entry<dll_open_camera_fn>(lib, "OpenCameraDLL");
    // The other accepted name for the open entry; it is called with the same arguments. If both
    // are absent, the note to the user names only OpenCameraDLL.
    if (!open)
        open = entry<dll_open_camera_fn>(lib, "InitCamera2DLL");
    if (!open) {
        note_missing_entry(rec, "OpenCameraDLL");
        return MI_CAMERA_ERROR;
    }
    cam->startTransport = entry<mi_start_fn>(lib, "StartTransportDLL");
    // Start and stop have no default, so a library without either one is refused before any of its
    // functions has been called.
    if (!cam->startTransport) {
        note_missing_entry(rec, "StartTransportDLL");
        return log_init_failure("osal_GetProcAddress failed for StartTransportDLL", 445);
    }
    cam->stopTransport = entry<mi_start_fn>(lib, "StopTransportDLL");
    if (!cam->stopTransport) {
        note_missing_entry(rec, "StopTransportDLL");
        return log_init_failure("osal_GetProcAddress failed for StopTransportDLL", 446);
    }
    lookup_optional_entries(cam, rec);
    // The driver text is for display: a long path is shown cut.
    char *info = cam->context->driverInfo;
    const size_t size = sizeof cam->context->driverInfo;
    osal_strcpy_s(info, size, "Transport DLL: ");
    // The limit is what remains after the prefix and the terminator: the prefix takes 15
    // characters, so a field of 64 bytes would leave 64 - 1 - 15 = 48 for the path.
    osal_strncat_s(info, size, rec->libraryPath, size - 1 - strlen(info));
    // Handed over before the open call so that the library can use the services while it opens.
    // The table is shared by all plug-in cameras. A library that does not export the setter goes
    // without.
    if (setHelpers)
        setHelpers(&g_transport_helpers);
    return open(cam, sensorData, index);
}

// The library writes the identity texts: they must end inside their fields
// whatever it left there.
void terminate_identity(_mi_camera_t *cam)
{
    cam->product_name[sizeof cam->product_name - 1] = 0;
    cam->transport_name[sizeof cam->transport_name - 1] = 0;
    // Set again because the library had the record in its hands. _dllRecord answers null for any
    // other type, and close_one would then neither call the library's close nor unload it.
    cam->transport_type = MI_TRANSPORT_PLUGIN;
}

} // namespace

// Takes a zeroed camera and builds it up step by step. On failure it releases nothing: whatever
// was made stays attached to the camera, and the caller must pass it to close_one, as add_camera
// does.
int DLL_Transport_InitTransport(_mi_camera_t *cam, int index, const char *sensorData, const char *descriptionPath,
                                const char *libraryPath)
{
    if (!cam || !libraryPath)
        return MI_CAMERA_ERROR;
    if (_init_common_context(cam) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_ERROR;
    auto *rec = static_cast<mi_dll_record_t *>(calloc(1, sizeof(mi_dll_record_t)));
    if (!rec)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    // Record and type are both needed before _dllRecord can find anything, so they are set ahead
    // of the steps that rely on it.
    cam->context->transportData = rec;
    cam->transport_type = MI_TRANSPORT_PLUGIN;
    // A path cut to its field would load another library: refused whole.
    if (osal_strcpy_s(rec->libraryPath, sizeof rec->libraryPath, libraryPath) != 0 ||
        osal_strcpy_s(rec->descriptionPath, sizeof rec->descriptionPath, descriptionPath ? descriptionPath : "") != 0)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "plug-in path too long");
    rec->library = osal_LoadLibrary(libraryPath);
    if (!rec->library) {
        note_unusable(rec, "cannot be loaded", osal_LibraryError());
        char text[DLL_PATH_SIZE + 64];
        snprintf(text, sizeof text, "LoadLibrary(%s) failed. Unable to load transport DLL.", libraryPath);
        return log_init_failure(text, 424);
    }
    int rc = open_from_library(cam, rec, index, sensorData);
    // Done after a failed open too, since the clean-up that follows looks up the record by the
    // transport type.
    terminate_identity(cam);
    return rc;
}

// ---- close ----------------------------------------------------------------------------

namespace {

// Serves finished cameras and those whose set-up broke off, so the record, the library, the sensor
// and the context are each tested before use.
void close_one(_mi_camera_t *cam)
{
    mi_dll_record_t *rec = _dllRecord(cam);
    if (rec && rec->library) {
        auto close = entry<dll_close_camera_fn>(rec->library, "CloseCameraDLL");
        if (close)
            close(cam);
        // Freed after the library's close, which may still want the sensor, and before the library
        // is unloaded.
        if (cam->sensor)
            _freeSensor(cam);
        osal_FreeLibrary(rec->library);
        // With this null, _dllHooks no longer offers the library's functions.
        rec->library = nullptr;
    }
    // Nothing of the library may be called once it is gone.
    if (cam->context)
        cam->context->deviceName = nullptr;
    _free_camera_record(cam);
}

} // namespace

// Null entries in the array are skipped, and a null array ends the loop at once.
void DLL_Transport_CloseCameras(int count, _mi_camera_t **cameras)
{
    for (int i = 0; cameras && i < count; ++i)
        if (cameras[i])
            close_one(cameras[i]);
}

// ---- finding libraries ---------------------------------------------------------------

int add_camera(_mi_camera_t **cameras, int *count, int room, const char *sensorData, const char *descriptionPath,
               const char *libraryPath)
{
    // Asks the library for camera 0, 1, 2 and so on until it refuses or the room is used up. With
    // room 4 and one camera already found, a library with two cameras fills slots 1 and 2, fails
    // at index 2, and the count becomes 3. Each camera loads the library anew and holds its own
    // handle.
    int made = 0;
    for (int i = 0; *count + i < room; ++i) {
        auto *cam = static_cast<_mi_camera_t *>(calloc(1, sizeof(_mi_camera_t)));
        if (!cam)
            break;
        int rc = DLL_Transport_InitTransport(cam, i, sensorData, descriptionPath, libraryPath);
        if (rc != MI_CAMERA_SUCCESS) {
            // The half-made camera never reached the array, so it is released here.
            close_one(cam);
            // A refusal of the first index means the library gave no camera, and its code is the
            // result. A later refusal just marks the end of the library's cameras and is not an
            // error.
            if (i == 0)
                return rc;
            break;
        }
        cameras[*count + i] = cam;
        ++made;
    }
    *count += made;
    return MI_CAMERA_SUCCESS;
}

// Reads the library's name from a description file. False means there is nothing to load: the key
// is missing, it says DEFAULT in any letter case, or the name is too long.
bool get_dll(const char *descriptionPath, char *name, int size)
{
    char value[DLL_PATH_SIZE + 1];
    osal_getprivateprofilestring("TRANSPORT", "DLL_NAME", "DEFAULT", value, sizeof value, descriptionPath);
    if (osal_stricmp(value, "DEFAULT") == 0)
        return false;
    // One character more than the field holds was read: a longer name is
    // refused, never cut into the name of another file.
    return strlen(value) < DLL_PATH_SIZE && osal_strcpy_s(name, static_cast<size_t>(size), value) == 0;
}

namespace {

// The state one search carries through all its folders and files, so that each library found adds
// to the same array and the same result.
struct search_t {
    _mi_camera_t **cameras;
    int *count;
    // The number of slots that may be filled in total, not the number still free; add_camera
    // compares it with the running count.
    int room;
    const char *sensorData;
    // The highest code noted so far, reported only if the search ends without a camera.
    int worst;
};

void note(search_t &s, int rc)
{
    if (rc > s.worst)
        s.worst = rc;
}

// Runs `fn(folder, file name)` for each file of the folder matching the
// pattern.
template <typename Fn> void for_each_file(const char *folder, const char *pattern, Fn fn)
{
    char dir[OSAL_MAX_PATH];
    char pat[OSAL_MAX_PATH];
    // The search gets its own writable copies, while the callback receives the folder as the
    // caller wrote it. A folder or pattern that does not fit is passed over like a folder that
    // cannot be opened.
    if (osal_strcpy_s(dir, sizeof dir, folder) != 0 || osal_strcpy_s(pat, sizeof pat, pattern) != 0)
        return;
    osal_find_file_t *find = osal_open_find_file(dir);
    if (!find)
        return;
    for (int ok = osal_find_first_file(find, pat); ok; ok = osal_find_next_file(find))
        fn(folder, find->name);
    osal_close_find_file(find);
}

// Libraries of a folder: the written pattern and the platform's own suffix.
void add_folder(search_t &s, const char *folder)
{
    auto add = [&](const char *dir, const char *file) {
        char path[DLL_PATH_SIZE + 1];
        int n = snprintf(path, sizeof path, "%s%c%s", dir, '/', file);
        // The buffer has a byte to spare, but the limit is the record's path size. A return of
        // DLL_PATH_SIZE or more means the path cannot be kept whole, so this file is noted as
        // failed and the search goes on.
        if (n < 0 || n >= DLL_PATH_SIZE) {
            note(s, MI_ERRORLOG(MI_CAMERA_ERROR, "plug-in path too long"));
            return;
        }
        note(s, add_camera(s.cameras, s.count, s.room, s.sensorData, "", path));
    };
    // Files ending in ".dll" come first and so take the lower camera slots. Once the room is full,
    // add_camera returns without loading further libraries.
    for_each_file(folder, "*.dll", add);
    for_each_file(folder, "*.so", add);
}

// Looks through the current folder for ".cam" files that name a library. A file that names none is
// skipped without affecting the result; for the others the description's path is kept in the
// camera's record.
void add_described(search_t &s)
{
    for_each_file(".", "*.cam", [&](const char *, const char *file) {
        char cam[DLL_PATH_SIZE + 1];
        char library[DLL_PATH_SIZE];
        int n = snprintf(cam, sizeof cam, "%c%c%s", '.', '/', file);
        if (n < 0 || n >= DLL_PATH_SIZE || !get_dll(cam, library, sizeof library))
            return;
        note(s, add_camera(s.cameras, s.count, s.room, s.sensorData, cam, library));
    });
}

bool is_folder(const char *path)
{
    // A copy is needed because the OS layer may rewrite the separators. A path too long to copy
    // counts as no folder.
    char copy[OSAL_MAX_PATH];
    if (osal_strcpy_s(copy, sizeof copy, path) != 0)
        return false;
    int mode = osal_get_file_attributes(copy);
    return mode != -1 && S_ISDIR(static_cast<mode_t>(mode));
}

} // namespace

// On entry the count holds the size of the array, on return the number of cameras opened. The path
// decides the search: a file is loaded alone, a folder is searched for libraries, and without a
// path the described libraries come first, then the Plugins folder under the home.
int DLL_Transport_OpenCameras(_mi_camera_t **cameras, int *count, const char *sensorData, const char *pluginPath)
{
    if (!cameras || !count)
        return MI_CAMERA_ERROR;
    // The capacity must be read before the count is zeroed on the next line, since both share one
    // variable. It is capped at MI_MAX_CAMERAS.
    search_t s{cameras, count, *count < MI_MAX_CAMERAS ? *count : MI_MAX_CAMERAS, sensorData, MI_CAMERA_SUCCESS};
    *count = 0;
    if (s.room <= 0)
        return MI_CAMERA_SUCCESS;
    if (pluginPath && *pluginPath && !is_folder(pluginPath)) {
        if (!osal_is_regular_file(pluginPath))
            return MI_CAMERA_ERROR;
        // A library named outright has to work, so its own error goes back to the caller, whereas
        // in a folder search one good library outweighs the failures of others.
        int rc = add_camera(cameras, count, s.room, sensorData, "", pluginPath);
        if (rc != MI_CAMERA_SUCCESS)
            mi_Errorlog(rc, -1, "DLL_Transport_OpenCameras failed on specific file", kFile, "DLL_Transport_OpenCameras",
                        621);
        return rc;
    }
    if (pluginPath && *pluginPath) {
        add_folder(s, pluginPath);
    } else {
        add_described(s);
        char plugins[OSAL_MAX_PATH];
        int n = snprintf(plugins, sizeof plugins, "%s%cPlugins", mi_Home(), '/');
        // An empty home would turn the path into "/Plugins" at the root, so it is skipped, as is a
        // path that was cut to fit.
        if (*mi_Home() && n > 0 && n < static_cast<int>(sizeof plugins))
            add_folder(s, plugins);
    }
    // One opened camera is enough for success. With none, the worst code noted is returned, which
    // is still success if no library was found at all.
    return *count > 0 ? MI_CAMERA_SUCCESS : s.worst;
}
