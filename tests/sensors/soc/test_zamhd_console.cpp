// The firmware console ring read through the register space: how much text
// a poll takes and from where, the overrun notice, which registers are read,
// what is told back to the firmware, and which sensors reach the reader.
#include "reg_fixture.h"

#include "sensors/soc/zamhd.h"
#include "sensorlib/misc_stream.h"

#include <string>

namespace {

constexpr mi_u32 kBase = 0x1000, kSize = 0x00B0, kWrite = 0x00B2, kRead = 0x00B4;
constexpr char kNotice[] = "###  missing data  ###\n";

class ConsoleRing : public RegTest {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        open("nv2030_coproc.sdat");
        cam->sensor->sensor_type = 103;
        misc_initSensorControl(cam, &record);
    }
    void TearDown() override
    {
        misc_destroySensorControl(&record);
        RegTest::TearDown();
    }
    // Byte i of the ring: high half of the register at (base + i) & ~1 when
    // i is even, low half when odd.
    void ring(mi_u32 at, const std::string &text)
    {
        for (size_t k = 0; k < text.size(); ++k) {
            // ringSize comes from start(), so start() has to run first; without it the text wraps
            // at the default 1024, and a size of zero cannot take a non-empty text.
            mi_u32 i = (at + static_cast<mi_u32>(k)) % ringSize;
            mi_u32 &r = deviceReg((kBase + i) & ~1u);
            auto c = static_cast<unsigned char>(text[k]);
            r = i & 1 ? (r & 0xFF00) | c : (r & 0x00FF) | (mi_u32{c} << 8);
        }
    }
    void start(mi_u32 size, mi_u32 taken, mi_u32 firmware)
    {
        ringSize = size;
        deviceReg(kSize) = size;
        deviceReg(kWrite) = firmware;
        record.console_words[MISC_CONSOLE_WRITE_POS] = static_cast<int32_t>(taken);
    }
    std::string poll(int size = 1024, int consume = 0)
    {
        std::string text(static_cast<size_t>(size > 0 ? size : 1), '?');
        int n = misc_pollDebugOutput(&record, text.data(), size, consume);
        // Cuts off the '?' filler and the terminator, so a test compares just the characters the
        // poll counted. This needs a count of zero or more.
        text.resize(static_cast<size_t>(n));
        return text;
    }
    // The alphabet continues by position, so letters(84, 172) equals bytes 172 to 255 of
    // letters(256, 0).
    static std::string letters(size_t n, mi_u32 from)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += static_cast<char>('a' + (from + i) % 26);
        return s;
    }

    mi_u32 ringSize = 1024;
    _mi_sensorControl_t record{};
};

TEST_F(ConsoleRing, TextWrapsAtTheEndOfTheRing)
{
    // Positions are 16-bit and run on past the ring size: 0xFFF0 to 0x0010 is 32 new characters,
    // and 0xFFF0 % 1024 = 1008 leaves 16 before the end of the ring and 16 after it.
    start(1024, 0xFFF0, 0x0010);
    ring(1008, "0123456789ABCDEF");
    ring(0, "ghijklmnopqrstuv");
    EXPECT_EQ(poll(), "0123456789ABCDEFghijklmnopqrstuv");
    EXPECT_EQ(record.console_words[MISC_CONSOLE_WRITE_POS], 0x0010);
    EXPECT_EQ(poll(), "") << "nothing new";
}

TEST_F(ConsoleRing, AnOverrunReadsTheNewerHalfAfterANotice)
{
    // 300 characters into a ring of 256 have overwritten unread text. The poll takes the last half
    // ring, positions 172 to 299: 84 characters up to the end of the ring and 44 from its start.
    start(256, 0, 300);
    ring(0, letters(256, 0));
    EXPECT_EQ(poll(), kNotice + letters(84, 172) + letters(44, 0));
}

TEST_F(ConsoleRing, AChunkFromAnOddPositionReadsWholeRegisters)
{
    // Position 5 is the low half of the register at kBase + 4 and position 10 the high half of the
    // one at kBase + 10, so six characters take four register reads.
    start(64, 5, 11);
    ring(0, "0123456789AB");
    bus.clearLog();
    EXPECT_EQ(poll(), "56789A");
    for (mi_u32 a : {kBase + 4, kBase + 6, kBase + 8, kBase + 10})
        EXPECT_EQ(bus.count(ship(), a, 'R'), 1) << std::hex << a;
    EXPECT_EQ(bus.count(ship(), kBase + 2, 'R'), 0);
    EXPECT_EQ(bus.count(ship(), kBase + 12, 'R'), 0);
}

TEST_F(ConsoleRing, ABufferOfOneByteTakesNoTextButStillAnswersTheFirmware)
{
    start(64, 0, 8);
    ring(0, "abcdefgh");
    char text[1] = {'?'};
    // Called directly, as poll() would cut off the terminator that is checked here.
    EXPECT_EQ(misc_pollDebugOutput(&record, text, 1, 0), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(bus.count(ship(), kRead, 'W'), 1);
    EXPECT_EQ(deviceReg(kRead), 0xFFFFu);
}

TEST_F(ConsoleRing, TheReadPositionIsWrittenOnlyWhenItChanges)
{
    start(64, 0, 4);
    ring(0, "abcdefgh");
    EXPECT_EQ(poll(), "abcd");
    deviceReg(kWrite) = 8;
    EXPECT_EQ(poll(), "efgh");
    EXPECT_EQ(bus.count(ship(), kRead, 'W'), 1) << "0xFFFF once";
    deviceReg(kWrite) = 10;
    ring(8, "ij");
    EXPECT_EQ(poll(1024, 1), "ij");
    // With consume set, the value told back is the position of the last character taken, 10 - 1 =
    // 9, instead of 0xFFFF.
    EXPECT_EQ(deviceReg(kRead), 9u) << "consumed up to the firmware's position";
}

TEST_F(ConsoleRing, ANonTextByteEndsThePollButTheTextIsTaken)
{
    start(64, 0, 10);
    // The length is given because a plain literal would stop at the zero byte.
    ring(0, std::string("abc\0efghij", 10));
    EXPECT_EQ(poll(), "abc");
    // The position moves past the whole text, so "efghij" is skipped for later polls too.
    EXPECT_EQ(record.console_words[MISC_CONSOLE_WRITE_POS], 10);
}

// A buffer too small for the notice gets what fits, terminated; one of no
// bytes is left alone.
TEST_F(ConsoleRing, ASmallBufferGetsWhatFitsOfTheNotice)
{
    start(256, 0, 300);
    ring(0, letters(256, 0));
    // Six bytes hold five characters of the notice and the terminator.
    EXPECT_EQ(poll(6), "###  ");
    char untouched[2] = {'x', 'y'};
    EXPECT_EQ(misc_pollDebugOutput(&record, untouched, 0, 0), 0);
    EXPECT_EQ(misc_pollDebugOutput(&record, untouched, -5, 0), 0);
    EXPECT_EQ(untouched[0], 'x');
}

TEST_F(ConsoleRing, ARingOfSizeZeroHasNoText)
{
    start(0, 0, 8);
    EXPECT_EQ(poll(), "");
    EXPECT_EQ(bus.count(ship(), kRead, 'W'), 0);
}

// Any sensor with a console buffer reaches the reader, whatever its part.
TEST_F(RegTest, AConsoleBufferOnAnyPartReachesTheReader)
{
    open("nv3010_console.sdat");
    _mi_sensorControl_t record{};
    misc_initSensorControl(cam, &record);
    // No family serves this role for the part, so the console is found by its buffer and not by
    // the part number.
    ASSERT_EQ(misc_routeFamily(MISC_ROLE_DEBUG_OUTPUT, cam->sensor->sensor_type), MISC_NO_FAMILY);
    deviceReg(0x4000) = 64;
    deviceReg(0x4002) = 2;
    deviceReg(0x4100) = ('o' << 8) | 'k';
    EXPECT_EQ(misc_hasDebugOutput(&record), 1);
    char text[16];
    EXPECT_EQ(misc_pollDebugOutput(&record, text, sizeof text, 0), 2);
    EXPECT_STREQ(text, "ok");
    misc_destroySensorControl(&record);
}

TEST_F(RegTest, ASensorWithoutABufferHasNoConsole)
{
    open("nv1010_plain16.sdat");
    _mi_sensorControl_t record{};
    misc_initSensorControl(cam, &record);
    // Filled beforehand, so the empty string shows that the poll writes a terminator even without
    // a console.
    char text[8] = "xxxxxxx";
    EXPECT_EQ(misc_hasDebugOutput(&record), 0);
    EXPECT_EQ(misc_pollDebugOutput(&record, text, sizeof text, 0), 0);
    EXPECT_STREQ(text, "");
    misc_destroySensorControl(&record);
}

} // namespace
