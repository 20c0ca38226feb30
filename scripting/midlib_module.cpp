/*
 * Implements the shared core of a Python extension module that gives scripts access to cameras.
 * The host application pushes its camera list and state block into globals here, and look-ups and
 * brackets consult them later. Script objects carry a camera pointer, a holder object and an era;
 * these are checked together before use, so a handle left from an earlier list or opening is
 * refused. Module start-up creates the heap types first, then publishes types, constants and
 * settings. A new camera list also runs short Python lines that rebind the convenience names in
 * the script namespace.
 */
#include "scripting/midlib_objects.h"

#include "camera/sensor_state.h"
#include "camera/winport.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_home.h"

#include <atomic>
#include <cstdio>
#include <cstring>

// Only the first g_nNumCameras entries are current; a shorter new list leaves old pointers behind
// it, so the count must bound each read.
_mi_camera_t *g_pCameras[kMaxScriptCameras];
int g_nNumCameras;
// Stored as the host gives it. HostCamera refuses a negative value and reduces a large one modulo
// the count.
int g_nCurrentCam;
// Borrowed from the host: the pointer is kept, not a copy, so the block must stay valid until the
// host passes another or null.
CSensorState *g_pSensorState;
// Filled by make_types; the type checks in this code compare against these pointers, so no object
// can be examined before that has run.
MidlibTypes g_midlibTypes;

// clang-format off
const MidlibNamedValue midlib_constants[] = {
    {0, "MI_CAMERA_SUCCESS"}, {1, "MI_CAMERA_ERROR"}, {3, "MI_GRAB_FRAME_ERROR"}, {4, "MI_NOT_ENOUGH_DATA_ERROR"},
    {5, "MI_EOF_MARKER_ERROR"}, {6, "MI_BUFFER_SIZE_ERROR"}, {7, "MI_SENSOR_FILE_PARSE_ERROR"},
    {8, "MI_SENSOR_DOES_NOT_MATCH"}, {9, "MI_SENSOR_NOT_INITIALIZED"}, {10, "MI_SENSOR_NOT_SUPPORTED"},
    {11, "MI_I2C_BIT_ERROR"}, {12, "MI_I2C_NACK_ERROR"}, {13, "MI_I2C_TIMEOUT"}, {14, "MI_CAMERA_TIMEOUT"},
    {15, "MI_TOO_MUCH_DATA_ERROR"}, {16, "MI_CAMERA_NOT_SUPPORTED"}, {32, "MI_PARSE_SUCCESS"},
    {33, "MI_DUPLICATE_DESC_ERROR"}, {34, "MI_PARSE_FILE_ERROR"}, {35, "MI_PARSE_REG_ERROR"},
    {36, "MI_UKNOWN_SECTION_ERROR"}, {37, "MI_CHIP_DESC_ERROR"}, {38, "MI_PARSE_ADDR_SPACE_ERROR"},
    {256, "MI_INI_SUCCESS"}, {257, "MI_INI_KEY_NOT_SUPPORTED"}, {258, "MI_INI_LOAD_ERROR"},
    {259, "MI_INI_POLLREG_TIMEOUT"}, {260, "MI_INI_HANDLED_SUCCESS"}, {261, "MI_INI_HANDLED_ERROR"},
    {262, "MI_INI_NOT_HANDLED"},
    {0, "MI_UNKNOWN_IMAGE_TYPE"}, {30, "MI_BAYER_6"}, {1, "MI_BAYER_8"}, {2, "MI_BAYER_10"}, {3, "MI_BAYER_8_ZOOM"},
    {4, "MI_BAYER_10_ZOOM"}, {5, "MI_YCBCR"}, {6, "MI_RGB565"}, {7, "MI_RGB555"}, {8, "MI_RGB444X"},
    {9, "MI_RGBX444"}, {10, "MI_RGB24"}, {11, "MI_RGB32"}, {12, "MI_BAYER_12"}, {13, "MI_BAYER_S12"},
    {35, "MI_BAYER_S24"}, {14, "MI_RGB48"}, {15, "MI_JPEG"}, {16, "MI_BAYER_STEREO"}, {17, "MI_PNG"},
    {18, "MI_BGRG"}, {19, "MI_YUV420"}, {20, "MI_BAYER_14"}, {21, "MI_BAYER_12_HDR"}, {22, "MI_BAYER_14_HDR"},
    {23, "MI_BAYER_20"}, {24, "MI_RGB332"}, {25, "MI_M420"}, {26, "MI_BAYER_10_IHDR"}, {27, "MI_JPEG_SPEEDTAGS"},
    {28, "MI_BAYER_16"}, {29, "MI_YCBCR_10"}, {31, "MI_JPEG_ROT"}, {32, "MI_Y400"}, {33, "MI_RGB555L"},
    {34, "MI_RGB555M"}, {36, "MI_NUM_IMAGE_TYPES"},
    {0, "MI_UNKNOWN_PRODUCT"}, {4098, "MI_TORMUL"}, {4099, "MI_PALLET_1"}, {4100, "MI_PALLET_1A"},
    {4102, "MI_NODSKI"}, {4103, "MI_PALLET_2"}, {4104, "MI_BRELL_2"}, {4105, "MI_SKELDOR"}, {4106, "MI_RUBLEX"},
    {4107, "MI_QUARRY"}, {4108, "MI_QUARRY_XL"}, {4109, "MI_PALLET_2X"}, {4110, "MI_PALLET_3"},
    {21845, "MI_MARDEN_1"}, {53504, "MI_FENWORT_1"},
    {0, "MI_RW_READONLY"}, {1, "MI_RW_READWRITE"}, {2, "MI_RW_WRITEONLY"},
    {-1, "MI_RX_UNKNOWN"}, {0, "MI_RX_DISABLED"}, {1, "MI_RX_PARALLEL"}, {2, "MI_RX_CCP"}, {3, "MI_RX_MIPI"},
    {4, "MI_RX_WEXLAN"},
    {0, "MI_RX_WEXLAN_S"}, {1, "MI_RX_WEXLAN_SPS"}, {2, "MI_RX_WEXLAN_SPP"}, {3, "MI_RX_WEXLAN_DSLR"},
    {0, "MI_PARITY_NONE"}, {1, "MI_PARITY_ODD"}, {2, "MI_PARITY_EVEN"}, {3, "MI_PARITY_MARK"},
    {4, "MI_PARITY_SPACE"},
    {0, "MI_MEM_CAPTURE_LINEAR"}, {1, "MI_MEM_CAPTURE_CIRCULAR"},
    {0, "MI_HDMI_OFF"}, {1, "MI_HDMI_1080p60"}, {2, "MI_HDMI_720p60"}, {3, "MI_HDMI_1080p30"},
    {0, "MI_STEREO_LEFT"}, {1, "MI_STEREO_RIGHT"}, {2, "MI_STEREO_ROWWISE"}, {3, "MI_STEREO_BLEND"},
    {0, nullptr},
};

namespace {

// The rows are not in value order, and 0 is a real mode, so the null name alone marks the end. No
// row has the value -1, which lets g_mode_id use it for "not found".
const MidlibNamedValue mi_modes_tab[] = {
    {0, "MI_ERROR_CHECK_MODE"}, {1, "MI_REG_ADDR_SIZE"}, {2, "MI_REG_DATA_SIZE"}, {3, "MI_USE_REG_CACHE"},
    {4, "MI_SW_UNSWIZZLE_MODE"}, {5, "MI_UNSWIZZLE_MODE"}, {6, "MI_SW_UNSWIZZLE_DEFAULT"},
    {7, "MI_DATA_IS_SWIZZLED"}, {11, "MI_ERROR_LOG_TYPE"}, {12, "MI_SPOOF_SIZE"}, {13, "MI_SPOOF_SUPPORTED"},
    {14, "MI_HW_BUFFERING"}, {15, "MI_OUTPUT_CLOCK_FREQ"}, {16, "MI_ALLOW_FAR_ACCESS"},
    {17, "MI_PIXCLK_POLARITY"}, {18, "MI_SENSOR_POWER"}, {19, "MI_SENSOR_RESET"}, {20, "MI_SHIP_SPEED"},
    {21, "MI_DIRECT_VAR_ACCESS"}, {22, "MI_XDMA_LOGICAL"}, {23, "MI_XDMA_PHY_A15"}, {24, "MI_XDMA_PHY_REGION"},
    {29, "MI_XDMA_ADV_BASE"}, {25, "MI_HW_FRAME_COUNT"}, {50, "MI_HW_FRAME_COUNT_MASK"}, {26, "MI_TAVU"},
    {27, "MI_COMPRESSED_LENGTH"}, {28, "MI_SENSOR_SHUTDOWN"}, {30, "MI_PIXCLK_FREQ"},
    {31, "MI_SIMUL_REG_FRAMEGRAB"}, {32, "MI_DETECT_FRAME_SIZE"}, {33, "MI_BITS_PER_CLOCK"},
    {34, "MI_CLOCKS_PER_PIXEL"}, {35, "MI_RX_TYPE"}, {36, "MI_RX_LANES"}, {37, "MI_RX_BIT_DEPTH"},
    {38, "MI_RX_MODE"}, {39, "MI_RX_CLASS"}, {40, "MI_RX_SYNC_CODE"}, {41, "MI_RX_EMBEDDED_DATA"},
    {42, "MI_RX_VIRTUAL_CHANNEL"}, {43, "MI_RX_MSB_FIRST"}, {55, "MI_RX_CCIR656"}, {56, "MI_RX_INTERLACED"},
    {44, "MI_HDMI_MODE"}, {46, "MI_MEM_CAPTURE"}, {57, "MI_MEM_CAPTURE_CYCLE"}, {47, "MI_MEM_CAPTURE_PROGRESS"},
    {48, "MI_MEM_CAPTURE_MB"}, {49, "MI_STEREO_MODE"}, {51, "MI_GRABFRAME_TIMEOUT"}, {52, "MI_HW_FRAME_TIME"},
    {53, "MI_LSB_ALIGNED"}, {54, "MI_NACK_RETRIES"}, {58, "MI_TRIGGER_HIGH_WIDTH"},
    {59, "MI_TRIGGER_LOW_WIDTH"}, {60, "MI_TRIGGER"}, {61, "MI_OUTPUT_PORT"}, {62, "MI_PIXEL_PACK"},
    {63, "MI_PARITY"}, {0, nullptr},
};

} // namespace

// Several names may share one value. Name to value accepts each of them, while value to name takes
// the first row, so the preferred spelling must come first: 4 reads back as "FAR1", not
// "FAR1_REG".
const MidlibNamedValue addr_types_tab[] = {
    {0, "REG"},  {1, "MCU"},      {1, "VAR"},      {2, "SFR"},      {2, "MEM"},      {3, "IND"},
    {4, "FAR1"}, {4, "FAR1_REG"}, {5, "FAR1_MCU"}, {5, "FAR1_VAR"}, {6, "FAR1_SFR"}, {7, "FAR2"},
    {7, "FAR2_REG"}, {8, "FAR2_MCU"}, {8, "FAR2_VAR"}, {9, "FAR2_SFR"}, {0, nullptr},
};
// clang-format on

// ---- shared look-ups ---------------------------------------------------------------

int _lookup(const char *name, const MidlibNamedValue *table, int fallback)
{
    // The name test inside the condition makes a null name fall straight through to the fallback.
    // Case is ignored and the first matching row wins.
    for (int i = 0; name && table[i].name; ++i)
        if (osal_stricmp(name, table[i].name) == 0)
            return table[i].value;
    // The caller must pick a fallback that is not a value of the table, or a miss looks like a
    // hit.
    return fallback;
}

// Accepts a mode name with or without its "MI_" prefix and answers -1 for an unknown one.
// "MI_PIXCLK_FREQ" matches at once; "pixclk_freq" fails first, becomes "MI_pixclk_freq" and then
// matches, both giving 30.
int g_mode_id(const char *name)
{
    int mode = _lookup(name, mi_modes_tab, -1);
    if (mode != -1)
        return mode;
    // snprintf cuts an overlong name to 299 characters and ends it with a null; no mode name is
    // that long, so a cut name simply fails to match.
    char prefixed[300];
    snprintf(prefixed, sizeof prefixed, "MI_%s", name);
    return _lookup(prefixed, mi_modes_tab, -1);
}

// Stops at the first failure, leaving the names added so far in the list and the Python error set.
bool AddModeNames(PyObject *list)
{
    for (int i = 0; mi_modes_tab[i].name; ++i)
        if (!AddAttributeName(list, mi_modes_tab[i].name))
            return false;
    return true;
}

// Returns a new reference, or null if the string cannot be made. A type outside the table reads as
// "REG", the same as type 0, so the result cannot be used to detect an unknown type.
PyObject *_getAddrTypeName(int type)
{
    for (int i = 0; addr_types_tab[i].name; ++i)
        if (addr_types_tab[i].value == type)
            return PyUnicode_FromString(addr_types_tab[i].name);
    return PyUnicode_FromString("REG");
}

// Checks the Python type only, not whether the camera is still usable; that is the work of
// CheckCamera. A Camera object whose own pointer is null gives null without an exception.
_mi_camera_t *Camera_AsPCamera(PyObject *object)
{
    if (object && PyObject_TypeCheck(object, g_midlibTypes.Camera))
        return reinterpret_cast<CameraObject *>(object)->camera;
    PyErr_SetString(PyExc_TypeError, "Need a Camera object");
    return nullptr;
}

namespace {

// What an object of the module holds of its camera.
struct CameraRef {
    _mi_camera_t *camera = nullptr;
    // Borrowed: no reference is taken, so it is good only while the object it was read from lives.
    PyObject *holder = nullptr;
    unsigned era = 0;
};

// The object structs keep these three fields at different offsets, so each type needs its own
// instantiation. The cast is unchecked; the caller must have tested the type.
template <typename T> CameraRef ref_of(PyObject *object)
{
    const T *o = reinterpret_cast<const T *>(object);
    return {o->camera, o->cameraObject, o->era};
}

// Tells the type by comparing with the module's type objects, subclasses included, and reads the
// matching struct. The object must not be null.
CameraRef camera_ref(PyObject *object)
{
    const MidlibTypes &t = g_midlibTypes;
    if (PyObject_TypeCheck(object, t.Camera)) {
        const auto *c = reinterpret_cast<const CameraObject *>(object);
        // A Camera is its own holder, which is what CameraAlive needs to find the owner of a
        // camera opened from a file.
        return {c->camera, object, c->era};
    }
    if (PyObject_TypeCheck(object, t.RegisterSet))
        return ref_of<RegisterSetObject>(object);
    if (PyObject_TypeCheck(object, t.Sensor))
        return ref_of<SensorObject>(object);
    if (PyObject_TypeCheck(object, t.Chip))
        return ref_of<ChipObject>(object);
    if (PyObject_TypeCheck(object, t.Register))
        return ref_of<RegisterObject>(object);
    // Other objects, bitfields and iterators among them, give a null camera, which CameraAlive
    // rejects. For those the caller has to go through the parent object.
    return {};
}

} // namespace

_mi_camera_t *_pCamera(PyObject *object)
{
    return camera_ref(object).camera;
}

PyObject *_pCameraObject(PyObject *object)
{
    return camera_ref(object).holder;
}

unsigned _pCameraEra(PyObject *object)
{
    return camera_ref(object).era;
}

// Counts from the current camera and goes round the end of the list. With 3 cameras and current 2,
// places 1 gives (1 + 2) % 3 = 0, the first entry.
_mi_camera_t *HostCamera(int places, bool wrap)
{
    // An empty list or a place before the current camera has no camera; the
    // list must not be indexed with a negative or unreduced number.
    if (!ScriptCameraUse::Held() || g_nNumCameras <= 0 || places < 0 || g_nCurrentCam < 0)
        return nullptr;
    // Without wrap the limit is on places, not on the resulting index: with 3 cameras, places 3 is
    // refused, while with wrap it comes back to the current one.
    if (!wrap && places >= g_nNumCameras)
        return nullptr;
    long index = (static_cast<long>(places) + g_nCurrentCam) % g_nNumCameras;
    // The camera is handed out only if the hold succeeds; otherwise the caller sees null, as for
    // an empty place.
    return ScriptCameraUse::HoldHostCamera(g_pCameras[index]) ? g_pCameras[index] : nullptr;
}

// The top bit marks the era as a script's own and the counter tells openings apart: the first is
// 0x80000001, the second 0x80000002. The counter is atomic so that two threads opening cameras at
// once do not get the same number.
unsigned NewOwnedEra()
{
    static std::atomic<unsigned> last{0};
    return kOwnedEra | (last.fetch_add(1) + 1);
}

// The era's top bit selects the test: an owned era is checked against the Camera object that
// opened it, any other against the host's current hand-out and list.
bool CameraAlive(_mi_camera_t *camera, PyObject *holder, unsigned era)
{
    if (!camera)
        return false;
    // A camera the script opened is counted like the host's, and belongs to
    // one opening of its object only: a camera opened again at the same
    // address is not the camera of the handles made before.
    if (era & kOwnedEra) {
        // The holder's type is confirmed before the cast below, since the fields read there exist
        // only in a Camera object.
        if (!holder || !PyObject_TypeCheck(holder, g_midlibTypes.Camera))
            return false;
        auto *owner = reinterpret_cast<CameraObject *>(holder);
        // Pointer and era must both match, because a reopened camera may have the same address but
        // has a new era. The hold comes last, so it is tried only for a camera that passed the
        // other tests.
        return owner->owned && owner->camera == camera && owner->era == era && ScriptCameraUse::HoldOwnCamera(owner);
    }
    // The era is compared before the list is searched; an old handle would otherwise match a new
    // camera that landed at the same address.
    if (!ScriptCameraUse::Held() || era != ScriptCameraUse::Era())
        return false;
    // Compares pointers only, so a camera that is gone is not dereferenced while being looked for.
    for (int i = 0; i < g_nNumCameras; ++i)
        if (g_pCameras[i] == camera)
            return ScriptCameraUse::HoldHostCamera(camera);
    return false;
}

// The form for calls that return to Python: on false the exception is already set and the caller
// only has to return its failure value.
bool CheckCamera(_mi_camera_t *camera, PyObject *holder, unsigned era)
{
    if (CameraAlive(camera, holder, era))
        return true;
    PyErr_SetString(PyExc_IOError, "No camera device");
    return false;
}

// Gives the host block only when its camera can be held, so callers may treat null as "no host to
// notify".
CSensorState *HostState()
{
    CSensorState *state = g_pSensorState;
    return state && ScriptCameraUse::HoldHostCamera(state->pCamera) ? state : nullptr;
}

// A camera opened from a file is not the one in the host block, so it gets null here and its
// accesses go without host callbacks.
CSensorState *HostFor(_mi_camera_t *camera)
{
    CSensorState *state = HostState();
    return state && camera && state->pCamera == camera ? state : nullptr;
}

// The host is looked up once and kept, so the destructor ends the access on the same block even if
// g_pSensorState changes in between. Each slot is optional and tested separately.
AccessBracket::AccessBracket(_mi_camera_t *camera) : m_pHost(HostFor(camera))
{
    if (m_pHost && m_pHost->BeginAccessRegs)
        m_pHost->BeginAccessRegs(m_pHost->pHostContext);
}

AccessBracket::~AccessBracket()
{
    if (m_pHost && m_pHost->EndAccessRegs)
        m_pHost->EndAccessRegs(m_pHost->pHostContext);
}

// Null when no host camera can be held; the bracket then does nothing at either end. The
// destructor repeats this call with the last argument 0 in place of 1.
StopBracket::StopBracket() : m_pHost(HostState())
{
    if (m_pHost && m_pHost->SetPlayState)
        m_pHost->SetPlayState(m_pHost->pHostContext, 2, 1);
}

StopBracket::~StopBracket()
{
    if (!m_pHost)
        return;
    // The host hears of the new format before the play state is released, so it can adapt before
    // streaming goes on.
    if (m_pHost->FormatChanged)
        m_pHost->FormatChanged(m_pHost->pHostContext);
    if (m_pHost->SetPlayState)
        m_pHost->SetPlayState(m_pHost->pHostContext, 2, 0);
}

// The member order in the class matters: m_nSaved is declared before m_bSaved, so its default of 0
// is set first and mi_getMode then writes the old value over it. In the reverse order the default
// would wipe the saved value.
ModeOverride::ModeOverride(_mi_camera_t *camera, int mode, mi_u32 value)
    : m_pCamera(camera), m_nMode(mode), m_bSaved(mi_getMode(camera, mode, &m_nSaved) == MI_CAMERA_SUCCESS)
{
    // Set even when the old value could not be read; in that case the destructor leaves the new
    // value in place rather than writing back a meaningless 0.
    mi_setMode(camera, mode, value);
}

ModeOverride::~ModeOverride()
{
    if (m_bSaved)
        mi_setMode(m_pCamera, m_nMode, m_nSaved);
}

// The address is used only for a NACK; any other result code raises IOError with the generic text
// alone.
PyObject *RaiseTransferError(int result, mi_u32 address, const char *generic)
{
    char text[64];
    snprintf(text, sizeof text, "NACK error reading from device address 0x%02X", address);
    PyErr_SetString(PyExc_IOError, result == MI_I2C_NACK_ERROR ? text : generic);
    return nullptr;
}

PyObject *CallWithKeywords(PyTypeObject *type, PyObject *keywords)
{
    // A null dictionary means that building it failed, so the caller can pass the result of its
    // builder unchecked and the pending exception travels on.
    if (!keywords)
        return nullptr;
    PyRef args(PyTuple_New(0));
    if (!args)
        return nullptr;
    // The dictionary is not released here; the caller keeps its reference and must drop it.
    return PyObject_Call(reinterpret_cast<PyObject *>(type), args.get(), keywords);
}

PyObject *BindMethod(PyMethodDef *method, PyObject *self)
{
    return PyCFunction_New(method, self);
}

const char *AttributeName(PyObject *name)
{
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(PyExc_TypeError, "attribute name must be a string");
        return nullptr;
    }
    // The text is cached inside the string object, so it must not be freed and lasts only as long
    // as the name does. Null with an error set is also possible for a string that has no UTF-8
    // form, such as a lone surrogate.
    return PyUnicode_AsUTF8(name);
}

// Expects an instance of base or of a class derived from it; under that condition an exact type
// other than base means a subclass.
bool IsSubclassInstance(PyObject *self, PyTypeObject *base)
{
    return Py_TYPE(self) != base;
}

PyObject *NoSuchAttribute(const char *typeName, const char *name)
{
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", typeName, name);
    return nullptr;
}

// Starts from object.__dir__ rather than dir(), so that a type whose own __dir__ leads here does
// not call itself without end.
PyObject *AttributeDir(PyObject *self, const char *const *names)
{
    PyRef builtins(PyImport_ImportModule("builtins"));
    // Each step runs only if the one before gave an object. After a failure the rest stay null,
    // the loop is skipped, and null is returned with the first error still set.
    PyRef object(builtins ? PyObject_GetAttrString(builtins.get(), "object") : nullptr);
    PyRef generic(object ? PyObject_GetAttrString(object.get(), "__dir__") : nullptr);
    PyRef listed(generic ? PyObject_CallOneArg(generic.get(), self) : nullptr);
    PyRef list(listed ? PySequence_List(listed.get()) : nullptr);
    for (const char *const *name = names; list && *name; ++name)
        if (!AddAttributeName(list.get(), *name))
            return nullptr;
    return list.release();
}

bool AddAttributeName(PyObject *list, const char *name)
{
    PyRef text(PyUnicode_FromString(name));
    // PyList_Append takes its own reference, so the temporary string can be released here.
    return text && PyList_Append(list, text.get()) == 0;
}

// Last step of a deallocator: it frees the memory but does not release the references held in the
// object's fields, which must be dropped before.
void FreeHeapObject(PyObject *self)
{
    // Read first, because self must not be touched once its memory has been released.
    PyTypeObject *type = Py_TYPE(self);
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type); // a heap type's instances hold a reference to it
}

// Works through the object's own attributes, so the checks and conversions of its attribute code
// apply here too. For a register r, r(5) assigns value, r(1.5) assigns float_value, and
// r(cached=0, floating=1) reads uncached_float_value.
PyObject *CallValue(PyObject *self, PyObject *args, PyObject *keywords, const char *typeError)
{
    static const char *names[] = {"value", "cached", "floating", nullptr};
    PyObject *value = nullptr;
    int cached = 1, floating = 0;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|Oii", const_cast<char **>(names), &value, &cached, &floating))
        return nullptr;
    // None counts as no value and leads to a read. When a value is given, its Python type alone
    // picks the attribute; cached and floating have no effect on a write.
    if (value && value != Py_None) {
        bool isFloat = PyFloat_Check(value);
        if (!isFloat && !PyLong_Check(value)) {
            PyErr_SetString(PyExc_TypeError, typeError);
            return nullptr;
        }
        if (PyObject_SetAttrString(self, isFloat ? "float_value" : "value", value) < 0)
            return nullptr;
        Py_RETURN_NONE;
    }
    const char *name = cached ? (floating ? "float_value" : "value")
                              : (floating ? "uncached_float_value" : "uncached_value");
    return PyObject_GetAttrString(self, name);
}

// ---- the module ----------------------------------------------------------------------

PyObject *MidlibDelay(PyObject *, PyObject *args)
{
    // A negative delay would become a wait of weeks.
    ScriptIntSlot ms{&kScriptCount, 1};
    // The argument is optional; without it the slot keeps the contents it was built with.
    if (!PyArg_ParseTuple(args, "|O&", ScriptIntArgument, &ms))
        return nullptr;
    // The interpreter lock is released for the wait so that other Python threads can run; no
    // Python object may be touched between the two macros.
    Py_BEGIN_ALLOW_THREADS Sleep(static_cast<uint32_t>(ms.value));
    Py_END_ALLOW_THREADS Py_RETURN_NONE;
}

namespace {

PyMethodDef midlib_methods[] = {
    {"delay", MidlibDelay, METH_VARARGS, "Delay a specified number of milliseconds."},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells Python that the module keeps its state in globals and does not support
// several interpreters at once.
PyModuleDef midlibmodule = {
    PyModuleDef_HEAD_INIT, "midlib", "midlib extensions", -1, midlib_methods, nullptr, nullptr, nullptr, nullptr,
};

// Stops at the first type that cannot be made, with the Python error set.
bool make_types()
{
    struct Row {
        PyTypeObject **slot;
        PyType_Spec *spec;
    };
    MidlibTypes &t = g_midlibTypes;
    const Row rows[] = {
        {&t.Bitfield, &Bitfield_spec},         {&t.Register, &Register_spec},
        {&t.RegisterSet, &RegisterSet_spec},   {&t.BitfieldIter, &BitfieldIter_spec},
        {&t.RegisterIter, &RegisterIter_spec}, {&t.Sensor, &Sensor_spec},
        {&t.Camera, &Camera_spec},             {&t.Chip, &Chip_spec},
    };
    for (const Row &row : rows) {
        // A type of an earlier interpreter goes with it.
        *row.slot = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(row.spec));
        if (!*row.slot)
            return false;
    }
    return true;
}

} // namespace

// PyModule_AddObjectRef takes its own reference, so the ones in g_midlibTypes stay valid even if a
// script deletes the module's names. A type not yet made is skipped.
bool AddMidlibTypes(PyObject *module)
{
    const MidlibTypes &t = g_midlibTypes;
    const std::pair<const char *, PyTypeObject *> types[] = {
        {"Register", t.Register},         {"Bitfield", t.Bitfield}, {"RegisterSet", t.RegisterSet},
        {"BitfieldIter", t.BitfieldIter}, {"RegisterIter", t.RegisterIter},
        {"Sensor", t.Sensor},             {"Camera", t.Camera},     {"Chip", t.Chip},
    };
    for (auto &[name, type] : types)
        if (type && PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject *>(type)) < 0)
            return false;
    return true;
}

// The loop ends on the null name, not on the value, since 0 and -1 are ordinary values here.
bool AddMidlibConstants(PyObject *module)
{
    for (int i = 0; midlib_constants[i].name; ++i)
        if (PyModule_AddIntConstant(module, midlib_constants[i].name, midlib_constants[i].value) < 0)
            return false;
    return true;
}

PyMODINIT_FUNC PyInit_midlib()
{
    // The types must exist before AddMidlibTypes, which would pass over empty slots without an
    // error.
    if (!make_types())
        return nullptr;
    PyRef module(PyModule_Create(&midlibmodule));
    if (!module || !AddMidlibTypes(module.get()) || !AddMidlibConstants(module.get()))
        return nullptr;
    // The path is decoded with the file system encoding, so characters that are not ASCII survive
    // the way to Python.
    PyRef home(PyUnicode_DecodeFSDefault(mi_Home()));
    // num_cameras is only a starting value; PyMidlib_pCameraChanged overwrites it with the real
    // count.
    if (!home || PyModule_AddObjectRef(module.get(), "home", home.get()) < 0 ||
        PyModule_AddIntConstant(module.get(), "num_cameras", 1) < 0)
        return nullptr;
    return module.release();
}

namespace {

// Gives the Python line that binds a product's short name to the registers of chip 0, or null for
// a product without one. Related products share a name, so scripts written for one run on the
// other.
const char *board_alias(int productId)
{
    switch (productId) {
    case MI_TORMUL:
        return "tormul = midlib.Camera().chip(0).reg\n";
    case MI_PALLET_2:
    case MI_PALLET_2X:
        return "pallet2 = midlib.Camera().chip(0).reg\n";
    case MI_QUARRY:
    case MI_QUARRY_XL:
        return "quarry = midlib.Camera().chip(0).reg\n";
    case MI_PALLET_3:
        return "pallet3 = midlib.Camera().chip(0).reg\n";
    default:
        return nullptr;
    }
}

void run_text(const char *text)
{
    // Py_file_input parses the text as statements; the assignments and del lines would not parse
    // as an expression.
    MyPyRun_String(text, "<string>", Py_file_input);
}

} // namespace

// Takes over the host's camera list, then refreshes the script names that depend on it. The lines
// run here use the name midlib, so it must already be bound in the script namespace.
void PyMidlib_pCameraChanged(_mi_camera_t **cameras, int count, int current)
{
    // A list longer than the table is cut rather than written past its end.
    if (count < 0 || !cameras)
        count = 0;
    if (count > kMaxScriptCameras)
        count = kMaxScriptCameras;
    // The lines below, and the look at the current camera, are script calls
    // on the new list.
    ScriptCameraDoor::Open();
    // Lives to the end of the function: HostCamera refuses to answer outside a counted call, and
    // the pointer it returns is read further down.
    const ScriptCameraUse use;
    for (int i = 0; i < count; ++i)
        g_pCameras[i] = cameras[i];
    g_nNumCameras = count;
    g_nCurrentCam = current;

    char line[48];
    snprintf(line, sizeof line, "midlib.num_cameras = %d\n", count);
    run_text(line);
    run_text("reg = midlib.Camera().sensor.reg\n");
    // Each name is assigned before it is deleted, because del on an unbound name raises NameError.
    // Together the two lines remove the names left by the previous board, whichever were set.
    run_text("tormul = False; pallet2 = False; pallet3 = False; quarry = False; kirvan = False; fostrel = False\n");
    run_text("del tormul; del pallet2; del pallet3; del quarry; del kirvan; del fostrel\n");

    _mi_camera_t *camera = HostCamera(0, false);
    // With no camera or no chips there is nothing for a chip alias to refer to, so the old names
    // simply stay removed.
    if (!camera || camera->num_chips < 1)
        return;
    if (const char *alias = board_alias(camera->product_id))
        run_text(alias);
    // This product has further chips, looked up by name, whose registers get names of their own
    // beside the pallet3 alias.
    if (camera->product_id == MI_PALLET_3) {
        run_text("try:\n  fostrel = midlib.Camera().chip('FostrelBoard').reg\nfinally:\n  pass");
        run_text("try:\n  kirvan = midlib.Camera().chip('KIRVAN').reg\nfinally:\n  pass");
    }
}

// A null state detaches the host: HostState then gives null and brackets made afterwards do
// nothing. Only a real state opens the door to script calls; null leaves it as it was.
void PyMidlib_pSensorStateChanged(CSensorState *state)
{
    g_pSensorState = state;
    if (state)
        ScriptCameraDoor::Open();
}
