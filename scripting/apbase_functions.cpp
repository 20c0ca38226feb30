// The functions of the apbase module: colour-pipeline states by name, a
// forced image format, preset sections, a comment line, a delay and a run of
// the display's colour pipeline over a raw frame.
#include "scripting/apbase_functions.h"
#include "scripting/camera_use.h"
#include "scripting/cpython.h"
#include "scripting/pymodules.h"

#include "camera/display.h"
#include "camera/image_types.h"
#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "colorpipe/zoom_range.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"
#include "presets/ini_stop.h"
#include "presets/inifile.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kFirstTextState = 212;
constexpr int kLastTextState = 348;
constexpr int kUserTextState = 347;
constexpr int kObsoleteState = 430;
constexpr int kPlayStop = 2;

CColorPipe *current_pipe()
{
    CSensorState *state = HostState();
    return state ? state->pColorPipe : nullptr;
}

bool text_state(int id)
{
    return id >= kFirstTextState && id <= kLastTextState;
}

// False with the error set when the warning filters made it one.
bool warn_obsolete()
{
    return PyErr_WarnEx(PyExc_DeprecationWarning, "Obsolete state variable", 1) == 0;
}

PyObject *apbase_image(PyObject *, PyObject *args)
{
    int width = 0;
    int height = 0;
    PyObject *type = nullptr;
    if (!PyArg_ParseTuple(args, "ii|O", &width, &height, &type))
        return nullptr;
    int imageType = 0;
    int bitsPerClock = 0;
    int clocksPerPixel = 0;
    if (type && PyLong_Check(type)) {
        // 0 keeps the type in force, as when none is given.
        if (!ScriptInt(type, kScriptInt, imageType))
            return nullptr;
        if (imageType < 0 || imageType >= MI_NUM_IMAGE_TYPES) {
            PyErr_Format(PyExc_ValueError, "image() has no image type %d", imageType);
            return nullptr;
        }
    } else if (type && PyUnicode_Check(type)) {
        const char *name = PyUnicode_AsUTF8(type);
        if (!name)
            return nullptr;
        imageType = ImageTypeNameToSymbol(name, &bitsPerClock, &clocksPerPixel);
        if (imageType == MI_UNKNOWN_IMAGE_TYPE) {
            PyErr_Format(PyExc_ValueError, "image() has no image type '%.100s'", name);
            return nullptr;
        }
    } else if (type) {
        PyErr_SetString(PyExc_TypeError, "Third parameter to image() must be integer or string");
        return nullptr;
    }
    CSensorState *state = HostState();
    // A negative size would reach the camera as a huge one.
    if (!state || width < 0 || height < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Error attempting to change image format");
        return nullptr;
    }
    if (state->SetPlayState)
        state->SetPlayState(state->pHostContext, kPlayStop, 1);
    int result = state->pSensorControl ? UpdateImageFormat(state->pSensorControl, static_cast<unsigned>(width),
                                                           static_cast<unsigned>(height), imageType, bitsPerClock,
                                                           clocksPerPixel)
                                       : -1;
    if (state->FormatChanged)
        state->FormatChanged(state->pHostContext);
    if (state->SetPlayState)
        state->SetPlayState(state->pHostContext, kPlayStop, 0);
    if (result != 0) {
        PyErr_SetString(PyExc_RuntimeError, "Error attempting to change image format");
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject *apbase_load_preset(PyObject *, PyObject *args)
{
    std::string file;
    std::string section;
    if (!PresetArguments(args, file, section))
        return nullptr;
    // Without a sensor state there is nothing to run the preset on.
    CSensorState *state = HostState();
    if (!state)
        Py_RETURN_FALSE;
    // The preset reaches the register arrays of the state's camera only
    // (its Python lines are calls of their own): another camera's
    // description read again neither waits for it nor ends it.
    ScriptCameraUse::ReachOnly(state->pCamera);
    CIniFile ini(state);
    CPython host; // attached to the running interpreter, never its last host
    host.LoadInterpreter(L"ApBase");
    ini.m_pPython = &host;
    int result;
    if (CPython::InMainThread()) {
        result = ini.LoadSection(file.c_str(), section.c_str(), 0);
    } else {
        // A preset may wait as long as its author likes (its DELAYs, polls
        // and boxes): the lock is let go for the run, as the interpreter's
        // own sleep does, and the preset's Python takes it back for its
        // lines. It ends early once the window frees what it runs on.
        const CPresetStop::ThreadStop stopsWithCamera(&ScriptCameraDoor::ShutByOthers);
        const ScriptLockReleased unlocked;
        result = ini.LoadSection(file.c_str(), section.c_str(), 0);
    }
    return PyBool_FromLong(result == MI_INI_SUCCESS && ini.m_bSectionRan);
}

PyObject *apbase_getstate(PyObject *, PyObject *args)
{
    const char *name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    CColorPipe *pipe = current_pipe();
    if (!pipe)
        Py_RETURN_NONE;
    return ApbaseGetState(pipe, name);
}

PyObject *apbase_setstate(PyObject *, PyObject *args)
{
    const char *name = nullptr;
    PyObject *value = nullptr;
    if (!PyArg_ParseTuple(args, "sO", &name, &value))
        return nullptr;
    CColorPipe *pipe = current_pipe();
    if (!pipe)
        Py_RETURN_NONE;
    return ApbaseSetState(pipe, name, value, HostState());
}

// The frame as the display expects it: a copy, zero-padded to the frame
// buffer's size so that no stage reads past a short buffer.
bool copy_frame(const CSensorState *state, PyObject *buffer, std::vector<unsigned char> &frame)
{
    char *data = PyByteArray_AsString(buffer);
    Py_ssize_t size = PyByteArray_Size(buffer);
    if (!data || size < 0)
        return false;
    const _mi_camera_t *camera = state->pCamera;
    size_t full = camera && camera->sensor ? camera->sensor->buffer_size.load() : 0;
    frame.assign(std::max(full, static_cast<size_t>(size)), 0);
    std::copy(data, data + size, frame.begin());
    return true;
}

PyObject *apbase_colorpipe(PyObject *, PyObject *args)
{
    CSensorState *state = HostState();
    if (!state || !state->pDisplay) {
        PyErr_SetString(PyExc_RuntimeError, "The function apbase.colorpipe() is not available");
        return nullptr;
    }
    PyObject *buffer = nullptr;
    if (!PyArg_ParseTuple(args, "O", &buffer))
        return nullptr;
    if (!PyByteArray_Check(buffer)) {
        PyErr_SetString(PyExc_TypeError, "The parameter of apbase.colorpipe() must be a bytearray");
        return nullptr;
    }
    std::vector<unsigned char> frame;
    if (!copy_frame(state, buffer, frame))
        return nullptr;
    CDisplayOutput output;
    Py_BEGIN_ALLOW_THREADS state->pDisplay->ColorPipeCopy(frame.data(), static_cast<unsigned>(frame.size()), output);
    Py_END_ALLOW_THREADS PyRef result(PyByteArray_FromStringAndSize(
        reinterpret_cast<const char *>(output.rgb.data()), static_cast<Py_ssize_t>(output.rgb.size())));
    if (!result)
        return nullptr;
    return Py_BuildValue("(Oiii)", result.get(), output.width, output.height, 32);
}

PyObject *apbase_log(PyObject *, PyObject *args)
{
    CSensorState *state = HostState();
    if (!state || !state->LogComment)
        Py_RETURN_NONE;
    const char *text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text))
        return nullptr;
    state->LogComment(state->pHostContext, text);
    Py_RETURN_NONE;
}

// Each function that reaches the host's camera is one script call; a delay
// reaches none, and must not hold a probe back.
PyMethodDef apbase_methods[] = {
    {"image", &ScriptEntry<apbase_image>::Call, METH_VARARGS, "Force a new image format."},
    {"load_preset", &ScriptEntry<apbase_load_preset>::Call, METH_VARARGS, "Load a preset from an ini file."},
    {"getstate", &ScriptEntry<apbase_getstate>::Call, METH_VARARGS, "Get the value of a ColorPipe state variable."},
    {"setstate", &ScriptEntry<apbase_setstate>::Call, METH_VARARGS,
     "Set the value of a ColorPipe state variable (same as STATE= ini command)."},
    {"colorpipe", &ScriptEntry<apbase_colorpipe>::Call, METH_VARARGS, "Process a raw image with the color pipe."},
    {"log", &ScriptEntry<apbase_log>::Call, METH_VARARGS, "Add a string to the Register Log window."},
    {"delay", MidlibDelay, METH_VARARGS, "Delay a specified number of milliseconds."},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PyMethodDef *ApbaseMethods()
{
    return apbase_methods;
}

std::string RunningIniFile()
{
    return _getMainVariableStr("__IniFileName");
}

// (section) runs the running file's section, (file, section) another file's.
bool PresetArguments(PyObject *args, std::string &file, std::string &section)
{
    const char *name = nullptr;
    if (PyTuple_Size(args) < 2) {
        if (!PyArg_ParseTuple(args, "s", &name))
            return false;
        file = RunningIniFile();
        section = name;
        return true;
    }
    ScriptPathSlot path;
    if (!PyArg_ParseTuple(args, "O&s", ScriptPathArgument, &path, &name))
        return false;
    file = path.value;
    section = name;
    return true;
}

PyObject *ApbaseGetState(CColorPipe *pipe, const char *name)
{
    int id = pipe->Str2State(name);
    if (id == kObsoleteState)
        return warn_obsolete() ? PyLong_FromLong(0) : nullptr;
    if (text_state(id)) {
        const char *text = pipe->GetStateStr(name);
        return PyUnicode_FromString(text ? text : "");
    }
    return PyLong_FromLong(pipe->GetState(name));
}

PyObject *ApbaseSetState(CColorPipe *pipe, const char *name, PyObject *value, CSensorState *hwState)
{
    int id = pipe->Str2State(name);
    if (id == kObsoleteState) {
        if (!warn_obsolete())
            return nullptr;
        Py_RETURN_NONE;
    }
    if (id == 0 && !PyLong_Check(value))
        id = kUserTextState;
    if (!text_state(id)) {
        if (!PyLong_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "This ColorPipe state variable requires an integer value.");
            return nullptr;
        }
        int number = 0;
        if (!ScriptInt(value, kScriptInt, number))
            return nullptr;
        if (!ZoomStateShown(static_cast<TState>(id), number)) {
            PyErr_SetString(PyExc_ValueError, ZoomRefusal(static_cast<TState>(id), number).c_str());
            return nullptr;
        }
        pipe->SetState(name, number);
        Py_RETURN_NONE;
    }
    if (!PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "This ColorPipe state variable requires a string value.");
        return nullptr;
    }
    const char *text = PyUnicode_AsUTF8(value);
    if (!text)
        return nullptr;
    pipe->SetStateStr(name, text);
    if (hwState)
        SetHwState(hwState, id, text);
    Py_RETURN_NONE;
}
