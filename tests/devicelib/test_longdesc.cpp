// Long descriptions: loaded from the ".ldat" file beside the description on
// first demand, or carried by the XML description itself.
#include "devicelib/mi_longdesc.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_xml_reader.h"
#include "sdat_fixture.h"

#include <string>

namespace {

// The version 2 here has to agree with the default attributes of writeLongDescs, or the texts
// would not be loaded. GAIN has two bitfields, MODE has none.
const char *const kRegisters = "[OPTIONAL]\nSENSOR_VERSION = 2\n[END]\n[REGISTERS]\n"
                               "GAIN = {0x10, C, 0xFFFF, RW, 0, \"Gain\", \"\"}\n"
                               "\t{ COARSE, 0xFF00, RW, \"Coarse\", \"\"}\n"
                               "\t{ FINE, 0x00FF, RW, \"Fine\", \"\"}\n"
                               "MODE = {0x12, C, 0xFFFF, RW, 0, \"Mode\", \"\"}\n[END]\n";

class LongDesc : public SdatTest {
  protected:
    void SetUp() override
    {
        SdatTest::SetUp();
        ASSERT_EQ(parse(write("s.sdat", std::string(kChip) + kRegisters)), MI_PARSE_SUCCESS);
    }
    void TearDown() override
    {
        // The block size outlives the test that sets it, so it is reset here, even when a test
        // fails halfway.
        xml_set_block_size(0);
        SdatTest::TearDown();
    }
    void writeLongDescs(const std::string &body, const std::string &sensorAttrs = "name=\"NV1010\" version=\"2\"")
    {
        write("s.ldat", "<?xml version=\"1.0\"?>\n<sensor " + sensorAttrs + "><registers>" + body +
                            "</registers></sensor>\n");
    }
    // The text mi_GetLongDescription gives, or "<1>" when it answers 1.
    std::string get(const char *reg, const char *bitfield = "")
    {
        char buffer[256];
        int rc = mi_GetLongDescription(cam, reg, bitfield, buffer, sizeof buffer);
        return rc == 0 ? std::string(buffer) : "<" + std::to_string(rc) + ">";
    }
};

TEST_F(LongDesc, LoadsTheFileBesideTheDescriptionOnDemand)
{
    writeLongDescs("<reg name=\"gain\"><long_desc>Analogue gain.</long_desc>"
                   "<bitfield name=\"FINE\"><long_desc>Fine steps.</long_desc></bitfield>"
                   "<bitfield name=\"NONE\"><long_desc>Dropped: no such bitfield.</long_desc></bitfield></reg>"
                   "<reg name=\"MISSING\"><long_desc>Dropped: no such register.</long_desc></reg>"
                   "<reg name=\"MODE\"><long_desc>First.</long_desc><long_desc>Second.</long_desc></reg>");
    EXPECT_EQ(sensor()->num_long_descs, 0u) << "nothing is read before it is asked for";
    // The first request loads the file. Names match without regard to case: the file says "gain"
    // for GAIN, and the next request says "fine" for FINE.
    EXPECT_EQ(get("GAIN"), "Analogue gain.");
    EXPECT_EQ(get("GAIN", "fine"), "Fine steps.");
    // A bitfield without a text of its own does not fall back to the register's text.
    EXPECT_EQ(get("GAIN", "COARSE"), "<1>");
    EXPECT_EQ(get("MODE"), "First.");
    // The four are GAIN, FINE and both MODE texts: a duplicate is stored, but the lookup gives the
    // first.
    EXPECT_EQ(sensor()->num_long_descs, 4u) << "the skipped texts make no entries";
    EXPECT_EQ(get("MISSING"), "<1>");
}

TEST_F(LongDesc, TextSplitIntoPiecesArrivesWhole)
{
    std::string text(5000, 'x');
    text += " &amp; the end";
    writeLongDescs("<reg name=\"GAIN\"><long_desc>" + text + "</long_desc></reg>");
    // Has to be set before the parse. Blocks of one byte make the long text and the ampersand
    // entity reach the parser in pieces that must be joined again.
    xml_set_block_size(1);
    ASSERT_EQ(mi_ParseLongDescFile(cam, nullptr), MI_PARSE_SUCCESS);
    ASSERT_EQ(sensor()->num_long_descs, 1u);
    EXPECT_EQ(std::string(sensor()->long_descs[0].text), std::string(5000, 'x') + " & the end");
}

TEST_F(LongDesc, FileOfAnotherVersionOrPartLoadsNothing)
{
    writeLongDescs("<reg name=\"GAIN\"><long_desc>Other.</long_desc></reg>", "name=\"NV1010\" version=\"3\"");
    // A mismatch is not an error: the file says version 3 and the description 2, yet the call
    // succeeds, so the entry count is what shows that nothing was taken.
    EXPECT_EQ(mi_ParseLongDescFile(cam, nullptr), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->num_long_descs, 0u);
    writeLongDescs("<reg name=\"GAIN\"><long_desc>Other.</long_desc></reg>", "name=\"NV1020\"");
    EXPECT_EQ(mi_ParseLongDescFile(cam, nullptr), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->num_long_descs, 0u);
}

TEST_F(LongDesc, MissingFileIsReadOnce)
{
    EXPECT_EQ(mi_ParseLongDescFile(cam, nullptr), MI_PARSE_FILE_ERROR);
    // Holds text beforehand to show that a failed lookup empties the buffer.
    char buffer[16] = "untouched";
    EXPECT_EQ(mi_GetLongDescription(cam, "GAIN", "", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    // The file appears after the failed attempts above, so a lookup that tried to load again would
    // find the text.
    writeLongDescs("<reg name=\"GAIN\"><long_desc>Too late.</long_desc></reg>");
    EXPECT_EQ(get("GAIN"), "<1>") << "the file is not looked for again";
}

TEST_F(LongDesc, MalformedFileAnswersSeven)
{
    write("s.ldat", "<?xml version=\"1.0\"?>\n<sensor><registers><reg name=\"GAIN\"><long_desc>cut");
    EXPECT_EQ(get("GAIN"), "<1>") << "what a broken file held is not trusted";
    // An explicit call reads the file again, even after the load on demand has failed.
    EXPECT_EQ(mi_ParseLongDescFile(cam, nullptr), MI_SENSOR_FILE_PARSE_ERROR);
}

TEST_F(LongDesc, BufferBounds)
{
    writeLongDescs("<reg name=\"GAIN\"><long_desc>A long help text.</long_desc></reg>");
    char one[1] = {'u'};
    EXPECT_EQ(mi_GetLongDescription(cam, "GAIN", "", one, 1), 1);
    EXPECT_EQ(one[0], 'u') << "a buffer of one character is left untouched";
    // Room for six characters and the terminator, so "A long help text." is cut to "A long".
    char small[7];
    ASSERT_EQ(mi_GetLongDescription(cam, "GAIN", nullptr, small, sizeof small), 0);
    EXPECT_STREQ(small, "A long") << "a text longer than the buffer is cut, not dropped";
    EXPECT_EQ(mi_GetLongDescription(cam, "", "", small, sizeof small), 1);
    EXPECT_EQ(mi_GetLongDescription(nullptr, "GAIN", "", small, sizeof small), 1);
}

// Entries that an XML description carries are found without any file.
TEST_F(LongDesc, XmlDescriptionCarriesItsOwn)
{
    // Takes the place of the description parsed in SetUp. No ".ldat" file is written in this test,
    // so the texts below have to come from the XML.
    ASSERT_EQ(parse(write("x.xsdat", "<?xml version=\"1.0\"?>\n<sensor name=\"NV1010\" ship_base_address=\"0x20\">"
                                     "<registers><reg name=\"GAIN\"><detail>Short</detail><long_desc>Long help"
                                     "</long_desc><bitfield name=\"FINE\" mask=\"0xFF\"><long_desc>Bit help"
                                     "</long_desc></bitfield></reg></registers></sensor>")),
              MI_PARSE_SUCCESS);
    // The short detail and the long text sit in the same element but are kept apart.
    EXPECT_STREQ(mi_FindRegister(cam, "GAIN")->detail, "Short");
    EXPECT_EQ(get("GAIN"), "Long help");
    EXPECT_EQ(get("GAIN", "FINE"), "Bit help");
}

} // namespace
