// XML sensor descriptions: each text fixture has an XML twin that must read
// exactly like it, plus the rules of the XML form and hostile documents.
#include "devicelib/mi_identify.h"
#include "devicelib/mi_parse_xml.h"
#include "devicelib/mi_reason.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_datatypes.h"
#include "datatype_spellings.h"
#include "fake_transport.h"
#include "locale_scope.h"
#include "probe_fixture.h"
#include "sdat_compare.h"
#include "sdat_fixture.h"
#include "temp_folder.h"

#include <cctype>
#include <chrono>
#include <tuple>
#include <ostream>
#include <string>

#include <sys/resource.h>

namespace {

// Parses path into a camera of its own and keeps it for comparison.
struct Parsed {
    // Member initialisers run before the constructor's body, so the camera exists when the parse
    // starts.
    _mi_camera_t *cam = make_test_camera();
    int rc = 0;
    explicit Parsed(const std::string &path) { rc = mi_ParseSensorFile(cam, path.c_str(), nullptr); }
    // The description hangs on the camera and so goes first. One object owns the camera, so a
    // Parsed must not be copied.
    ~Parsed()
    {
        _freeSensor(cam);
        free_test_camera(cam);
    }
};

std::string twin(const std::string &name)
{
    return std::string(VISTREL_TEST_DATA) + "/xml/" + name;
}

std::string text_fixture(const std::string &name)
{
    return std::string(VISTREL_TEST_DATA) + "/" + name;
}

struct TwinCase {
    const char *text; // below tests/data; the twin has the same name below tests/data/xml, ending "xsdat"
    // Expected from the text form. The XML form is then held to whatever the text form answered.
    int code;
};

void PrintTo(const TwinCase &c, std::ostream *os)
{
    *os << c.text;
}

// Cuts at the last dot, so folders stay in place: probe_usb/nv1170_sim.sdat becomes
// xml/probe_usb/nv1170_sim.xsdat below the test data.
std::string twin_of(const std::string &text)
{
    return twin(text.substr(0, text.rfind('.')) + ".xsdat");
}

class XmlTwin : public ::testing::TestWithParam<std::tuple<TwinCase, size_t>> {
  protected:
    // The block size is a setting of the parser, not of a camera, so it outlives the test and has
    // to be put back for the tests that follow.
    void TearDown() override { xml_set_block_size(0); }
};

TEST_P(XmlTwin, ReadsLikeItsTextTwin)
{
    const auto &[c, block] = GetParam();
    // Set before either parse. With a block of one byte, each tag, name and value of the XML file
    // is split across reads, which shows up state that is lost between blocks.
    xml_set_block_size(block);
    Parsed text(text_fixture(c.text));
    Parsed xml(twin_of(c.text));
    // The text result is checked against the table first. Otherwise two forms that fail in the
    // same wrong way would count as equal.
    ASSERT_EQ(text.rc, c.code);
    EXPECT_EQ(xml.rc, text.rc);
    // The comparison answers a description of the differences, so an empty string means equal and
    // a failure prints what differs.
    EXPECT_EQ(compare_descriptions(text.cam->sensor, text.cam->context, xml.cam->sensor, xml.cam->context), "");
}

// probe_sensors/nv1110_mono has no parse twin: before identification its
// text form names the last unconditional part number and the XML form the
// first; identification below settles both alike.
const TwinCase kTwins[] = {
    {"nv1010_plain16.sdat", MI_PARSE_SUCCESS},
    {"nv1020_spans.sdat", MI_PARSE_SUCCESS},
    {"nv1030_ident.sdat", MI_PARSE_SUCCESS},
    {"nv1230_stream.sdat", MI_PARSE_SUCCESS},
    {"nv1080_paged8.sdat", MI_PARSE_SUCCESS},
    {"nv2050_array8.sdat", MI_PARSE_SUCCESS},
    {"broken_33_duplicate.sdat", MI_DUPLICATE_DESC_ERROR},
    {"probe_sensors/nv1120_color.sdat", MI_PARSE_SUCCESS},
    {"probe_sensors/nv1130_plain8.sdat", MI_PARSE_SUCCESS},
    {"probe_sensors/nv1140_soc8.sdat", MI_PARSE_SUCCESS},
    {"probe_sensors/nv1150_fused.sdat", MI_PARSE_SUCCESS},
    {"probe_usb/nv1170_sim.sdat", MI_PARSE_SUCCESS},
    {"probe_usb/nv1180_other.sdat", MI_PARSE_SUCCESS},
};

// Thirteen files times two block sizes give 26 tests. The block size 0 leaves the parser's own
// choice.
INSTANTIATE_TEST_SUITE_P(Fixtures, XmlTwin, ::testing::Combine(::testing::ValuesIn(kTwins), ::testing::Values(0, 1)),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ. So probe_usb/nv1170_sim.sdat at block size 1 becomes
                             // probe_usb_nv1170_sim_bytewise.
                             std::string name = std::get<0>(info.param).text;
                             name = name.substr(0, name.rfind('.'));
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name + (std::get<1>(info.param) == 1 ? "_bytewise" : "");
                         });

// The probe finds, identifies and reads a lone twin as it does the text file.
TEST(XmlTwinSearch, GetSensorFindsALoneTwin)
{
    // Writes the content as the only file of a new folder and lets the probe search that folder,
    // so the result cannot come from a neighbouring description. The caller passes in the bus
    // because the camera goes on referring to it after the lambda has returned.
    auto identify = [](const std::string &file, const std::string &content, _mi_camera_t *cam, FakeTransport *bus) {
        TempFolder folder;
        folder.write(file, content);
        install_fake_transport(cam, bus);
        // The simulated chip: a device at 0x48 whose register 0 answers 0x1050.
        bus->devices[0x48][0x00] = 0x1050;
        return _getSensor(cam, folder.path().c_str());
    };
    // Opened as binary so that the copy in the temporary folder has the same bytes as the fixture.
    auto slurp = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // One bus for each camera, so that anything the first probe writes cannot influence the
    // second.
    FakeTransport textBus, xmlBus;
    _mi_camera_t *textCam = make_test_camera();
    _mi_camera_t *xmlCam = make_test_camera();
    // Fatal, because the sensor is followed below and exists only after a successful search.
    ASSERT_EQ(identify("a.sdat", slurp(text_fixture("nv1230_stream.sdat")), textCam, &textBus), MI_CAMERA_SUCCESS);
    ASSERT_EQ(identify("a.xsdat", slurp(twin("nv1230_stream.xsdat")), xmlCam, &xmlBus), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(xmlCam->sensor->sensor_name, "NV1230");
    EXPECT_STREQ(xmlCam->sensor->part_number, "NV1230-SIM");
    EXPECT_EQ(compare_descriptions(textCam->sensor, textCam->context, xmlCam->sensor, xmlCam->context), "");
    for (_mi_camera_t *cam : {textCam, xmlCam}) {
        _freeSensor(cam);
        free_test_camera(cam);
    }
}

// ---- rules of the XML form -----------------------------------------------------------------

const char *const kHead = "<?xml version=\"1.0\"?>\n";

// Wraps attributes and child elements in a complete document. The base address is built in because
// a sensor element without one is rejected as a mismatch, so a test of that rule has to write its
// document itself. Both arguments are inserted as they are, so callers supply valid XML, or
// deliberately invalid.
std::string doc(const std::string &sensorAttrs, const std::string &body = "")
{
    return std::string(kHead) + "<sensor ship_base_address=\"0x20\" " + sensorAttrs + ">" + body + "</sensor>\n";
}

using ParseXml = SdatTest;

TEST_F(ParseXml, ByteOrderMarkIsStillXml)
{
    // The three bytes of the mark stand before the XML declaration, so a check that expects the
    // document to begin with a bracket has to step over them.
    EXPECT_EQ(parse(write("bom.xsdat", "\xEF\xBB\xBF" + doc("name=\"NV1010\""))), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->sensor_type, 1u);
}

TEST_F(ParseXml, WidthFillsFullWidthOnlyWhenUnset)
{
    ASSERT_EQ(parse(write("a.xsdat", doc("width=\"640\" height=\"480\""))), MI_PARSE_SUCCESS);
    // Only width was given, so the full width is taken from it: 640. Height fills the full height
    // in the same way.
    EXPECT_EQ(sensor()->full_width, 640u);
    EXPECT_EQ(sensor()->full_height, 480u);
    // An explicit full width wins over the copy, and 2000 and 640 stay side by side.
    ASSERT_EQ(parse(write("b.xsdat", doc("full_width=\"2000\" width=\"640\""))), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->full_width, 2000u);
    EXPECT_EQ(sensor()->width, 640u);
}

TEST_F(ParseXml, RegisterDefaults)
{
    ASSERT_EQ(parse(write("a.xsdat", doc("reg_data_size=\"32\"", "<addr_spaces><space name=\"A\" value=\"1\"/>"
                                                                 "<space name=\"B\" value=\"2\"/></addr_spaces>"
                                                                 "<registers><reg name=\"R\" addr=\"4\"/></registers>"))),
              MI_PARSE_SUCCESS);
    const _mi_reg_data_t *r = mi_FindRegister(cam, "R");
    ASSERT_NE(r, nullptr);
    // Without a mask attribute the whole data width counts: 32 bits give 0xFFFFFFFF.
    EXPECT_EQ(r->mask, 0xFFFFFFFFu);
    EXPECT_EQ(r->addr_space_rec, &sensor()->addr_spaces->spaces[1]) << "a register without space: the last one";
    // The number is that of space B, in step with the pointer. The text form differs here: its
    // unknown space falls back to the first entry and leaves 0.
    EXPECT_EQ(r->addr_space, 2u);
    EXPECT_EQ(r->rw, static_cast<mi_u32>(MI_RW_READWRITE));
}

// A fixed-point type is read in any case, on a register and on a bitfield,
// and its range as that type's numbers.
TEST_F(ParseXml, FixedPointTypeNamesInAnyCase)
{
    for (const DataTypeSpelling &spelling : FixedPointSpellings()) {
        // Adds the spelling to the message of any failure in this round, since the assertions
        // themselves do not show it.
        SCOPED_TRACE(spelling.name);
        const std::string type = "datatype=\"" + spelling.name + "\" range=\"0.5 7.75\"";
        // The field's mask 0xFF0 starts at bit 4, not at bit 0, so the checks below can tell a
        // shifted mask from an unshifted one.
        const std::string body = "<registers><reg name=\"R\" addr=\"4\" mask=\"0xFFFF\" " + type +
                                 "><bitfield name=\"F\" mask=\"0xFF0\" " + type + "/></reg></registers>";
        ASSERT_EQ(parse(write("f.xsdat", doc("reg_data_size=\"16\"", body))), MI_PARSE_SUCCESS);
        const _mi_reg_data_t *r = mi_FindRegister(cam, "R");
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->num_bitfields, 1u);
        const mi_bitfield_t &f = r->bitfields[0];
        EXPECT_EQ(r->datatype, static_cast<mi_u32>(spelling.type));
        EXPECT_EQ(f.datatype, static_cast<mi_u32>(spelling.type));
        // The expected limit comes from the same conversion the library offers. The test thus
        // checks which type and mask the parser used, not the arithmetic of the conversion.
        EXPECT_EQ(r->minimum, mi_Str2Int(spelling.type, "0.5", 0xFFFF));
        EXPECT_EQ(r->maximum, mi_Str2Int(spelling.type, "7.75", 0xFFFF));
        // A field's limits are numbers of the field itself, so the mask is first moved down to bit
        // 0: 0xFF0 shifted by 4 is 0xFF.
        EXPECT_EQ(f.minimum, mi_Str2Int(spelling.type, "0.5", 0xFF));
        EXPECT_EQ(f.maximum, mi_Str2Int(spelling.type, "7.75", 0xFF));
    }
}

// A register's range of real numbers read in a locale that writes a decimal
// comma: the limits, and the value texts written for them, are the C
// locale's.
struct RangeCase {
    const char *name;
    const char *type;
    unsigned mask;
    // One text for each of the three numbers tried as the lower limit. Each text holds both
    // limits, and the upper one is 7.75 throughout.
    std::array<std::string, 3> expected;
    // Defined inside the struct, it is still found through its argument, which is all GoogleTest
    // needs.
    friend void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }
};

class XmlRangeNumbers : public SdatTest, public testing::WithParamInterface<std::tuple<const char *, RangeCase>> {
  protected:
    // The raw limits of a register whose range is "<number> 7.75", and the
    // value texts written for them.
    NumberSeen seen(const RangeCase &c, const char *number)
    {
        // The mask is written in decimal, for instance 65535, and is read back as the same number
        // as 0xFFFF.
        const std::string reg = "<registers><reg name=\"R\" addr=\"4\" mask=\"" + std::to_string(c.mask) +
                                "\" datatype=\"" + c.type + "\" range=\"" + number + " 7.75\"/></registers>";
        EXPECT_EQ(parse(write("r.xsdat", doc("reg_data_size=\"32\"", reg))), MI_PARSE_SUCCESS);
        const _mi_reg_data_t *r = mi_FindRegister(cam, "R");
        // Hands back an empty result when the register is missing, so the test fails on the
        // comparison and does not follow a null pointer.
        if (!r)
            return {};
        char low[32], high[32];
        // Turns the raw limit back into text with the register's own type and mask, so both
        // directions, reading and writing, run under the chosen locale.
        mi_Int2Str(int(r->datatype), r->minimum, r->mask, low, sizeof low);
        mi_Int2Str(int(r->datatype), r->maximum, r->mask, high, sizeof high);
        // The raw limits are handed over beside the texts, because rounding in the text could hide
        // a small difference in the number.
        return {{double(r->minimum), double(r->maximum)}, std::string(low) + " " + high, {}};
    }
};

TEST_P(XmlRangeNumbers, ReadAsInTheCLocale)
{
    const auto &[locale, c] = GetParam();
    // The lambda is run by the helper, which tries the numbers and compares the texts with the
    // expected ones for the given locale.
    ExpectAsInTheCLocale(locale, c.expected, [&](const char *number) { return seen(c, number); });
}

const std::vector<RangeCase> kRangeNumbers = {
    {"UnsignedFixed", "ufixed8", 0xFFFF, {"2.500 7.750", "255.750 7.750", "0.000 7.750"}},
    {"SignedFixed", "fixed8", 0xFFFF, {"2.500 7.750", "-0.250 7.750", "0.000 7.750"}},
    {"HalfFloat", "float16", 0xFFFF, {"2.5000 7.7500", "-0.25000 7.7500", "1.0004E-03 7.7500"}},
    {"Float", "float", 0xFFFFFFFF, {"2.5 7.75", "-0.25 7.75", "0.001 7.75"}},
};

INSTANTIATE_TEST_SUITE_P(Registers, XmlRangeNumbers, LocalesTimes(kRangeNumbers), LocaleCaseName<RangeCase>);

// Names are compared without regard to case, so a clashes with A. Reading goes on, B still takes
// the second place, and the duplicate's code is returned at the end.
TEST_F(ParseXml, DuplicateRegisterIsNotAdded)
{
    EXPECT_EQ(parse(write("a.xsdat", doc("", "<registers><reg name=\"A\" addr=\"1\"/><reg name=\"a\" addr=\"2\"/>"
                                             "<reg name=\"B\" addr=\"3\"/></registers>"))),
              MI_DUPLICATE_DESC_ERROR);
    ASSERT_EQ(sensor()->num_regs, 2u);
    // Address 1 belongs to the first definition, so the later one with address 2 did not overwrite
    // it.
    EXPECT_EQ(sensor()->regs[0].reg_addr, 1u);
    EXPECT_STREQ(sensor()->regs[1].unique_desc, "B");
}

// The list has room for nine values. The XML form quietly stops there and succeeds, while the text
// form answers ten values with MI_CHIP_DESC_ERROR.
TEST_F(ParseXml, TenthListValueEndsTheList)
{
    ASSERT_EQ(parse(write("a.xsdat", doc("", "<part_number name=\"P\" reg=\"R\" value=\"1 2 3 4 5 6 7 8 9 10\"/>"))),
              MI_PARSE_SUCCESS);
    EXPECT_EQ(cam->context->partRules[0].numValues, 9u);
    EXPECT_EQ(cam->context->partRules[0].values[8], 9u);
}

TEST_F(ParseXml, DetailKeepsAtMost255CharactersOfSplitText)
{
    // Delivers the text in single-byte blocks, so the detail arrives in many pieces that have to
    // be joined, with the limit applied to the sum and not to one piece.
    xml_set_block_size(1);
    std::string text(300, 'd');
    ASSERT_EQ(parse(write("a.xsdat", doc("", "<registers><reg name=\"R\"><detail>" + text +
                                                 "</detail><bitfield name=\"B\" mask=\"1\"><detail>bit &amp; piece"
                                                 "</detail></bitfield></reg></registers>"))),
              MI_PARSE_SUCCESS);
    xml_set_block_size(0);
    // Here the text is simply cut at 255, without the three dots that the text form puts at the
    // end of a long display name.
    EXPECT_EQ(std::string(mi_FindRegister(cam, "R")->detail), std::string(255, 'd'));
    // The entity splits the text once more and must come out as a plain ampersand. The field's
    // detail must also land on the field and not be added to the register's.
    EXPECT_STREQ(mi_FindBitfield(cam, "R", "B")->detail, "bit & piece");
}

struct XmlCase {
    const char *name;
    // A string that owns its text, because most cases are put together at run time by doc() and a
    // pointer into that temporary would not last.
    std::string text;
    int code;
};

void PrintTo(const XmlCase &c, std::ostream *os)
{
    *os << c.name;
}

class XmlRules : public SdatTest, public ::testing::WithParamInterface<XmlCase> {};

TEST_P(XmlRules, AnswersItsCode)
{
    EXPECT_EQ(parse(write("t.xsdat", GetParam().text)), GetParam().code);
}

// Sets what breaks a document apart from what is tolerated. Bad syntax, a value that is no number
// and a sixteenth base address are parse errors, while well-formed but impossible sizes give the
// descriptor's code. Unknown elements are skipped and do not erase the code of an earlier
// duplicate. The eleventh version step and the fifth alternative do not fail the parse. The text
// form is stricter about the steps: it refuses the eleventh.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlRules,
    ::testing::Values(
        XmlCase{"Minimal", doc(""), MI_PARSE_SUCCESS},
        XmlCase{"SixteenthBaseAddress",
                std::string(kHead) + "<sensor ship_base_address=\"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\"/>",
                MI_SENSOR_FILE_PARSE_ERROR},
        XmlCase{"NoBaseAddress", std::string(kHead) + "<sensor name=\"NV1010\"/>", MI_SENSOR_DOES_NOT_MATCH},
        XmlCase{"Malformed", std::string(kHead) + "<sensor ship_base_address=\"0x20\"><registers>", MI_SENSOR_FILE_PARSE_ERROR},
        XmlCase{"NotANumber", doc("width=\"wide\""), MI_SENSOR_FILE_PARSE_ERROR},
        XmlCase{"AddressSizeTwelve", doc("reg_addr_size=\"12\""), MI_CHIP_DESC_ERROR},
        XmlCase{"DataSizeZero", doc("reg_data_size=\"0\""), MI_CHIP_DESC_ERROR},
        XmlCase{"UnknownElementBeforeAnError", doc("", "<colour/>"), MI_PARSE_SUCCESS},
        XmlCase{"DuplicateThenUnknownElement",
                doc("", "<registers><reg name=\"A\"/><reg name=\"A\"/></registers><colour/><registers>"
                        "<reg name=\"B\"/></registers>"),
                MI_DUPLICATE_DESC_ERROR},
        XmlCase{"FifthOrMatchIgnoresLaterCriteria",
                doc("", "<or_match/><or_match/><or_match/><or_match/><extra_match reg=\"X\"/>"), MI_PARSE_SUCCESS},
        XmlCase{"ElevenVersionSteps",
                doc("", "<version_reg_write reg=\"R\" mask=\"1\" value=\"1\"/><version_reg_write reg=\"R\" mask=\"1\" "
                        "value=\"1\"/><version_reg_write reg=\"R\" mask=\"1\" value=\"1\"/><version_reg_write reg=\"R\" "
                        "mask=\"1\" value=\"1\"/><version_reg_write reg=\"R\" mask=\"1\" value=\"1\"/>"
                        "<version_reg_write reg=\"R\" mask=\"1\" value=\"1\"/><version_reg_write reg=\"R\" mask=\"1\" "
                        "value=\"1\"/><version_reg_write reg=\"R\" mask=\"1\" value=\"1\"/><version_reg_write reg=\"R\" "
                        "mask=\"1\" value=\"1\"/><version_reg_write reg=\"R\" mask=\"1\" value=\"1\"/>"
                        "<version_reg_write reg=\"R\" mask=\"1\" value=\"1\"/>"),
                MI_PARSE_SUCCESS}),
    [](const ::testing::TestParamInfo<XmlCase> &info) { return std::string(info.param.name); });

TEST_F(ParseXml, ProbeHintsRejectAtTheSensorElement)
{
    // The twin describes a sensor with 16-bit register addresses, so a probe for 8-bit ones
    // rejects it. The sensor element holds what is needed to decide.
    cam->context->probeAddrSize = 8;
    EXPECT_EQ(parse(twin("nv1010_plain16.xsdat")), MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_EQ(sensor()->num_regs, 0u) << "nothing after the sensor element is read";
    // Cleared so that the next reject can come only from the other hint.
    cam->context->probeAddrSize = 0;
    cam->context->probeSocOnly = 1;
    EXPECT_EQ(parse(twin("nv1010_plain16.xsdat")), MI_SENSOR_DOES_NOT_MATCH);
}

TEST_F(ParseXml, EarlyRejectInRegisterStopsThere)
{
    FakeTransport bus;
    install_fake_transport(cam, &bus);
    // One off the version that the second half of this test accepts.
    bus.devices[0xBA][0x00] = 0x1581;
    cam->context->probeParse = 1;
    EXPECT_EQ(parse(twin("nv1080_paged8.xsdat")), MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_EQ(sensor()->num_regs, 2u) << "abandoned as soon as the version and page registers were read";
    EXPECT_EQ(cam->context->probeParse, 0u) << "the check ran";
    // The same bus now gives the matching version, so the changed answer is the only difference
    // between the two parses.
    bus.devices[0xBA][0x00] = 0x1580;
    // Has to be set again, because the first parse cleared it.
    cam->context->probeParse = 1;
    EXPECT_EQ(parse(twin("nv1080_paged8.xsdat")), MI_PARSE_SUCCESS);
    EXPECT_EQ(cam->context->probeParse, 0u);
}

TEST_F(ParseXml, FifoIsRefused)
{
    TempFolder folder;
    std::string fifo = folder.path() + "/pipe.xsdat";
    // Nobody ever writes to this pipe. An ordinary open for reading would wait for a writer and
    // hang the test, so the parser has to recognise the file type without blocking.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Calls the XML reader directly, past the function that otherwise provides the record. The
    // test therefore supplies a zeroed one itself and hangs it on the camera, where the fixture
    // frees it.
    EXPECT_EQ(_parseXmlSensorFile(cam, sensor() ? sensor() : (cam->sensor = static_cast<_mi_sensor_t *>(
                                                                     calloc(1, sizeof(_mi_sensor_t)))),
                                  fifo.c_str()),
              MI_PARSE_FILE_ERROR);
}

// ---- hostile documents ---------------------------------------------------------------------

class HostileXml : public SdatTest {
  protected:
    // Parses the document and checks that it is refused promptly.
    void expectRefused(const std::string &content)
    {
        // A steady clock, so that a change of the system time cannot distort the measurement.
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(parse(write("h.xsdat", content)), MI_SENSOR_FILE_PARSE_ERROR);
        // The limit is generous for slow machines. It only has to tell a prompt refusal from work
        // that grows with the expanded size.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
};

// Each entity refers ten times to the one before it, so l10 stands for 10 to the power 10 copies
// of l0. With 12 characters in l0 that is 120 billion characters from a document of well under a
// few kilobytes, and the parser has to stop long before.
TEST_F(HostileXml, BillionLaughs)
{
    std::string dtd = "<!DOCTYPE sensor [<!ENTITY l0 \"hahahahahaha\">";
    for (int i = 1; i <= 10; ++i)
        dtd += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    dtd += "]>";
    // The reference stands inside a detail, whose text is collected, so expansion would also fill
    // the parser's own buffer.
    expectRefused(std::string(kHead) + dtd +
                  "<sensor ship_base_address=\"0x20\"><registers><reg name=\"R\"><detail>&l10;</detail></reg>"
                  "</registers></sensor>");
}

// Opens 100,000 elements inside each other and closes none. The missing end tags alone make the
// document invalid, so the point is that the depth exhausts neither the stack nor the time limit.
TEST_F(HostileXml, DeepNesting)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    expectRefused(std::string(kHead) + "<sensor ship_base_address=\"0x20\">" + deep);
}

TEST_F(HostileXml, HugeAttribute)
{
    // Ten mebibytes in a single attribute, which has to be refused and not merely shortened.
    expectRefused(std::string(kHead) + "<sensor ship_base_address=\"0x20\" name=\"" + std::string(10 * 1024 * 1024, 'n') +
                  "\"/>");
}

TEST_F(HostileXml, LongestAttributeIsTaken)
{
    // 1023 characters are still accepted as input, but the record keeps only the first 255. The
    // limit on reading and the limit on storing are separate.
    EXPECT_EQ(parse(write("a.xsdat", doc("version_name=\"" + std::string(1023, 'v') + "\""))), MI_PARSE_SUCCESS);
    EXPECT_EQ(std::string(sensor()->version_name), std::string(255, 'v'));
}

TEST_F(HostileXml, ExternalEntityIsNeverRead)
{
    TempFolder folder;
    std::string secret = folder.write("secret.txt", "SECRET");
    // Tries both ways to pull in a file: a general entity used in the detail and a parameter
    // entity used inside the document type itself.
    std::string content = std::string(kHead) + "<!DOCTYPE sensor [<!ENTITY s SYSTEM \"file://" + secret +
                          "\"><!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]>" +
                          "<sensor ship_base_address=\"0x20\"><registers><reg name=\"R\"><detail>&s;</detail></reg>"
                          "</registers></sensor>";
    int rc = parse(write("e.xsdat", content));
    // Refusing the document and ignoring the entity are both acceptable. What counts is that the
    // file's content does not turn up in the result.
    if (rc == MI_PARSE_SUCCESS) {
        EXPECT_EQ(std::string(mi_FindRegister(cam, "R")->detail).find("SECRET"), std::string::npos);
    }
    // Looks once more whatever the result code was, since a failed parse may already have stored
    // the register. The pointer is tested because there may be no registers.
    EXPECT_EQ(std::string(sensor()->regs ? sensor()->regs[0].detail : "").find("SECRET"), std::string::npos);
}

// A document broken after a sensor element that rejects it (it names no
// base address): a description named for a camera is read to its end and
// the break reported as a parse error with the parser's words and line;
// in a search of the folder the reject stands, the rest unread.
struct BrokenAfterReject {
    const char *name;
    const char *fixture; // below tests/data/xml
    // Copied into probeParse, the flag that tells the parser it runs as part of a search.
    bool searching;
    int code;
    const char *reason; // the noted reason begins so; null: not a parse error
};

void PrintTo(const BrokenAfterReject &c, std::ostream *os)
{
    *os << c.name;
}

class XmlBrokenAfterReject : public SdatTest, public ::testing::WithParamInterface<BrokenAfterReject> {};

// The highest memory use of the process so far, which Linux reports in KiB. The value does not
// fall when memory is freed, so a difference between two calls shows growth beyond the earlier
// peak.
long peak_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_P(XmlBrokenAfterReject, IsAParseErrorWhenNamed)
{
    const BrokenAfterReject &c = GetParam();
    cam->context->probeParse = c.searching;
    // Drops what earlier tests noted, because the check below reads the first reason on record.
    mi_clearReason();
    const long before = peak_kib();
    EXPECT_EQ(parse(twin(c.fixture)), c.code);
    // The bound is 64 x 1024 KiB, that is 64 MiB.
    EXPECT_LT(peak_kib() - before, 64 * 1024) << "entity expansion stays bounded";
    const std::string reason = mi_firstReason();
    // Searching backwards from position 0 can match only at the start, so the first check compares
    // a prefix. The entity case needs that, because its expected text stops in the middle of the
    // message.
    if (c.reason)
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    else
        EXPECT_EQ(reason.find("XML parsing error"), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, XmlBrokenAfterReject,
    ::testing::Values(BrokenAfterReject{"CutInATag", "broken_7_cut_in_tag.xsdat", false, MI_SENSOR_FILE_PARSE_ERROR,
                                        "line 8: Sensor File Parse Error: XML parsing error: \"unclosed token\" "
                                        "Code: 5 Line: 8 Col: 4"},
                      BrokenAfterReject{"EntityBomb", "broken_7_entity_bomb.xsdat", false, MI_SENSOR_FILE_PARSE_ERROR,
                                        "line 21: Sensor File Parse Error: XML parsing error: \"limit on input "
                                        "amplification factor"},
                      BrokenAfterReject{"CutInATagFoundInASearch", "broken_7_cut_in_tag.xsdat", true,
                                        MI_SENSOR_DOES_NOT_MATCH, nullptr}),
    [](const ::testing::TestParamInfo<BrokenAfterReject> &info) { return std::string(info.param.name); });

} // namespace

// ---- identification over a folder of twins -------------------------------------------------

namespace {

struct BusCase {
    const char *name;
    // From bus address to that device's registers, each with the value it answers.
    std::map<mi_u32, std::map<uint32_t, uint32_t>> devices;
};

void PrintTo(const BusCase &c, std::ostream *os)
{
    *os << c.name;
}

// What identification settles: the description, its part and its address.
std::string identity(_mi_camera_t *cam)
{
    const _mi_sensor_t *s = cam->sensor;
    // A search that finds nothing leaves no sensor. It gets a word of its own, so that two empty
    // results compare as equal.
    if (!s)
        return "none";
    return std::string(s->sensor_name) + "|" + s->part_number + "|" + s->product_variant + "|" +
           std::to_string(s->ship_addr) + "|" + std::to_string(s->num_regs);
}

class XmlTwinFolder : public ProbeCameraTest, public ::testing::WithParamInterface<BusCase> {
  protected:
    void SetUp() override
    {
        // Runs first because the base fixture sets up the camera and bus that the lines below
        // change.
        ProbeCameraTest::SetUp();
        // Addresses without a device in this case are marked absent, so that the bus does not
        // answer there and the probe sees only the chips the case lists.
        for (mi_u32 ship : {0x20u, 0x30u, 0x48u, 0x50u})
            if (!GetParam().devices.count(ship))
                bus.absent.insert(ship);
        for (const auto &[ship, regs] : GetParam().devices)
            bus.device(ship) = regs;
    }
    std::string identify(const std::string &folder)
    {
        int rc = _getSensor(cam, folder.c_str());
        // Taken before the sensor is freed, since the identity is read out of its record. The
        // result code stands in front, so two runs must agree in that as well.
        std::string who = std::to_string(rc) + ":" + identity(cam);
        // Leaves the camera without a sensor, so the search of the second folder starts without
        // the first one's result.
        _freeSensor(cam);
        return who;
    }
};

TEST_P(XmlTwinFolder, IdentifiesLikeTheTextFolder)
{
    // Only the two folders are compared with each other and no expected part is written down, so
    // this test shows agreement, not that the identity is right.
    std::string text = identify(data("probe_sensors"));
    EXPECT_EQ(identify(data("xml/probe_sensors")), text);
}

// Registers of a simulated chip with 16-bit addresses: a fixed value at 0x3000, the variant at
// 0x3002 and, if wanted, one more. An extra address of 0 means none, so die(3) has two registers
// and die(1, 0x3004, 0x0041) has three.
std::map<uint32_t, uint32_t> die(uint32_t variant, uint32_t extraAddr = 0, uint32_t extraValue = 0)
{
    std::map<uint32_t, uint32_t> regs{{0x3000, 0x2A10}, {0x3002, variant}};
    if (extraAddr)
        regs[extraAddr] = extraValue;
    return regs;
}

// Neighbouring cases differ in one detail that has to change the decision. The two mono cases have
// 0x0041 or 0x0042 in register 0x3004, and the two 8-bit cases share the chip at 0x48 and differ
// only in the second device at 0x50. The empty bus makes sure that both folders also fail alike.
INSTANTIATE_TEST_SUITE_P(
    ProbeSensors, XmlTwinFolder,
    ::testing::Values(BusCase{"MonoPartRule", {{0x20, die(1, 0x3004, 0x0041)}}},
                      BusCase{"MonoFallBackPart", {{0x20, die(1, 0x3004, 0x0042)}}},
                      BusCase{"ColourSecondAlternative", {{0x30, die(3)}}},
                      BusCase{"FuseRevision", {{0x20, die(5, 0x3012, 0x0050)}}},
                      BusCase{"Plain8Bit", {{0x48, {{0x00, 0x2A10}}}}},
                      BusCase{"Soc8Bit", {{0x48, {{0x00, 0x2A10}}}, {0x50, {{0x00, 0x1234}}}}},
                      BusCase{"EmptyBus", {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
