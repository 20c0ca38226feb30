/*
 * Implements the Python types midlib.Sensor and midlib.Chip, which turn attribute access into
 * look-ups in a camera's C description. An init function binds the object to a camera, taken from
 * a Camera object or from the host by number, and stores the pointer, the held reference and an
 * era value. Code that reads or writes the description later passes those three to CheckCamera
 * first, so they must be set together. Names the description doesn't serve go to Python's generic
 * look-up for subclass instances and are refused for plain objects.
 */
#include "scripting/midlib_objects.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"
#include "sensorlib/misc_geometry.h"

#include <cstring>

namespace {

// Takes the camera of a `camera` keyword: its camera, its era and a held
// reference.
int take_camera_object(PyObject *given, PyObject **holder, _mi_camera_t **camera, unsigned *era)
{
    // The test lets subclasses of Camera through. Anything else must be turned away here, because
    // the casts below read CameraObject fields.
    if (!PyObject_TypeCheck(given, g_midlibTypes.Camera)) {
        PyErr_SetString(PyExc_TypeError, "camera must be a Camera type");
        return -1;
    }
    // The new reference is taken before the old one is dropped, so running __init__ again with the
    // same Camera can't free it in between.
    Py_INCREF(given);
    Py_XSETREF(*holder, given);
    *camera = reinterpret_cast<CameraObject *>(given)->camera;
    *era = reinterpret_cast<CameraObject *>(given)->era;
    return 0;
}

// ---- Sensor -----------------------------------------------------------------------

SensorObject *as_sensor(PyObject *self)
{
    return reinterpret_cast<SensorObject *>(self);
}

// Both arguments are optional: Sensor() asks the host for camera 0, Sensor(cameranum=2) for camera
// 2. A Camera object wins over a number, and None counts as not given.
int Sensor_init(PyObject *object, PyObject *args, PyObject *keywords)
{
    static const char *names[] = {"camera", "cameranum", nullptr};
    SensorObject *self = as_sensor(object);
    PyObject *camera = nullptr;
    int cameranum = 0;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|Oi", const_cast<char **>(names), &camera, &cameranum))
        return -1;
    // Python may run __init__ again on a live object. Clearing the pointer first keeps the former
    // camera from staying in use when the type check on the new one fails.
    self->camera = nullptr;
    if (camera && camera != Py_None) {
        if (take_camera_object(camera, &self->cameraObject, &self->camera, &self->era) < 0)
            return -1;
        // A Camera object can carry a null pointer. The check is skipped then, and the test
        // further down raises the IOError.
        if (self->camera && !CheckCamera(self->camera, self->cameraObject, self->era))
            return -1;
    } else {
        // A camera from the host has no Camera object behind it. A holder left from an earlier
        // __init__ would be paired with the wrong pointer in later CheckCamera calls.
        Py_CLEAR(self->cameraObject);
        self->camera = HostCamera(cameranum, true);
        self->era = ScriptCameraUse::Era();
    }
    if (!self->camera || !self->camera->sensor) {
        PyErr_SetString(PyExc_IOError, "No sensor device");
        return -1;
    }
    return 0;
}

void Sensor_dealloc(PyObject *object)
{
    Py_CLEAR(as_sensor(object)->cameraObject);
    FreeHeapObject(object);
}

// The sensor description behind the object, or null with the error set.
_mi_sensor_t *sensor_of(SensorObject *self)
{
    _mi_camera_t *camera = self->camera ? self->camera : nullptr;
    if (!camera && self->cameraObject)
        camera = Camera_AsPCamera(self->cameraObject);
    // Whichever source gave the pointer, it passes the same check before it is dereferenced below.
    if (!CheckCamera(camera, self->cameraObject, self->era))
        return nullptr;
    // The null pointer itself is returned with the error set, so callers need only one test for
    // both kinds of failure.
    if (!camera->sensor)
        PyErr_SetString(PyExc_IOError, "No sensor device");
    return camera->sensor;
}

PyObject *image_type_name(mi_u32 type)
{
    // Zeroed first, so the text is empty rather than garbage should the call write nothing.
    char text[64] = {};
    mi_GetImageTypeStr(static_cast<int>(type), text);
    return PyUnicode_FromString(text);
}

// A null result has two meanings that `found` tells apart: false means the name isn't served here
// and no error is set, true means the name matched but making the Python object failed.
PyObject *sensor_text(const _mi_sensor_t *s, const char *name, bool *found)
{
    *found = true;
    if (!strcmp(name, "name") || !strcmp(name, "sensor_name"))
        return PyUnicode_FromString(s->sensor_name);
    if (!strcmp(name, "version_name"))
        return PyUnicode_FromString(s->version_name);
    if (!strcmp(name, "version"))
        return PyLong_FromUnsignedLong(s->version);
    if (!strcmp(name, "part_number"))
        return PyUnicode_FromString(s->part_number);
    if (!strcmp(name, "product_variant"))
        return PyUnicode_FromString(s->product_variant);
    *found = false;
    return nullptr;
}

// Pairs a script name with a pointer to member, so one loop can read whichever field matches. Only
// mi_u32 members fit.
struct SensorNumberRow {
    const char *name;
    mi_u32 _mi_sensor_t::*field;
};
// Two names may share a field: "addr_size" and "reg_addr_size" both read reg_addr_size. Sensor_dir
// walks this table too, so a new row becomes readable and listed at once.
const SensorNumberRow sensor_number_rows[] = {
    {"num_regs", &_mi_sensor_t::num_regs},           {"addr_size", &_mi_sensor_t::reg_addr_size},
    {"reg_addr_size", &_mi_sensor_t::reg_addr_size}, {"data_size", &_mi_sensor_t::reg_data_size},
    {"reg_data_size", &_mi_sensor_t::reg_data_size}, {"full_width", &_mi_sensor_t::full_width},
    {"full_height", &_mi_sensor_t::full_height},
};

// Searches the table first, then the names compared by hand. `found` works as in sensor_text.
PyObject *sensor_number(const _mi_sensor_t *s, const char *name, bool *found)
{
    *found = true;
    for (const SensorNumberRow &row : sensor_number_rows)
        if (!strcmp(name, row.name))
            return PyLong_FromLong(static_cast<long>(s->*row.field));
    if (!strcmp(name, "width"))
        return PyLong_FromLong(static_cast<long>(s->width));
    if (!strcmp(name, "height"))
        return PyLong_FromLong(static_cast<long>(s->height));
    // The one name here answered with text instead of a number.
    if (!strcmp(name, "image_type"))
        return image_type_name(s->image_type);
    if (!strcmp(name, "pixel_bits"))
        return PyLong_FromLong(static_cast<long>(s->pixel_bits));
    if (!strcmp(name, "pixel_byes"))
        return PyLong_FromLong(static_cast<long>(s->pixel_bytes));
    *found = false;
    return nullptr;
}

// The sensor is fetched before any name is compared, so even `__class__` needs a camera that
// passes the check. Served names come before the generic look-up, so an attribute called "version"
// stored on a subclass instance isn't what a read returns.
PyObject *Sensor_getattro(PyObject *object, PyObject *nameObject)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return nullptr;
    SensorObject *self = as_sensor(object);
    _mi_sensor_t *s = sensor_of(self);
    if (!s)
        return nullptr;
    // Each read calls RegisterSet anew with this object as parent. The chipnum of -1 can't clash
    // with a Chip's, whose index is never negative.
    if (!strcmp(name, "reg")) {
        PyRef keywords(Py_BuildValue("{s:O,s:i}", "parent", object, "chipnum", -1));
        return CallWithKeywords(g_midlibTypes.RegisterSet, keywords.get());
    }
    bool found = false;
    PyObject *answer = sensor_text(s, name, &found);
    // Tests `found`, not the pointer: a matched name whose object couldn't be made must return
    // null with its own error, not fall through to the next look-up.
    if (found)
        return answer;
    // Comes from a call on the camera rather than from a field of the description.
    if (!strcmp(name, "firmware_version")) {
        mi_u32 version = 0;
        misc_getFirmwareVersion(self->camera, &version);
        return PyLong_FromUnsignedLong(version);
    }
    if (!strcmp(name, "file_name"))
        return PyUnicode_FromString(s->file_name);
    if (!strcmp(name, "base_addr") || !strcmp(name, "ship_addr"))
        return PyLong_FromUnsignedLong(s->ship_addr);
    answer = sensor_number(s, name, &found);
    if (found)
        return answer;
    // Double-underscore names go to the generic look-up even on a plain Sensor, because Python
    // itself asks for them. Other unknown names do so only on subclass instances, which can carry
    // attributes of their own.
    if (IsSubclassInstance(object, g_midlibTypes.Sensor) || !strncmp(name, "__", 2))
        return PyObject_GenericGetAttr(object, nameObject);
    return NoSuchAttribute("Sensor", name);
}

// The names the look-up serves besides sensor_number_rows.
const char *const sensor_attributes[] = {"reg",       "name",      "sensor_name", "version_name", "version",
                                         "part_number", "product_variant", "firmware_version", "file_name",
                                         "base_addr", "ship_addr", "image_type",  "pixel_bits",   "pixel_byes",
                                         nullptr};

// If AttributeDir fails, the loop adds nothing and null is returned. If adding a name fails, the
// PyRef drops the half-built list.
PyObject *Sensor_dir(PyObject *self, PyObject *)
{
    PyRef list(AttributeDir(self, sensor_attributes));
    for (const SensorNumberRow &row : sensor_number_rows)
        if (list && !AddAttributeName(list.get(), row.name))
            return nullptr;
    return list.release();
}

PyMethodDef Sensor_methods[] = {
    {"__dir__", &ScriptEntry<Sensor_dir>::Call, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Only the two names of the device address reach the description. Other names are stored on
// subclass instances and refused on a plain Sensor.
int Sensor_setattro(PyObject *object, PyObject *nameObject, PyObject *value)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return -1;
    // `del` arrives here as a null value. It is refused before the subclass test, so subclass
    // instances can't delete attributes either.
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "Cannot delete sensor attributes");
        return -1;
    }
    SensorObject *self = as_sensor(object);
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return -1;
    _mi_sensor_t *s = self->camera->sensor;
    if (!s)
        return 0;
    if (strcmp(name, "base_addr") != 0 && strcmp(name, "ship_addr") != 0) {
        if (IsSubclassInstance(object, g_midlibTypes.Sensor))
            return PyObject_GenericSetAttr(object, nameObject, value);
        PyErr_SetString(PyExc_TypeError, "Cannot change this sensor attribute");
        return -1;
    }
    // Needed besides ScriptInt, whose conversion also takes objects that merely offer __index__. A
    // bool passes, being an int in Python.
    if (!PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Need an integer value");
        return -1;
    }
    unsigned v = 0;
    // The kind allows 0 to 0xFF: 0x1FF raises OverflowError and -1 raises ValueError, with the
    // address left as it was.
    if (!ScriptInt(value, kScriptShipAddress, v))
        return -1;
    // Writing the present address again returns here, so the register cache is kept.
    if (v == s->ship_addr)
        return 0;
    // Lives until the function returns, so it spans both the address change and the cache
    // invalidation.
    StopBracket stop;
    s->ship_addr = v;
    mi_InvalidateRegCache(self->camera);
    return 0;
}

// PyType_GenericNew hands out zeroed memory. Init and dealloc rely on that: both may drop the held
// reference, which has to be null on an object whose init failed or never ran.
PyType_Slot Sensor_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(&ScriptEntry<Sensor_init>::Call)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Sensor_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(&ScriptEntry<Sensor_getattro>::Call)},
    {Py_tp_setattro, reinterpret_cast<void *>(&ScriptEntry<Sensor_setattro>::Call)},
    {Py_tp_methods, Sensor_methods},
    {Py_tp_doc, const_cast<char *>("Midlib Sensor objects")},
    {0, nullptr},
};

// ---- Chip -------------------------------------------------------------------------

ChipObject *as_chip(PyObject *self)
{
    return reinterpret_cast<ChipObject *>(self);
}

// Binds as Sensor_init does, then picks one chip of the camera. With num_chips at 3, indexes 0 to
// 2 are accepted, while 3 or -1 raises IOError.
int Chip_init(PyObject *object, PyObject *args, PyObject *keywords)
{
    static const char *names[] = {"camera", "cameranum", "index", nullptr};
    ChipObject *self = as_chip(object);
    PyObject *camera = nullptr;
    int cameranum = 0, index = 0;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|Oii", const_cast<char **>(names), &camera, &cameranum,
                                     &index))
        return -1;
    self->camera = nullptr;
    self->index = 0;
    if (camera && camera != Py_None) {
        if (take_camera_object(camera, &self->cameraObject, &self->camera, &self->era) < 0)
            return -1;
        if (self->camera && !CheckCamera(self->camera, self->cameraObject, self->era))
            return -1;
    } else {
        Py_CLEAR(self->cameraObject);
        self->camera = HostCamera(cameranum, false);
        self->era = ScriptCameraUse::Era();
    }
    if (!self->camera || index < 0 || index >= self->camera->num_chips) {
        PyErr_SetString(PyExc_IOError, "Not a device");
        return -1;
    }
    // Stored only after the range test; until then the index stays 0.
    self->index = index;
    return 0;
}

void Chip_dealloc(PyObject *object)
{
    Py_CLEAR(as_chip(object)->cameraObject);
    FreeHeapObject(object);
}

PyObject *Chip_getattro(PyObject *object, PyObject *nameObject)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return nullptr;
    ChipObject *self = as_chip(object);
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return nullptr;
    // The index was checked against the count at init. The count is read again on each access, so
    // an index past the present end is refused instead of reaching outside chip[].
    if (self->index >= self->camera->num_chips) {
        PyErr_SetString(PyExc_IOError, "Not a device");
        return nullptr;
    }
    const _mi_chip_t &chip = self->camera->chip[self->index];
    if (!strcmp(name, "reg")) {
        PyRef keywords(Py_BuildValue("{s:O,s:i}", "parent", object, "chipnum", self->index));
        return CallWithKeywords(g_midlibTypes.RegisterSet, keywords.get());
    }
    if (!strcmp(name, "name") || !strcmp(name, "chip_name"))
        return PyUnicode_FromString(chip.chip_name);
    if (!strcmp(name, "base_addr"))
        return PyLong_FromLong(static_cast<long>(chip.base_addr));
    if (!strcmp(name, "num_regs"))
        return PyLong_FromLong(static_cast<long>(chip.num_regs));
    if (!strcmp(name, "addr_size"))
        return PyLong_FromLong(static_cast<long>(chip.addr_size));
    if (!strcmp(name, "data_size"))
        return PyLong_FromLong(static_cast<long>(chip.data_size));
    if (IsSubclassInstance(object, g_midlibTypes.Chip) || !strncmp(name, "__", 2))
        return PyObject_GenericGetAttr(object, nameObject);
    return NoSuchAttribute("Chip", name);
}

// Feeds __dir__ only. Keep it in step with the names compared in Chip_getattro: one left out can
// still be read but isn't listed.
const char *const chip_attributes[] = {"reg",      "name",      "chip_name", "base_addr",
                                       "num_regs", "addr_size", "data_size", nullptr};

PyObject *Chip_dir(PyObject *self, PyObject *)
{
    return AttributeDir(self, chip_attributes);
}

PyMethodDef Chip_methods[] = {
    {"__dir__", &ScriptEntry<Chip_dir>::Call, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Needs no camera check, since nothing of the chip is written. Subclass instances may set and,
// through a null value, delete attributes, but one stored as "name" stays hidden behind the chip's
// own on reading.
int Chip_setattro(PyObject *object, PyObject *nameObject, PyObject *value)
{
    if (IsSubclassInstance(object, g_midlibTypes.Chip))
        return PyObject_GenericSetAttr(object, nameObject, value);
    PyErr_SetString(PyExc_TypeError, value ? "Cannot change chip attributes" : "Cannot delete chip attributes");
    return -1;
}

PyType_Slot Chip_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(&ScriptEntry<Chip_init>::Call)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Chip_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(&ScriptEntry<Chip_getattro>::Call)},
    {Py_tp_setattro, reinterpret_cast<void *>(&ScriptEntry<Chip_setattro>::Call)},
    {Py_tp_methods, Chip_methods},
    {Py_tp_doc, const_cast<char *>("Midlib Chip objects")},
    {0, nullptr},
};

} // namespace

// The BASETYPE flag lets scripts derive classes, which the IsSubclassInstance branches depend on.
PyType_Spec Sensor_spec = {
    "midlib.Sensor", sizeof(SensorObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Sensor_slots,
};

PyType_Spec Chip_spec = {
    "midlib.Chip", sizeof(ChipObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Chip_slots,
};
