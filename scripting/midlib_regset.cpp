/*
 * Implements midlib.RegisterSet, a view of the registers of one sensor or chip, and the iterators
 * over a set's registers and a register's bitfields. A set stores no registers: it holds the
 * camera, its holder object, an era and a chip number, and builds a new Register with itself as
 * parent whenever a script asks for one. Names are resolved by Register_FromChipAndSymbol and
 * addresses by register_from_addr, and both end in the Register constructor. The camera has to be
 * checked before its data is read, because a script can keep a set or an iterator for a long time.
 */
#include "scripting/midlib_objects.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_mcustyle.h"
#include "devicelib/mi_reglookup.h"

#include <cstring>

namespace {

RegisterSetObject *as_set(PyObject *self)
{
    return reinterpret_cast<RegisterSetObject *>(self);
}

// Camera, held Camera object and chip of a set's parent; -1 with the error
// set when the parent gives none.
int set_parent(PyObject *parent, int chipnum, RegisterSetObject *self)
{
    const MidlibTypes &t = g_midlibTypes;
    // The chipnum argument counts for a Camera parent or none; a Sensor forces -1 and a Chip
    // brings its own index.
    if (!parent || parent == Py_None) {
        self->camera = HostCamera(0, false);
        self->chipnum = chipnum;
    } else if (PyObject_TypeCheck(parent, t.Camera)) {
        self->camera = reinterpret_cast<CameraObject *>(parent)->camera;
        self->chipnum = chipnum;
        // The liveness test guards the read of num_chips. A camera that fails it passes through
        // here and is reported by CheckCamera in RegisterSet_init.
        if (self->camera && CameraAlive(self->camera, parent, _pCameraEra(parent)) &&
            chipnum >= self->camera->num_chips) {
            PyErr_SetString(PyExc_ValueError, "chipnum out of rnage");
            return -1;
        }
    } else if (PyObject_TypeCheck(parent, t.Sensor)) {
        self->camera = reinterpret_cast<SensorObject *>(parent)->camera;
        self->chipnum = -1;
    } else if (PyObject_TypeCheck(parent, t.Chip)) {
        self->camera = reinterpret_cast<ChipObject *>(parent)->camera;
        self->chipnum = reinterpret_cast<ChipObject *>(parent)->index;
    } else {
        PyErr_SetString(PyExc_TypeError, "Need a parent device for RegisterSet");
        return -1;
    }
    const bool given = parent && parent != Py_None;
    // The set takes its own reference before the old holder is released, which matters when
    // __init__ runs again with the same camera. RegisterSet_dealloc gives it back.
    PyObject *holder = given ? _pCameraObject(parent) : nullptr;
    Py_XINCREF(holder);
    Py_XSETREF(self->cameraObject, holder);
    // The era comes from the parent, so a set made from an outdated parent is judged like that
    // parent and not as a new one.
    self->era = given ? _pCameraEra(parent) : ScriptCameraUse::Era();
    return 0;
}

int RegisterSet_init(PyObject *object, PyObject *args, PyObject *keywords)
{
    static const char *names[] = {"parent", "chipnum", nullptr};
    RegisterSetObject *self = as_set(object);
    PyObject *parent = nullptr;
    int chipnum = -1;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|Oi", const_cast<char **>(names), &parent, &chipnum))
        return -1;
    // Cleared after parsing and before the parent is read, so that a parent of the wrong type does
    // not leave the camera of an earlier __init__ in place.
    self->camera = nullptr;
    self->chipnum = -1;
    if (set_parent(parent, chipnum, self) < 0)
        return -1;
    // Must come before the range tests, as the upper one reads num_chips from the camera.
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return -1;
    if (self->chipnum < -1) {
        PyErr_SetString(PyExc_ValueError, "Undefined chip number");
        return -1;
    }
    // set_parent tests the range for a Camera parent alone; this also covers the host camera and a
    // Chip's index. With two chips, 0 and 1 pass and 2 raises.
    if (self->chipnum >= self->camera->num_chips) {
        PyErr_SetString(PyExc_ValueError, "Chip number out of range");
        return -1;
    }
    return 0;
}

void RegisterSet_dealloc(PyObject *object)
{
    Py_CLEAR(as_set(object)->cameraObject);
    FreeHeapObject(object);
}

bool chip_has(const _mi_chip_t &chip, const char *name, const char *bitfield)
{
    for (mi_u32 i = 0; chip.regs && i < chip.num_regs; ++i) {
        const _mi_reg_data_t &r = chip.regs[i];
        if (osal_stricmp(r.unique_desc, name) != 0)
            continue;
        // A name match without the wanted bitfield does not end the search, since a later entry
        // with the same name may have it.
        if (!bitfield || FirstBitfieldIndex(&r, bitfield) >= 0)
            return true;
    }
    return false;
}

// Answers whether a register, or a bitfield in it, exists without building a Register object. The
// sensor is asked through the library and a chip is searched here.
PyObject *RegisterSet_exists(PyObject *object, PyObject *args)
{
    const char *name = nullptr, *bitfield = nullptr;
    if (!PyArg_ParseTuple(args, "s|s", &name, &bitfield))
        return nullptr;
    RegisterSetObject *self = as_set(object);
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return nullptr;
    if (self->chipnum < 0)
        return PyBool_FromLong(bitfield ? mi_ExistsBitfield(self->camera, name, bitfield)
                                        : mi_ExistsRegister(self->camera, name));
    // The chip number was in range when the set was made, but it is tested again before it indexes
    // the array; a number now out of range answers False instead of raising.
    if (self->chipnum >= self->camera->num_chips)
        Py_RETURN_FALSE;
    return PyBool_FromLong(chip_has(self->camera->chip[self->chipnum], name, bitfield));
}

// Gives the bits in one data word of the set's device, or 16 when there is no sensor to ask.
// RegisterSet_reg uses it both as the default width and as the unit of the span.
int set_data_size(RegisterSetObject *self)
{
    if (self->chipnum >= 0 && self->chipnum < self->camera->num_chips)
        return static_cast<int>(self->camera->chip[self->chipnum].data_size);
    return self->camera->sensor ? static_cast<int>(self->camera->sensor->reg_data_size) : 16;
}

// Register_FromChipAndAddr: a description entry at the address, else a
// register with its own record. The numbers were checked by their kinds, so
// the span cannot overflow.
PyObject *register_from_addr(PyObject *parent, int chipnum, long long addr, long long space, int type, int bits,
                             int dataSize)
{
    // Zero bits means the default width: one device word for plain and indirect registers, 16 bits
    // for the other types.
    if (bits == 0)
        bits = type == MI_REG_ADDR || type == MI_IND_ADDR ? dataSize : 16;
    int span = 1;
    // The division rounds up: 20 bits on a 16-bit device give (15 + 20) / 16 = 2 words. A data
    // size of 0 would divide by zero, so the span then stays 1.
    if ((type == MI_REG_ADDR || type == MI_IND_ADDR) && dataSize > 0)
        span = (dataSize - 1 + bits) / dataSize;
    else if (type == MI_MCU_ADDR || type == MI_SFR_ADDR)
        span = (bits + 7) / 8;
    // The constructor takes the type as a name, and register_by_addr turns it back into a number.
    // For the two byte-wise types 16 bits become span 2 here, which make_own turns into 16 bits
    // again on the sensor.
    PyRef typeName(_getAddrTypeName(type));
    // The L format reads a long long from the variable arguments, so addr and space must keep that
    // type. No data size is passed, as the constructor works it out from the span and the device.
    PyRef keywords(Py_BuildValue("{s:O,s:i,s:L,s:L,s:O,s:i}", "parent", parent, "chipnum", chipnum, "addr", addr,
                                 "addr_space", space, "addr_type", typeName.get(), "span", span));
    return CallWithKeywords(g_midlibTypes.Register, keywords.get());
}

// [space,] address [, bits]: the space only where the register kind is
// paged. False with the error set.
struct AddressArgs {
    ScriptIntSlot space{&kScriptAddress};
    ScriptIntSlot addr{&kScriptAddress};
    // The width is optional, and parsing leaves the slot alone when it is missing. Callers
    // therefore store their default in bits.value before parse_address runs.
    ScriptIntSlot bits{&kScriptBits};
};

// The same two numbers mean different things: (3, 16) is space 3 and address 16 when paged, but
// address 3 with 16 bits when not. When paged, the space is required.
bool parse_address(PyObject *args, bool paged, AddressArgs &a)
{
    return paged ? PyArg_ParseTuple(args, "O&O&|O&", ScriptIntArgument, &a.space, ScriptIntArgument, &a.addr,
                                    ScriptIntArgument, &a.bits)
                 : PyArg_ParseTuple(args, "O&|O&", ScriptIntArgument, &a.addr, ScriptIntArgument, &a.bits);
}

// The error of a failed look-up, unless the construction raised its own.
PyObject *or_lookup_error(PyObject *made, PyObject *exception, const char *text)
{
    if (!made && !PyErr_Occurred())
        PyErr_SetString(exception, text);
    return made;
}

PyObject *RegisterSet_reg(PyObject *object, PyObject *args)
{
    RegisterSetObject *self = as_set(object);
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return nullptr;
    // A string as first argument selects the look-up by symbol. The size is tested first because
    // PyTuple_GetItem raises on an empty tuple.
    if (PyTuple_Size(args) >= 1 && PyUnicode_Check(PyTuple_GetItem(args, 0))) {
        const char *symbol = nullptr;
        if (!PyArg_ParseTuple(args, "s", &symbol))
            return nullptr;
        return or_lookup_error(Register_FromChipAndSymbol(object, self->chipnum, symbol), PyExc_ValueError,
                               "RegisterSet.reg(symbol) - symbol not found");
    }
    int dataSize = set_data_size(self);
    const _mi_sensor_t *s = self->camera->sensor;
    // The device counts as paged when its first address space has a register to select the page
    // for reading or writing. Then scripts must name the space before the address.
    bool paged = s && s->addr_spaces && (s->addr_spaces->read_select_reg || s->addr_spaces->write_select_reg);
    AddressArgs a;
    a.bits.value = dataSize;
    if (!parse_address(args, paged, a))
        return nullptr;
    PyObject *made = register_from_addr(object, self->chipnum, a.addr.value, a.space.value, MI_REG_ADDR,
                                        static_cast<int>(a.bits.value), dataSize);
    return or_lookup_error(made, PyExc_ValueError, "RegisterSet.reg(address) - address not found");
}

// Always expects a space before the address, whatever the device. Parsing needs nothing from the
// camera, so the check can follow it here.
PyObject *RegisterSet_var(PyObject *object, PyObject *args)
{
    RegisterSetObject *self = as_set(object);
    AddressArgs a;
    a.bits.value = 16;
    if (!parse_address(args, true, a))
        return nullptr;
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return nullptr;
    PyObject *made = register_from_addr(object, self->chipnum, a.addr.value, a.space.value, MI_MCU_ADDR,
                                        static_cast<int>(a.bits.value), set_data_size(self));
    return or_lookup_error(made, PyExc_ValueError, "RegisterSet.var(driver, address) - address not found");
}

PyObject *RegisterSet_sfr(PyObject *object, PyObject *args)
{
    RegisterSetObject *self = as_set(object);
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return nullptr;
    // The style comes from the camera and decides how the arguments are parsed, so here the camera
    // check has to come first.
    int style = mi_McuAddrStyle(self->camera);
    AddressArgs a;
    a.bits.value = 16;
    // Styles 54 and 55 take a space in front of the address; with the others the first number is
    // the address itself.
    if (!parse_address(args, style == 54 || style == 55, a))
        return nullptr;
    PyObject *made = register_from_addr(object, self->chipnum, a.addr.value, a.space.value, MI_SFR_ADDR,
                                        static_cast<int>(a.bits.value), set_data_size(self));
    return or_lookup_error(made, PyExc_ValueError, "RegisterSet.sfr(address) - address not found");
}

PyMethodDef RegisterSet_exists_Method = {"exists", &ScriptEntry<RegisterSet_exists>::Call, METH_VARARGS,
                                         "Return whether or not the named register exists"};
PyMethodDef RegisterSet_reg_Method = {"reg", &ScriptEntry<RegisterSet_reg>::Call, METH_VARARGS,
                                      "Construct a sensor Register object from an address"};
PyMethodDef RegisterSet_var_Method = {"var", &ScriptEntry<RegisterSet_var>::Call, METH_VARARGS,
                                      "Construct a sensor variable Register object from an address"};
PyMethodDef RegisterSet_sfr_Method = {"sfr", &ScriptEntry<RegisterSet_sfr>::Call, METH_VARARGS,
                                      "Construct a sensor SFR/MEM Register object from an address"};
// For dir(); the attribute look-up binds the methods itself.
PyObject *RegisterSet_dir(PyObject *object, PyObject *)
{
    static const char *const names[] = {"num_regs", nullptr};
    RegisterSetObject *self = as_set(object);
    PyRef list(AttributeDir(object, names));
    int count = 0;
    // With a lost camera or no register array the count stays 0, so the loop never touches the
    // null pointer and dir() lists the fixed names.
    const _mi_reg_data_t *regs = CameraAlive(self->camera, self->cameraObject, self->era)
                                     ? RegisterArray(self->camera, self->chipnum, &count)
                                     : nullptr;
    for (int i = 0; list && i < count; ++i)
        if (!AddAttributeName(list.get(), regs[i].unique_desc))
            return nullptr;
    return list.release();
}

PyMethodDef RegisterSet_methods[] = {
    RegisterSet_exists_Method, RegisterSet_reg_Method, RegisterSet_var_Method, RegisterSet_sfr_Method,
    {"__dir__", &ScriptEntry<RegisterSet_dir>::Call, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Counts from the current description at each call, giving 0 where there is no register array. The
// caller must have checked the camera already.
int set_count(RegisterSetObject *self)
{
    int count = 0;
    RegisterArray(self->camera, self->chipnum, &count);
    return count;
}

// Fixed names are matched before register names, so a register called num_regs or reg is not
// reachable as an attribute; reg("num_regs") still finds it.
PyObject *RegisterSet_getattro(PyObject *object, PyObject *nameObject)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return nullptr;
    RegisterSetObject *self = as_set(object);
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return nullptr;
    if (!strcmp(name, "num_regs"))
        return PyLong_FromLong(set_count(self));
    if (!strcmp(name, "exists"))
        return BindMethod(&RegisterSet_exists_Method, object);
    if (!strcmp(name, "reg"))
        return BindMethod(&RegisterSet_reg_Method, object);
    if (!strcmp(name, "var"))
        return BindMethod(&RegisterSet_var_Method, object);
    // Two names lead to one method, so mem and sfr behave alike.
    if (!strcmp(name, "sfr") || !strcmp(name, "mem"))
        return BindMethod(&RegisterSet_sfr_Method, object);
    PyObject *reg = Register_FromChipAndSymbol(object, self->chipnum, name);
    // Null with an error set means that the register was found but could not be built, and that
    // error is passed on. Null alone lets the search continue.
    if (reg || PyErr_Occurred())
        return reg;
    if (IsSubclassInstance(object, g_midlibTypes.RegisterSet) || !strncmp(name, "__", 2))
        return PyObject_GenericGetAttr(object, nameObject);
    PyErr_Format(PyExc_AttributeError, "Couldn't find register %.200s", name);
    return nullptr;
}

// Assigning to a register's name writes its value, through a temporary Register that PyRef
// releases on return. The set's own names are not special here: assigning num_regs raises
// AttributeError unless a register or a subclass takes it.
int RegisterSet_setattro(PyObject *object, PyObject *nameObject, PyObject *value)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return -1;
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "Cannot delete registerset attributes");
        return -1;
    }
    RegisterSetObject *self = as_set(object);
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return -1;
    PyRef reg(Register_FromChipAndSymbol(object, self->chipnum, name));
    if (!reg) {
        if (PyErr_Occurred())
            return -1;
        // The register look-up has gone first, so a subclass can store attributes of its own only
        // under names that no register has.
        if (IsSubclassInstance(object, g_midlibTypes.RegisterSet))
            return PyObject_GenericSetAttr(object, nameObject, value);
        PyErr_Format(PyExc_AttributeError, "Couldn't find register %.200s", name);
        return -1;
    }
    auto *r = reinterpret_cast<RegisterObject *>(reg.get());
    // The type of the value picks the path: a float is written as float_value, an integer or a
    // list as value. A bool passes as an integer, being a subclass of int in Python.
    if (PyFloat_Check(value))
        return Register_WriteValue(r, "float_value", value);
    if (PyLong_Check(value) || PyList_Check(value))
        return Register_WriteValue(r, "value", value);
    PyErr_SetString(PyExc_TypeError, "Can only assign integer, float or list to a register");
    return -1;
}

PyObject *RegisterSet_iter(PyObject *object)
{
    // The iterator type refuses to be called, so the object is made straight through the type's
    // allocator.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(g_midlibTypes.RegisterIter, Py_tp_alloc));
    auto *it = reinterpret_cast<IterObject *>(alloc(g_midlibTypes.RegisterIter, 0));
    if (!it)
        return nullptr;
    // The iterator keeps its set alive, so a loop over a temporary set works; Iter_dealloc drops
    // this reference.
    Py_INCREF(object);
    it->over = object;
    it->position = 0;
    return reinterpret_cast<PyObject *>(it);
}

PyType_Slot RegisterSet_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(&ScriptEntry<RegisterSet_init>::Call)},
    {Py_tp_dealloc, reinterpret_cast<void *>(RegisterSet_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(&ScriptEntry<RegisterSet_getattro>::Call)},
    {Py_tp_setattro, reinterpret_cast<void *>(&ScriptEntry<RegisterSet_setattro>::Call)},
    {Py_tp_methods, RegisterSet_methods},
    {Py_tp_iter, reinterpret_cast<void *>(&ScriptEntry<RegisterSet_iter>::Call)},
    {Py_tp_doc, const_cast<char *>("Midlib RegisterSet objects")},
    {0, nullptr},
};

// ---- the iterators ------------------------------------------------------------------

void Iter_dealloc(PyObject *object)
{
    // Serves both iterator types, as they share IterObject and own nothing but the object they run
    // over.
    Py_CLEAR(reinterpret_cast<IterObject *>(object)->over);
    FreeHeapObject(object);
}

// Null without an error ends the loop in Python, while null with an error raises. A camera lost
// during the loop therefore shows as an exception and not as an early end.
PyObject *RegisterIter_next(PyObject *object)
{
    auto *it = reinterpret_cast<IterObject *>(object);
    RegisterSetObject *set = as_set(it->over);
    if (!CheckCamera(set->camera, set->cameraObject, set->era))
        return nullptr;
    // The count is taken anew at each step, so a description that became shorter during the loop
    // ends it.
    if (it->position >= set_count(set))
        return nullptr;
    PyObject *reg = Register_FromChipAndIndex(it->over, set->chipnum, it->position);
    // The position moves on only after success, so a further call after a failed step tries the
    // same register again.
    if (reg)
        ++it->position;
    return reg;
}

PyObject *BitfieldIter_next(PyObject *object)
{
    auto *it = reinterpret_cast<IterObject *>(object);
    // Fetching the record at each step checks the camera as well and avoids a pointer kept from an
    // earlier step. An own record starts out with no bitfields, so its loop ends at once.
    _mi_reg_data_t *record = RegisterRecord(reinterpret_cast<RegisterObject *>(it->over));
    if (!record)
        return nullptr;
    if (it->position >= static_cast<int>(record->num_bitfields))
        return nullptr;
    PyObject *field = Bitfield_FromRegisterAndIndex(it->over, it->position);
    if (field)
        ++it->position;
    return field;
}

// PyObject_SelfIter makes iter() on the iterator return the iterator itself, as Python's protocol
// asks, so a partly used one goes on from its position.
PyType_Slot RegisterIter_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(Iter_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(PyObject_GenericGetAttr)},
    {Py_tp_iter, reinterpret_cast<void *>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void *>(&ScriptEntry<RegisterIter_next>::Call)},
    {Py_tp_doc, const_cast<char *>("midlib Register iterator")},
    {0, nullptr},
};

PyType_Slot BitfieldIter_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(Iter_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(PyObject_GenericGetAttr)},
    {Py_tp_iter, reinterpret_cast<void *>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void *>(&ScriptEntry<BitfieldIter_next>::Call)},
    {Py_tp_doc, const_cast<char *>("midlib Bitfield iterator")},
    {0, nullptr},
};

} // namespace

// Makes the iterator for Register_iter, which has already tested the record. The new reference to
// the register keeps it alive for as long as the iterator exists.
PyObject *Bitfield_IterOver(PyObject *reg)
{
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(g_midlibTypes.BitfieldIter, Py_tp_alloc));
    auto *it = reinterpret_cast<IterObject *>(alloc(g_midlibTypes.BitfieldIter, 0));
    if (!it)
        return nullptr;
    Py_INCREF(reg);
    it->over = reg;
    it->position = 0;
    return reinterpret_cast<PyObject *>(it);
}

PyType_Spec RegisterSet_spec = {
    "midlib.RegisterSet", sizeof(RegisterSetObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, RegisterSet_slots,
};

// Scripts cannot call the iterator types (TypeError); only iterating a set
// or a register makes one.
PyType_Spec RegisterIter_spec = {
    "midlib.RegisterIter", sizeof(IterObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, RegisterIter_slots,
};

// Neither iterator type has the base type flag, so scripts cannot derive from them. That keeps the
// rule that over is set by the two functions that allocate iterators, and the next functions use
// it without a null test.
PyType_Spec BitfieldIter_spec = {
    "midlib.BitfieldIter", sizeof(IterObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, BitfieldIter_slots,
};
