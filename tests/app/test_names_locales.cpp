// Names typed in upper, lower and mixed case, walked under the C locale and
// under Turkish, whose 'I' is not the capital of 'i': each kind of name goes
// the road a user takes (a preset line, a description, a script, the search
// dialog, the favourites, the Exposure page) on the window with a camera on
// the simulated board, and must come out as the C locale's answer.
#include "../camera/stream_rig.h"
#include "live_rig.h"
#include "locale_scope.h"
#include "modal_script.h"
#include "test_camera.h"

#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_sensor.h"
#include "gui/dialogs/registersearchdlg.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/sensorctrldlg.h"
#include "gui/registers/registerdlg.h"
#include "gui/registers/registermodel.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Formats into a string of at most 511 characters; anything longer is cut without notice. The
// values go through C varargs, so strings must be passed as const char * and each type must match
// its format.
std::string text(const char *format, auto... values)
{
    char line[512];
    snprintf(line, sizeof line, format, values...);
    return line;
}

// The sensor whose part id is 101, at the simulated sensor's ship address: the early part trades
// line length for rows through the two registers named here, written in the
// case the description gives.
std::string board_description(const char *frameLength = "FRAME_LENGTH_LINES_",
                              const char *lineLength = "LINE_LENGTH_PCK_")
{
    // Only the two spliced names vary. Their trailing underscore sets them apart from
    // FRAME_LENGTH_LINES at 0x300A and LINE_LENGTH_PCK at 0x300C, so both pairs can stand in one
    // description.
    return std::string(R"([CHIP_DESCRIPTOR]
SENSORNAME = "NV2010"
WIDTH = 64
HEIGHT = 48
IMAGE_TYPE = BAYER
BITS_PER_CLOCK = 8
CLOCKS_PER_PIXEL = 1
SHIP_BASE_ADDRESS = 0x48
[END]

[OPTIONAL]
REG_ADDR_SIZE = 16
REG_DATA_SIZE = 16
PART_NUMBER = "NV2010-SIM"
[END]

[ADDR_SPACE]
CORE = {0, "Sensor core"}
[END]

[REGISTERS]
CHIP_VERSION_REG = {0x0000, CORE, 0xFFFF, RO, 0x1050, "Chip Version", ""}
LINE_LENGTH_PCK = {0x300C, CORE, 0xFFFF, RW, 0x0C80, "Line Length", ""}
FRAME_LENGTH_LINES = {0x300A, CORE, 0xFFFF, RW, 0x03DE, "Frame Length", ""}
COARSE_INTEGRATION_TIME = {0x3012, CORE, 0xFFFF, RW, 0x0100, "Integration Rows", ""}
ANALOG_GAIN = {0x3028, CORE, 0x00FF, RW, 0x0000, "Analog Gain", ""}
DIGITAL_CTRL = {0x3030, CORE, 0xFFFF, RW, 0x0000, "Digital Control", ""}
	{ NIBBLE, 0x00F0, RW, "Nibble", ""}
DIGITAL_GAIN_GREENR_ = {0x3056, CORE, 0xFFFF, RW, 0x0080, "Digital Green R Gain", ""}
DIGITAL_GAIN_BLUE_ = {0x3058, CORE, 0xFFFF, RW, 0x0080, "Digital Blue Gain", ""}
RED_GAIN = {0x305A, CORE, 0xFFFF, RW, 0x0080, "Red Gain", ""}
DIGITAL_GAIN_GREENB_ = {0x305C, CORE, 0xFFFF, RW, 0x0080, "Digital Green B Gain", ""}
DIGITAL_GAIN_RED_ = {0x3060, CORE, 0xFFFF, RW, 0x0080, "Digital Red Gain", ""}
GLOBAL_GAIN = {0x305E, CORE, 0x00FF, RW, 0x0020, "Global Gain", ""}
)") + frameLength +
           " = {0x0340, CORE, 0xFFFF, RW, 0x03E8, \"Frame Lines\", \"\"}\n" + lineLength +
           " = {0x0342, CORE, 0xFFFF, RW, 0x1388, \"Line Clocks\", \"\"}\n[END]\n";
}

// The register addresses the board holds, as the description defaults them.
const std::pair<unsigned, unsigned> kDefaults[] = {{0x300C, 0x0C80}, {0x300A, 0x03DE}, {0x3012, 0x0100},
                                                  {0x305E, 0x0020}, {0x0340, 0x03E8}, {0x0342, 0x1388}};

// Declared ahead because the two types need each other: NameCase holds a function taking the
// fixture, and the fixture's parameter contains a NameCase. A reference to the incomplete type is
// enough here.
class NamesInLocales;

// One name typed one way, and what the road it takes answers.
struct NameCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *label;
    // Receives the fixture when the test runs, which lets the table be built before any fixture
    // exists.
    std::function<std::string(NamesInLocales &)> run;
    std::string expected;
};

// Found by GoogleTest through the argument's namespace; it names a failing case by its label, as
// the function inside has no readable form.
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.label;
}

// Fixture for one pair of locale and name case. Each helper below takes a name down one road and
// returns what came of it as a string, including words such as "no camera" when a step fails, so
// the single test body needs nothing but a string comparison.
class NamesInLocales : public StreamRig, public ::testing::WithParamInterface<std::tuple<const char *, NameCase>> {
  public:
    using StreamRig::sensor;
    // The locale is in force before the rig and the window are built, so their own start-up runs
    // under it too.
    void SetUp() override
    {
        app_rig::application();
        // After the application object, which takes the environment's locale.
        locale.emplace(std::get<0>(GetParam()));
        StreamRig::SetUp();
        // Two address bytes, to agree with REG_ADDR_SIZE = 16 in the board description; the probe
        // could not address the registers otherwise.
        sensor().addrBytes = 2;
        window = VistrelX::instance();
    }
    // Undoes SetUp in reverse: the window goes while the rig beneath it is still up, and the
    // locale scope ends last, so the teardown also runs under the tested locale.
    void TearDown() override
    {
        delete window;
        StreamRig::TearDown();
        locale.reset();
    }
    // Puts the bytes into the fixture's temporary directory and returns the full path. A second
    // write under the same name replaces the first, and the files go away with the fixture.
    std::string write(const char *name, const std::string &content)
    {
        const QString path = dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content.data(), qint64(content.size())), qint64(content.size()));
        return path.toStdString();
    }
    // The window's camera on the board, described by `description`.
    bool start(const std::string &description = board_description())
    {
        // Filled before the probe, so the board already agrees with the description when the
        // camera is first read. The cases that expect 0x20 at 0x305E rely on this value staying
        // untouched.
        for (auto [address, value] : kDefaults)
            sensor().regs[address] = value;
        const std::string path = write("names.sdat", description);
        {
            // Must exist before probeFile, which may not return until its dialog is answered. The
            // inner scope ends the script before a caller sets up its own answers.
            ModalScript wizard({press("pushButton_Cancel")});
            window->probeFile(QString::fromStdString(path));
        }
        // Callers must check this before using cam(), which follows the camera pointer without a
        // test.
        return window->camera() != nullptr;
    }
    _mi_camera_t *cam() const { return window->camera()->m_pCamera; }
    unsigned board(unsigned address) { return sensor().regs[address]; }

    // A one-line preset run by the camera object; its result, the message
    // boxes it raised and what the board then holds at `address`.
    std::string preset(const std::string &line, unsigned address)
    {
        if (!start())
            return "no camera";
        const std::string path = write("names.ini", "[Names]\n" + line + "\n");
        // Three answers are laid in so that an unexpected box cannot hold up the test; the boxes
        // that did appear are counted from seen.
        ModalScript boxes({answer_box(), answer_box(), answer_box()});
        const int rc = window->camera()->LoadIniPreset(path.c_str(), "Names");
        // Lets queued work finish before the boxes are counted and the board is read. A clean run
        // of the first case reads "run, 0 boxes, 0x10".
        QCoreApplication::processEvents();
        return (rc == MI_INI_SUCCESS ? std::string("run") : text("rc %d", rc)) +
               text(", %zu boxes, 0x%X", boxes.seen.size(), board(address));
    }
    // A script run by the window's interpreter; its result and the board.
    std::string script(const std::string &code, unsigned address)
    {
        if (!start())
            return "no camera";
        // Only the result code and the board come back, so a script that writes nothing, such as
        // the chip lookups, is judged by rc 0 and an unchanged 0x20.
        const int rc = window->pythonHost()->RunSimpleString(code.c_str(), nullptr);
        return text("rc %d, 0x%X", rc, board(address));
    }
    std::string search(const char *term)
    {
        if (!start())
            return "no camera";
        auto *dlg = window->findChild<RegisterSearchDlg *>();
        if (!dlg)
            return "no dialog";
        // Starts from the first register with no bitfield chosen, so the result does not depend on
        // where the dialog stood.
        dlg->setPosition(0, -1);
        if (!dlg->Search(term, true, true, true, false, true, false, false))
            return "No Matches";
        // The dialog's position is an index into the sensor's register array. A bitfield index
        // below 0 means the register itself matched: "nibble" gives DIGITAL_CTRL:NIBBLE, while
        // "Digital_Ctrl nibble" gives plain DIGITAL_CTRL.
        const _mi_reg_data_t &reg = cam()->sensor->regs[dlg->positionRegister()];
        const int bit = dlg->positionBitfield();
        return std::string(reg.unique_desc) + (bit >= 0 ? std::string(":") + reg.bitfields[bit].name : "");
    }
    std::string favourites(const char *stored)
    {
        if (!start())
            return "no camera";
        RegisterModel &model = *window->registerDlg()->model();
        // The overload with an argument sets the list and the one without reads it back, so
        // "global_gain,red_gain," must return in the description's spelling, trailing comma
        // included.
        model.FavoritesString(stored);
        return model.FavoritesString().toStdString();
    }
    // A far sensor joined under "S1", then a name of it looked up as the
    // register browser and the scripts look it up.
    std::string farSensor(const char *name)
    {
        if (!start())
            return "no camera";
        // A small description with 16-bit addresses and 8-bit data, whose one register is plain
        // GAIN. The "S1." in the expected names comes from the prefix given when it is joined.
        const std::string far = write("far.sdat", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nSHIP_BASE_ADDRESS = 0x30\n"
                                                  "[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 8\n[END]\n"
                                                  "[REGISTERS]\nGAIN = {0x3000, CORE, 0xFF, RW, 0, \"Gain\", \"\"}\n"
                                                  "\t{ FINE, 0x0F, RW, \"Fine\", \"\"}\n[END]\n");
        if (mi_ParseFarSensorFile(cam(), "S1", MI_FAR1_REG_ADDR, 0x30, far.c_str(), nullptr) != MI_PARSE_SUCCESS)
            return "far sensor not joined";
        const _mi_reg_data_t *reg = mi_FindRegister(cam(), name);
        // Returns the register's stored name rather than the name asked for, so "s1.gain" has to
        // come back as "S1.GAIN".
        return reg ? reg->unique_desc : "not found";
    }
    // A description parsed as the probe parses it: its result, its registers
    // and the first register's data type and display name.
    std::string description(const char *file, const std::string &content)
    {
        // Works on a camera of its own, without the window or the board, so the parser alone
        // decides the answer.
        _mi_camera_t *camera = make_test_camera();
        const int rc = mi_ParseSensorFile(camera, write(file, content).c_str(), nullptr);
        std::string seen = rc == MI_PARSE_SUCCESS ? "parsed" : text("rc %d", rc);
        if (rc == MI_PARSE_SUCCESS && camera->sensor->num_regs > 0) {
            // The index is that of the last register, which is also the first for the one-register
            // contents used here. The count is tested above so that the index cannot fall below
            // zero.
            const _mi_reg_data_t &reg = camera->sensor->regs[camera->sensor->num_regs - 1];
            seen += text(", %u registers, %s type %u \"%s\"", camera->sensor->num_regs, reg.unique_desc,
                         reg.datatype, reg.display_name);
        }
        // A failed parse may leave no sensor, hence the test; the sensor is released through the
        // camera and so must go first.
        if (camera->sensor)
            _freeSensor(camera);
        free_test_camera(camera);
        return seen;
    }
    // A raw file opened by a script, its side file's keys spelled in the
    // case given: the size the camera takes from it.
    std::string sideFile(const char *width, const char *height, const char *format, const char *output)
    {
        if (!start())
            return "no camera";
        // 8 by 4 pixels at two bytes each, 64 bytes in all, to match the width, height and 16-bit
        // output that the side file states.
        const std::string raw = write("side.raw", std::string(8 * 4 * 2, '\x10'));
        // Lies beside side.raw under the same stem with "_info.txt" added; the script names only
        // the raw file, so the camera has to find this one itself.
        write("side_info.txt", text("%s = 8\n%s = 4\n%s = Bayer 10\n%s = 16\n", width, height, format, output));
        // The size is compared inside the script because only a result code comes back from it;
        // the tuple after the comma is the message that shows the size actually taken.
        const std::string code = "import midlib\nc = midlib.Camera('" + raw +
                                 "')\nassert (c.sensor.width, c.sensor.height) == (8, 4), (c.sensor.width, c.sensor.height)\n";
        return text("rc %d", window->pythonHost()->RunSimpleString(code.c_str(), nullptr));
    }
    // An exposure typed on the Exposure page: the rows and the early part's
    // line length the board receives.
    std::string exposure(const std::string &description, const char *ms)
    {
        if (!start(description))
            return "no camera";
        // Looked up only after start(), and each missing widget returns its own words, so a
        // failure tells which step was not reached.
        auto *dialog = window->findChild<SensorCtrlDlg *>();
        if (!dialog)
            return "no sensor control";
        dialog->selectPage("Exposure");
        // The line edit is sought within the current page only, so the Exposure page has to be
        // selected first.
        auto *time = dialog->currentPage() ? dialog->currentPage()->findChild<QLineEdit *>("lineEdit_Exposure") : nullptr;
        if (!time)
            return "no exposure page";
        // Selects the old text so that the typed digits replace it instead of joining it; Return
        // then commits the value, and the events are run before the board is read.
        time->selectAll();
        QTest::keyClicks(time, ms);
        QTest::keyClick(time, Qt::Key_Return);
        QCoreApplication::processEvents();
        return text("rows %u, line 0x%X", board(0x3012), board(0x0342));
    }

    // Optional because the fixture is constructed before SetUp, while the scope may only begin
    // once the application object exists.
    std::optional<LocaleScope> locale;
    QTemporaryDir dir;
    // Owned by the fixture between SetUp and TearDown, which deletes it.
    VistrelX *window = nullptr;
};

// The expected string carries no locale, so one answer has to hold under both.
TEST_P(NamesInLocales, AnswersAsUnderTheCLocale)
{
    const NameCase &c = std::get<1>(GetParam());
    EXPECT_EQ(c.run(*this), c.expected);
}

// Builds a table row around the fixture's method of the same name. The lambda copies bare
// pointers, so the arguments must outlive the table, as string literals do.
NameCase preset(const char *label, const char *line, unsigned address, const char *expected)
{
    return {label, [=](NamesInLocales &t) { return t.preset(line, address); }, expected};
}

NameCase script(const char *label, const char *code, unsigned address, const char *expected)
{
    return {label, [=](NamesInLocales &t) { return t.script(code, address); }, expected};
}

const char *const kXmlHead = "<?xml version=\"1.0\"?>\n<sensor ship_base_address=\"0x20\" name=\"NV1010\"><registers>";

// The contents are put together here and captured by value, since this local string is gone by the
// time the case runs. The attributes are passed whole, so a case can vary the spelling of their
// names as well as their values.
NameCase xml(const char *label, const char *attributes, const char *expected)
{
    const std::string content = std::string(kXmlHead) + "<reg name=\"RANGE\" addr=\"4\" mask=\"255\" " + attributes +
                                "/></registers></sensor>\n";
    return {label, [=](NamesInLocales &t) { return t.description("names.xsdat", content); }, expected};
}

// Only the section words vary, the keys below them stay in capitals. The one closing word serves
// all three sections, and every spelling must give the same single register.
NameCase sections(const char *label, const char *chip, const char *optional, const char *registers, const char *end)
{
    const std::string content = text("[%s]\nSENSORNAME = \"NV1010\"\nSHIP_BASE_ADDRESS = 0x20\n[%s]\n[%s]\nREG_ADDR_SIZE = 16\n[%s]\n"
                                     "[%s]\nGAIN = {0x3000, CORE, 0xFF, RW, 0, \"Gain\", \"\"}\n[%s]\n",
                                     chip, end, optional, end, registers, end);
    return {label, [=](NamesInLocales &t) { return t.description("names.sdat", content); },
            "parsed, 1 registers, GAIN type 1 \"Gain\""};
}

NameCase side(const char *label, const char *w, const char *h, const char *f, const char *o)
{
    return {label, [=](NamesInLocales &t) { return t.sideFile(w, h, f, o); }, "rc 0"};
}

// Types 667 ms and expects a line of 0xFFF8, or 65528 clocks, against the 5000 loaded by start().
// The 1526 rows times 65528 make about 100 million clocks, which at 5000 a line would take some
// 20000 rows.
NameCase exposure(const char *label, const char *frameLength, const char *lineLength)
{
    return {label, [=](NamesInLocales &t) { return t.exposure(board_description(frameLength, lineLength), "667"); },
            "rows 1526, line 0xFFF8"};
}

// Nearly every row turns on a letter I, which a Turkish lower-casing would not turn into a plain
// i. Bitfield values are shifted to their mask: 5 in NIBBLE, mask 0x00F0, leaves 0x50 on the
// board, and 3 leaves 0x30. Scripts reach the same registers as attributes of reg.
const std::vector<NameCase> kNames = {
    preset("PresetRegisterUpper", "FIELD_WR = ANALOG_GAIN, 0x10", 0x3028, "run, 0 boxes, 0x10"),
    preset("PresetRegisterLower", "FIELD_WR = analog_gain, 0x10", 0x3028, "run, 0 boxes, 0x10"),
    preset("PresetRegisterMixed", "FIELD_WR = Global_Gain, 5", 0x305E, "run, 0 boxes, 0x5"),
    preset("PresetBitfieldUpper", "FIELD_WR = DIGITAL_CTRL, NIBBLE, 5", 0x3030, "run, 0 boxes, 0x50"),
    preset("PresetBitfieldLower", "FIELD_WR = digital_ctrl, nibble, 5", 0x3030, "run, 0 boxes, 0x50"),
    preset("PresetBitfieldMixed", "FIELD_WR = Digital_Ctrl, Nibble, 5", 0x3030, "run, 0 boxes, 0x50"),
    preset("PresetKeywordLower", "field_wr = RED_GAIN, 0x90", 0x305A, "run, 0 boxes, 0x90"),
    preset("PresetKeywordMixed", "Field_Wr = RED_GAIN, 0x90", 0x305A, "run, 0 boxes, 0x90"),
    script("ScriptRegisterUpper", "reg.GLOBAL_GAIN.value = 7", 0x305E, "rc 0, 0x7"),
    script("ScriptRegisterLower", "reg.global_gain.value = 7", 0x305E, "rc 0, 0x7"),
    script("ScriptRegisterMixed", "reg.Global_Gain.value = 7", 0x305E, "rc 0, 0x7"),
    script("ScriptBitfieldLower", "reg.DIGITAL_CTRL.nibble.value = 3", 0x3030, "rc 0, 0x30"),
    script("ScriptBitfieldMixed", "reg.digital_ctrl.Nibble.value = 3", 0x3030, "rc 0, 0x30"),
    script("ScriptChipUpper", "import midlib\nmidlib.Camera().chip('SIMFPGA')", 0x305E, "rc 0, 0x20"),
    script("ScriptChipLower", "import midlib\nmidlib.Camera().chip('simfpga')", 0x305E, "rc 0, 0x20"),
    script("ScriptChipMixed", "import midlib\nmidlib.Camera().chip('SimFpga')", 0x305E, "rc 0, 0x20"),
    {"SearchUpper", [](NamesInLocales &t) { return t.search("ANALOG_GAIN"); }, "ANALOG_GAIN"},
    {"SearchLower", [](NamesInLocales &t) { return t.search("analog_gain"); }, "ANALOG_GAIN"},
    {"SearchMixed", [](NamesInLocales &t) { return t.search("Digital_Ctrl nibble"); }, "DIGITAL_CTRL"},
    {"SearchBitfieldLower", [](NamesInLocales &t) { return t.search("nibble"); }, "DIGITAL_CTRL:NIBBLE"},
    {"FavouriteUpper", [](NamesInLocales &t) { return t.favourites("GLOBAL_GAIN,"); }, "GLOBAL_GAIN,"},
    {"FavouriteLower", [](NamesInLocales &t) { return t.favourites("global_gain,red_gain,"); }, "GLOBAL_GAIN,RED_GAIN,"},
    {"FavouriteMixed", [](NamesInLocales &t) { return t.favourites("Global_Gain,"); }, "GLOBAL_GAIN,"},
    {"FarSensorUpper", [](NamesInLocales &t) { return t.farSensor("S1.GAIN"); }, "S1.GAIN"},
    {"FarSensorLower", [](NamesInLocales &t) { return t.farSensor("s1.gain"); }, "S1.GAIN"},
    {"FarSensorMixed", [](NamesInLocales &t) { return t.farSensor("S1.Gain"); }, "S1.GAIN"},
    sections("SectionsUpper", "CHIP_DESCRIPTOR", "OPTIONAL", "REGISTERS", "END"),
    sections("SectionsLower", "chip_descriptor", "optional", "registers", "end"),
    sections("SectionsMixed", "Chip_Descriptor", "Optional", "Registers", "End"),
    xml("DataTypeUpper", "datatype=\"SIGNED\" display_name=\"Range\"", "parsed, 1 registers, RANGE type 34 \"Range\""),
    xml("DataTypeLower", "datatype=\"signed\" display_name=\"Range\"", "parsed, 1 registers, RANGE type 34 \"Range\""),
    xml("DataTypeMixed", "DataType=\"Signed\" DISPLAY_NAME=\"Range\"", "parsed, 1 registers, RANGE type 34 \"Range\""),
    xml("DataTypeFixed", "datatype=\"FIXED8\" display_name=\"Range\"", "parsed, 1 registers, RANGE type 42 \"Range\""),
    side("SideFileKeysUpper", "WIDTH", "HEIGHT", "FORMAT", "OUTPUT"),
    side("SideFileKeysLower", "width", "height", "format", "output"),
    side("SideFileKeysMixed", "Width", "Height", "Format", "Output"),
    // The early part 101 trades line length for rows whatever case its
    // description writes the two registers in.
    exposure("EarlyPartTradeUpper", "FRAME_LENGTH_LINES_", "LINE_LENGTH_PCK_"),
    exposure("EarlyPartTradeLower", "frame_length_lines_", "line_length_pck_"),
    exposure("EarlyPartTradeMixed", "Frame_Length_Lines_", "Line_Length_Pck_"),
};

// Combine runs every row once per locale, so the C run checks the expected string itself and the
// Turkish run checks that the locale makes no difference.
INSTANTIATE_TEST_SUITE_P(Names, NamesInLocales,
                         ::testing::Combine(::testing::Values("C", "tr_TR.UTF-8"), ::testing::ValuesIn(kNames)),
                         [](const auto &info) {
                             // A locale name such as tr_TR.UTF-8 holds characters GoogleTest does
                             // not accept in a test name, so it goes through LocaleTestName before
                             // the label is added.
                             return LocaleTestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label;
                         });

} // namespace
