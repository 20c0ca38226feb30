// The object records of the midlib types and the helpers they share: the
// type objects, camera look-ups, the host's access and stop brackets and the
// one place where failed transfers become Python exceptions.
#pragma once

#include "scripting/camera_use.h"
#include "scripting/pymodules.h"

#include "devicelib/mi_sensor.h"

#include <string>

// Every object that reaches into a camera the host listed carries the era
// of the host's hand-out it was made under (ScriptCameraUse::Era), so that
// once those cameras are closed it finds no camera, whatever a later probe
// puts at the same address.
struct CameraObject {
    PyObject_HEAD _mi_camera_t *camera;
    int owned; // opened from a file by this object, closed when it is freed
    unsigned era;
};

// Objects derived from a camera hold the Camera object they came from (when
// there is one), so that a camera opened from a file outlives them.
struct SensorObject {
    PyObject_HEAD PyObject *cameraObject;
    _mi_camera_t *camera;
    unsigned era;
};

struct ChipObject {
    PyObject_HEAD int index;
    PyObject *cameraObject;
    _mi_camera_t *camera;
    unsigned era;
};

struct RegisterSetObject {
    PyObject_HEAD int chipnum;
    _mi_camera_t *camera;
    PyObject *cameraObject;
    unsigned era;
};

struct RegisterObject {
    PyObject_HEAD _mi_camera_t *camera;
    PyObject *cameraObject;
    unsigned era;
    int chipnum;
    int index; // -1: the register is described by own
    _mi_reg_data_t own;
    _mi_addr_space_t ownSpace;
    int ship_addr;
    int addr_size;
    int data_size;
};

struct BitfieldObject {
    PyObject_HEAD PyObject *parent; // a Register
    int index;
    mi_bitfield_t own;
};

struct IterObject {
    PyObject_HEAD PyObject *over; // the RegisterSet or Register walked
    int position;
};

struct MidlibTypes {
    PyTypeObject *Bitfield, *Register, *RegisterSet, *BitfieldIter, *RegisterIter, *Sensor, *Camera, *Chip;
};
extern MidlibTypes g_midlibTypes;

// Type specifications, one per file of the type family.
extern PyType_Spec Camera_spec, Sensor_spec, Chip_spec, RegisterSet_spec, RegisterIter_spec, Register_spec,
    Bitfield_spec, BitfieldIter_spec;

// {value, name} rows ended by a null name.
struct MidlibNamedValue {
    int value;
    const char *name;
};
extern const MidlibNamedValue midlib_constants[];
extern const MidlibNamedValue addr_types_tab[];

int _lookup(const char *name, const MidlibNamedValue *table, int fallback);
int g_mode_id(const char *name);
// Adds the names of the camera modes to a dir() list; false with the error set.
bool AddModeNames(PyObject *list);
PyObject *_getAddrTypeName(int type);

_mi_camera_t *Camera_AsPCamera(PyObject *object);
// The camera, held Camera object and era of any of the module's objects.
_mi_camera_t *_pCamera(PyObject *object);
PyObject *_pCameraObject(PyObject *object);
unsigned _pCameraEra(PyObject *object);
// The camera of the host's current list at `places` after the current one;
// null (no error set) when there is none there, or outside a counted call.
_mi_camera_t *HostCamera(int places, bool wrap);
// The era of a camera a script opens from a file: one of its own for each
// opening, never one of the host's hand-outs.
constexpr unsigned kOwnedEra = 0x80000000u;
unsigned NewOwnedEra();
// The camera can still be used: the Camera object `holder` holds it in the
// opening of `era` (a camera opened from a file), or the host still lists
// it, in the hand-out of cameras of `era`; and the calling thread is inside
// a counted script call, so that it stays until the call returns.
bool CameraAlive(_mi_camera_t *camera, PyObject *holder, unsigned era);
// As CameraAlive, raising IOError "No camera device" when it is not.
bool CheckCamera(_mi_camera_t *camera, PyObject *holder, unsigned era);

// The host block when it serves this camera, else null.
CSensorState *HostFor(_mi_camera_t *camera);

// Begin/end-access slots around one register access on the host's camera.
class AccessBracket {
  public:
    explicit AccessBracket(_mi_camera_t *camera);
    ~AccessBracket();
    AccessBracket(const AccessBracket &) = delete;
    AccessBracket &operator=(const AccessBracket &) = delete;

  private:
    CSensorState *m_pHost;
};

// A stop of streaming around a format change, whatever camera the host has.
class StopBracket {
  public:
    StopBracket();
    ~StopBracket();
    StopBracket(const StopBracket &) = delete;
    StopBracket &operator=(const StopBracket &) = delete;

  private:
    CSensorState *m_pHost;
};

// Saves a camera mode of the calling thread, sets it, and puts it back.
class ModeOverride {
  public:
    ModeOverride(_mi_camera_t *camera, int mode, mi_u32 value);
    ~ModeOverride();
    ModeOverride(const ModeOverride &) = delete;
    ModeOverride &operator=(const ModeOverride &) = delete;

  private:
    _mi_camera_t *m_pCamera;
    int m_nMode;
    mi_u32 m_nSaved = 0;
    bool m_bSaved;
};

// Sets the exception of a failed register transfer: a NACK names the
// device address, anything else gets the generic text. Answers null.
PyObject *RaiseTransferError(int result, mi_u32 address, const char *generic);

// Builds an object of the type with keyword arguments only.
PyObject *CallWithKeywords(PyTypeObject *type, PyObject *keywords);

// A fresh reference bound method of self.
PyObject *BindMethod(PyMethodDef *method, PyObject *self);

// The UTF-8 text of an attribute name, or null with TypeError set.
const char *AttributeName(PyObject *name);
// Unknown names on a subclass instance go to the instance's own attributes.
bool IsSubclassInstance(PyObject *self, PyTypeObject *base);
// AttributeError naming the type and the attribute a script asked for;
// answers null.
PyObject *NoSuchAttribute(const char *typeName, const char *name);

// dir() of an object whose attribute look-up serves names its type does not
// list: the type's own names, then these (null-ended). A new list, or null.
PyObject *AttributeDir(PyObject *self, const char *const *names);
// Adds a served name to such a list; false with the error set.
bool AddAttributeName(PyObject *list, const char *name);

// Frees a heap-type instance and drops its reference to the type.
void FreeHeapObject(PyObject *self);

// Register helpers shared by the set, register and bitfield files.
PyObject *Register_FromChipAndIndex(PyObject *parent, int chipnum, int index);
PyObject *Register_FromChipAndSymbol(PyObject *parent, int chipnum, const char *name);
_mi_reg_data_t *RegisterRecord(RegisterObject *self);
// The register array of the sensor (chipnum -1) or a chip; count 0 when none.
_mi_reg_data_t *RegisterArray(_mi_camera_t *camera, int chipnum, int *count);
PyObject *Register_ReadValue(RegisterObject *self, const char *name);
// A value wider than the register (its mask, or its bus width without one)
// raises ValueError naming the width and writes nothing. A bitfield hands
// on its merged register value with the field's mask: only the field's
// bits go in, whatever road the write takes, and the other bits, which came
// from the register itself, are not held to its width.
int Register_WriteValue(RegisterObject *self, const char *name, PyObject *value, mi_u32 fieldMask = 0);
PyObject *Register_burst_read(PyObject *self, PyObject *args);
PyObject *Register_burst_read_float(PyObject *self, PyObject *args);
PyObject *Bitfield_FromRegisterAndIndex(PyObject *reg, int index);
// The register's first bitfield of that name (case ignored), built by its
// index; null without an error set when the register has none.
PyObject *Bitfield_FromRegisterAndSymbol(PyObject *reg, const _mi_reg_data_t *record, const char *symbol);
// First bitfield of the record whose name matches without case; -1 when none.
int FirstBitfieldIndex(const _mi_reg_data_t *record, const char *name);
bool ReadsAsRegisterValue(const char *name);
PyObject *Bitfield_IterOver(PyObject *reg);
// What a script's value goes to, as a refusal names it ("register GAIN",
// "bitfield MODE of register CTRL"), and the bits it holds (1 to 32).
struct ScriptTarget {
    std::string name;
    int bits;
};
// A register by its symbol, else its address; bits 0 or 32 and above: 32.
ScriptTarget ScriptRegisterTarget(const _mi_reg_data_t *rec, int bits);
// ValueError: the value does not fit the target's bits; names its range.
// Always false.
bool ScriptRefuseWidth(PyObject *value, const ScriptTarget &target);
// A register or field value from a script. An int from -2^31 to 2^32 - 1 is
// taken as its low 32 bits: scripts write bit patterns such as -1; a wider
// one is refused as not fitting the target, never cut. A float as the plain
// value is truncated toward zero and must fit a 32-bit word; as a float
// value it is encoded in the data type and must lie in the type's range.
// NaN and the infinities are never a value. False with the error set.
bool ScriptRegisterValue(PyObject *value, bool floating, int datatype, mi_u32 mask, const ScriptTarget &target,
                         mi_u32 *raw);
// The call form of registers and bitfields: with a value it assigns
// "value" or "float_value", else it reads the value attribute asked for.
PyObject *CallValue(PyObject *self, PyObject *args, PyObject *keywords, const char *typeError);
