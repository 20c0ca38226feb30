// Every number a script hands to the built-in modules, walked: each function
// and method that dir() finds on midlib, apbase and vistrel and on their
// objects is first called with in-range numbers (its working call is found by
// trying plain fillers), then with each out-of-range number in each numeric
// place. The call must raise, or do something other than what the number
// cut to 32 bits (or a NaN read as 0) would do. A function added later is
// walked the same way.
#include "midlib_rig.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_modes.h"
#include "scripting/pymodules.h"
#include "scripting/vistrel_bridge.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <memory>
#include <sstream>

namespace {

std::vector<std::string> g_reached; // what the window's bridge was handed
CColorPipe *g_viewPipe = nullptr;

std::string joined(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string &p : parts)
        text += p + " ";
    return text;
}

std::string num(double x)
{
    std::ostringstream s;
    s << x;
    return s.str();
}

void install_bridge_recorder()
{
    VistrelBridge &b = g_vistrelBridge;
    b.com_Command = [](long id, long param) {
        g_reached.push_back(joined({"command", std::to_string(id), std::to_string(param)}));
        return 0L;
    };
    b.com_SetOption = [](const char *key, long value) {
        g_reached.push_back(joined({"setoption", key, std::to_string(value)}));
        return 0L;
    };
    b.com_GetOption = [](const char *key, long *value, long dflt) {
        g_reached.push_back(joined({"getoption", key, std::to_string(dflt)}));
        *value = dflt;
        return 0L;
    };
    b.com_addCheckBox = [](const char *, const char *, const char *, bool, PyObject *, PyObject *, PyObject *,
                           const char *, int refreshCount) {
        g_reached.push_back(joined({"check", std::to_string(refreshCount)}));
        return 0L;
    };
    b.com_addSpinBox = [](const char *, const char *, const char *, int, PyObject *, PyObject *, PyObject *,
                          int refreshCount, unsigned min, unsigned max, int step, const char *) {
        g_reached.push_back(joined({"spin", std::to_string(refreshCount), std::to_string(static_cast<int>(min)),
                                    std::to_string(static_cast<int>(max)), std::to_string(step)}));
        return 0L;
    };
    b.com_addDoubleSpinBox = [](const char *, const char *, const char *, double, PyObject *, PyObject *,
                                PyObject *, int refreshCount, double min, double max, double step, int decimals,
                                const char *) {
        g_reached.push_back(joined({"float", std::to_string(refreshCount), num(min), num(max), num(step),
                                    std::to_string(decimals)}));
        return 0L;
    };
    b.com_addEnumerationList = [](const char *, const char *, const char *, PyObject *, PyObject *, PyObject *,
                                  PyObject *, PyObject *, int refreshCount, const char *) {
        g_reached.push_back(joined({"list", std::to_string(refreshCount)}));
        return 0L;
    };
    b.com_addStringEditBox = [](const char *, const char *, const char *, const char *, PyObject *, PyObject *,
                                PyObject *, int refreshCount, const char *) {
        g_reached.push_back(joined({"edit", std::to_string(refreshCount)}));
        return 0L;
    };
    b.currentPipe = [] { return g_viewPipe; };
    b.com_refreshInterval = [](int ms) {
        g_reached.push_back(joined({"interval", std::to_string(ms)}));
        return 0L;
    };
}

// What the calls reached, in the order they reached it, then the camera's
// modes and the sensor's address and format; the modes and the address are
// put back so that one call does not change the next.
struct Reached {
    FakeTransport *bus = nullptr;
    _mi_camera_t *cam = nullptr;
    std::vector<mi_u32> modes;
    mi_u32 ship = 0;
};
Reached g_world;

constexpr int kModes = 64;

PyObject *reached(PyObject *, PyObject *)
{
    Reached &w = g_world;
    std::string text;
    for (const SimBusOp &op : w.bus->log)
        text += std::string(1, op.op) + " " + std::to_string(op.ship) + " " + std::to_string(op.addr) + " " +
                std::to_string(op.value) + "; ";
    w.bus->clearLog();
    for (const std::string &call : g_reached)
        text += call + "; ";
    g_reached.clear();
    for (int mode = 0; mode < kModes; ++mode) {
        mi_u32 value = 0;
        if (mi_getMode(w.cam, mode, &value) == MI_CAMERA_SUCCESS && value != w.modes[mode]) {
            text += "mode " + std::to_string(mode) + " " + std::to_string(value) + "; ";
            mi_setMode(w.cam, mode, w.modes[mode]);
        }
    }
    const _mi_sensor_t *s = w.cam->sensor;
    if (!s)
        return PyUnicode_FromString((text + "no sensor").c_str());
    text += "sensor " + std::to_string(s->ship_addr) + " " + std::to_string(s->image_type) + " " +
            std::to_string(s->width) + "x" + std::to_string(s->height);
    w.cam->sensor->ship_addr = w.ship;
    return PyUnicode_FromString(text.c_str());
}

PyMethodDef reached_def = {"reached", reached, METH_NOARGS, nullptr};

// The walk. Fillers for the places of a call: an int, texts, the objects a
// script passes. The number to try is bound as BAD.
const char *kWalk = R"PY(
import midlib, apbase, vistrel, math, re
def getter():
    return 1
def setter(v):
    pass
camera = midlib.Camera()
field = reg.CTRL.MODE
TEXTS = [SENSOR_FILE, 'GAIN', 'REG']
OBJECTS = [reg.GAIN, reg.CTRL, camera, field, reg, getter, setter, [('a', 1)], b'', True]
# What a call left behind, read the same way for every result.
def describe(x):
    if isinstance(x, midlib.Register):
        return ('Register', x.symbol, x.addr, x.addr_space, x.mask, x.span, x.ship_addr, x.addr_type)
    if isinstance(x, midlib.Bitfield):
        return ('Bitfield', x.mask, x.symbol)
    if isinstance(x, (int, float, str, bytes, bytearray, tuple, list, type(None))):
        return repr(x)
    return type(x).__name__
def attempt(f, args):
    reached()
    try:
        result = describe(f(*args))
    except Exception as e:
        return (False, type(e).__name__ + ': ' + str(e))
    return (True, result, reached())
# The callables: module functions and types, and the methods of the objects
# the types make; each once.
def walk():
    found, seen = [], set()
    def add(name, f):
        key = id(f) if isinstance(f, type) else name
        if key not in seen:
            seen.add(key)
            found.append((name, f))
    for module in (midlib, apbase, vistrel):
        for n in dir(module):
            f = getattr(module, n)
            if not n.startswith('_') and callable(f):
                add(module.__name__ + '.' + n, f)
    for label, o in (('Camera', camera), ('Sensor', camera.sensor), ('Chip', camera.chip(0)), ('RegisterSet', reg),
                     ('Register', reg.GAIN), ('Bitfield', field), ('Console', apbase.Console())):
        for n in dir(type(o)):
            f = getattr(o, n, None)
            if not n.startswith('_') and callable(f) and not isinstance(f, type):
                add(label + '.' + n, f)
    return found
# A call that works with plain fillers: the number 1 in every place, a place
# that refuses it takes a text or an object instead. The longest that works.
def repaired(f, args, budget=12):
    for _ in range(budget):
        r = attempt(f, args)
        if r[0]:
            return args
        m = re.search(r'argument (\d+) must be (str|bytes)', r[1])
        if m and int(m.group(1)) <= len(args) and not isinstance(args[int(m.group(1)) - 1], str):
            args = list(args)
            args[int(m.group(1)) - 1] = TEXTS[0] if m.group(2) == 'str' else b''
            continue
        def singles(base):
            for i in range(len(base)):
                for o in TEXTS + OBJECTS:
                    yield base[:i] + [o] + base[i + 1:]
        # Names first, then one object in the other places.
        fills = [[TEXTS[0]] * j + [o] * (len(args) - j) for j in range(len(args) + 1) for o in TEXTS + OBJECTS]
        progress = None
        for trial in singles(list(args)):
            t = attempt(f, trial)
            if t[0]:
                return trial
            if progress is None and t[1] != r[1] and not t[1].startswith('TypeError: function takes'):
                progress = trial
        if progress is None:
            for fill in fills:
                if attempt(f, fill)[0]:
                    return fill
            for fill in fills:
                for trial in singles(fill):
                    if attempt(f, trial)[0]:
                        return trial
            return None
        args = progress
    return None
def working_call(f):
    best = None
    for n in range(0, 13):
        args = repaired(f, [1] * n)
        if args is not None:
            best = args
        elif n > (len(best) + 1 if best is not None else 6):
            break
    return best
# The places of a call that take a number: ones holding an int that refuse
# an object of no kind (a place that takes anything is no number).
def numeric_places(f, args):
    places = []
    for i, a in enumerate(args):
        if type(a) is int:
            trial = list(args)
            trial[i] = object()
            if not attempt(f, trial)[0]:
                places.append(i)
    return places
# What the number would be after a silent cut: its low 32 bits, read either
# way, and 0 for what is no number.
def cuts(x):
    if isinstance(x, float):
        return [0]
    low = x & 0xFFFFFFFF
    return [c for c in {low, low - (1 << 32) if low >> 31 else low} if c != x]
# A delay asks to wait that long.
WAITS = ('delay',)
failures, walked, unworkable = [], [], []
for name, f in walk():
    args = working_call(f)
    if args is None:
        unworkable.append(name)
        continue
    walked.append(name)
    for i in numeric_places(f, args):
        if name.split('.')[-1] in WAITS and not isinstance(BAD, float) and BAD > 0:
            continue
        trial = list(args)
        trial[i] = BAD
        r = attempt(f, trial)
        if not r[0]:
            continue
        for c in cuts(BAD):
            trial[i] = c
            cut = attempt(f, trial)
            if cut[0] and cut[1:] == r[1:]:
                failures.append('%s: %r in place %d did what %r does: %r' % (name, BAD, i + 1, c, r[1:]))
WALKED = walked
UNWORKABLE = unworkable
FAILURES = '\n'.join(failures)
)PY";

// Numeric attributes, set one after the other to the number: the values of
// registers and fields (an int keeps its low 32 bits: a bit pattern), their
// limits and masks, the sensor's address and a camera mode.
const char *kAttributes = R"PY(
own = reg.reg(0x3000)
adhoc = midlib.Bitfield(reg.CTRL, mask=0x0F00)
TARGETS = [(reg.GAIN, 'value'), (reg.GAIN, 'float_value'), (reg.FGAIN, 'float_value'), (reg.CTRL.MODE, 'value'),
           (reg.CTRL.MODE, 'float_value'), (reg.GAIN, 'minimum'), (reg.GAIN, 'maximum'), (reg.GAIN, 'rw'),
           (own, 'mask'), (own, 'default'), (adhoc, 'mask'), (adhoc, 'value'), (camera.sensor, 'ship_addr'),
           (camera, 'MI_GRABFRAME_TIMEOUT'), (reg, 'GAIN')]
for o, n in TARGETS:
    reached()
    try:
        setattr(o, n, BAD)
    except Exception:
        continue
    done = reached()
    for c in cuts(BAD):
        if isinstance(BAD, int) and n in ('value', 'GAIN', 'rw'):
            break # a bit pattern, as scripts write -1
        try:
            setattr(o, n, c)
        except Exception:
            continue
        if reached() == done:
            failures.append('%s.%s = %r did what %r does: %s' % (type(o).__name__, n, BAD, c, done))
FAILURES = '\n'.join(failures)
)PY";

struct Number {
    const char *name;
    const char *python;
};

void PrintTo(const Number &n, std::ostream *os)
{
    *os << n.name;
}

class ScriptNumbers : public MidlibRig, public ::testing::WithParamInterface<Number> {
  protected:
    void SetUp() override
    {
        MidlibRig::SetUp();
        control = std::make_unique<_mi_sensorControl_t>();
        control->camera = cam;
        control->sensor = cam->sensor;
        pipe.Create(control.get());
        state.pCamera = cam;
        state.pSensorControl = control.get();
        state.pColorPipe = &pipe;
        g_reached.clear();
        g_viewPipe = &pipe;
        install_bridge_recorder();
        g_world = Reached{&bus, cam, std::vector<mi_u32>(kModes, 0), cam->sensor->ship_addr};
        for (int mode = 0; mode < kModes; ++mode)
            mi_getMode(cam, mode, &g_world.modes[mode]);
        HostLock lock;
        PyRef module(PyInit_vistrel());
        ASSERT_TRUE(module);
        PyDict_SetItemString(PyImport_GetModuleDict(), "vistrel", module.get());
        PyRef function(PyCFunction_New(&reached_def, nullptr));
        _setMainVariable("reached", function.get());
    }
    void TearDown() override
    {
        g_vistrelBridge = VistrelBridge{};
        pipe.Destroy();
        MidlibRig::TearDown();
    }
    std::unique_ptr<_mi_sensorControl_t> control;
    CColorPipe pipe;
};

TEST_P(ScriptNumbers, RaiseOrAreTakenWhole)
{
    ASSERT_EQ(run(std::string("import math\nBAD = ") + GetParam().python + "\nSENSOR_FILE = '" + dir + "/nv.sdat'"), "");
    ASSERT_EQ(run(kWalk), "");
    ASSERT_EQ(run(kAttributes), "");
    const std::string failures = MainStr("FAILURES");
    EXPECT_EQ(failures, "");
    ASSERT_EQ(run("assert len(WALKED) > 40 and 'Camera.setmode' in WALKED and 'RegisterSet.reg' in WALKED, "
                  "(WALKED, UNWORKABLE)"),
              "");
}

INSTANTIATE_TEST_SUITE_P(Walk, ScriptNumbers,
                         ::testing::Values(Number{"JustBelow2To31", "2**31 - 1"}, Number{"TwoTo31", "2**31"},
                                           Number{"TwoTo32Plus5", "2**32 + 5"}, Number{"MinusOne", "-1"},
                                           Number{"BelowIntMin", "-2**31 - 1"}, Number{"NaN", "math.nan"},
                                           Number{"Infinity", "math.inf"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
