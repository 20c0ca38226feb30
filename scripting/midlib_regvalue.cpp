/*
 * Reads and writes registers for script objects, singly or in bursts, turning Python numbers into
 * raw 32-bit words and back. Before touching the device, a transfer runs prepare, which fills an
 * Access with the record, address type, sizes and host. The Access then picks one of three roads:
 * the far serial address, a raw transfer to a chip, or the sensor road, where the host's slots are
 * tried before the library's calls. Writes convert the complete input before any scope opens. In
 * bursts and writes a result of -1 means the road has no burst and becomes an AttributeError;
 * other failures go to RaiseTransferError with that road's address.
 */
#include "scripting/midlib_objects.h"

#include "camera/reg_helpers.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_mcuvar.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_numtext.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_follow.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Largest word count a burst read accepts, 65535; zero is allowed and gives an empty list.
constexpr int kMaxBurst = 0xFFFF;
constexpr size_t kTraceSize = 600;
// Values stop being added once the line is longer than this. The longest piece, ", 0xFFFFFFFF",
// has 12 characters, so a line of 575 grows to 587 at most, or 589 with the closing bracket, which
// stays under kTraceSize.
constexpr size_t kTraceCut = 575;

// What one call has worked out about its register. It lives on the caller's stack and only borrows
// its pointers, so it must not outlast the register object.
struct Access {
    RegisterObject *r;
    _mi_reg_data_t *rec;
    int type;
    // Tested ahead of chip wherever a road is chosen, since both can be true at once.
    bool far;
    bool chip;
    mi_u32 ship;
    int addrSize;
    int dataSize;
    // May be null, and so may its individual slots, so each use tests both before calling.
    CSensorState *host;
};

// The far ship address lives in the object's own space record.
bool is_far(const RegisterObject *r)
{
    return r->ownSpace.far_ship_addr != 0;
}

// Width in bits of the register's data, as the host slots and the width check need it. Without a
// sensor the plain types assume 16 bits.
int data_width(const RegisterObject *r, const _mi_reg_data_t *rec, int type)
{
    const _mi_sensor_t *s = r->camera->sensor;
    int sensorData = s ? static_cast<int>(s->reg_data_size) : 16;
    switch (type) {
    case MI_REG_ADDR:
        // A span of 2 addresses on a sensor with 16-bit data gives 32 bits.
        return static_cast<int>(rec->addr_span) * sensorData;
    case MI_IND_ADDR:
        return sensorData;
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR: {
        const _mi_sensor_t *far = s ? (type == MI_FAR1_REG_ADDR ? s->far1_sensor : s->far2_sensor) : nullptr;
        // The far sensor's own data size counts here, not the main sensor's; 16 bits is the
        // fallback when that sensor is absent.
        return far ? static_cast<int>(rec->addr_span * far->reg_data_size) : 16;
    }
    default:
        return type >= 0 && type <= 9 ? 8 * _varMaskToIs8(rec->mask) : 16;
    }
}

// Fills the Access that the later helpers rely on. On false the callers return at once without
// raising, so they count on a Python error being set already.
bool prepare(RegisterObject *r, Access *a)
{
    a->r = r;
    a->rec = RegisterRecord(r);
    if (!a->rec)
        return false;
    a->type = AddrTypeFromReg(a->rec);
    a->far = is_far(r);
    // Both numbers must be non-negative: chipnum indexes the camera's chip array on the next line.
    // Other registers take address and sizes from the object itself.
    bool chipEntry = r->index >= 0 && r->chipnum >= 0;
    const _mi_chip_t *chip = chipEntry ? &r->camera->chip[r->chipnum] : nullptr;
    a->ship = chip ? chip->base_addr : static_cast<mi_u32>(r->ship_addr);
    a->addrSize = chip ? static_cast<int>(chip->addr_size) : r->addr_size;
    a->dataSize = chip ? static_cast<int>(chip->data_size) : r->data_size;
    // A zero address still counts as a chip when a chip number is given; only address 0 together
    // with chipnum -1 leaves the register to the sensor road.
    a->chip = a->ship != 0 || r->chipnum != -1;
    a->host = HostFor(r->camera);
    return true;
}

// The serial address a NACK names for the road taken.
mi_u32 message_address(const Access &a)
{
    // The order far, chip, sensor must match the branches of the reads and writes, or an error
    // would name an address that was not used. With no sensor the answer is 0.
    if (a.far)
        return a.r->ownSpace.far_ship_addr;
    if (a.chip)
        return a.ship;
    return a.r->camera->sensor ? a.r->camera->sensor->ship_addr : 0;
}

// Modes 1 and 2 set to the chip's sizes for one raw transfer.
struct ChipSizes {
    ChipSizes(const Access &a)
        : addr(a.r->camera, MI_REG_ADDR_SIZE, static_cast<mi_u32>(a.addrSize)),
          data(a.r->camera, MI_REG_DATA_SIZE, static_cast<mi_u32>(a.dataSize))
    {
    }
    ModeOverride addr;
    ModeOverride data;
};

// True for a register with an index, which the host can look up by symbol rather than by address.
bool description_register(const Access &a)
{
    return a.r->index >= 0;
}

// Tries the host's lookup by symbol, then its lookup by address, then the library. The host's read
// slots return the value itself, so those two paths have no status to pass on.
int read_sensor_one(const Access &a, int cached, mi_u32 *v)
{
    CSensorState *h = a.host;
    if (h && description_register(a) && h->GetRegister) {
        *v = h->GetRegister(h->pHostContext, a.rec->unique_desc, cached);
        return MI_CAMERA_SUCCESS;
    }
    if (h && h->GetRegisterAddr) {
        *v = h->GetRegisterAddr(h->pHostContext, a.type, a.rec->addr_space, a.rec->reg_addr,
                                data_width(a.r, a.rec, a.type), cached);
        return MI_CAMERA_SUCCESS;
    }
    return mi_ReadSensorReg(a.r->camera, a.rec, v);
}

int read_one(const Access &a, int cached, mi_u32 *v)
{
    // The far road reads through the object's own record, not the one prepare looked up.
    if (a.far)
        return mi_ReadSensorReg(a.r->camera, &a.r->own, v);
    if (a.chip) {
        // Needs a name: an unnamed temporary would be destroyed at the semicolon, before the
        // transfer runs. As a local it lasts until the return value has been computed.
        ChipSizes sizes(a);
        return mi_readRegister(a.r->camera, a.ship, a.rec->reg_addr, v);
    }
    return read_sensor_one(a, cached, v);
}

// Builds a line such as "// reg.NAME = [ 0x1, 0x2 ]"; the brackets show that the script gave a
// list, even one with a single item.
std::string trace_line(const char *symbol, const std::vector<mi_u32> &values, bool list)
{
    std::string line = "// reg.";
    line += symbol;
    line += " = ";
    if (list)
        line += "[ ";
    char piece[32];
    for (size_t i = 0; i < values.size() && line.size() <= kTraceCut; ++i) {
        snprintf(piece, sizeof piece, i ? ", 0x%X" : "0x%X", values[i]);
        line += piece;
    }
    if (list)
        line += " ]";
    // Reached only through a long symbol, because the loop's cut keeps the values themselves
    // within the limit.
    if (line.size() >= kTraceSize)
        line.resize(kTraceSize - 1);
    return line;
}

void trace(const Access &a, const std::vector<mi_u32> &values, bool list)
{
    CSensorState *h = a.host;
    // Calling the slot with a null line asks whether tracing is wanted, so the text is built only
    // after a nonzero answer. A register without a symbol is not traced.
    if (!h || !h->LogDebugTrace || !h->LogDebugTrace(h->pHostContext, nullptr) || !a.rec->unique_desc[0])
        return;
    h->LogDebugTrace(h->pHostContext, trace_line(a.rec->unique_desc, values, list).c_str());
}

PyObject *burst_refused(const char *what)
{
    PyErr_Format(PyExc_AttributeError, "Burst %s isn't supported on this type of register.", what);
    return nullptr;
}

// A burst of the sensor road, in either direction: the host's burst slot
// for the plain, variable and SFR types, else the library's burst call for
// the type; -1 for a type without a burst.
int sensor_burst(const Access &a, std::vector<mi_u32> &values, bool write)
{
    using Slot = int (*)(void *, int, unsigned, unsigned, int, unsigned *, int);
    using Library = int (*)(_mi_camera_t *, mi_u32, mi_u32, mi_u32, mi_u32, mi_u32 *);
    CSensorState *h = a.host;
    int width = data_width(a.r, a.rec, a.type);
    mi_u32 n = static_cast<mi_u32>(values.size());
    Slot slot = h ? (write ? h->SetRegBurstAddr : h->GetRegBurstAddr) : nullptr;
    // Relies on the type constants being ordered so that the types up to MI_SFR_ADDR are the ones
    // the slot handles.
    if (a.type <= MI_SFR_ADDR && slot) {
        slot(h->pHostContext, a.type, a.rec->addr_space, a.rec->reg_addr, width, values.data(), static_cast<int>(n));
        return MI_CAMERA_SUCCESS;
    }
    _mi_camera_t *cam = a.r->camera;
    if (a.type == MI_REG_ADDR)
        return (write ? mi_writeSensorRegisters : mi_readSensorRegisters)(cam, a.rec->addr_space, a.rec->reg_addr, n,
                                                                          values.data());
    Library variables = write ? mi_WriteVarBurst : mi_ReadVars;
    Library sfrs = write ? mi_WriteSfrBurst : mi_ReadSfrs;
    if (a.type != MI_MCU_ADDR && a.type != MI_SFR_ADDR)
        return -1;
    // These calls take the width in bytes, so 16 bits are passed as 2.
    return (a.type == MI_MCU_ADDR ? variables : sfrs)(cam, a.rec->addr_space, a.rec->reg_addr, n,
                                                      static_cast<mi_u32>(width / 8), values.data());
}

int write_sensor(const Access &a, std::vector<mi_u32> &values)
{
    // Expects at least one value; the caller returns early on an empty list. A single value avoids
    // the burst path, so it also works for types that have no burst.
    if (values.size() > 1)
        return sensor_burst(a, values, true);
    CSensorState *h = a.host;
    // The named slot finds a register by its symbol; one without a symbol
    // (the image-file camera's pedestal) is found by its address instead.
    // The host answers what the device did, so a refused write raises as it
    // does without a host.
    if (h && description_register(a) && a.rec->unique_desc[0] && h->SetRegister)
        return h->SetRegister(h->pHostContext, a.rec->unique_desc, values[0]);
    if (h && h->SetRegisterAddr)
        return h->SetRegisterAddr(h->pHostContext, a.type, a.rec->addr_space, a.rec->reg_addr,
                                  data_width(a.r, a.rec, a.type), values[0]);
    return mi_WriteSensorReg(a.r->camera, a.rec, values[0]);
}

// The bits a register holds: up to its mask's highest bit, or its bus
// width when it has no mask; 0 places no limit.
int register_bits(const Access &a)
{
    // Mask 0x0FF0 has 20 leading zeros, so the answer is 12 bits. The test for zero is needed
    // because __builtin_clz is undefined for 0.
    if (a.rec->mask)
        return 32 - __builtin_clz(a.rec->mask);
    return data_width(a.r, a.rec, a.type);
}

// Converts one number; false with TypeError set for anything else, and
// with ValueError for a plain value wider than `bits` (0: any width); a
// float value is held to its type's range as it is encoded.
bool to_raw(PyObject *item, bool floating, const _mi_reg_data_t *rec, int bits, mi_u32 *raw)
{
    // Leaves no Python error set, which lets convert_values choose between its list and
    // single-value messages.
    if (!PyFloat_Check(item) && !PyLong_Check(item))
        return false;
    const ScriptTarget target = ScriptRegisterTarget(rec, bits);
    if (!ScriptRegisterValue(item, floating, static_cast<int>(rec->datatype), rec->mask, target, raw))
        return false;
    // The test for 32 bits must come before the shift, as shifting a 32-bit word by 32 is
    // undefined. With 12 bits, 0xFFF passes, while 0x1000 >> 12 is 1 and is refused; -1 arrives as
    // 0xFFFFFFFF and is refused too.
    if (floating || target.bits >= 32 || *raw >> target.bits == 0)
        return true;
    return ScriptRefuseWidth(item, target);
}

// -1 with the error set; otherwise the values, possibly none.
int convert_values(PyObject *value, bool floating, const _mi_reg_data_t *rec, int bits, std::vector<mi_u32> *out)
{
    if (PyList_Check(value)) {
        Py_ssize_t n = PyList_Size(value);
        for (Py_ssize_t i = 0; i < n; ++i) {
            mi_u32 raw = 0;
            // PyList_GetItem lends its reference, so nothing is released here. One bad item fails
            // the whole list, and the caller then drops the values converted before it.
            if (!to_raw(PyList_GetItem(value, i), floating, rec, bits, &raw)) {
                if (!PyErr_Occurred())
                    PyErr_SetString(PyExc_TypeError, "An item in the list is not a numeric value");
                return -1;
            }
            out->push_back(raw);
        }
        return 0;
    }
    mi_u32 raw = 0;
    if (!to_raw(value, floating, rec, bits, &raw)) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_TypeError, "Need a numeric value or list of values");
        return -1;
    }
    out->push_back(raw);
    return 0;
}

PyObject *burst_answer(const std::vector<mi_u32> &words, bool floating, const _mi_reg_data_t *rec)
{
    PyRef list(PyList_New(static_cast<Py_ssize_t>(words.size())));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        PyObject *item = floating ? PyFloat_FromDouble(FormatInt2Double(static_cast<int>(rec->datatype), words[i],
                                                                         rec->mask))
                                  : PyLong_FromUnsignedLong(words[i]);
        if (!item)
            return nullptr;
        // Takes over the reference to item, so it must not be released afterwards. If a later item
        // fails, the list is freed with its remaining slots still null, which Python allows.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

int burst_read_sensor(const Access &a, std::vector<mi_u32> &words)
{
    // A count of 1 becomes an ordinary uncached read, so burst_read(1) works on sensor types that
    // would refuse a longer burst.
    if (words.size() == 1)
        return read_sensor_one(a, 0, &words[0]);
    return sensor_burst(a, words, false);
}

PyObject *burst_read(PyObject *self, PyObject *args, bool floating)
{
    Py_ssize_t n = 0;
    if (!PyArg_ParseTuple(args, "n", &n)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Argument must be an integer");
        return nullptr;
    }
    if (n > kMaxBurst || n < 0) {
        PyErr_SetString(PyExc_TypeError, "Suspiciously long burst read");
        return nullptr;
    }
    Access a{};
    if (!prepare(reinterpret_cast<RegisterObject *>(self), &a))
        return nullptr;
    // Comes after prepare, so a register without a record still fails for a count of 0, but no
    // transfer is opened.
    if (n == 0)
        return PyList_New(0);
    std::vector<mi_u32> words(static_cast<size_t>(n), 0);
    int result;
    {
        // Burst reads bypass the register cache. The block ends the override and the bracket
        // before errors are raised or the list is built.
        ModeOverride cache(a.r->camera, MI_USE_REG_CACHE, 0);
        AccessBracket bracket(a.r->camera);
        if (a.chip && !a.far) {
            ChipSizes sizes(a);
            result = mi_readRegisters(a.r->camera, a.ship, a.rec->reg_addr, static_cast<mi_u32>(n), words.data());
        } else {
            // A far register refuses every burst read, even one of a single word.
            result = a.far ? -1 : burst_read_sensor(a, words);
        }
    }
    if (result == -1)
        return burst_refused("read");
    if (result != MI_CAMERA_SUCCESS)
        return RaiseTransferError(result, message_address(a), "Error reading the register");
    return burst_answer(words, floating, a.rec);
}

} // namespace

// Names the register for error messages, by symbol or else by address, and normalises the width: 0
// or anything from 32 up becomes 32, so target.bits stays within 1 to 32.
ScriptTarget ScriptRegisterTarget(const _mi_reg_data_t *rec, int bits)
{
    char address[32];
    snprintf(address, sizeof address, "at 0x%X", rec->reg_addr);
    return {std::string("register ") + (rec->unique_desc[0] ? rec->unique_desc : address),
            bits > 0 && bits < 32 ? bits : 32};
}

// Always returns false, so a converter can raise and fail in one return statement.
bool ScriptRefuseWidth(PyObject *value, const ScriptTarget &target)
{
    char top[16];
    // 12 bits give a top of 0xFFF. The full width is handled apart because 1u << 32 is undefined.
    snprintf(top, sizeof top, "0x%X", target.bits >= 32 ? 0xFFFFFFFFu : (1u << target.bits) - 1);
    PyErr_Format(PyExc_ValueError, "%R does not fit the %d bits of %s (0x0 to %s)", value, target.bits,
                 target.name.c_str(), top);
    return false;
}

// Turns a Python number into the raw word. Integers and truncated floats may be signed or unsigned
// 32-bit, so -1 and 0xFFFFFFFF give the same word; floating values are encoded by datatype and
// mask. Narrower widths are not checked here but in to_raw. Each failure leaves an error set and
// raw untouched.
bool ScriptRegisterValue(PyObject *value, bool floating, int datatype, mi_u32 mask, const ScriptTarget &target,
                         mi_u32 *raw)
{
    if (!PyFloat_Check(value) && !PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Need a numeric value");
        return false;
    }
    // Integers skip the conversion to double. A bool also comes this way, as Python's bool is a
    // kind of int, and gives 1 or 0.
    if (!floating && !PyFloat_Check(value)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        // -1 is both a legal value and Python's error return, so only a pending error tells them
        // apart. Overflow also returns -1 but sets no error, hence the separate flag below.
        if (v == -1 && PyErr_Occurred())
            return false;
        if (overflow != 0 || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
            return ScriptRefuseWidth(value, target);
        *raw = static_cast<mi_u32>(v);
        return true;
    }
    double x = 0;
    // x must be finite from here on: comparisons with NaN are false, so the range test below would
    // let one through.
    if (!ScriptFinite(value, x))
        return false;
    if (!floating) {
        // Cuts toward zero: 3.9 becomes 3 and -1.5 becomes -1, stored as 0xFFFFFFFF. Negatives are
        // cast through int32_t because converting a negative double straight to unsigned is
        // undefined.
        double t = std::trunc(x);
        if (t < INT32_MIN || t > UINT32_MAX) {
            PyErr_Format(PyExc_OverflowError, "register value %R does not fit 32 bits", value);
            return false;
        }
        *raw = t < 0 ? static_cast<mi_u32>(static_cast<int32_t>(t)) : static_cast<mi_u32>(t);
        return true;
    }
    typed_value_t v = FormatDouble2Value(datatype, x, mask);
    if (v.status != TYPED_VALUE_OK) {
        double lo = 0, hi = 0;
        FormatValueRange(datatype, mask, &lo, &hi);
        char range[80];
        // Formatted beforehand because PyErr_Format has no floating-point conversions.
        mi_snprintf(range, sizeof range, "%g to %g", lo, hi);
        PyErr_Format(PyExc_OverflowError, "register value %R out of the range of its type (%s)", value, range);
        return false;
    }
    *raw = v.raw;
    return true;
}

// The names Register_ReadValue is meant for. That method looks only for "uncached" and "float"
// inside the name, so a new name needs to contain those words to get the same behaviour.
bool ReadsAsRegisterValue(const char *name)
{
    return !strcmp(name, "value") || !strcmp(name, "float_value") || !strcmp(name, "uncached_value") ||
           !strcmp(name, "uncached_float_value");
}

PyObject *Register_ReadValue(RegisterObject *self, const char *name)
{
    Access a{};
    if (!prepare(self, &a))
        return nullptr;
    if (a.rec->rw == MI_RW_WRITEONLY) {
        PyErr_SetString(PyExc_IOError, "Attempting to read a write-only register");
        return nullptr;
    }
    // Goes both to the cache mode, for library reads, and to the host's read slots, which take it
    // as an argument.
    int cached = strstr(name, "uncached") ? 0 : 1;
    mi_u32 v = 0;
    int result;
    {
        ModeOverride cache(self->camera, MI_USE_REG_CACHE, static_cast<mi_u32>(cached));
        AccessBracket bracket(self->camera);
        result = read_one(a, cached, &v);
    }
    if (result != MI_CAMERA_SUCCESS)
        return RaiseTransferError(result, message_address(a), "Error reading the register");
    if (strstr(name, "float"))
        return PyFloat_FromDouble(mi_Int2Double(static_cast<int>(a.rec->datatype), v, a.rec->mask));
    return PyLong_FromUnsignedLong(v);
}

// Writes one number or a list and returns 0, or -1 with a Python error set. The name matters only
// through "float", which selects encoding by datatype, and "nolog", which silences the trace.
int Register_WriteValue(RegisterObject *self, const char *name, PyObject *value, mi_u32 fieldMask)
{
    Access a{};
    if (!prepare(self, &a))
        return -1;
    std::vector<mi_u32> values;
    // Runs before any device access, so a bad item late in a list leaves the register unwritten. A
    // nonzero fieldMask lifts the register's width check, leaving only the 32-bit limit.
    if (convert_values(value, strstr(name, "float") != nullptr, a.rec, fieldMask ? 0 : register_bits(a), &values) <
        0)
        return -1;
    // An empty list succeeds without a transfer, even on a read-only register, because that test
    // comes later.
    if (values.empty())
        return 0;
    if (a.rec->rw == MI_RW_READONLY) {
        PyErr_SetString(PyExc_IOError, "Attempting to write to a read-only register");
        return -1;
    }
    int result;
    {
        // A script's writes are the user's, whichever way they reach the
        // chip: those that pass no gate are followed as the gate follows its.
        const mi_user_writes_scope_t users;
        AccessBracket bracket(self->camera);
        // Opened past the bracket, whose host may turn the window's events.
        const mi_field_write_scope_t field(self->camera, a.rec, fieldMask, 0);
        if (a.far) {
            // The far road writes single values only; a longer list becomes the burst refusal
            // below.
            result = values.size() == 1 ? mi_WriteSensorReg(self->camera, a.rec, values[0]) : -1;
        } else if (a.chip) {
            ChipSizes sizes(a);
            const mi_field_write_scope_t chipField(self->camera, mi_ship_reg_t{a.ship, a.rec->reg_addr}, fieldMask);
            misc_followPause(MISC_PAUSE_WRITE);
            result = mi_writeRegisters(self->camera, a.ship, a.rec->reg_addr, static_cast<mi_u32>(values.size()),
                                       values.data());
        } else {
            // Traced before the write, so the line appears even if the device then refuses. The
            // far and chip roads write no trace line.
            if (!strstr(name, "nolog"))
                trace(a, values, PyList_Check(value));
            result = write_sensor(a, values);
        }
    }
    if (result == -1) {
        burst_refused("write");
        return -1;
    }
    if (result != MI_CAMERA_SUCCESS) {
        RaiseTransferError(result, message_address(a), "Error writing the register");
        return -1;
    }
    return 0;
}

PyObject *Register_burst_read(PyObject *self, PyObject *args)
{
    return burst_read(self, args, false);
}

PyObject *Register_burst_read_float(PyObject *self, PyObject *args)
{
    return burst_read(self, args, true);
}
