/*
 * Implements the Python type midlib.Register. An object refers either to an entry in the register
 * array of a camera's sensor or chip, kept as an index, or, at index -1, to a record stored in the
 * object itself. Construction settles the parent device first, then an address, then a symbol,
 * each step replacing the index left by the one before. Attribute access fetches the record anew
 * through RegisterRecord, which checks the camera first, so no pointer into the description is
 * kept between calls. Reads and writes of the register's value are passed on to Register_ReadValue
 * and Register_WriteValue.
 */
#include "scripting/midlib_objects.h"

#include "camera/reg_helpers.h"
#include "camera/value_text.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_longdesc.h"
#include "devicelib/mi_reglookup.h"

#include <cstdio>
#include <cstring>

namespace {

RegisterObject *as_register(PyObject *self)
{
    return reinterpret_cast<RegisterObject *>(self);
}

// Gives the object a known state before the arguments are looked at. Python may run __init__ again
// on a live object, so the camera reference of an earlier run is dropped here too.
void reset_register(RegisterObject *r)
{
    r->camera = nullptr;
    Py_CLEAR(r->cameraObject);
    r->era = 0;
    r->chipnum = -1;
    r->index = 0;
    memset(&r->own, 0, sizeof r->own);
    memset(&r->ownSpace, 0, sizeof r->ownSpace);
    r->own.rw = MI_RW_READWRITE;
    r->own.addr_span = 1;
    r->own.datatype = MI_UNSIGNED;
    // The record points at the space inside the same object, so this line has to follow the two
    // memsets. A copy of the record would still point at this object's space.
    r->own.addr_space_rec = &r->ownSpace;
    r->ship_addr = 0;
    r->addr_size = 8;
    r->data_size = 16;
}

// All bits of a data size; sizes of 32 or more fill the word.
mi_u32 size_mask(int bits)
{
    if (bits >= 32)
        return 0xFFFFFFFFu;
    // A size of 12 gives (1 << 12) - 1 = 0xFFF, and zero or less gives an empty mask. Sizes of 32
    // and up have to leave earlier, as shifting a 32-bit word by 32 is undefined in C++.
    return bits <= 0 ? 0 : (1u << bits) - 1;
}

// Takes the camera and chip number from the parent; -1 means an error is set. A RegisterSet or
// Chip parent overrides the chipnum argument and a Sensor forces -1, while a Camera or no parent
// keeps it.
int register_parent(RegisterObject *r, PyObject *parent, int chipnum)
{
    const MidlibTypes &t = g_midlibTypes;
    r->chipnum = chipnum;
    if (!parent || parent == Py_None) {
        r->camera = HostCamera(0, false);
    } else if (PyObject_TypeCheck(parent, t.RegisterSet)) {
        r->camera = reinterpret_cast<RegisterSetObject *>(parent)->camera;
        r->chipnum = reinterpret_cast<RegisterSetObject *>(parent)->chipnum;
    } else if (PyObject_TypeCheck(parent, t.Camera)) {
        r->camera = reinterpret_cast<CameraObject *>(parent)->camera;
    } else if (PyObject_TypeCheck(parent, t.Sensor)) {
        r->camera = reinterpret_cast<SensorObject *>(parent)->camera;
        r->chipnum = -1;
    } else if (PyObject_TypeCheck(parent, t.Chip)) {
        r->camera = reinterpret_cast<ChipObject *>(parent)->camera;
        r->chipnum = reinterpret_cast<ChipObject *>(parent)->index;
    }
    // A parent of another type matches no branch above and leaves the camera null from
    // reset_register, so it ends here together with parents that hold no camera.
    if (!r->camera) {
        PyErr_SetString(PyExc_TypeError, "Need a parent device for Register");
        return -1;
    }
    const bool given = parent && parent != Py_None;
    PyObject *holder = given ? _pCameraObject(parent) : nullptr;
    // The object needs its own reference, which Register_dealloc gives back. It is taken before
    // the old holder is released, in case both are the same object.
    Py_XINCREF(holder);
    Py_XSETREF(r->cameraObject, holder);
    // The era is copied from the parent instead of being taken fresh, so the check below judges
    // the register by the era its parent was made in.
    r->era = given ? _pCameraEra(parent) : ScriptCameraUse::Era();
    if (!CheckCamera(r->camera, r->cameraObject, r->era))
        return -1;
    // This reads the camera, so it must stay after CheckCamera. -1 stands for the sensor itself;
    // with num_chips 3 the numbers -1 to 2 pass and 3 raises ValueError.
    if (r->chipnum < -1 || r->chipnum >= r->camera->num_chips) {
        PyErr_SetString(PyExc_ValueError, "chipnum out of range");
        return -1;
    }
    return 0;
}

// The keywords' numbers, each of its kind; an address is either given or
// not, no value of it stands for "none".
struct RegisterArgs {
    // Each slot carries the kind its number is checked against when ScriptIntArgument fills it
    // during parsing.
    ScriptIntSlot index{&kScriptCount};
    const char *symbol = nullptr;
    ScriptIntSlot addr{&kScriptAddress}, addr_space{&kScriptAddress};
    const char *addr_type = nullptr;
    ScriptIntSlot span{&kScriptSpan}, ship_addr{&kScriptShipAddress}, far_ship_addr{&kScriptShipAddress};
    // These starting sizes match reset_register. They stay when the keyword is omitted, so a data
    // size of 0 later on means that the caller passed 0.
    ScriptIntSlot addr_size{&kScriptBits, 8}, data_size{&kScriptBits, 16};
};

// Fills the own record for a register on a far bus. The far address and both sizes go into the
// space record, while the object's ship_addr stays the sensor's; access_field reports the two from
// these separate places.
void make_far(RegisterObject *r, const RegisterArgs &a, int dataSize)
{
    r->index = -1;
    // An explicit far address wins. Without one, ship_addr is taken as the far address, which lets
    // a caller give just a far addr_type and ship_addr.
    int far = a.far_ship_addr.value ? a.far_ship_addr.value : a.ship_addr.value;
    r->own.reg_addr = static_cast<mi_u32>(a.addr.value);
    r->own.addr_space = static_cast<mi_u32>(a.addr_space.value);
    const _mi_sensor_t *s = r->camera->sensor;
    r->ship_addr = s ? static_cast<int>(s->ship_addr) : 0;
    r->ownSpace.value = static_cast<mi_u32>(a.addr_space.value);
    r->ownSpace.type = MI_FAR1_REG_ADDR;
    r->ownSpace.far_ship_addr = static_cast<mi_u32>(far);
    r->ownSpace.far_addr_size = static_cast<mi_u32>(a.addr_size.value);
    r->ownSpace.far_data_size = static_cast<mi_u32>(dataSize);
    r->addr_size = a.addr_size.value;
    r->data_size = dataSize;
}

// Looks for a description entry at the address; null means there is none. It also sets ship_addr
// and addr_size on the object, and make_own relies on that after a miss.
_mi_reg_data_t *find_by_addr(RegisterObject *r, const RegisterArgs &a, int type)
{
    if (r->chipnum < 0) {
        r->ship_addr = 0;
        // Without a sensor there is nothing to search, and the address size stays as Register_init
        // stored it.
        if (!r->camera->sensor)
            return nullptr;
        r->addr_size = static_cast<int>(r->camera->sensor->reg_addr_size);
        return mi_FindRegisterAddr(r->camera, static_cast<mi_u32>(a.addr.value), static_cast<mi_u32>(a.addr_space.value), type);
    }
    _mi_chip_t &chip = r->camera->chip[r->chipnum];
    r->ship_addr = static_cast<int>(chip.base_addr);
    r->addr_size = static_cast<int>(chip.addr_size);
    // For a chip the address alone decides: space and type are not compared, and the first entry
    // at the address wins. The regs test in the condition makes a chip without a register array a
    // plain miss.
    for (mi_u32 i = 0; chip.regs && i < chip.num_regs; ++i)
        if (chip.regs[i].reg_addr == static_cast<mi_u32>(a.addr.value))
            return &chip.regs[i];
    return nullptr;
}

// The own record for an address the description does not have.
void make_own(RegisterObject *r, const RegisterArgs &a, int type)
{
    // Index -1 is the mark by which RegisterRecord hands out the own record instead of an array
    // entry.
    r->index = -1;
    r->own.reg_addr = static_cast<mi_u32>(a.addr.value);
    r->own.addr_space = static_cast<mi_u32>(a.addr_space.value);
    r->ownSpace.value = static_cast<mi_u32>(a.addr_space.value);
    r->ownSpace.type = static_cast<mi_u32>(type);
    // A span of 0 means it was not given, which leaves the 1 from reset_register.
    if (a.span.value)
        r->own.addr_span = static_cast<mi_u32>(a.span.value);
    int span = static_cast<int>(r->own.addr_span);
    const _mi_sensor_t *s = r->camera->sensor;
    int sensorData = s ? static_cast<int>(s->reg_data_size) : 16;
    // The size keyword is a fallback: it holds only for a sensor register whose type matches no
    // branch below. Otherwise the device's word size or the span decides.
    int dataSize = a.data_size.value;
    if (r->chipnum >= 0) {
        // On a chip the span counts data words, so span 2 with 8-bit data gives 16 bits and a mask
        // of 0xFFFF.
        dataSize = span * static_cast<int>(r->camera->chip[r->chipnum].data_size);
    } else if (type == MI_REG_ADDR) {
        dataSize = sensorData * span;
    } else if (type == MI_IND_ADDR) {
        // An indirect register takes one sensor word whatever its span, unlike the plain type
        // above.
        dataSize = sensorData;
    } else if (type == MI_MCU_ADDR || type == MI_SFR_ADDR) {
        // Here the span counts bytes: 4 gives 32 bits, and none given counts as 2 bytes, 16 bits.
        // Once it has been turned into a size, the stored span goes back to 1.
        dataSize = 8 * (a.span.value ? a.span.value : 2);
        r->own.addr_span = 1;
    }
    r->data_size = dataSize;
    // The mask follows the final size, so this must come after the branches. 16 bits give 0xFFFF,
    // and a size beyond 32 still gives a full 32-bit mask.
    r->own.mask = size_mask(dataSize);
}

// The pointer difference counts whole records. It has a meaning only when found points into the
// array that starts at regs.
int index_in(const _mi_reg_data_t *regs, const _mi_reg_data_t *found)
{
    return static_cast<int>(found - regs);
}

// Chooses among three outcomes: a far register, a register at an explicit ship address, or a
// look-up in the description with an own record as fallback. The far test comes first because
// make_far may use ship_addr as the far address.
void register_by_addr(RegisterObject *r, const RegisterArgs &a)
{
    int type = a.addr_type ? _lookup(a.addr_type, addr_types_tab, 0) : 0;
    int dataSize = a.data_size.value;
    if (type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR || a.far_ship_addr.value) {
        make_far(r, a, dataSize ? dataSize : 16);
        return;
    }
    // An explicit ship address skips the description altogether, so the register gets its own
    // record even where an entry has the same address.
    if (a.ship_addr.value) {
        r->index = -1;
        r->own.reg_addr = static_cast<mi_u32>(a.addr.value);
        r->own.addr_space = static_cast<mi_u32>(a.addr_space.value);
        r->ownSpace.value = static_cast<mi_u32>(a.addr_space.value);
        r->ownSpace.type = static_cast<mi_u32>(type);
        r->ship_addr = a.ship_addr.value;
        r->addr_size = a.addr_size.value;
        r->data_size = dataSize ? dataSize : 16;
        return;
    }
    r->data_size = dataSize;
    if (_mi_reg_data_t *found = find_by_addr(r, a, type)) {
        int count = 0;
        // An index is stored and not the pointer, since the description can be read again during
        // the object's life; RegisterRecord turns the index back into a record on each use.
        r->index = index_in(RegisterArray(r->camera, r->chipnum, &count), found);
        return;
    }
    make_own(r, a, type);
}

// Looks the symbol up in the sensor or in one chip. Register_init runs it after the address step,
// so when both keywords are given the symbol decides the index.
int register_by_symbol(RegisterObject *r, const char *symbol)
{
    r->index = -1;
    int count = 0;
    _mi_reg_data_t *regs = RegisterArray(r->camera, r->chipnum, &count);
    if (r->chipnum < 0) {
        if (_mi_reg_data_t *found = regs ? mi_FindRegister(r->camera, symbol) : nullptr)
            r->index = index_in(regs, found);
    } else {
        // The comparison ignores case, and the loop stops at the first hit, so the first of
        // several entries with the same name is taken.
        for (int i = 0; i < count && r->index < 0; ++i)
            if (osal_stricmp(regs[i].unique_desc, symbol) == 0)
                r->index = i;
    }
    if (r->index >= 0)
        return 0;
    // Leaving -1 here would mark the object as having its own record, so a failed search puts the
    // index back to 0.
    r->index = 0;
    PyErr_SetString(PyExc_IOError, "No such register");
    return -1;
}

// Runs in a fixed order: reset, parse, parent, index, address, symbol. The later steps need the
// camera and chip number that register_parent stores. With neither address nor symbol the index is
// taken unchecked, and RegisterRecord raises on use if it lies past the end.
int Register_init(PyObject *object, PyObject *args, PyObject *keywords)
{
    static const char *names[] = {"parent",    "chipnum",   "index",         "symbol",    "addr",
                                  "addr_space", "addr_type", "span",          "ship_addr", "far_ship_addr",
                                  "addr_size", "data_size", nullptr};
    RegisterObject *r = as_register(object);
    reset_register(r);
    PyObject *parent = nullptr;
    int chipnum = -1;
    RegisterArgs a;
    // All keywords are optional. Each O& takes two arguments, the converter and its slot, so the
    // format, the names array and this list must change together. The s pointers belong to the
    // argument objects and are used during this call alone.
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|OiO&sO&O&sO&O&O&O&O&", const_cast<char **>(names), &parent,
                                     &chipnum, ScriptIntArgument, &a.index, &a.symbol, ScriptIntArgument, &a.addr,
                                     ScriptIntArgument, &a.addr_space, &a.addr_type, ScriptIntArgument, &a.span,
                                     ScriptIntArgument, &a.ship_addr, ScriptIntArgument, &a.far_ship_addr,
                                     ScriptIntArgument, &a.addr_size, ScriptIntArgument, &a.data_size))
        return -1;
    if (register_parent(r, parent, chipnum) < 0)
        return -1;
    r->index = static_cast<int>(a.index.value);
    r->addr_size = static_cast<int>(a.addr_size.value);
    r->data_size = static_cast<int>(a.data_size.value);
    // The given flag is tested, not the value, because 0 is a valid register address.
    if (a.addr.given)
        register_by_addr(r, a);
    if (a.symbol)
        return register_by_symbol(r, a.symbol);
    return 0;
}

// The camera holder is the one reference the object owns; its own record and space live inside it
// and go with its memory.
void Register_dealloc(PyObject *object)
{
    Py_CLEAR(as_register(object)->cameraObject);
    FreeHeapObject(object);
}

// ---- reading attributes ---------------------------------------------------------------

PyObject *limit(const _mi_reg_data_t *rec, bool maximum)
{
    // One nonzero limit is enough for both to count as stated, so minimum 0 with maximum 100
    // reports 0 and 100. With both at zero the range comes from the data type and mask instead.
    if (rec->minimum || rec->maximum)
        return PyFloat_FromDouble(
            mi_Int2Double(static_cast<int>(rec->datatype), maximum ? rec->maximum : rec->minimum, rec->mask));
    int type = static_cast<int>(rec->datatype);
    return PyFloat_FromDouble(maximum ? mi_DataTypeMaximum(type, rec->mask) : mi_DataTypeMinimum(type, rec->mask));
}

// Counts the unbroken ones from bit 0 in the union of the size mask and the record's mask. A size
// of 8 with mask 0x0FFF gives 0xFF | 0xFFF = 0xFFF, and the loop stops at 12.
int bitwidth(RegisterObject *r, const _mi_reg_data_t *rec)
{
    int bits = RegSizeFromReg(r->camera, rec);
    mi_u32 m = size_mask(bits) | rec->mask;
    // An empty union still reports one bit. The full word returns before the loop, and the loop's
    // own bound keeps the shift below 32.
    if (m == 0)
        return 1;
    if (m == 0xFFFFFFFFu)
        return 32;
    int n = 1;
    while (n < 32 && (m >> n) & 1)
        ++n;
    return n;
}

PyObject *long_desc(RegisterObject *r, const _mi_reg_data_t *rec)
{
    // The long text is looked up by symbol for entries of the sensor's description. Chip registers
    // and own records answer with an empty string instead of an error.
    if (r->chipnum != -1 || r->index < 0)
        return PyUnicode_FromString("");
    // Zero filling makes the buffer a valid empty string even if the call writes nothing into it.
    char buffer[5000] = {};
    mi_GetLongDescription(r->camera, rec->unique_desc, nullptr, buffer, sizeof buffer);
    return PyUnicode_FromString(buffer);
}

// Exact, case-sensitive match against up to three spellings of one attribute. Register and
// bitfield symbols, in contrast, are compared without regard to case.
bool is(const char *name, const char *a, const char *b = nullptr, const char *c = nullptr)
{
    return !strcmp(name, a) || (b && !strcmp(name, b)) || (c && !strcmp(name, c));
}

extern PyMethodDef Register_bitfield_Method; // defined with the bitfield method below
// The method definitions stand apart so that access_field can bind them and Register_methods can
// list the same ones for dir().
PyMethodDef Register_burst_read_Method = {"burst_read", &ScriptEntry<Register_burst_read>::Call, METH_VARARGS,
                                          "Do a burst read starting from the address of this register"};
PyMethodDef Register_burst_read_float_Method = {
    "burst_read_float", &ScriptEntry<Register_burst_read_float>::Call, METH_VARARGS,
    "Do a burst read starting from the address of this register, convert the values to floats"};

// The descriptive attributes in their order; null when the name is none.
PyObject *record_field(RegisterObject *r, const _mi_reg_data_t *rec, const char *name, bool *found)
{
    *found = true;
    // An entry may have no space record. The two space text attributes then count as not found,
    // and the search goes on to the bitfields.
    const _mi_addr_space_t *space = rec->addr_space_rec;
    if (is(name, "symbol", "name", "unique_desc"))
        return PyUnicode_FromString(rec->unique_desc);
    if (is(name, "span", "addr_span"))
        return PyLong_FromLong(static_cast<long>(rec->addr_span));
    // Addresses and masks use the unsigned conversion, so a value with bit 31 set does not come
    // out negative where long has 32 bits.
    if (is(name, "addr", "reg_addr"))
        return PyLong_FromUnsignedLong(rec->reg_addr);
    if (is(name, "addr_space"))
        return PyLong_FromUnsignedLong(rec->addr_space);
    if (is(name, "addr_type"))
        return _getAddrTypeName(AddrTypeFromReg(rec));
    if (space && is(name, "addr_space_id"))
        return PyUnicode_FromString(space->name);
    if (space && is(name, "addr_space_name"))
        return PyUnicode_FromString(space->description);
    if (is(name, "mask", "bitmask"))
        return PyLong_FromUnsignedLong(rec->mask);
    if (is(name, "default", "default_val"))
        return PyLong_FromUnsignedLong(rec->default_val);
    if (is(name, "rw"))
        return PyLong_FromLong(static_cast<long>(rec->rw));
    if (is(name, "datatype"))
        return PyUnicode_FromString(Format2Name(static_cast<int>(rec->datatype)).c_str());
    // The second letter separates the two names: 'a' in maximum, 'i' in minimum.
    if (is(name, "minimum", "maximum"))
        return limit(rec, name[1] == 'a');
    if (is(name, "volat"))
        return PyLong_FromLong(static_cast<long>(rec->volat));
    if (is(name, "confidential"))
        return PyLong_FromLong(static_cast<long>(rec->confidential));
    if (is(name, "bitwidth"))
        return PyLong_FromLong(bitwidth(r, rec));
    if (is(name, "desc", "reg_desc", "display_name"))
        return PyUnicode_FromString(rec->display_name);
    if (is(name, "detail"))
        return PyUnicode_FromString(rec->detail);
    if (is(name, "long_desc"))
        return long_desc(r, rec);
    if (is(name, "num_bitfields"))
        return PyLong_FromLong(static_cast<long>(rec->num_bitfields));
    *found = false;
    return nullptr;
}

// True for a description entry on a chip. For those, address size and ship address are read from
// the chip at each access; other registers use the numbers stored in the object at construction.
bool chip_entry(const RegisterObject *r)
{
    return r->index >= 0 && r->chipnum >= 0;
}

// Second stage of the attribute search, for methods and bus addressing. As in record_field, found
// separates an unknown name from a known one whose conversion failed; both return null.
PyObject *access_field(RegisterObject *r, const _mi_reg_data_t *rec, const char *name, bool *found)
{
    *found = true;
    if (is(name, "bitfield"))
        return BindMethod(&Register_bitfield_Method, reinterpret_cast<PyObject *>(r));
    if (is(name, "burst_read"))
        return BindMethod(&Register_burst_read_Method, reinterpret_cast<PyObject *>(r));
    if (is(name, "burst_read_float"))
        return BindMethod(&Register_burst_read_float_Method, reinterpret_cast<PyObject *>(r));
    const _mi_chip_t *chip = chip_entry(r) ? &r->camera->chip[r->chipnum] : nullptr;
    if (is(name, "addr_size"))
        return PyLong_FromLong(chip ? static_cast<long>(chip->addr_size) : r->addr_size);
    if (is(name, "ship_addr"))
        return PyLong_FromLong(chip ? static_cast<long>(chip->base_addr) : r->ship_addr);
    if (is(name, "far_ship_addr")) // a record without a space has no far bus
        return PyLong_FromUnsignedLong(rec->addr_space_rec ? rec->addr_space_rec->far_ship_addr : 0);
    *found = false;
    return nullptr;
}

// Tries the value names, the record's fields, methods and bus fields, then bitfields, and last
// Python's own look-up. A bitfield named like a fixed attribute is therefore hidden here, but
// bitfield("name") still reaches it.
PyObject *Register_getattro(PyObject *object, PyObject *nameObject)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return nullptr;
    RegisterObject *r = as_register(object);
    if (ReadsAsRegisterValue(name))
        return Register_ReadValue(r, name);
    _mi_reg_data_t *rec = RegisterRecord(r);
    if (!rec)
        return nullptr;
    bool found = false;
    PyObject *answer = record_field(r, rec, name, &found);
    if (!found)
        answer = access_field(r, rec, name, &found);
    // A null answer with found set means the conversion failed, so it is returned with its error
    // and the search does not go on.
    if (found)
        return answer;
    if (PyObject *bitfield = Bitfield_FromRegisterAndSymbol(object, rec, name))
        return bitfield;
    // Null without an error means that no bitfield has this name; with an error set, creating it
    // failed and that error must reach the script.
    if (PyErr_Occurred())
        return nullptr;
    // Subclasses may add attributes of their own, and names such as __class__ have to work on
    // every register. Other names get an error that also names the register.
    if (IsSubclassInstance(object, g_midlibTypes.Register) || !strncmp(name, "__", 2))
        return PyObject_GenericGetAttr(object, nameObject);
    char text[256];
    // Both names are cut at 100 bytes, which together with the fixed text fits the 256-byte
    // buffer.
    snprintf(text, sizeof text, "Register has no attribute '%.100s' (register %.100s)", name, rec->unique_desc);
    PyErr_SetString(PyExc_AttributeError, text);
    return nullptr;
}

// ---- writing attributes ---------------------------------------------------------------

int write_limits(_mi_reg_data_t *rec, const char *name, PyObject *value)
{
    // The record written here may be an entry of the camera's description. The change is then
    // shared: other Register objects on the same entry see it too.
    if (is(name, "datatype")) {
        if (!PyUnicode_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Datatype attribute needs a string value");
            return -1;
        }
        rec->datatype = static_cast<mi_u32>(FormatFromName(PyUnicode_AsUTF8(value)));
        return 0;
    }
    if (is(name, "minimum", "maximum")) {
        if (!PyFloat_Check(value) && !PyLong_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Minimum/maximum needs a numeric value");
            return -1;
        }
        // Limits are stored in the register's raw form, converted with the current data type and
        // mask. limit() converts back with the type it finds at reading, so a later change of
        // datatype changes what the same raw limit means.
        mi_u32 raw = 0;
        if (!ScriptRegisterValue(value, true, static_cast<int>(rec->datatype), rec->mask, ScriptRegisterTarget(rec, 0),
                                 &raw))
            return -1;
        (name[1] == 'a' ? rec->maximum : rec->minimum) = raw;
        return 0;
    }
    if (!PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Need an integer value");
        return -1;
    }
    const bool access = is(name, "rw");
    // The number goes into a local first, so a refused value leaves the record as it was.
    unsigned v = 0;
    if (!ScriptInt(value, access ? kScriptAccess : kScriptFlag, v))
        return -1;
    (access ? rec->rw : rec->volat) = v;
    return 0;
}

// A value that is not a string, or that cannot be encoded as UTF-8, is stored as empty text
// without an error; PyErr_Clear drops the encoding error. Longer text is cut to the field and
// still terminated.
void copy_text(char *to, size_t size, PyObject *value)
{
    const char *text = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    PyErr_Clear();
    snprintf(to, size, "%s", text ? text : "");
}

// A mask or default of the register's own record: an int of the mask kind.
int write_own_word(mi_u32 &field, PyObject *value)
{
    if (!PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Need an integer value");
        return -1;
    }
    return ScriptInt(value, kScriptMask, field) ? 0 : -1;
}

// Writes the descriptive fields of a register that has its own record. The result is 0 when
// written, -1 with an error set, and 1 when the name is not one of these, so that the caller can
// try further.
int write_own_field(RegisterObject *r, const char *name, PyObject *value)
{
    _mi_reg_data_t &rec = r->own;
    if (is(name, "symbol", "name", "unique_desc"))
        copy_text(rec.unique_desc, sizeof rec.unique_desc, value);
    else if (is(name, "addr_space_id") && rec.addr_space_rec)
        copy_text(rec.addr_space_rec->name, sizeof rec.addr_space_rec->name, value);
    else if (is(name, "addr_space_name") && rec.addr_space_rec)
        copy_text(rec.addr_space_rec->description, sizeof rec.addr_space_rec->description, value);
    else if (is(name, "mask", "bitmask"))
        return write_own_word(rec.mask, value);
    else if (is(name, "default", "default_val"))
        return write_own_word(rec.default_val, value);
    else if (is(name, "desc", "display_name"))
        copy_text(rec.display_name, sizeof rec.display_name, value);
    else
        return 1;
    return 0;
}

int write_bitfield(PyObject *object, const _mi_reg_data_t *rec, const char *name, PyObject *value)
{
    // The name is tested before the value's type, so a name that is no bitfield yields 1 and can
    // still become an attribute of a subclass.
    if (FirstBitfieldIndex(rec, name) < 0)
        return 1;
    if (!PyLong_Check(value) && !PyFloat_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Can only assign integer or float to a bitfield");
        return -1;
    }
    PyRef bitfield(Bitfield_FromRegisterAndSymbol(object, rec, name));
    if (!bitfield) {
        PyErr_SetString(PyExc_RuntimeError, "Couldn't create Bitfield object");
        return -1;
    }
    // The assignment goes through a temporary Bitfield object: floats to float_value, integers to
    // value. The result is 0 or -1, which the caller takes as final.
    return PyObject_SetAttrString(bitfield.get(), PyFloat_Check(value) ? "float_value" : "value", value);
}

int Register_setattro(PyObject *object, PyObject *nameObject, PyObject *value)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return -1;
    // Python calls this same function for del with a null value, so this has to come before value
    // is used.
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "Cannot delete register attributes");
        return -1;
    }
    RegisterObject *r = as_register(object);
    // An object whose __init__ never ran or failed early has a null camera, and this stops it
    // before any write.
    if (!r->camera) {
        PyErr_SetString(PyExc_TypeError, "The register object has no parent pCamera");
        return -1;
    }
    if (is(name, "value", "value_nolog", "float_value"))
        return Register_WriteValue(r, name, value);
    _mi_reg_data_t *rec = RegisterRecord(r);
    if (!rec)
        return -1;
    // These five names can be set on description entries as well as on own records, so they are
    // handled before the two kinds part.
    if (is(name, "datatype", "minimum", "maximum") || is(name, "rw", "volat"))
        return write_limits(rec, name, value);
    // RegisterRecord has already accepted the index, so a negative one can only be -1 here. A
    // description entry allows writes to its bitfields, not to its name, mask or texts.
    int done = r->index < 0 ? write_own_field(r, name, value) : write_bitfield(object, rec, name, value);
    if (done <= 0)
        return done;
    if (IsSubclassInstance(object, g_midlibTypes.Register))
        return PyObject_GenericSetAttr(object, nameObject, value);
    PyErr_SetString(PyExc_AttributeError, "Can't set the attribute");
    return -1;
}

// ---- call, numbers, bitfields -----------------------------------------------------------

PyObject *Register_call(PyObject *object, PyObject *args, PyObject *keywords)
{
    return CallValue(object, args, keywords, "Need a numerical value parameter when calling a Register");
}

// int(register) takes the same path as reading the value attribute, so it can raise the same
// errors.
PyObject *Register_int(PyObject *object)
{
    return Register_ReadValue(as_register(object), "value");
}

PyObject *Register_float(PyObject *object)
{
    return Register_ReadValue(as_register(object), "float_value");
}

// An integer argument is a mask and a string is a symbol. The mask way calls the Bitfield type
// with this register as parent; the symbol way searches the record's bitfields.
PyObject *Register_bitfield(PyObject *object, PyObject *args)
{
    PyObject *x = nullptr;
    if (!PyArg_ParseTuple(args, "O", &x))
        return nullptr;
    if (PyLong_Check(x)) {
        PyRef keywords(Py_BuildValue("{s:O,s:O}", "parent", object, "mask", x));
        PyObject *made = CallWithKeywords(g_midlibTypes.Bitfield, keywords.get());
        // A mask the number check refuses keeps its own error, as every
        // other number out of range does.
        if (!made && !PyErr_ExceptionMatches(PyExc_OverflowError) && !PyErr_ExceptionMatches(PyExc_ValueError)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_RuntimeError, "Register.bitfield(mask) - error creating Bitfield object");
        }
        return made;
    }
    if (!PyUnicode_Check(x)) {
        PyErr_SetString(PyExc_TypeError,
                        "Argument type must be integer (for bitmask) or string (for symbol name)");
        return nullptr;
    }
    _mi_reg_data_t *rec = RegisterRecord(as_register(object));
    if (!rec)
        return nullptr;
    PyObject *bitfield = Bitfield_FromRegisterAndSymbol(object, rec, PyUnicode_AsUTF8(x));
    // Null without an error means the symbol is unknown. An error already raised while creating
    // the object is kept.
    if (!bitfield && !PyErr_Occurred())
        PyErr_SetString(PyExc_ValueError, "Register.bitfield(symbol) - symbol not found");
    return bitfield;
}

PyMethodDef Register_bitfield_Method = {"bitfield", &ScriptEntry<Register_bitfield>::Call, METH_VARARGS,
                                        "Create a Bitfield object with the given mask"};

// The names Register_getattro serves besides the methods and the fields.
const char *const register_attributes[] = {
    "value",      "float_value", "uncached_value", "uncached_float_value", "symbol",       "name",
    "unique_desc", "span",       "addr_span",      "addr",                 "reg_addr",     "addr_space",
    "addr_type",  "addr_space_id", "addr_space_name", "mask",              "bitmask",      "default",
    "default_val", "rw",         "datatype",       "minimum",              "maximum",      "volat",
    "confidential", "bitwidth",  "desc",           "reg_desc",             "display_name", "detail",
    "long_desc",  "num_bitfields", "addr_size",    "ship_addr",            "far_ship_addr", nullptr};

PyObject *Register_dir(PyObject *object, PyObject *)
{
    PyRef list(AttributeDir(object, register_attributes));
    RegisterObject *r = as_register(object);
    // CameraAlive is asked first and sets the record to null for a lost camera, so dir() then
    // lists the fixed names without the bitfields.
    const _mi_reg_data_t *rec = CameraAlive(r->camera, r->cameraObject, r->era) ? RegisterRecord(r) : nullptr;
    // RegisterRecord raises for an index past the end. That error is dropped so that the fixed
    // names can still be returned.
    PyErr_Clear();
    for (mi_u32 i = 0; list && rec && rec->bitfields && i < rec->num_bitfields; ++i)
        if (!AddAttributeName(list.get(), rec->bitfields[i].name))
            return nullptr;
    return list.release();
}

// For dir(); the attribute look-up binds the methods itself.
PyMethodDef Register_methods[] = {
    Register_bitfield_Method, Register_burst_read_Method, Register_burst_read_float_Method,
    {"__dir__", &ScriptEntry<Register_dir>::Call, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject *Register_iter(PyObject *object)
{
    // Testing the record here lets iter() itself raise for a missing register, before the first
    // step. The iterator tests again at each step.
    if (!RegisterRecord(as_register(object)))
        return nullptr;
    return Bitfield_IterOver(object);
}

// Python reaches int(), float(), calls and iter() through these slots on the type, without passing
// through Register_getattro.
PyType_Slot Register_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(&ScriptEntry<Register_init>::Call)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Register_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(&ScriptEntry<Register_getattro>::Call)},
    {Py_tp_setattro, reinterpret_cast<void *>(&ScriptEntry<Register_setattro>::Call)},
    {Py_tp_methods, Register_methods},
    {Py_nb_int, reinterpret_cast<void *>(&ScriptEntry<Register_int>::Call)},
    {Py_nb_float, reinterpret_cast<void *>(&ScriptEntry<Register_float>::Call)},
    {Py_tp_call, reinterpret_cast<void *>(&ScriptEntry<Register_call>::Call)},
    {Py_tp_iter, reinterpret_cast<void *>(&ScriptEntry<Register_iter>::Call)},
    {Py_tp_doc, const_cast<char *>("Midlib Register objects")},
    {0, nullptr},
};

} // namespace

// Maps a chip number to its register array, any negative number meaning the sensor. Whenever the
// result is null the count is 0, so callers can loop on the count alone. Only a null camera is
// caught here; whether a non-null one is still valid must be checked before the call.
_mi_reg_data_t *RegisterArray(_mi_camera_t *camera, int chipnum, int *count)
{
    *count = 0;
    if (!camera)
        return nullptr;
    if (chipnum < 0) {
        const _mi_sensor_t *s = camera->sensor;
        if (!s || !s->regs)
            return nullptr;
        *count = static_cast<int>(s->num_regs);
        return s->regs;
    }
    if (chipnum >= camera->num_chips || !camera->chip[chipnum].regs)
        return nullptr;
    *count = static_cast<int>(camera->chip[chipnum].num_regs);
    return camera->chip[chipnum].regs;
}

// Turns the object into its current record, or null with an error set. The pointer is for
// immediate use: keeping it across a new read of the description could leave it pointing at old
// memory.
_mi_reg_data_t *RegisterRecord(RegisterObject *self)
{
    if (!CheckCamera(self->camera, self->cameraObject, self->era))
        return nullptr;
    if (self->index < 0 && self->index != -1) {
        PyErr_SetString(PyExc_IOError, "No such register");
        return nullptr;
    }
    // The own record needs no array, so such a register works on a device without a register
    // description.
    if (self->index == -1)
        return &self->own;
    int count = 0;
    _mi_reg_data_t *regs = RegisterArray(self->camera, self->chipnum, &count);
    // A description re-read since the object was made may be shorter.
    if (!regs || self->index >= count) {
        PyErr_SetString(PyExc_IOError, "No such register");
        return nullptr;
    }
    return &regs[self->index];
}

// Goes through the type's constructor, so Register_init applies its usual checks. If the parent is
// a RegisterSet, the set's own chip number replaces the one passed here.
PyObject *Register_FromChipAndIndex(PyObject *parent, int chipnum, int index)
{
    PyRef keywords(Py_BuildValue("{s:O,s:i,s:i}", "parent", parent, "chipnum", chipnum, "index", index));
    return CallWithKeywords(g_midlibTypes.Register, keywords.get());
}

// Null without an error means that no register has this name, and null with an error that
// construction failed; callers tell the two apart with PyErr_Occurred. The match ignores case and
// takes the first hit.
PyObject *Register_FromChipAndSymbol(PyObject *parent, int chipnum, const char *name)
{
    _mi_camera_t *camera = _pCamera(parent);
    int count = 0;
    _mi_reg_data_t *regs = RegisterArray(camera, chipnum, &count);
    for (int i = 0; i < count; ++i)
        if (osal_stricmp(regs[i].unique_desc, name) == 0)
            return Register_FromChipAndIndex(parent, chipnum, i);
    return nullptr;
}

// Gives the first bitfield with this name, ignoring case. A null name, a record without a bitfield
// array and an unknown name all give -1.
int FirstBitfieldIndex(const _mi_reg_data_t *record, const char *name)
{
    for (mi_u32 i = 0; name && record->bitfields && i < record->num_bitfields; ++i)
        if (osal_stricmp(record->bitfields[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

// The base type flag lets scripts derive from Register, which is why the attribute functions fall
// back to Python's generic look-up for subclass instances.
PyType_Spec Register_spec = {
    "midlib.Register", sizeof(RegisterObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Register_slots,
};
