/*
 * Implements the Python type midlib.Bitfield, a group of bits inside a register that scripts read
 * and write as a number of its own. Each object holds a strong reference to its parent register
 * and, in own, a private copy of the field's description entry; index links that copy to the
 * entry, or is -1 for an ad-hoc field known only by its mask. Attribute access looks the register
 * record up afresh, so a vanished camera raises instead of leaving a stale pointer in use. Reads
 * fetch the whole register through the parent and shift the field down; writes merge the field
 * into the register's current value and pass the mask along.
 */
#include "scripting/midlib_objects.h"

#include "camera/reg_helpers.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_longdesc.h"

#include <cstdio>
#include <cstring>

namespace {

BitfieldObject *as_bitfield(PyObject *self)
{
    return reinterpret_cast<BitfieldObject *>(self);
}

// The cast is unchecked: Bitfield_init lets only Register instances in. The result is null until
// an init has got that far.
RegisterObject *parent_of(BitfieldObject *b)
{
    return reinterpret_cast<RegisterObject *>(b->parent);
}

// Python may call __init__ again on a live object, so the old parent is released first. The zeroed
// mask matters to pick_entry, which takes 0 as no mask given; access and datatype get the defaults
// an ad-hoc field keeps.
void reset_bitfield(BitfieldObject *b)
{
    Py_CLEAR(b->parent);
    b->index = -1;
    memset(&b->own, 0, sizeof b->own);
    b->own.rw = MI_RW_READWRITE;
    b->own.datatype = MI_UNSIGNED;
}

// The loop runs on past a match, so among entries of the same name the last one wins. Gives -1
// when nothing matches or the record has no bitfields.
int last_bitfield_index(const _mi_reg_data_t *rec, const char *symbol)
{
    int found = -1;
    for (mi_u32 i = 0; rec->bitfields && i < rec->num_bitfields; ++i)
        if (osal_stricmp(rec->bitfields[i].name, symbol) == 0)
            found = static_cast<int>(i);
    return found;
}

// Symbol goes before index, and index before mask. A mask must equal an entry's mask exactly, and
// the first such entry is taken: with entries 0x0F and 0xF0, mask 0xF0 picks index 1, while 0x3C
// matches none and succeeds as an ad-hoc field with index -1. Returns 0, or -1 with a TypeError
// set.
int pick_entry(BitfieldObject *b, const _mi_reg_data_t *rec, int index, const char *symbol)
{
    int count = rec->bitfields ? static_cast<int>(rec->num_bitfields) : 0;
    if (symbol) {
        index = last_bitfield_index(rec, symbol);
        if (index < 0) {
            PyErr_SetString(PyExc_TypeError, "Bitfield symbol not recognized");
            return -1;
        }
    } else if (index >= 0) {
        if (index >= count) {
            PyErr_SetString(PyExc_TypeError, "No such bitfield");
            return -1;
        }
    } else if (b->own.mask != 0) {
        for (int i = 0; i < count && index < 0; ++i)
            if (rec->bitfields[i].mask == b->own.mask)
                index = i;
        if (index < 0)
            return 0; // an ad-hoc field: only its mask
    } else {
        PyErr_SetString(PyExc_TypeError, "Bitfield constructor needs keyword argument symbol, mask, or index");
        return -1;
    }
    // The entry replaces everything in own, including a mask the script passed beside a symbol or
    // index.
    b->own = rec->bitfields[index];
    b->index = index;
    return 0;
}

int Bitfield_init(PyObject *object, PyObject *args, PyObject *keywords)
{
    static const char *names[] = {"parent", "index", "mask", "symbol", nullptr};
    BitfieldObject *b = as_bitfield(object);
    reset_bitfield(b);
    PyObject *parent = nullptr;
    // -1 stands for an index not given and sends pick_entry on to the mask.
    ScriptIntSlot index{&kScriptCount, -1};
    ScriptIntSlot mask{&kScriptMask};
    const char *symbol = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|O&O&s", const_cast<char **>(names), &parent,
                                     ScriptIntArgument, &index, ScriptIntArgument, &mask, &symbol))
        return -1;
    // Stored before pick_entry runs, which reads the mask from own. An explicit mask of 0
    // therefore counts as none and, without symbol or index, ends in the constructor's error.
    b->own.mask = static_cast<mi_u32>(mask.value);
    if (!PyObject_TypeCheck(parent, g_midlibTypes.Register)) {
        PyErr_SetString(PyExc_TypeError, "Parent must be a Register type");
        return -1;
    }
    // The parsed argument is only borrowed; this reference keeps the register alive as long as the
    // field. If a later step fails, the next init or the dealloc releases it.
    Py_INCREF(parent);
    b->parent = parent;
    _mi_reg_data_t *rec = RegisterRecord(parent_of(b));
    if (!rec)
        return -1;
    return pick_entry(b, rec, static_cast<int>(index.value), symbol);
}

void Bitfield_dealloc(PyObject *object)
{
    Py_CLEAR(as_bitfield(object)->parent);
    FreeHeapObject(object);
}

// The mask moved down to bit 0: the largest field value.
mi_u32 normalised(const BitfieldObject *b)
{
    return BitMaskAdjust(b->own.mask, b->own.mask, false);
}

// The register record, or null with the error set (no camera, no parent).
_mi_reg_data_t *record_of(BitfieldObject *b)
{
    // The parent is null when a subclass's __init__ never called this type's, or when init failed
    // before storing it.
    if (!b->parent) {
        PyErr_SetString(PyExc_IOError, "No camera device");
        return nullptr;
    }
    return RegisterRecord(parent_of(b));
}

// The attribute name steers both choices by substring: "uncached" selects the register's uncached
// read and "float" the decoding by datatype, so uncached_float_value gets both. The parent must
// already be checked, as record_of does.
PyObject *read_field(BitfieldObject *b, const char *name)
{
    PyRef raw(Register_ReadValue(parent_of(b), strstr(name, "uncached") ? "uncached_value" : "value"));
    if (!raw)
        return nullptr;
    // For example, register value 0x12AB with mask 0x0FF0 gives 0x2A.
    mi_u32 f = BitMaskAdjust(b->own.mask, static_cast<mi_u32>(PyLong_AsUnsignedLongMask(raw.get())), false);
    if (strstr(name, "float"))
        return PyFloat_FromDouble(FormatInt2Double(static_cast<int>(b->own.datatype), f, normalised(b)));
    return PyLong_FromUnsignedLong(f);
}

PyObject *limit(const BitfieldObject *b, bool maximum)
{
    int type = static_cast<int>(b->own.datatype);
    mi_u32 mask = normalised(b);
    // Both limits at 0 mean that none were described, and the range comes from the datatype and
    // the field's width. If just one is nonzero, the other's 0 is a real limit: minimum 0 with
    // maximum 0x7F is used as it stands.
    if (b->own.minimum || b->own.maximum)
        return PyFloat_FromDouble(mi_Int2Double(type, maximum ? b->own.maximum : b->own.minimum, mask));
    return PyFloat_FromDouble(maximum ? mi_DataTypeMaximum(type, mask) : mi_DataTypeMinimum(type, mask));
}

PyObject *long_desc(BitfieldObject *b, const _mi_reg_data_t *rec)
{
    RegisterObject *r = parent_of(b);
    // Other registers answer with an empty string, not an error.
    if (r->chipnum != -1 || r->index < 0)
        return PyUnicode_FromString("");
    char buffer[5000] = {};
    mi_GetLongDescription(r->camera, rec->unique_desc, b->own.name, buffer, sizeof buffer);
    return PyUnicode_FromString(buffer);
}

bool is(const char *name, const char *a, const char *b = nullptr, const char *c = nullptr)
{
    return !strcmp(name, a) || (b && !strcmp(name, b)) || (c && !strcmp(name, c));
}

PyObject *Bitfield_getattro(PyObject *object, PyObject *nameObject)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return nullptr;
    BitfieldObject *b = as_bitfield(object);
    // Looked up before the name is examined, so even names answered from the private copy, such as
    // symbol or mask, raise when the record can't be had.
    _mi_reg_data_t *rec = record_of(b);
    if (!rec)
        return nullptr;
    if (ReadsAsRegisterValue(name))
        return read_field(b, name);
    if (is(name, "parent"))
        return Py_NewRef(b->parent);
    if (is(name, "symbol", "name", "id"))
        return PyUnicode_FromString(b->own.name);
    if (is(name, "mask", "bitmask"))
        return PyLong_FromUnsignedLong(b->own.mask);
    // Cut out of the register's default in the current record; the field's own copy has no part in
    // it but the mask.
    if (is(name, "default"))
        return PyLong_FromUnsignedLong(BitMaskAdjust(b->own.mask, rec->default_val, false));
    if (is(name, "datatype"))
        return PyUnicode_FromString(Format2Name(static_cast<int>(b->own.datatype)).c_str());
    // The second letter tells maximum from minimum.
    if (is(name, "minimum", "maximum"))
        return limit(b, name[1] == 'a');
    if (is(name, "rw"))
        return PyLong_FromLong(static_cast<long>(b->own.rw));
    if (is(name, "confidential"))
        return PyLong_FromLong(static_cast<long>(b->own.confidential));
    if (is(name, "desc", "display_name"))
        return PyUnicode_FromString(b->own.display_name);
    if (is(name, "detail"))
        return PyUnicode_FromString(b->own.detail);
    if (is(name, "long_desc"))
        return long_desc(b, rec);
    // Double-underscore names must reach the generic lookup, or Python's own machinery (__class__,
    // __dir__) would fail on a plain Bitfield. Subclass instances go there too, for the attributes
    // and methods they add.
    if (IsSubclassInstance(object, g_midlibTypes.Bitfield) || !strncmp(name, "__", 2))
        return PyObject_GenericGetAttr(object, nameObject);
    PyErr_SetString(PyExc_AttributeError, "No such attribute");
    return nullptr;
}

// ---- writing ---------------------------------------------------------------------------

// A field as a refusal names it, with its bits.
ScriptTarget field_target(const BitfieldObject *b, const _mi_reg_data_t *rec)
{
    char name[300];
    if (b->own.name[0])
        snprintf(name, sizeof name, "bitfield %s of ", b->own.name);
    else
        snprintf(name, sizeof name, "bitfield 0x%X of ", b->own.mask);
    const mi_u32 top = normalised(b);
    // The width is the position of the highest set bit: 0xFF has 24 leading zeros, hence 8 bits.
    // __builtin_clz is undefined for 0, so an empty mask is given 32.
    return {name + ScriptRegisterTarget(rec, 0).name, top ? 32 - __builtin_clz(top) : 32};
}

bool field_value(BitfieldObject *b, const _mi_reg_data_t *rec, PyObject *value, bool floating, mi_u32 *f)
{
    return ScriptRegisterValue(value, floating, static_cast<int>(b->own.datatype), normalised(b),
                               field_target(b, rec), f);
}

void trace(BitfieldObject *b, const _mi_reg_data_t *rec, mi_u32 f)
{
    // The call with a null line asks whether tracing is on, which spares the formatting when it is
    // not. A field without a name is written with its mask instead.
    CSensorState *h = HostFor(parent_of(b)->camera);
    if (!h || !h->LogDebugTrace || !h->LogDebugTrace(h->pHostContext, nullptr))
        return;
    char line[600] = "";
    if (rec->unique_desc[0] && b->own.name[0])
        snprintf(line, sizeof line, "// reg.%s.%s = 0x%X", rec->unique_desc, b->own.name, f);
    else if (rec->unique_desc[0])
        snprintf(line, sizeof line, "// reg.%s.bitfield(0x%X).value = 0x%X", rec->unique_desc, b->own.mask, f);
    h->LogDebugTrace(h->pHostContext, line);
}

int write_field(BitfieldObject *b, const _mi_reg_data_t *rec, const char *name, PyObject *value)
{
    mi_u32 f = 0;
    // Converted before the register is touched, so a refused value changes nothing.
    if (!field_value(b, rec, value, strstr(name, "float") != nullptr, &f))
        return -1;
    RegisterObject *r = parent_of(b);
    const _mi_sensor_t *s = r->camera->sensor;
    // Decides where the surrounding bits come from: "value" for a register with index -1 on a
    // sensor whose reg_addr_size is 8, "uncached_value" for the rest.
    bool cacheable = r->index == -1 && s && s->reg_addr_size == 8;
    PyRef current(Register_ReadValue(r, cacheable ? "value" : "uncached_value"));
    if (!current)
        return -1;
    mi_u32 old = static_cast<mi_u32>(PyLong_AsUnsignedLongMask(current.get()));
    // Clears the field's bits and puts the new ones in: old 0x12AB, mask 0x0FF0 and f 0x34 give
    // 0x100B | 0x0340 = 0x134B.
    mi_u32 updated = (old & ~b->own.mask) | BitMaskAdjust(b->own.mask, f, true);
    // Traced ahead of the write, so the line appears even when the write then fails.
    trace(b, rec, f);
    PyRef raw(PyLong_FromUnsignedLong(updated));
    // The field goes in alone: another thread may have written the
    // register's other bits since it was read above.
    return raw ? Register_WriteValue(r, "value_nolog", raw.get(), b->own.mask) : -1;
}

// The entry in the description that this object copies, or null.
mi_bitfield_t *entry_of(BitfieldObject *b, _mi_reg_data_t *rec)
{
    // The bound is checked on each call, since the description may have been read again with fewer
    // fields after this object took its index.
    if (b->index < 0 || parent_of(b)->index < 0 || !rec->bitfields || b->index >= static_cast<int>(rec->num_bitfields))
        return nullptr;
    return &rec->bitfields[b->index];
}

int write_limits(BitfieldObject *b, _mi_reg_data_t *rec, const char *name, PyObject *value)
{
    mi_bitfield_t &own = b->own;
    if (is(name, "datatype")) {
        if (!PyUnicode_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Need a string value for datatype");
            return -1;
        }
        own.datatype = static_cast<mi_u32>(FormatFromName(PyUnicode_AsUTF8(value)));
    } else if (is(name, "minimum", "maximum")) {
        if (!PyFloat_Check(value) && !PyLong_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Need a numeric value for minimum or maximum");
            return -1;
        }
        mi_u32 raw = 0;
        // Limits are kept as raw field bits, encoded by the datatype in force now. A script
        // changing both must set datatype first: a later change leaves the bits alone and limit()
        // decodes them differently.
        if (!ScriptRegisterValue(value, true, static_cast<int>(own.datatype), normalised(b), field_target(b, rec),
                                 &raw))
            return -1;
        (name[1] == 'a' ? own.maximum : own.minimum) = raw;
    } else {
        if (!PyLong_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Need an integer value");
            return -1;
        }
        unsigned rw = 0;
        if (!ScriptInt(value, kScriptAccess, rw))
            return -1;
        own.rw = rw;
    }
    // Carries the change into the shared description, where Bitfields built later pick it up;
    // those already built keep their own copies. All four values are written, not just the one
    // set.
    if (mi_bitfield_t *entry = entry_of(b, rec)) {
        entry->datatype = own.datatype;
        entry->minimum = own.minimum;
        entry->maximum = own.maximum;
        entry->rw = own.rw;
    }
    return 0;
}

// Returns 0 when done, -1 with an error set, and 1 when the name is not handled here, which lets
// the caller go on to a subclass's attributes.
int write_adhoc(BitfieldObject *b, const char *name, PyObject *value)
{
    const char *text = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    // PyUnicode_AsUTF8 fails on text with lone surrogates; the error is dropped and the name
    // becomes empty, as it does for a value that is not a string.
    PyErr_Clear();
    if (is(name, "symbol", "name", "id")) {
        snprintf(b->own.name, sizeof b->own.name, "%s", text ? text : "");
    } else if (is(name, "mask", "bitmask")) {
        if (!PyLong_Check(value)) {
            PyErr_SetString(PyExc_TypeError, "Need an integer value");
            return -1;
        }
        return ScriptInt(value, kScriptMask, b->own.mask) ? 0 : -1;
    } else if (is(name, "desc", "display_name")) {
        snprintf(b->own.display_name, sizeof b->own.display_name, "%s", text ? text : "");
    } else {
        return 1;
    }
    return 0;
}

int Bitfield_setattro(PyObject *object, PyObject *nameObject, PyObject *value)
{
    const char *name = AttributeName(nameObject);
    if (!name)
        return -1;
    // Python calls this slot with a null value for a del statement.
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "Cannot delete Bitfield attributes");
        return -1;
    }
    BitfieldObject *b = as_bitfield(object);
    _mi_reg_data_t *rec = record_of(b);
    if (!rec)
        return -1;
    if (is(name, "value", "float_value"))
        return write_field(b, rec, name, value);
    if (is(name, "datatype", "minimum", "maximum") || is(name, "rw"))
        return write_limits(b, rec, name, value);
    // Only an ad-hoc field may change its name, mask or display name. On a field taken from the
    // description, f.mask = 0xF0 skips this step and, on a plain Bitfield, ends in the
    // AttributeError below.
    int done = b->index < 0 ? write_adhoc(b, name, value) : 1;
    if (done <= 0)
        return done;
    if (IsSubclassInstance(object, g_midlibTypes.Bitfield))
        return PyObject_GenericSetAttr(object, nameObject, value);
    PyErr_SetString(PyExc_AttributeError, "Can't set the attribute");
    return -1;
}

PyObject *Bitfield_call(PyObject *object, PyObject *args, PyObject *keywords)
{
    return CallValue(object, args, keywords, "Need a numerical value parameter when calling a Bitfield");
}

PyObject *Bitfield_int(PyObject *object)
{
    // Goes through the attribute path, so int(f) reads the register each time and raises as
    // f.value would.
    return PyObject_GetAttrString(object, "value");
}

PyObject *Bitfield_float(PyObject *object)
{
    return PyObject_GetAttrString(object, "float_value");
}

// The names Bitfield_getattro serves.
const char *const bitfield_attributes[] = {
    "value",   "float_value", "uncached_value", "uncached_float_value", "parent", "symbol", "name",
    "id",      "mask",        "bitmask",        "default",              "datatype", "minimum", "maximum",
    "rw",      "confidential", "desc",          "display_name",         "detail", "long_desc", nullptr};

PyObject *Bitfield_dir(PyObject *object, PyObject *)
{
    return AttributeDir(object, bitfield_attributes);
}

PyMethodDef Bitfield_methods[] = {
    {"__dir__", &ScriptEntry<Bitfield_dir>::Call, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Entries that reach the camera run inside ScriptEntry, which counts the call so that the record
// isn't freed under it; a new slot that touches the record needs the same wrapper.
PyType_Slot Bitfield_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(&ScriptEntry<Bitfield_init>::Call)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Bitfield_dealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(&ScriptEntry<Bitfield_getattro>::Call)},
    {Py_tp_setattro, reinterpret_cast<void *>(&ScriptEntry<Bitfield_setattro>::Call)},
    {Py_tp_methods, Bitfield_methods},
    {Py_nb_int, reinterpret_cast<void *>(&ScriptEntry<Bitfield_int>::Call)},
    {Py_nb_float, reinterpret_cast<void *>(&ScriptEntry<Bitfield_float>::Call)},
    {Py_tp_call, reinterpret_cast<void *>(&ScriptEntry<Bitfield_call>::Call)},
    {Py_tp_doc, const_cast<char *>("Midlib Bitfield objects")},
    {0, nullptr},
};

} // namespace

// Goes through the ordinary constructor, so the parent and index checks of Bitfield_init apply
// here as well.
PyObject *Bitfield_FromRegisterAndIndex(PyObject *reg, int index)
{
    PyRef keywords(Py_BuildValue("{s:O,s:i}", "parent", reg, "index", index));
    return CallWithKeywords(g_midlibTypes.Bitfield, keywords.get());
}

// record must be reg's own, since the index found in one is used on the other. An unknown symbol
// gives null without an error being set here, so callers must tell that apart from a constructor
// that raised.
PyObject *Bitfield_FromRegisterAndSymbol(PyObject *reg, const _mi_reg_data_t *record, const char *symbol)
{
    int field = FirstBitfieldIndex(record, symbol);
    return field < 0 ? nullptr : Bitfield_FromRegisterAndIndex(reg, field);
}

// Py_TPFLAGS_BASETYPE lets scripts derive from Bitfield; the subclass branches in getattro and
// setattro depend on it.
PyType_Spec Bitfield_spec = {
    "midlib.Bitfield", sizeof(BitfieldObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Bitfield_slots,
};
