// The apbase module: states by name, the forced image format, presets and
// the guarded entry points, run as scripts against a recording host.
#include "locale_scope.h"
#include "midlib_rig.h"

#include "camera/image_types.h"
#include "colorpipe/colorpipe.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <memory>

namespace {

struct ApbaseCalls {
    std::vector<std::string> calls;
};
// Global for the same reason as g_hostCalls: the slots cannot capture the fixture.
ApbaseCalls g_apbase;

// Adds a sensor control and a color pipeline to the started interpreter, and sets host slots that
// note their calls in g_apbase. Tests read that list to see what a script caused and in which
// order.
class ApbaseRig : public MidlibRig {
  protected:
    void SetUp() override
    {
        MidlibRig::SetUp();
        g_apbase = ApbaseCalls{};
        control = std::make_unique<_mi_sensorControl_t>();
        // Camera and sensor are filled in before the control is handed to the pipeline.
        control->camera = cam;
        control->sensor = cam->sensor;
        pipe.Create(control.get());
        state.pCamera = cam;
        state.pSensorControl = control.get();
        state.pColorPipe = &pipe;
        // Both arguments are noted, so that a stop request and its withdrawal can be told apart.
        state.SetPlayState = [](void *, int request, int push) {
            g_apbase.calls.push_back("play " + std::to_string(request) + " " + std::to_string(push));
            return 0;
        };
        state.FormatChanged = [](void *) {
            g_apbase.calls.push_back("format");
            return 0;
        };
        state.BeginAccessRegs = [](void *) {
            g_apbase.calls.push_back("begin");
            return 0;
        };
        state.EndAccessRegs = [](void *) {
            g_apbase.calls.push_back("end");
            return 0;
        };
        state.SetRegisterList = [](void *, mi_regList_t *) {
            g_apbase.calls.push_back("list");
            return 0;
        };
        // Imported last, with camera and slots in place. The names stay in the main module, so the
        // tests' scripts use them without an import.
        ASSERT_EQ(run("import apbase, midlib, warnings"), "");
    }
    void TearDown() override
    {
        // The pipeline was built on the camera and its sensor, so it goes before the base class
        // frees them.
        pipe.Destroy();
        MidlibRig::TearDown();
    }

    std::unique_ptr<_mi_sensorControl_t> control;
    CColorPipe pipe;
};

TEST_F(ApbaseRig, SharesMidlibTypesAndConstantsButNotTheCameraCount)
{
    // The same camera in all three places is enough, as the count alone is compared.
    cameras[1] = cam;
    cameras[2] = cam;
    host.set_pCameras(cameras, 3, 0);
    // A module's dictionary keeps the order of insertion, so the slices fix the order in which
    // names are added: functions, types, constants, with home and num_cameras last. The types must
    // be the same objects, or a register from one module would fail a type check against the
    // other.
    EXPECT_EQ(run("for n in ('Register', 'Bitfield', 'RegisterSet', 'BitfieldIter', 'RegisterIter', 'Sensor',"
                  " 'Camera', 'Chip'):\n"
                  "  assert getattr(apbase, n) is getattr(midlib, n), n\n"
                  "assert apbase.MI_CAMERA_SUCCESS == midlib.MI_CAMERA_SUCCESS\n"
                  "assert apbase.num_cameras == 1 and midlib.num_cameras == 3\n"
                  "assert apbase.delay.__doc__ == 'Delay a specified number of milliseconds.'\n"
                  "names = [n for n in vars(apbase) if not n.startswith('__')]\n"
                  "assert names[:16] == ['image', 'load_preset', 'getstate', 'setstate', 'colorpipe', 'log', 'delay',"
                  " 'Register', 'Bitfield', 'RegisterSet', 'BitfieldIter', 'RegisterIter', 'Sensor', 'Camera', 'Chip',"
                  " 'Console'], names[:16]\n"
                  "assert names[16] == 'MI_CAMERA_SUCCESS' and names[-2:] == ['home', 'num_cameras'], names"),
              "");
    cameras[1] = cameras[2] = nullptr;
}

TEST_F(ApbaseRig, StatesByNameOfEitherKind)
{
    // A known state is found whatever the case of its name. An unknown name makes a new state,
    // whose kind follows the value given, number or text.
    EXPECT_EQ(run("apbase.setstate('Display Zoom', 8)\n"
                  "assert apbase.getstate('Display Zoom') == apbase.getstate('display zoom') == 8\n"
                  "apbase.setstate('my number', 5)\n"
                  "assert apbase.getstate('my number') == 5\n"
                  "apbase.setstate('my text', 'x')\n"
                  "assert apbase.getstate('my text') == 'x'"),
              "");
}

TEST_F(ApbaseRig, ObsoleteStateWarnsAndUnderErrorFilterRaises)
{
    // Under the always filter each call gives its own warning, two in all, and still answers.
    // Under the error filter the warning is an exception, which the call must pass on in place of
    // a result.
    EXPECT_EQ(run("with warnings.catch_warnings(record=True) as w:\n"
                  "  warnings.simplefilter('always')\n"
                  "  assert apbase.getstate('Save RAW TIFF') == 0\n"
                  "  assert apbase.setstate('Save RAW TIFF', 1) is None\n"
                  "  assert [x.category for x in w] == [DeprecationWarning] * 2\n"
                  "with warnings.catch_warnings():\n"
                  "  warnings.simplefilter('error')\n"
                  "  try:\n"
                  "    apbase.getstate('Save RAW TIFF')\n"
                  "    assert False\n"
                  "  except DeprecationWarning as e:\n"
                  "    assert str(e) == 'Obsolete state variable'"),
              "");
}

TEST_F(ApbaseRig, WrongValueKindsAreRefused)
{
    // HW Gain holds text and Monochrome a number, and neither value is converted to fit. The
    // traceback arrives as the text that run() returns, so it is searched for the message.
    std::string refused = run("apbase.setstate('HW Gain', 2)");
    EXPECT_NE(refused.find("This ColorPipe state variable requires a string value."), std::string::npos) << refused;
    refused = run("apbase.setstate('Monochrome', '1')");
    EXPECT_NE(refused.find("This ColorPipe state variable requires an integer value."), std::string::npos) << refused;
    refused = run("apbase.getstate(5)");
    EXPECT_NE(refused.find("TypeError"), std::string::npos) << refused;
    refused = run("apbase.delay(-1)");
    EXPECT_NE(refused.find("ValueError"), std::string::npos) << refused;
}

TEST_F(ApbaseRig, WithoutPipelineStatesAnswerNone)
{
    state.pColorPipe = nullptr;
    // The answer is None and not an exception, so a script can go on without a pipeline.
    EXPECT_EQ(run("assert apbase.getstate('Monochrome') is None\n"
                  "assert apbase.setstate('Monochrome', 1) is None"),
              "");
}

TEST_F(ApbaseRig, ImageBracketsTheFormatChangeWithTheStopRequest)
{
    ASSERT_EQ(run("apbase.image(640, 480, 'BAYER-10')"), "");
    // The stop request is pushed (1) before the format change and withdrawn (0) after it, so the
    // change falls entirely within the stop.
    std::vector<std::string> calls = {"play 2 1", "format", "play 2 0"};
    EXPECT_EQ(g_apbase.calls, calls);
    mi_u32 type = cam->sensor->image_type;
    int bits = 0, clocks = 0;
    // bits and clocks are outputs that the lookup needs and this test does not use.
    EXPECT_EQ(type, static_cast<mi_u32>(ImageTypeNameToSymbol("BAYER-10", &bits, &clocks)));
    // Without a third argument the image type set by the call before stays.
    ASSERT_EQ(run("apbase.image(320, 240)"), "");
    EXPECT_EQ(cam->sensor->image_type, type);
}

TEST_F(ApbaseRig, ImageRefusesBadTypesAndNegativeSizesBeforeTheStop)
{
    std::string refused = run("apbase.image(640, 480, 2.5)");
    EXPECT_NE(refused.find("Third parameter to image() must be integer or string"), std::string::npos) << refused;
    refused = run("apbase.image(-1, 480)");
    EXPECT_NE(refused.find("Error attempting to change image format"), std::string::npos) << refused;
    // An empty list means that neither call got as far as the stop request, so there was nothing
    // to withdraw.
    EXPECT_TRUE(g_apbase.calls.empty());
}

TEST_F(ApbaseRig, ColorpipeNeedsADisplayAndABytearray)
{
    // The argument is a bytearray, so this refusal comes from the rig, which sets up no display.
    std::string refused = run("apbase.colorpipe(bytearray(100))");
    EXPECT_NE(refused.find("The function apbase.colorpipe() is not available"), std::string::npos) << refused;
}

TEST_F(ApbaseRig, LoadPresetAnswersFalseForMissingSectionsAndWithoutState)
{
    std::string ini = write("demo.ini", "[Demo Initialization]\nSTATE= Display Zoom, 3\n");
    // With one argument, the section is looked up in the file that __IniFileName in the main
    // module names.
    EXPECT_EQ(run("assert apbase.load_preset('" + ini + "', 'Demo Initialization') is True\n"
                  "assert apbase.getstate('Display Zoom') == 3\n"
                  "__IniFileName = '" + ini + "'\n"
                  "assert apbase.load_preset('Demo Initialization') is True"),
              "");
    host.set_pSensorState(nullptr);
    // Without a sensor state the same file and section give False, not an exception.
    EXPECT_EQ(run("assert apbase.load_preset('" + ini + "', 'Demo Initialization') is False"), "");
    host.set_pSensorState(&state);
    EXPECT_EQ(run("assert midlib.Register is apbase.Register"), "");
}

// A preset file whose name is not UTF-8, named as Python's file functions
// name it (text with the escapes of its odd bytes) or as bytes, and as the
// running file: each runs that file.
TEST_F(ApbaseRig, LoadPresetTakesAFileWhoseNameIsNotUtf8)
{
    // The byte 0xE4 followed by a dot is not valid UTF-8.
    write("demo-\xE4.ini", "[Demo Initialization]\nSTATE= Display Zoom, 3\n");
    ASSERT_EQ(run("folder = b'" + dir + "'"), "");
    // fsdecode turns the odd byte into a surrogate escape and fsencode turns it back, so both
    // forms name the same file. The state goes back to 1 before each call, so the 3 must come from
    // that call.
    EXPECT_EQ(run("import os\n"
                  "f = os.fsdecode(folder + b'/demo-\\xe4.ini')\n"
                  "__IniFileName = f\n"
                  "for args in ((f, 'Demo Initialization'), (os.fsencode(f), 'Demo Initialization'),\n"
                  "             ('Demo Initialization',)):\n"
                  "    apbase.setstate('Display Zoom', 1)\n"
                  "    assert apbase.load_preset(*args) is True, args\n"
                  "    assert apbase.getstate('Display Zoom') == 3, args"),
              "");
}

// A section that was never run is no success, whether or not someone was
// asked about it and whatever they answered.
struct MissingSection {
    const char *name;
    const char *file; // null: the preset file the test writes
    const char *section;
    int answer; // of the error-message slot; -1: no slot
};

void PrintTo(const MissingSection &c, std::ostream *os)
{
    *os << c.name;
}

class ApbaseMissingSection : public ApbaseRig, public ::testing::WithParamInterface<MissingSection> {};

TEST_P(ApbaseMissingSection, AnswersFalseAndStillAsks)
{
    const MissingSection &c = GetParam();
    // Static, because a lambda without captures can still use such variables. They outlive a
    // single case, so both are set anew below.
    static std::string asked;
    static int answer;
    asked.clear();
    answer = c.answer;
    // With -1 the slot stays empty, and the load has to answer without asking.
    if (c.answer >= 0)
        state.ErrorMessage = [](void *, const char *text, unsigned) {
            asked += text;
            return answer;
        };
    std::string file = c.file ? c.file : write("p.ini", "[Present]\nSTATE= Display Zoom, 3\n");
    // The expected answer is the same for OK and for Cancel: confirming the message does not make
    // the section run.
    EXPECT_EQ(run("assert apbase.load_preset('" + file + "', '" + c.section + "') is False"), "");
    if (c.answer >= 0) {
        // A file that does not exist is reported the same way, as a missing section.
        EXPECT_NE(asked.find(std::string("Missing section: ") + c.section), std::string::npos) << asked;
    }
}

INSTANTIATE_TEST_SUITE_P(Apbase, ApbaseMissingSection,
                         ::testing::Values(MissingSection{"NoOneToAsk", nullptr, "Not Here", -1},
                                           MissingSection{"AnsweredOk", nullptr, "Not Here", 1},
                                           MissingSection{"AnsweredCancel", nullptr, "Not Here", 2},
                                           MissingSection{"NoSuchFile", "no/such/q.ini", "X", -1},
                                           MissingSection{"NoSuchFileAnsweredOk", "no/such/q.ini", "X", 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Python ints have no width; a value too wide for the field it sets is
// refused before anything is stopped or changed.
class ApbaseTooWide : public ApbaseRig, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ApbaseTooWide, RaisesOverflowErrorAndChangesNothing)
{
    const mi_u32 type = cam->sensor->image_type;
    // A value cut to 32 bits would show against this 2, since 2**32 + 5 would become 5.
    ASSERT_EQ(run("apbase.setstate('Display Zoom', 2)"), "");
    std::string refused = run(GetParam().code);
    EXPECT_NE(refused.find("OverflowError"), std::string::npos) << refused;
    EXPECT_TRUE(g_apbase.calls.empty());
    EXPECT_EQ(cam->sensor->image_type, type);
    EXPECT_EQ(run("assert apbase.getstate('Display Zoom') == 2"), "");
}

// 2**31 is the first value above the largest 32-bit int, 2147483647. The low 32 bits of 2**40 and
// -2**40 are all zero, so a cut value would quietly pass for type 0.
INSTANTIATE_TEST_SUITE_P(Apbase, ApbaseTooWide,
                         ::testing::Values(ScriptCase{"ImageTypeAbove32Bits", "apbase.image(640, 480, 2**40)"},
                                           ScriptCase{"ImageTypeJustAboveInt", "apbase.image(640, 480, 2**31)"},
                                           ScriptCase{"ImageTypeFarBelowInt", "apbase.image(640, 480, -2**40)"},
                                           ScriptCase{"IntegerStateAbove32Bits",
                                                      "apbase.setstate('Display Zoom', 2**32 + 5)"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApbaseRig, HardwareGainTextProgramsTheSensorThroughTheHost)
{
    ASSERT_EQ(run("apbase.setstate('HW Gain', '2.0')"), "");
    // front() and back() below need a list that is not empty.
    ASSERT_FALSE(g_apbase.calls.empty());
    EXPECT_EQ(g_apbase.calls.front(), "begin");
    // With begin first and end last, whatever else the gain caused falls inside the bracket.
    EXPECT_EQ(g_apbase.calls.back(), "end");
}

// A script may set the process's locale, to one that writes a decimal comma
// or back: the state texts it sets and reads, a preset's STATE lines it runs
// and the range an error names still read and write a decimal point, and
// the locale stays as the script set it.
class ApbaseLocaleNumbers : public ApbaseRig, public testing::WithParamInterface<const char *> {};

TEST_P(ApbaseLocaleNumbers, AScriptSettingTheLocaleChangesNoNumber)
{
    const std::string locale = GetParam();
    std::string point;
    {
        // The decimal point is copied into a string while the locale is active, as localeconv()
        // describes the current locale only.
        LocaleScope asked(locale.c_str());
        point = std::localeconv()->decimal_point;
    }
    // A script's setlocale acts on the whole process, so this scope is held until the test ends.
    LocaleScope restored("C");
    // The values include a fraction, a negative number and an exponent form, which must read back
    // as 0.001.
    const std::string ini = write("n.ini", "[Numbers]\nSTATE=Post Gain,2.5\nSTATE=AWB Sun,-0.25 0 1e-3 0 1 0 0 0 1\n");
    std::string given = "import locale\nini = '" + ini + "'\npoint = '" + point + "'\n";
    given += "locale.setlocale(locale.LC_ALL, '" + locale + "')\n";
    // Under a decimal comma, C's own number reading would stop at the point and take 2.5 as 2, and
    // its printing would give 2,5. So the states are compared as text, and one is also split into
    // floats. The upper bound of FGAIN is 65535 / 256 = 255.99609375, shown as 255.996. The last
    // assertion checks that the locale is still the one the script set.
    EXPECT_EQ(run(given +
                  "apbase.setstate('AWB Incandescent Gain', '2.5 1e-3')\n"
                  "g = apbase.getstate('AWB Incandescent Gain')\n"
                  "assert g == '2.5 0.001' and [float(x) for x in g.split()] == [2.5, 0.001], g\n"
                  "assert apbase.load_preset(ini, 'Numbers') is True\n"
                  "assert apbase.getstate('Post Gain') == '2.5', apbase.getstate('Post Gain')\n"
                  "assert apbase.getstate('AWB Sun') == '-0.25 0 0.001 0 1 0 0 0 1', apbase.getstate('AWB Sun')\n"
                  "try:\n"
                  "  reg.FGAIN.float_value = 300.5\n"
                  "  assert False\n"
                  "except OverflowError as e:\n"
                  "  assert '(0 to 255.996)' in str(e), str(e)\n"
                  "assert locale.localeconv()['decimal_point'] == point\n"),
              "");
}

// Locale names can contain characters such as dots and hyphens, which gtest does not accept in
// test names, so they go through LocaleTestName.
INSTANTIATE_TEST_SUITE_P(Locales, ApbaseLocaleNumbers, testing::ValuesIn(kNumberLocales),
                         [](const auto &info) { return LocaleTestName(info.param); });

} // namespace
