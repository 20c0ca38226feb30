// STATE, OPTION and IMAGE: colour-pipeline states (the hardware ones also
// programmed into the sensor through the host's register-list slot), host
// options, and the frame format the camera is told to expect.
#include "locale_scope.h"
#include "preset_fixture.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_reglookup.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"
#include "transport/null/nul_transport.h"

#include <cstring>

namespace {

// hasText keeps a null text pointer apart from an empty text, which would otherwise look alike
// once copied into the string.
struct Option {
    std::string name;
    bool hasText;
    std::string text;
    int value;
    bool operator==(const Option &) const = default;
};

// bits and clocks are both 0 when the IMAGE line names no type.
struct FrameSize {
    mi_u32 width, height;
    int bits, clocks;
    bool operator==(const FrameSize &) const = default;
};

// The frame-size slot has no host argument through which to find the test, so the record is a
// global. SetUp empties it, or sizes from an earlier test would be counted too.
std::vector<FrameSize> g_frames;

// Only records the call and reports success; the sensor's width, height and buffer size are left
// alone. A test that checks those needs another function in the slot.
int record_frame(_mi_camera_t *, mi_u32 width, mi_u32 height, int bits, int clocks)
{
    g_frames.push_back({width, height, bits, clocks});
    return MI_CAMERA_SUCCESS;
}

class IniState : public PresetTest {
  protected:
    // The slots are filled before the interpreter is made anew on the state. The pipe is created
    // last, on a record whose gains and functions are already set.
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1040_cond.sdat");
        record = std::make_unique<_mi_sensorControl_t>();
        record->camera = cam;
        record->sensor = cam->sensor;
        strcpy(record->global_gain_reg, "GLOBAL_GAIN");
        record->gain_step = 0.5;
        record->global_gain = 1.0;
        record->min_global_gain = 1.0;
        record->max_global_gain = 8.0;
        // A global gain in steps of the record's gain step, the code the step.
        record->gain_functions.globalValueToStep = [](_mi_sensorControl_t *r, double g) {
            // Adding 0.5 before the cast rounds a positive gain to the nearest step: 2.5 / 0.5 +
            // 0.5 = 5.5 becomes step 5, and the minimum gain of 1.0 becomes step 2.
            return static_cast<int32_t>(g / r->gain_step + 0.5);
        };
        record->gain_functions.globalStepToReg = [](_mi_sensorControl_t *, int32_t step) { return step; };
        state.pSensorControl = record.get();
        state.pColorPipe = &pipe;
        state.SetRegisterList = OnList;
        state.SetOption = OnOption;
        state.SetPlayState = OnPlay;
        state.FormatChanged = OnChanged;
        ini = std::make_unique<CIniFile>(&state);
        cam->updateFrameSize = record_frame;
        g_frames.clear();
        pipe.Create(record.get());
    }
    // The record is declared after the pipe and so would be destroyed before it. Destroying the
    // pipe's contents here happens while the record still exists.
    void TearDown() override
    {
        pipe.Destroy();
        PresetTest::TearDown();
    }
    // The downcast holds only while the host belongs to an IniState test, so these slots can't be
    // used from another fixture.
    static IniState *me(void *host) { return static_cast<IniState *>(self(host)); }
    // One event stands for the whole list and the registers go to listed, so a test can tell one
    // list of several registers from several lists.
    static int OnList(void *host, mi_regList_t *list)
    {
        me(host)->events.push_back("list");
        for (mi_u32 i = 0; i < list->count; ++i)
            me(host)->listed.emplace_back(list->items[i].reg_name, list->items[i].value);
        return 0;
    }
    // A numeric option arrives with a null text, from which no std::string may be built; hence the
    // check before copying.
    static int OnOption(void *host, const char *name, const char *text, int value)
    {
        me(host)->options.push_back({name, text != nullptr, text ? text : "", value});
        return 0;
    }
    static int OnPlay(void *host, int request, int push)
    {
        me(host)->events.push_back("play " + std::to_string(request) + "," + std::to_string(push));
        return 0;
    }
    static int OnChanged(void *host)
    {
        me(host)->events.push_back("changed");
        return 0;
    }
    // The comma operator drops push_back's void result and returns 0. These two are installed only
    // by the test that checks the bracket, so the other tests' event lists hold no "begin" or
    // "end".
    static int OnBeginRecorded(void *host) { return me(host)->events.push_back("begin"), 0; }
    static int OnEndRecorded(void *host) { return me(host)->events.push_back("end"), 0; }

    CColorPipe pipe;
    std::unique_ptr<_mi_sensorControl_t> record;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, mi_u32>> listed;
    std::vector<Option> options;
};

// The state is set to 1 first, so a refused "on" that was read as 0 would show.
TEST_F(IniState, IntegerStatesTakeNumbersOnly)
{
    EXPECT_EQ(run("[Main]\nSTATE=Monochrome,1\n"), MI_INI_SUCCESS);
    EXPECT_EQ(pipe.GetState(MONOCHROME), 1);
    EXPECT_EQ(run("[Main]\nSTATE=Monochrome,on\n"), MI_INI_SUCCESS);
    EXPECT_EQ(pipe.GetState(MONOCHROME), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Invalid value on STATE line:\n\nSTATE=Monochrome,on", 0), 0u);
}

TEST_F(IniState, UnknownNamesBecomeUserTextStatesAndObsoleteOnesDoNothing)
{
    // The name is asked of the pipe, not spelled out here. The assertion stops the test if there
    // is none, since the placeholder would itself be taken as a user-defined state.
    const char *obsolete = CColorPipe::State2Str(OBSOLETE_STATE);
    ASSERT_STRNE(obsolete, "<unknown state>");
    EXPECT_EQ(run("[Main]\nSTATE=My Own Note,hello there\nSTATE=" + std::string(obsolete) + ",5\nSTATE=Monochrome\n"),
              MI_INI_SUCCESS);
    EXPECT_EQ(pipe.Str2State("my own note"), USER_DEFINED_STRING);
    EXPECT_STREQ(pipe.GetStateStr("My Own Note"), "hello there");
    // The single message belongs to the last line, which has no value. The obsolete state is
    // passed over in silence.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Bad STATE line:\n\nSTATE=Monochrome", 0), 0u);
    EXPECT_TRUE(listed.empty());
}

// A gain of 2.5 in steps of 0.5 must reach the host as code 5. The exact event list rules out a
// second list and a write outside the bracket. The interpreter is made again after the two access
// slots are replaced.
TEST_F(IniState, HardwareGainIsWrittenAsOneListInsideOneAccessBracket)
{
    state.BeginAccessRegs = OnBeginRecorded;
    state.EndAccessRegs = OnEndRecorded;
    ini = std::make_unique<CIniFile>(&state);
    EXPECT_EQ(run("[Main]\nSTATE=HW Global Gain,2.5\n"), MI_INI_SUCCESS);
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "list", "end"}));
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, mi_u32>>{{"GLOBAL_GAIN", 5}}));
    EXPECT_TRUE(messages.empty());
}

// sensor_type 36 is how these tests select the image-file sensor. The gain then reads back as the
// text "2.5".
TEST_F(IniState, HardwareGainOnTheImageFileSensorIsKeptInTheRecord)
{
    cam->sensor->sensor_type = 36;
    EXPECT_EQ(run("[Main]\nSTATE=HW Global Gain,2.5\n"), MI_INI_SUCCESS);
    EXPECT_STREQ(pipe.GetStateStr(HW_GLOBAL_GAIN), "2.5");
}

// "nan" can be parsed as a floating-point value and still has to be refused, like the word "fast".
// The empty event list shows that the host wasn't even given an empty list.
TEST_F(IniState, HardwareStateThatIsNoFiniteNumberWritesNothing)
{
    EXPECT_EQ(run("[Main]\nSTATE=HW Global Gain,fast\nSTATE=HW Exposure Time,nan\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(events.empty());
}

// The commas of the line turn into blanks, and the 0 after the 3 shows that entries not given are
// filled with zeros. Only the beginning of the text is compared.
TEST_F(IniState, WeightMapNumbersBecomeOneBlankSeparatedText)
{
    EXPECT_EQ(run("[Main]\nSTATE=AWB Weight Map,1, 2, 3\n"), MI_INI_SUCCESS);
    EXPECT_EQ(std::string(pipe.GetStateStr(AWB_WEIGHT_MAP)).rfind(" 1 2 3 0 ", 0), 0u);
    EXPECT_TRUE(messages.empty());
}

// The comma inside the quotes doesn't split the text. "maybe" is neither quoted nor a number and
// "Lonely" has no value: each gets its own message, and neither reaches the host's slot.
TEST_F(IniState, OptionsPassQuotedTextsWholeAndNumbers)
{
    EXPECT_EQ(run("[Main]\nOPTION=Capture File,\"/tmp/a, b.raw\"\nOPTION=Probe at Startup,0\n"
                  "OPTION=Probe at Startup,maybe\nOPTION=Lonely\n"),
              MI_INI_SUCCESS);
    EXPECT_EQ(options,
              (std::vector<Option>{{"Capture File", true, "/tmp/a, b.raw", 0}, {"Probe at Startup", false, "", 0}}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Invalid value on OPTION line:\n\n", 0), 0u);
    EXPECT_EQ(messages[1].rfind("Bad OPTION line:\n\n", 0), 0u);
}

// The play slot is called with push 1 before the change is announced and with push 0 after it, so
// the two calls must enclose "changed". Without a type, the sensor's image type has to stay as it
// was.
TEST_F(IniState, ImageWithoutTypeChangesOnlyTheSizeWithStreamingStopped)
{
    mi_u32 type = cam->sensor->image_type;
    EXPECT_EQ(run("[Main]\nIMAGE=640,480\n"), MI_INI_SUCCESS);
    EXPECT_EQ(g_frames, (std::vector<FrameSize>{{640, 480, 0, 0}}));
    EXPECT_EQ(cam->sensor->image_type, type);
    EXPECT_EQ(events, (std::vector<std::string>{"play 2,1", "changed", "play 2,0"}));
}

// bayer-10 is ten bits in one clock and BAYER-8+2 is eight bits in two clocks. Both leave the
// sensor at MI_BAYER_10, which is checked after the second line has run.
TEST_F(IniState, ImageTypesSetTheTypeItsPortFormatAndTheHdrMode)
{
    EXPECT_EQ(run("[Main]\nIMAGE=640,480,bayer-10\nIMAGE=640,480,BAYER-8+2\n"), MI_INI_SUCCESS);
    EXPECT_EQ(g_frames, (std::vector<FrameSize>{{640, 480, 10, 1}, {640, 480, 8, 2}}));
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10));
    // Starts at 7, neither of the expected values, so a mode read that leaves it untouched fails
    // the check.
    mi_u32 tavu = 7;
    EXPECT_EQ(run("[Main]\nIMAGE=640,480,BAYER-12HDR\n"), MI_INI_SUCCESS);
    mi_getMode(cam, MI_TAVU, &tavu);
    EXPECT_EQ(tavu, 1u);
    EXPECT_EQ(run("[Main]\nIMAGE=640,480,BAYER-12\n"), MI_INI_SUCCESS);
    mi_getMode(cam, MI_TAVU, &tavu);
    EXPECT_EQ(tavu, 0u);
    EXPECT_TRUE(messages.empty());
}

// One line lacks the height and the other names an unknown type. Both must be refused before
// streaming is stopped or the camera is told a size, hence no events and no frames.
TEST_F(IniState, BadImageLinesChangeNothing)
{
    EXPECT_EQ(run("[Main]\nIMAGE=640\nIMAGE=640,480,BAYER-99\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(g_frames.empty());
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Bad IMAGE line; need <width>,<height>:\n\nIMAGE=640", 0), 0u);
    EXPECT_EQ(
        messages[1].rfind("Bad IMAGE line:\n\nIMAGE=640,480,BAYER-99\n\nImage type BAYER-99 is not recognized", 0), 0u);
}

// The null camera's own frame-size step refuses a frame whose buffer a 32-bit
// size cannot hold, as the image-file camera's does.
TEST_F(IniState, RefusedFrameSizeIsToldAndTheEarlierFormatStays)
{
    // Replaces the recording function, because this test looks at the sensor's real size. 100000 x
    // 100000 is 10,000,000,000 pixels, above the 32-bit limit of 4,294,967,295 even at one byte
    // each. The accepted 640 x 480 frame before it gives the format that must survive.
    cam->updateFrameSize = _NUL_updateFrameSize;
    ASSERT_EQ(run("[Main]\nIMAGE=640,480,bayer-8\n"), MI_INI_SUCCESS);
    ASSERT_EQ(cam->sensor->buffer_size, 640u * 480u);
    // Drops the events of the accepted line, so that the list below describes the refused one
    // alone.
    events.clear();
    EXPECT_EQ(run("[Main]\nLOG=refused next\nIMAGE=100000,100000,bayer-10\n"), MI_INI_SUCCESS);
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
    EXPECT_EQ(cam->sensor->buffer_size, 640u * 480u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_8));
    EXPECT_EQ(record->stream_width[0], 640);
    // A refusal still runs the closing play call; otherwise streaming would stay stopped.
    EXPECT_EQ(events, (std::vector<std::string>{"play 2,1", "changed", "play 2,0"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Bad IMAGE line:\n\nIMAGE=100000,100000,bayer-10\n\n", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("100000 x 100000"), std::string::npos);
    // The LOG line puts IMAGE on the section's second line, so the reported position has to be
    // counted and can't be a constant 1.
    EXPECT_NE(messages[0].find("Section:  [Main]\nLine:  2"), std::string::npos) << messages[0];
    EXPECT_EQ(flags, 0x31u);
}

// The real numbers of preset lines, read in a locale that writes a decimal
// comma: the pipe's states, the hardware gain and a register's range are
// what the C locale makes of the line.
struct PresetNumberCase {
    const char *name;
    const char *line;     // with '#' for the number
    const char *state;    // whose text is read back; null: the range of SEQ_CMD
    bool imageFileSensor; // whose hardware gain is kept in the record
    // One text for each number tried, in the order 2.5, -0.25, 0.001.
    std::array<std::string, 3> expected;
    friend void PrintTo(const PresetNumberCase &c, std::ostream *os) { *os << c.name; }
};

class IniStateNumbers : public IniState,
                        public testing::WithParamInterface<std::tuple<const char *, PresetNumberCase>> {
  protected:
    // Runs the line with the number put in for '#' and returns what came of it. The list is
    // emptied first because one test calls this several times. Register writes come first in the
    // text, as "GLOBAL_GAIN=5 ", then the state's text; for a range the text is replaced by
    // minimum and maximum.
    NumberSeen seen(const PresetNumberCase &c, const char *number)
    {
        listed.clear();
        if (c.imageFileSensor)
            cam->sensor->sensor_type = 36;
        EXPECT_EQ(run("[Main]\n" + NumberIn(c.line, number) + "\n"), MI_INI_SUCCESS);
        NumberSeen s;
        for (const auto &[reg, value] : listed)
            s.text += reg + "=" + std::to_string(value) + " ";
        if (c.state) {
            s.text += pipe.GetStateStr(c.state);
        } else {
            const _mi_reg_data_t *reg = mi_FindRegister(cam, "SEQ_CMD");
            s.text = std::to_string(reg->minimum) + " " + std::to_string(reg->maximum);
        }
        return s;
    }
};

// The parameter is a pair with the locale first and the case second. A number cut short at the
// decimal point would change the result or bring up a message, and both are checked.
TEST_P(IniStateNumbers, ReadAsInTheCLocale)
{
    const auto &[locale, c] = GetParam();
    ExpectAsInTheCLocale(locale, c.expected, [&](const char *number) { return seen(c, number); });
    EXPECT_TRUE(messages.empty()) << messages[0];
}

// Gains below the minimum of 1.0 are written as its step 2. The state then reads 1 on an ordinary
// sensor, but gives the number of the line on the image-file one. In the range case fixed8 scales
// by 256: 2.5 gives 640, 7.5 gives 1920, 0.001 gives 0, and -0.25 gives -64, held in 16 bits as
// 65472.
const std::vector<PresetNumberCase> kPresetNumbers = {
    {"HardwareGain",
     "STATE=HW Global Gain,#",
     "HW Global Gain",
     false,
     {"GLOBAL_GAIN=5 1", "GLOBAL_GAIN=2 1", "GLOBAL_GAIN=2 1"}},
    {"HardwareGainOfAnImageFile",
     "STATE=HW Global Gain,#",
     "HW Global Gain",
     true,
     {"GLOBAL_GAIN=5 2.5", "GLOBAL_GAIN=2 -0.25", "GLOBAL_GAIN=2 0.001"}},
    {"DoubleState", "STATE=Post Gain,#", "Post Gain", false, WrittenG("#")},
    {"Matrix", "STATE=AWB Sun,# 0.5 0 0 # 0 0 0 #", "AWB Sun", false, WrittenG("# 0.5 0 0 # 0 0 0 #")},
    {"GainPair", "STATE=AWB Sun Gain,# 0.5", "AWB Sun Gain", false, WrittenG("# 0.5")},
    {"DataTypeRange", "DATATYPE=SEQ_CMD,fixed8,RANGE=#:7.5", nullptr, false, {"640 1920", "65472 1920", "0 1920"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, IniStateNumbers, LocalesTimes(kPresetNumbers), LocaleCaseName<PresetNumberCase>);

} // namespace
