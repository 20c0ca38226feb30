/*
 * Exposes one camera to Python scripts as an object that holds either a camera it opened from a
 * file, and so must close, or one borrowed from the host's list. Methods parse their arguments,
 * fetch the camera through method_camera, which also checks that the handle still belongs to the
 * current opening, then call the device library and turn its result code into a Python value or an
 * exception. Attribute access takes a second path, where mode names are read from and written to
 * the device as if they were plain attributes. Opening, reopening and rereading the sensor
 * description replace data that other threads may be using, so the last two wait at a door for
 * running calls first. The slot table and type spec at the end tie these functions to the Python
 * type.
 */
#include "scripting/midlib_objects.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_farreg.h"
#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_prom.h"
#include "devicelib/mi_reason.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// Mode id under which mi_getMode and mi_setMode carry the GPIO word: the pin number from bit 8 up,
// the state in the low bits.
constexpr int kGpioMode = 64;
// Size in bytes of the reply buffer in Camera_send_command, passed on as the limit for the answer.
constexpr int kReplySize = 512;
// The two low bits of the GPIO word.
const ScriptNumberKind kGpioState{"GPIO state", 0, 3};

CameraObject *as_camera(PyObject *self)
{
    return reinterpret_cast<CameraObject *>(self);
}

// The method's camera, or null with the error set.
_mi_camera_t *method_camera(PyObject *self)
{
    _mi_camera_t *camera = Camera_AsPCamera(self);
    if (camera && !CheckCamera(camera, self, as_camera(self)->era))
        return nullptr;
    // Camera_AsPCamera may already have raised something more exact, so the general message is set
    // only when no error is pending.
    if (!camera && !PyErr_Occurred())
        PyErr_SetString(PyExc_IOError, "No camera device");
    return camera;
}

// Ignores case. The length test comes first because the pointer sum would otherwise start before
// the name: for "a.SDAT" and ".sdat" the lengths are 6 and 5, so the comparison starts at index 1.
bool has_suffix(const char *name, const char *suffix)
{
    size_t n = strlen(name), s = strlen(suffix);
    return n >= s && osal_stricmp(name + n - s, suffix) == 0;
}

// The error keeps its words and type; what follows them says which file and
// why it gave no camera: the system's reason when the path cannot be
// reached, else the one the library noted.
void refuse_file(const char *name)
{
    struct stat st;
    // Holds what the library noted since open_from_file cleared it, so this must run before
    // another opening clears it again.
    const char *reason = mi_firstReason();
    if (stat(name, &st) != 0)
        reason = errno == ENOENT || errno == ENOTDIR ? "no such file" : strerror(errno);
    else if (!*reason)
        reason = "not a sensor description or an image file that can be opened";
    PyErr_Format(PyExc_IOError, "No camera device: %s: %s", name, reason);
}

// A file that takes long to read says so on the script's output; the
// interpreter's lock is held, as the open runs on the script's thread.
void say_progress(void *, const char *text)
{
    PySys_WriteStdout("%.1000s\n", text);
}

// Returns 0 with the object owning the new camera, or -1 with the error set and the object's
// fields untouched. The caller must have let go of the former camera, since the pointer is simply
// overwritten.
int open_from_file(CameraObject *self, const char *name)
{
    // Sensor descriptions are opened on the null transport alone; other names may use any
    // transport in the low 16 bits. Both suffixes need their own test, as "x.xsdat" ends in
    // "xsdat" and so does not match ".sdat".
    int mask = has_suffix(name, ".sdat") || has_suffix(name, ".xsdat") ? MI_TRANSPORT_NULL : 0xffff;
    _mi_camera_t *cameras[MI_MAX_CAMERAS] = {};
    int count = 0;
    // Without this, refuse_file could report a reason left over from an earlier opening.
    mi_clearReason();
    mi_setProgressListener(say_progress, nullptr);
    int rc = mi_OpenCameras2(cameras, &count, name, mask, "");
    // The listener is taken off right after the call, before the result is looked at, so that it
    // is gone on the failing path too.
    mi_setProgressListener(nullptr, nullptr);
    // Success needs all three: a good result code, a count of at least one and a camera in the
    // first place of the array.
    if (rc != MI_CAMERA_SUCCESS || count < 1 || !cameras[0]) {
        refuse_file(name);
        return -1;
    }
    // Only the first camera is kept; any other that the file gave is closed.
    if (count > 1)
        mi_CloseCameras2(cameras + 1, count - 1);
    self->camera = cameras[0];
    self->owned = 1;
    // A fresh era marks this opening; method_camera passes it to CheckCamera on later calls.
    self->era = NewOwnedEra();
    return 0;
}

// Closes the camera only if the object opened it; a borrowed one is merely forgotten. Clearing
// both fields makes a second call harmless, so reopening and deallocation can both use it.
void close_owned(CameraObject *self)
{
    if (self->owned && self->camera)
        mi_CloseCameras2(&self->camera, 1);
    self->camera = nullptr;
    self->owned = 0;
}

// Opened again, the object lets go of the camera it opened itself, which
// another thread's call may be inside (a grab lets the interpreter lock
// go): such calls are waited for, and one that outlasts the wait leaves the
// object as it was. Every handle of the old opening then finds no camera.
bool release_for_init(CameraObject *self)
{
    if (self->owned && self->camera) {
        // The door lives until the end of this block, so it is still held while close_owned frees
        // the camera.
        const ScriptCameraDoor door(ScriptCameraDoor::Frees::OwnCamera, self);
        if (!door.Drained()) {
            PyErr_SetString(PyExc_IOError, "The camera was not opened again: another thread's call kept it in use");
            return false;
        }
        close_owned(self);
    }
    // A borrowed camera is not freed here, so dropping the pointer needs no wait. Clearing owned
    // matters for the next step: Camera_init does not set it when it borrows from the host.
    self->camera = nullptr;
    self->owned = 0;
    return true;
}

// Takes nothing, an integer index into the host's cameras, or a file name as text or bytes. The
// old camera is released before the arguments are read, so an init that fails after that point
// leaves the object without a camera.
int Camera_init(PyObject *object, PyObject *args, PyObject *)
{
    CameraObject *self = as_camera(object);
    if (!release_for_init(self))
        return -1;
    PyObject *which = nullptr;
    if (!PyArg_ParseTuple(args, "|O", &which))
        return -1;
    // A name that is not UTF-8 reaches a script as bytes, or as text with
    // the file-system decoding's escapes: both are turned back into the
    // file's own bytes.
    if (which && (PyUnicode_Check(which) || PyBytes_Check(which))) {
        PyObject *bytes = nullptr;
        // The converter hands back a new bytes object, which must outlive the opening and is
        // released after it. It refuses names with an embedded null, so the C string passed on is
        // the whole name.
        if (!PyUnicode_FSConverter(which, &bytes))
            return -1;
        int rc = open_from_file(self, PyBytes_AS_STRING(bytes));
        Py_DECREF(bytes);
        return rc;
    }
    // With no argument the index stays 0, which picks the host's first camera.
    long places = 0;
    if (which && !PyLong_Check(which)) {
        PyErr_SetString(PyExc_IOError, "No camera device");
        return -1;
    }
    if (which) {
        places = PyLong_AsLong(which);
        // A number too large for a long comes back as -1 with an overflow error. The error is
        // dropped and the -1 fails the range test below, so the script gets the same "No camera
        // device" as for other bad indexes.
        if (places == -1 && PyErr_Occurred())
            PyErr_Clear();
    }
    // The range is tested while the value is still a long, so the narrowing to int cannot turn a
    // huge index into a valid one.
    self->camera = places >= 0 && places < g_nNumCameras ? HostCamera(static_cast<int>(places), false) : nullptr;
    // A borrowed camera takes the shared current era, where an opened one gets an era of its own.
    self->era = ScriptCameraUse::Era();
    if (!self->camera) {
        PyErr_SetString(PyExc_IOError, "No camera device");
        return -1;
    }
    return 0;
}

void Camera_dealloc(PyObject *object)
{
    // Must come before the memory is freed, since the camera pointer and the owned flag live in
    // the object.
    close_owned(as_camera(object));
    FreeHeapObject(object);
}

// Expects a checked, non-null camera, which Camera_getattro ensures before calling. A camera
// without a sensor gives None instead of an error.
PyObject *make_sensor(PyObject *self)
{
    if (!as_camera(self)->camera->sensor)
        Py_RETURN_NONE;
    PyRef keywords(Py_BuildValue("{s:O}", "camera", self));
    return CallWithKeywords(g_midlibTypes.Sensor, keywords.get());
}

// Does no range check of its own; Camera_chip passes only indexes below num_chips.
PyObject *Chip_FromCameraIndex(PyObject *self, int index)
{
    PyRef keywords(Py_BuildValue("{s:O,s:i}", "camera", self, "index", index));
    return CallWithKeywords(g_midlibTypes.Chip, keywords.get());
}

PyObject *Camera_chip(PyObject *self, PyObject *args)
{
    PyObject *x = nullptr;
    if (!PyArg_ParseTuple(args, "O", &x))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    if (PyLong_Check(x)) {
        long index = PyLong_AsLong(x);
        // Negative indexes are refused, not counted from the end: with two chips only 0 and 1
        // pass. The clear below replaces a possible overflow error, so every bad index raises the
        // same ValueError.
        if ((index == -1 && PyErr_Occurred()) || index < 0 || index >= camera->num_chips) {
            PyErr_Clear();
            PyErr_SetString(PyExc_ValueError, "Index out of range");
            return nullptr;
        }
        return Chip_FromCameraIndex(self, static_cast<int>(index));
    }
    if (!PyUnicode_Check(x)) {
        PyErr_SetString(PyExc_TypeError, "Argument must be integer or string");
        return nullptr;
    }
    const char *name = nullptr;
    // The text belongs to the string object, which the argument tuple keeps alive during the
    // search.
    if (!PyArg_Parse(x, "s", &name))
        return nullptr;
    // Names are compared without regard to case, and the first match wins.
    for (int i = 0; i < camera->num_chips; ++i)
        if (osal_stricmp(camera->chip[i].chip_name, name) == 0)
            return Chip_FromCameraIndex(self, i);
    PyErr_SetString(PyExc_ValueError, "Undefined chip name");
    return nullptr;
}

PyObject *Camera_update_frame_size(PyObject *self, PyObject *args)
{
    ScriptIntSlot width{&kScriptCount}, height{&kScriptCount}, bpc{&kScriptCount}, cpp{&kScriptCount};
    if (!PyArg_ParseTuple(args, "|O&O&O&O&", ScriptIntArgument, &width, ScriptIntArgument, &height,
                          ScriptIntArgument, &bpc, ScriptIntArgument, &cpp))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    int result;
    {
        // The inner block limits the bracket to the library call; it has ended by the time the
        // Python number is built.
        StopBracket stop;
        result = mi_updateFrameSize(camera, static_cast<mi_u32>(width.value), static_cast<mi_u32>(height.value),
                                    static_cast<int>(bpc.value), static_cast<int>(cpp.value));
    }
    // The library's code is returned as a number, so a failed update raises nothing and the script
    // has to look at the value.
    return PyLong_FromLong(result);
}

// Works out how many bytes of the buffer the grab filled. A frame error counts as none. Without a
// frame data callback the size follows from the sensor's geometry: 640 by 480 at 2 bytes per pixel
// gives 614400.
mi_u32 grabbed_bytes(_mi_camera_t *camera, int result, const _mi_sensor_t *sensor)
{
    if (result == MI_GRAB_FRAME_ERROR)
        return 0;
    if (!camera->getFrameData)
        return sensor->width * sensor->height * sensor->pixel_bytes;
    // Starts zeroed, so a block that was not filled in yields a count of 0 and not stray memory.
    _mi_frame_data_t block{};
    mi_getFrameData(camera, &block);
    // Word 404 is preferred; word 2 serves only when that one is zero.
    mi_u32 last = block.data[404];
    return last ? last : block.data[2];
}

// Returns a tuple of result code and bytes. A grab that fails does not raise; the script sees the
// code, and after a frame error the byte array is empty.
PyObject *Camera_grab_frame(PyObject *self, PyObject *)
{
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    const _mi_sensor_t *sensor = camera->sensor;
    if (!sensor) {
        PyErr_SetString(PyExc_IOError, "No sensor device");
        return nullptr;
    }
    mi_u32 size = sensor->buffer_size;
    std::vector<unsigned char> buffer;
    // A failed allocation becomes a Python MemoryError here, so the exception does not leave this
    // function.
    try {
        buffer.assign(size, 0);
    } catch (...) {
        return PyErr_NoMemory();
    }
    int result;
    // Other script threads run during the grab, so nothing between the two macros may touch Python
    // objects. The macros open and close a block, which is why result is declared before them and
    // count after.
    Py_BEGIN_ALLOW_THREADS result = mi_grabFrame(camera, buffer.data(), size);
    Py_END_ALLOW_THREADS mi_u32 count = grabbed_bytes(camera, result, sensor);
    // The count comes from the sensor's geometry or the frame data, not from the buffer, so it is
    // cut to the buffer's size before the bytes are copied.
    if (count > size)
        count = size;
    int type = static_cast<int>(sensor->image_type);
    // For JPEG, YUV420 and M420 images, too little data or a missing end marker is reported to the
    // script as 0. Other formats keep those codes, and other errors pass through for all formats.
    if ((mi_IsJpegImageType(type) || type == MI_YUV420 || type == MI_M420) &&
        (result == MI_NOT_ENOUGH_DATA_ERROR || result == MI_EOF_MARKER_ERROR))
        result = 0;
    PyRef bytes(PyByteArray_FromStringAndSize(reinterpret_cast<const char *>(buffer.data()), count));
    if (!bytes)
        return nullptr;
    // The tuple takes its own reference to the byte array, and the PyRef gives up the first one on
    // return.
    return Py_BuildValue("(iO)", result, bytes.get());
}

PyObject *Camera_invalidate_reg_cache(PyObject *self, PyObject *)
{
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    mi_InvalidateRegCache(camera);
    Py_RETURN_NONE;
}

PyObject *Camera_probe_far_bus(PyObject *self, PyObject *)
{
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    mi_ProbeFarBus(camera);
    Py_RETURN_NONE;
}

// Picks the loader by type name, ignoring case. An unknown type gives MI_INI_LOAD_ERROR without
// touching the device. The dest address is used by SCRATCHPAD alone.
int load_prom_record(_mi_camera_t *camera, unsigned ship, const char *type, const char *label, unsigned dest)
{
    struct Kind {
        const char *name;
        int record;
    };
    // The record number both selects the loader and is passed to the host with the calibration
    // notice, so the two uses must stay in step.
    const Kind kinds[] = {{"PGA", 8}, {"CCM", 12}, {"SCRATCHPAD", 17}};
    for (const Kind &kind : kinds) {
        if (osal_stricmp(type, kind.name) != 0)
            continue;
        int result;
        {
            // The bracket covers only the load and is closed before the host is called back.
            AccessBracket access(camera);
            result = kind.record == 8    ? mi_LoadPromLensCalibration(camera, ship, label)
                     : kind.record == 12 ? mi_LoadPromColorCorrection(camera, ship, label)
                                         : mi_LoadPromScratchpad(camera, ship, label, dest);
        }
        CSensorState *state = HostState();
        // The host hears only of PGA and CCM records that loaded well; a scratchpad load is not
        // announced.
        if (kind.record != 17 && result == MI_INI_SUCCESS && state && state->LensCalibrationLoaded)
            state->LensCalibrationLoaded(state->pHostContext, ship, kind.record, label);
        return result;
    }
    return MI_INI_LOAD_ERROR;
}

PyObject *Camera_load_prom(PyObject *self, PyObject *args, PyObject *keywords)
{
    static const char *names[] = {"ship_addr", "type", "label", "dest", nullptr};
    ScriptIntSlot ship{&kScriptShipAddress}, dest{&kScriptAddress};
    const char *type = nullptr, *label = nullptr;
    // The ship address and type are required. An omitted label stays null and is passed on that
    // way.
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O&s|sO&", const_cast<char **>(names), ScriptIntArgument, &ship,
                                     &type, &label, ScriptIntArgument, &dest))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    if (ship.value == 0) {
        PyErr_SetString(PyExc_ValueError, "EEPROM SHiP address for load_prom() should be non-zero.");
        return nullptr;
    }
    // A failed load, including an unknown type, comes back as False; exceptions are kept for bad
    // arguments and a missing camera.
    return PyBool_FromLong(load_prom_record(camera, static_cast<unsigned>(ship.value), type, label,
                                            static_cast<unsigned>(dest.value)) == MI_INI_SUCCESS);
}

PyObject *Camera_getmode(PyObject *self, PyObject *args)
{
    ScriptIntSlot mode{&kScriptCount};
    if (!PyArg_ParseTuple(args, "O&", ScriptIntArgument, &mode))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    mi_u32 value = 0;
    if (mi_getMode(camera, static_cast<int>(mode.value), &value) != MI_CAMERA_SUCCESS) {
        PyErr_SetString(PyExc_IOError, "Error from midlib getMode()");
        return nullptr;
    }
    return PyLong_FromUnsignedLong(value);
}

// Reads the detected size as one word, width in the low 16 bits and height in the high 16. For
// example 0x01E00280 gives a width of 0x280, or 640, and a height of 0x1E0, or 480.
void refresh_frame_size(_mi_camera_t *camera)
{
    StopBracket stop;
    mi_u32 detected = 0;
    // A failed detection raises nothing; the size becomes 0 by 0, and zero means keep the current
    // value, as do the two zeros passed last.
    if (mi_getMode(camera, MI_DETECT_FRAME_SIZE, &detected) != MI_CAMERA_SUCCESS)
        detected = 0;
    mi_updateFrameSize(camera, detected & 0xffff, detected >> 16, 0, 0);
}

PyObject *Camera_setmode(PyObject *self, PyObject *args)
{
    ScriptIntSlot modeId{&kScriptCount}, modeValue{&kScriptMode};
    if (!PyArg_ParseTuple(args, "O&O&", ScriptIntArgument, &modeId, ScriptIntArgument, &modeValue))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    const int mode = static_cast<int>(modeId.value);
    const auto value = static_cast<mi_u32>(modeValue.value);
    if (mi_setMode(camera, mode, value) != MI_CAMERA_SUCCESS) {
        PyErr_SetString(PyExc_IOError, "Error from midlib setMode()");
        return nullptr;
    }
    // These two modes are followed by a new frame size detection, but only when a host state
    // exists.
    if ((mode == MI_STEREO_MODE || mode == MI_LSB_ALIGNED) && HostState())
        refresh_frame_size(camera);
    // This is the value the script passed in, not one read back from the device.
    return PyLong_FromUnsignedLong(value);
}

// A camera the object opened itself waits only for the calls on it; one of
// the host's, which the host does not serve, for the calls that may reach
// that camera. False when it was not read: calls stayed inside the
// register arrays it replaces.
bool read_again_in_place(PyObject *self, _mi_camera_t *camera, const char *given)
{
    CameraObject *object = as_camera(self);
    const bool own = object->owned && object->camera == camera;
    // The door is keyed by the script object for an owned camera and by the camera itself
    // otherwise.
    const ScriptCameraDoor door(own ? ScriptCameraDoor::Frees::OwnCamera : ScriptCameraDoor::Frees::Description,
                                own ? static_cast<const void *>(self) : camera);
    if (door.Drained())
        mi_RefreshSensorFile(camera, given);
    return door.Drained();
}

PyObject *Camera_refresh_sensor_file(PyObject *self, PyObject *args)
{
    ScriptPathSlot path;
    if (!PyArg_ParseTuple(args, "|O&", ScriptPathArgument, &path))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    // The name is copied out of the sensor because the reading may replace the data it came from,
    // while the pointer below is still in use.
    std::string file = path.given ? path.value : camera->sensor ? camera->sensor->file_name : "";
    // Null means there was neither a path nor a sensor to take one from. An empty path that the
    // script did give is still passed as an empty string.
    const char *given = path.given || camera->sensor ? file.c_str() : nullptr;
    // The reading's own result is not looked at; only one that never ran,
    // because other threads' calls stayed inside the register arrays it
    // replaces, is told, so that the script does not go on as if it had.
    bool gaveUp = false;
    // When a host serves this camera, the reading is left to its callback, which reports a wait
    // that ran out as MI_CAMERA_TIMEOUT.
    if (CSensorState *host = HostFor(camera)) {
        if (host->RefreshSensorFile)
            gaveUp = host->RefreshSensorFile(host->pHostContext, given) == MI_CAMERA_TIMEOUT;
    } else {
        gaveUp = !read_again_in_place(self, camera, given);
    }
    if (gaveUp) {
        PyErr_SetString(PyExc_IOError, "The sensor description was not read again: another thread's call kept "
                                       "the camera in use");
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Returns the status and the reply bytes as a tuple. The command goes through the host if it
// serves this camera and offers SendCommand, else straight to the library.
PyObject *Camera_send_command(PyObject *self, PyObject *args)
{
    ScriptIntSlot commandId{&kScriptCount};
    const char *data = "";
    Py_ssize_t length = 0;
    if (!PyArg_ParseTuple(args, "O&|y#", ScriptIntArgument, &commandId, &data, &length))
        return nullptr;
    const int command = static_cast<int>(commandId.value);
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    // Python bytes must not be changed, and both routes take a pointer to writable memory, so they
    // get a copy.
    std::vector<unsigned char> payload(data, data + length);
    unsigned char reply[kReplySize] = {};
    unsigned status = 0, replyLength = 0, dataLength = static_cast<unsigned>(length);
    CSensorState *host = HostFor(camera);
    bool viaHost = host && host->SendCommand;
    int result;
    // Both routes take the same values in the same order. The library takes its pointers as
    // integers, so the compiler cannot catch two of them swapped.
    if (viaHost)
        result = host->SendCommand(host->pHostContext, static_cast<unsigned>(command), dataLength, payload.data(),
                                   &status, kReplySize, reply, &replyLength);
    else
        result = mi_sendCommand(camera, command, dataLength, reinterpret_cast<intptr_t>(payload.data()),
                                reinterpret_cast<intptr_t>(&status), kReplySize, reinterpret_cast<intptr_t>(reply),
                                reinterpret_cast<intptr_t>(&replyLength));
    // TimeoutError is a kind of OSError, which IOError names too, so scripts that catch IOError
    // see this case as well.
    if (result == MI_CAMERA_TIMEOUT) {
        PyErr_SetString(PyExc_TimeoutError, "Device didn't complete SendCommand()");
        return nullptr;
    }
    if (result != MI_CAMERA_SUCCESS) {
        PyErr_SetString(PyExc_IOError, viaHost ? "Error from application SendCommand()"
                                               : "Error from midlib mi_sendCommand()");
        return nullptr;
    }
    if (replyLength > kReplySize) // a reply cannot be longer than the buffer it came in
        replyLength = kReplySize;
    PyRef bytes(PyByteArray_FromStringAndSize(reinterpret_cast<const char *>(reply), replyLength));
    return bytes ? Py_BuildValue("(IO)", status, bytes.get()) : nullptr;
}

// Returns null so that callers can set the error and leave in one statement.
PyObject *gpio_error(int result, bool reading)
{
    if (result == MI_CAMERA_NOT_SUPPORTED)
        PyErr_SetString(PyExc_IOError, "Device doesn't support the GPIO");
    else
        PyErr_SetString(PyExc_IOError, reading ? "Error from midlib mi_getMode(MI_GPIO)"
                                               : "Error from midlib mi_setMode(MI_GPIO)");
    return nullptr;
}

PyObject *Camera_getgpio(PyObject *self, PyObject *args)
{
    ScriptIntSlot pin{&kScriptPin};
    if (!PyArg_ParseTuple(args, "O&", ScriptIntArgument, &pin))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    // The word goes in with the pin and comes back with the answer: for pin 3 the call starts with
    // 0x300, and value is then whatever mi_getMode stored.
    mi_u32 value = static_cast<mi_u32>(pin.value) << 8;
    int result = mi_getMode(camera, kGpioMode, &value);
    if (result != MI_CAMERA_SUCCESS)
        return gpio_error(result, true);
    return PyLong_FromUnsignedLong(value);
}

PyObject *Camera_setgpio(PyObject *self, PyObject *args)
{
    ScriptIntSlot pin{&kScriptPin}, state{&kGpioState};
    if (!PyArg_ParseTuple(args, "O&O&", ScriptIntArgument, &pin, ScriptIntArgument, &state))
        return nullptr;
    _mi_camera_t *camera = method_camera(self);
    if (!camera)
        return nullptr;
    // Pin 3 with state 2 gives 0x302. The state is limited to 0 to 3 when parsed, so it cannot
    // spill into the pin's bits.
    int result = mi_setMode(camera, kGpioMode, (static_cast<mi_u32>(pin.value) << 8) | static_cast<mi_u32>(state.value));
    if (result != MI_CAMERA_SUCCESS)
        return gpio_error(result, false);
    Py_RETURN_NONE;
}

PyMethodDef Camera_chip_Method = {"chip", &ScriptEntry<Camera_chip>::Call, METH_VARARGS,
                                  "Return the specified chip object of the camera device"};
PyMethodDef Camera_update_frame_size_Method = {
    "update_frame_size", &ScriptEntry<Camera_update_frame_size>::Call, METH_VARARGS,
    "Force new values for width, height, bits-per-clock and clocks-per-pixel. 0 for any parameter keeps the "
    "current value."};
PyMethodDef Camera_grab_frame_Method = {"grab_frame", &ScriptEntry<Camera_grab_frame>::Call, METH_VARARGS,
                                        "Grab a raw image from the camera device"};
PyMethodDef Camera_invalidate_reg_cache_Method = {
    "invalidate_reg_cache", &ScriptEntry<Camera_invalidate_reg_cache>::Call, METH_NOARGS,
    "Set the register cache to empty. Use after an operation that will change or reset many sensor registers or "
    "variables."};
PyMethodDef Camera_probe_far_bus_Method = {
    "probe_far_bus", &ScriptEntry<Camera_probe_far_bus>::Call, METH_NOARGS,
    "Test for devices on the secondary serial bus. For ZAM-HD, call only at the appropriate place in the startup "
    "sequence."};
// The function takes a third parameter for keywords, which METH_KEYWORDS tells Python to pass. The
// cast through a plain function pointer keeps compilers from warning about the differing
// signatures.
PyMethodDef Camera_load_prom_Method = {"load_prom", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ScriptEntry<Camera_load_prom>::Call)),
                                       METH_VARARGS | METH_KEYWORDS, "Load sensor settings from EEPROM."};
PyMethodDef Camera_getmode_Method = {"getmode", &ScriptEntry<Camera_getmode>::Call, METH_VARARGS,
                                     "Get the value of a midlib mode variable."};
PyMethodDef Camera_setmode_Method = {"setmode", &ScriptEntry<Camera_setmode>::Call, METH_VARARGS,
                                     "Set the value of a midlib mode variable."};
PyMethodDef Camera_refresh_sensor_file_Method = {"refresh_sensor_file", &ScriptEntry<Camera_refresh_sensor_file>::Call, METH_VARARGS,
                                                 "Reload the register definitions from a sensor data file."};
PyMethodDef Camera_send_command_Method = {"send_command", &ScriptEntry<Camera_send_command>::Call, METH_VARARGS,
                                          "Send a command to the camera."};
PyMethodDef Camera_getgpio_Method = {"getgpio", &ScriptEntry<Camera_getgpio>::Call, METH_VARARGS,
                                     "Get the current state of GPIO on the camera board."};
PyMethodDef Camera_setgpio_Method = {"setgpio", &ScriptEntry<Camera_setgpio>::Call, METH_VARARGS,
                                     "Set the state of GPIO on the camera board."};

// The names camera_field and the look-up serve besides the modes.
const char *const camera_attributes[] = {"sensor",  "name",       "product_name", "num_chips", "version",
                                         "product_version", "firmware_version", "product_id", nullptr};

PyObject *Camera_dir(PyObject *self, PyObject *)
{
    PyRef list(AttributeDir(self, camera_attributes));
    // Release hands the list to the caller; if adding the mode names fails, the PyRef frees it.
    return list && AddModeNames(list.get()) ? list.release() : nullptr;
}

// The type's method table: dir() lists them, and the attribute look-up
// binds them from here.
PyMethodDef camera_methods[] = {
    Camera_chip_Method,         Camera_update_frame_size_Method,   Camera_grab_frame_Method,
    Camera_invalidate_reg_cache_Method, Camera_probe_far_bus_Method, Camera_load_prom_Method,
    Camera_getmode_Method,      Camera_setmode_Method,             Camera_refresh_sensor_file_Method,
    Camera_send_command_Method, Camera_getgpio_Method,             Camera_setgpio_Method,
    {"__dir__", &ScriptEntry<Camera_dir>::Call, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The found flag separates two kinds of null: with found false the name is not a field and the
// look-up goes on, with found true making the value failed and a Python error is set.
PyObject *camera_field(_mi_camera_t *camera, const char *name, bool *found)
{
    *found = true;
    if (!strcmp(name, "name") || !strcmp(name, "product_name"))
        return PyUnicode_FromString(camera->product_name);
    if (!strcmp(name, "num_chips"))
        return PyLong_FromLong(camera->num_chips);
    if (!strcmp(name, "version") || !strcmp(name, "product_version"))
        return PyLong_FromUnsignedLong(static_cast<mi_u32>(camera->product_version));
    if (!strcmp(name, "firmware_version"))
        return PyLong_FromUnsignedLong(static_cast<mi_u32>(camera->firmware_version));
    if (!strcmp(name, "product_id"))
        return PyLong_FromUnsignedLong(static_cast<mi_u32>(camera->product_id));
    *found = false;
    return nullptr;
}

// The order decides who wins a shared name: sensor, then plain fields, device modes, the method
// table, and last Python's generic look-up. Reading a mode name queries the device each time, so
// it can raise IOError.
PyObject *Camera_getattro(PyObject *self, PyObject *nameObject)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return nullptr;
    _mi_camera_t *camera = as_camera(self)->camera;
    if (!camera || !CheckCamera(camera, self, as_camera(self)->era))
        return nullptr;
    if (!strcmp(name, "sensor"))
        return make_sensor(self);
    bool found = false;
    PyObject *field = camera_field(camera, name, &found);
    if (found)
        return field;
    int mode = g_mode_id(name);
    if (mode >= 0) {
        mi_u32 value = 0;
        if (mi_getMode(camera, mode, &value) != MI_CAMERA_SUCCESS) {
            PyErr_SetString(PyExc_IOError, "Error from midlib getMode()");
            return nullptr;
        }
        return PyLong_FromUnsignedLong(value);
    }
    // This slot replaces Python's own look-up, so methods have to be found and bound here.
    for (PyMethodDef *method = camera_methods; method->ml_name; ++method)
        if (!strcmp(name, method->ml_name))
            return BindMethod(method, self);
    // Names starting with two underscores, such as __class__, need the generic look-up on plain
    // cameras too; subclass instances use it for whatever they add.
    if (IsSubclassInstance(self, g_midlibTypes.Camera) || !strncmp(name, "__", 2))
        return PyObject_GenericGetAttr(self, nameObject);
    return NoSuchAttribute("Camera", name);
}

// Writing a mode name sets that mode on the device. Other names can be stored only on instances of
// a subclass; on a plain Camera they raise TypeError.
int Camera_setattro(PyObject *self, PyObject *nameObject, PyObject *value)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return -1;
    _mi_camera_t *camera = as_camera(self)->camera;
    if (!camera)
        return 0;
    // Python calls this slot with a null value for a del statement.
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "Cannot delete Camera attributes");
        return -1;
    }
    int mode = g_mode_id(name);
    if (mode < 0) {
        if (IsSubclassInstance(self, g_midlibTypes.Camera))
            return PyObject_GenericSetAttr(self, nameObject, value);
        PyErr_SetString(PyExc_TypeError, "Cannot change Camera attribute");
        return -1;
    }
    // Python's bool is a kind of int, so True and False pass this test.
    if (!PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Camera setMode() requires an integer value");
        return -1;
    }
    unsigned v = 0;
    if (!ScriptInt(value, kScriptMode, v))
        return -1;
    // Checked only now, as setting an attribute on a subclass instance does not touch the device.
    if (!CheckCamera(camera, self, as_camera(self)->era))
        return -1;
    if (mi_setMode(camera, mode, v) != MI_CAMERA_SUCCESS) {
        PyErr_SetString(PyExc_IOError, "Error from midlib setMode()");
        return -1;
    }
    return 0;
}

// PyType_GenericNew gives zeroed memory, so camera is null and owned is 0 before the first init,
// which release_for_init relies on. The all-zero entry ends the table.
PyType_Slot Camera_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(&ScriptEntry<Camera_init>::Call)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Camera_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(&ScriptEntry<Camera_getattro>::Call)},
    {Py_tp_setattro, reinterpret_cast<void *>(&ScriptEntry<Camera_setattro>::Call)},
    {Py_tp_methods, camera_methods},
    {Py_tp_doc, const_cast<char *>("Midlib Camera objects")},
    {0, nullptr},
};

} // namespace

// The base type flag lets scripts derive from Camera, which the attribute functions allow for by
// handling subclass instances separately.
PyType_Spec Camera_spec = {
    "midlib.Camera", sizeof(CameraObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Camera_slots,
};
