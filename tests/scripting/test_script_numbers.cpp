// Every number a script hands to the built-in modules, walked: each function
// and method that dir() finds on midlib, apbase and vistrel and on their
// objects, and each number attribute dir() finds on the objects, is first
// used with in-range numbers (a call's working form is found by trying plain
// fillers), then with each out-of-range number in each numeric place. The
// use must raise, or take the number whole: nothing it reaches (the board,
// the window, the camera's modes, the sensor, what it answers) may show the
// number cut to 32 bits, or do what the cut number or 0 would do, or be left
// in a state the program calls Unknown. Something added later is walked the
// same way.
#include "midlib_rig.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "scripting/pymodules.h"
#include "scripting/vistrel_bridge.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <memory>
#include <sstream>

namespace {

// The bridge lambdas append to this and reached() empties it. They capture nothing, so what they
// share has to live at namespace scope.
std::vector<std::string> g_reached; // what the window's bridge was handed
CColorPipe *g_viewPipe = nullptr;

// Puts a space after each part, the last included, so that neighbouring numbers stay apart for the
// walk's digit search: command 5 with parameter 7 becomes "command 5 7 ", which reads as 5 and 7
// and not as 57.
std::string joined(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string &p : parts)
        text += p + " ";
    return text;
}

// Uses the stream's default format, so 1.0 is recorded as "1", the same text an int gives, and the
// walk can find it as a number. NaN and infinity come out as words without digits, so they add no
// entry to the list of numbers the walk compares.
std::string num(double x)
{
    std::ostringstream s;
    s << x;
    return s.str();
}

// Swaps the window's callbacks for ones that write down their arguments and return 0. The
// parameters keep the types the bridge calls with, so a number that was cut before it got here is
// recorded in its cut form. g_vistrelBridge is global, so the recorders stay in place until
// TearDown assigns a fresh bridge.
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
    // Hands the script's own default back as the option's value. The default therefore shows twice
    // in an outcome, once in this record and once in what the call answers, and a cut on either
    // leg is seen.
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
    // The casts decide what the walk sees. A minimum of -1 arrives as unsigned 4294967295 and is
    // recorded as -1 again, so it counts as whole. A step of -1 is recorded as 4294967295, which
    // the walk lists as a cut of -1 and reports.
    b.com_addSpinBox = [](const char *, const char *, const char *, int, PyObject *, PyObject *, PyObject *,
                          int refreshCount, unsigned min, unsigned max, int step, const char *) {
        // The window shows the limits as ints and takes the step unsigned.
        g_reached.push_back(joined({"spin", std::to_string(refreshCount), std::to_string(static_cast<int>(min)),
                                    std::to_string(static_cast<int>(max)),
                                    std::to_string(static_cast<unsigned>(step))}));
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
    // Reads g_viewPipe at the time of the call, so it gives whichever pipe the running test's
    // SetUp stored there.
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
    // Borrowed from the fixture, like cam below: valid only while the test that filled g_world is
    // running.
    FakeTransport *bus = nullptr;
    _mi_camera_t *cam = nullptr;
    // The starting value of each mode, indexed by mode number. It needs kModes entries, since
    // reached() indexes it with every number below that.
    std::vector<mi_u32> modes;
    mi_u32 ship = 0;
    mi_u32 imageType = 0;
};
// Python calls reached() as a plain C function with no fixture to hand, so the fixture leaves its
// pointers and starting values here. SetUp replaces the whole struct for each test.
Reached g_world;

// Modes 0 to 63 are watched. A change to a mode numbered 64 or higher would be neither reported
// nor put back.
constexpr int kModes = 64;

// Answers the text of what has happened since the last call, and resets the records as it goes.
// attempt() calls it twice: first to throw away leftovers, then after the tried call to collect
// that call's effects. The groups come in a fixed order (board, window, modes, sensor), which lets
// echoes() and check() compare two outcomes number by number, by position.
PyObject *reached(PyObject *, PyObject *)
{
    Reached &w = g_world;
    std::string text;
    // The "value=" tag is what numbers() in the walk looks for to tell a register value from an
    // address. A place whose number changes a tagged value is treated as a bit pattern and is
    // tried only with NaN and infinity, so renaming the tag would change which numbers are tried.
    for (const SimBusOp &op : w.bus->log)
        text += std::string(1, op.op) + " " + std::to_string(op.ship) + " " + std::to_string(op.addr) + " value=" +
                std::to_string(op.value) + "; ";
    // Cleared before the modes are put back below. If that puts anything on the bus it lands in
    // the fresh log, and the discarding reached() at the start of the next attempt() drops it.
    w.bus->clearLog();
    for (const std::string &call : g_reached)
        text += call + "; ";
    g_reached.clear();
    // A mode that cannot be read is skipped, and one that still has its starting value adds
    // nothing, so an outcome carries only the modes the call changed. Each is written down before
    // it is put back.
    for (int mode = 0; mode < kModes; ++mode) {
        mi_u32 value = 0;
        if (mi_getMode(w.cam, mode, &value) == MI_CAMERA_SUCCESS && value != w.modes[mode]) {
            text += "mode " + std::to_string(mode) + " " + std::to_string(value) + "; ";
            mi_setMode(w.cam, mode, w.modes[mode]);
        }
    }
    const _mi_sensor_t *s = w.cam->sensor;
    // Leaves before the sensor is dereferenced. What the call did up to here is still answered,
    // since the text built so far goes in front.
    if (!s)
        return PyUnicode_FromString((text + "no sensor").c_str());
    // The type's name goes in beside its number because check() searches an outcome for the word
    // Unknown, and a bare number would never show it.
    char type[16] = {};
    mi_GetImageTypeStr(static_cast<int>(s->image_type), type);
    text += "sensor " + std::to_string(s->ship_addr) + " " + std::to_string(s->image_type) + " " + type + " " +
            std::to_string(s->width) + "x" + std::to_string(s->height);
    // Put back only after the text is built, or the outcome would show the starting address and
    // type whatever the call had done.
    w.cam->sensor->ship_addr = w.ship;
    w.cam->sensor->image_type = w.imageType;
    return PyUnicode_FromString(text.c_str());
}

// Must outlive the function object made from it in SetUp, because PyCFunction_New keeps the
// pointer and does not copy the definition.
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
def with_number(args, i, x):
    trial = list(args)
    trial[i] = x
    return trial
# A place that took True or an object takes the number 1 where it can.
def working_call(f):
    best = None
    for n in range(0, 13):
        args = repaired(f, [1] * n)
        if args is not None:
            best = args
        elif n > (len(best) + 1 if best is not None else 6):
            break
    for i in range(len(best or [])):
        if type(best[i]) is not int and attempt(f, with_number(best, i, 1))[0]:
            best = with_number(best, i, 1)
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
# The numbers an outcome shows, in order, each with whether it reached the
# board as a register value.
def numbers(r):
    return [(tag != '', int(n)) for tag, n in re.findall(r'(value=)?(-?\d+)', repr(r[1:]))]
# Where the number in a place shows again in the outcome: the positions at
# which 1 and then 2 or 3 in that place show themselves.
# A place whose number changes a register value written to the board takes
# a bit pattern.
def echoes(f, args, i, base):
    shown = numbers(base)
    for p in (2, 3):
        r = attempt(f, with_number(args, i, p))
        if r[0] and len(numbers(r)) == len(shown):
            pairs = list(zip(shown, numbers(r)))
            return ([k for k, ((_, a), (_, b)) in enumerate(pairs) if a == args[i] and b == p],
                    any(v and a != b for (v, a), (_, b) in pairs))
    return [], False
# The number in place i of a working call is BAD. A place whose number
# reaches the board as a register value takes an int as a bit pattern, as
# scripts write -1; only NaN and infinity are tried there.
def check(name, f, args, i):
    base = attempt(f, args)
    if not base[0]:
        return
    places, bit_pattern = echoes(f, args, i, base)
    if bit_pattern and not isinstance(BAD, float):
        return
    r = attempt(f, with_number(args, i, BAD))
    if not r[0]:
        return
    def fail(what):
        failures.append('%s: %r in place %d %s' % (name, BAD, i + 1, what))
    for c in cuts(BAD):
        cut = attempt(f, with_number(args, i, c))
        if cut[0] and cut[1:] == r[1:]:
            fail('did what %r does: %r' % (c, r[1:]))
    shown = numbers(r)
    if not isinstance(BAD, float):
        before = set(n for _, n in numbers(base))
        cut = [n for v, n in shown if not v and n in cuts(BAD) and n not in before]
        if cut:
            fail('reached it as %r: %r' % (cut[0], r[1:]))
        if len(shown) == len(numbers(base)):
            other = [shown[k][1] for k in places if shown[k][1] != BAD]
            if other:
                fail('reached it as %r, where %r reaches it whole: %r' % (other[0], args[i], r[1:]))
    if 'Unknown' in repr(r[1:]) and 'Unknown' not in repr(base[1:]):
        fail('left something Unknown: %r' % (r[1:],))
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
        check(name, f, args, i)
WALKED = walked
UNWORKABLE = unworkable
FAILURES = '\n'.join(failures)
)PY";

// The number attributes of the objects, found by dir(): each that holds a
// number (or a register or field, which a number is assigned to) and takes
// one back is set as a call with one numeric place, and read back.
const char *kAttributes = R"PY(
own = reg.reg(0x3000)
adhoc = midlib.Bitfield(reg.CTRL, mask=0x0F00)
HOLDERS = [('Camera', camera), ('Sensor', camera.sensor), ('Chip', camera.chip(0)), ('RegisterSet', reg),
           ('Register', reg.GAIN), ('Register', reg.FGAIN), ('Register', own), ('Bitfield', field),
           ('Bitfield', adhoc)]
attributes = []
for label, o in HOLDERS:
    for n in dir(o):
        try:
            v = getattr(o, n)
        except Exception:
            continue
        if n.startswith('_') or type(v) not in (int, float, midlib.Register, midlib.Bitfield):
            continue
        def put(x, o=o, n=n):
            setattr(o, n, x)
            return getattr(o, n)
        for first in (1, v):
            if attempt(put, [first])[0]:
                attributes.append('%s.%s' % (label, n))
                check('%s.%s =' % (label, n), put, [first], 0)
                break
        try:
            setattr(o, n, v)
        except Exception:
            pass
ATTRIBUTES = attributes
FAILURES = '\n'.join(failures)
)PY";

struct Number {
    // Becomes the last part of the test's name, so it has to be unique among the values and made
    // of letters, digits and underscores.
    const char *name;
    // A Python expression, pasted after "BAD = ". It may use math, which is imported just before
    // it, and it is evaluated by Python so that numbers beyond any C++ integer type used here stay
    // exact.
    const char *python;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Number. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Number &n, std::ostream *os)
{
    *os << n.name;
}

class ScriptNumbers : public MidlibRig, public ::testing::WithParamInterface<Number> {
  protected:
    // The order matters: the rig comes first because cam and bus are used from then on, the
    // control has to point at the camera before the pipe is created from it, and the starting
    // values are read last of the C++ steps.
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
        // Drops whatever an earlier test in the same process left recorded.
        g_reached.clear();
        g_viewPipe = &pipe;
        install_bridge_recorder();
        // Taken after pipe.Create, so anything that step changes counts as the starting state and
        // is not blamed on the first call walked.
        g_world = Reached{&bus, cam, std::vector<mi_u32>(kModes, 0), cam->sensor->ship_addr, cam->sensor->image_type};
        for (int mode = 0; mode < kModes; ++mode)
            mi_getMode(cam, mode, &g_world.modes[mode]);
        HostLock lock;
        PyRef module(PyInit_vistrel());
        ASSERT_TRUE(module);
        // Entering the module in sys.modules makes the walk's "import vistrel" find this object.
        // The dictionary takes its own reference, so the module lives on when the PyRef lets go at
        // the end of SetUp.
        PyDict_SetItemString(PyImport_GetModuleDict(), "vistrel", module.get());
        PyRef function(PyCFunction_New(&reached_def, nullptr));
        // Binds the recorder under the name that attempt() in the walk calls, so this has to
        // happen before the walk is run.
        _setMainVariable("reached", function.get());
    }
    // Undoes SetUp from the outside in: the bridge stops handing out the pipe before the pipe is
    // destroyed, and the pipe goes before the rig whose camera its control points at.
    void TearDown() override
    {
        g_vistrelBridge = VistrelBridge{};
        pipe.Destroy();
        MidlibRig::TearDown();
    }
    // Declared before pipe on purpose of lifetime: members are destroyed in reverse order, so the
    // control the pipe was created from outlives it.
    std::unique_ptr<_mi_sensorControl_t> control;
    CColorPipe pipe;
};

// The scripts share one set of Python globals and must run in this order. The first binds BAD and
// SENSOR_FILE, the walk uses both and defines attempt() and check(), and the attribute pass reuses
// those two.
TEST_P(ScriptNumbers, RaiseOrAreTakenWhole)
{
    ASSERT_EQ(run(std::string("import math\nBAD = ") + GetParam().python + "\nSENSOR_FILE = '" + dir + "/nv.sdat'"), "");
    // For each callable the walk finds arguments that work, then puts BAD in one numeric place at
    // a time. Raising passes. Otherwise the outcome is compared with that of each cut number: with
    // 2**32 + 5 the call is repeated with 5, and an identical outcome is a failure. Trying 2 or 3
    // in place of 1 also shows where the place's number surfaces in the outcome, and BAD must
    // surface there whole.
    ASSERT_EQ(run(kWalk), "");
    // Adds to the same failures list and joins it again, so the FAILURES read below covers calls
    // and attributes together.
    ASSERT_EQ(run(kAttributes), "");
    const std::string failures = MainStr("FAILURES");
    // EXPECT and not ASSERT, so the coverage checks below still run when numbers have failed.
    EXPECT_EQ(failures, "");
    // An empty failure list would also come from a walk that found nothing to call. This demands
    // more than 40 callables with a working form, two of them by name, and shows both lists if it
    // fails.
    ASSERT_EQ(run("assert len(WALKED) > 40 and 'Camera.setmode' in WALKED and 'RegisterSet.reg' in WALKED, "
                  "(WALKED, UNWORKABLE)"),
              "");
    // The same guard for attributes. The set difference is empty only if each named attribute
    // accepted a number and could be read back; further ones are welcome.
    ASSERT_EQ(run("assert {'Sensor.ship_addr', 'Register.mask', 'Bitfield.value', 'RegisterSet.GAIN', "
                  "'Camera.MI_PIXEL_PACK'} - set(ATTRIBUTES) == set(), ATTRIBUTES"),
              "");
}

// Each integer has its own cut: 2**31 turns into -2147483648, 2**32 + 5 into 5, -1 into 4294967295
// and -2**31 - 1 into 2147483647. 2**31 - 1 fits in 32 bits and has none, so for it only the
// checks for a whole number and for Unknown apply. NaN and infinity are compared with what 0 does.
INSTANTIATE_TEST_SUITE_P(Walk, ScriptNumbers,
                         ::testing::Values(Number{"JustBelow2To31", "2**31 - 1"}, Number{"TwoTo31", "2**31"},
                                           Number{"TwoTo32Plus5", "2**32 + 5"}, Number{"MinusOne", "-1"},
                                           Number{"BelowIntMin", "-2**31 - 1"}, Number{"NaN", "math.nan"},
                                           Number{"Infinity", "math.inf"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
