// Every refusal at start says why: a file probe that finds nothing to start
// tells the file and the reason before the start-up choices, and a data home
// that is not a folder is named with what is wrong with it.
#include "app/datahome.h"
#include "app_rig.h"
#include "image_fixtures.h"
#include "jpeg_fixture.h"
#include "modal_script.h"
#include "without_file_override.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Feeds the window's file probe with files it must refuse, and the data home check with broken
// values of MI_HOME, and compares the words the user gets. Each row of a table below becomes one
// test: the test body builds the row's file or folder on disk in a temporary folder, runs the
// probe or the check, and matches the text against the row's pattern once the path is filled in.
// The probe tests answer the dialogs through a script that must be in place before probeFile is
// called, since its record of dialogs is compared as soon as that call returns. The data home
// tests open no window and share the process environment, which is cleared after each of them.
struct ProbeRefusal {
    const char *name;
    const char *fileName; // written into a fresh folder; null: the demo description
    std::string raw;
    const char *side;     // "_info.txt" beside it; null for none
    const char *told;     // %1 stands for the path, %2 for the system's words for systemError
    const char *linkTo = nullptr; // the file is a symbolic link to this name instead
    int systemError = 0;          // which follow the user's language
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ProbeRefusal &c, std::ostream *os)
{
    *os << c.name;
}

class FileProbeRefusal : public WindowTest, public ::testing::WithParamInterface<ProbeRefusal> {};

// The values share one line, so the count is the width: 65536 gives a line one value wider than
// the 65535 that a frame may have.
std::string line_of_values(int count)
{
    std::string line;
    for (int i = 0; i < count; ++i)
        line += "7 ";
    return line + "\n";
}

// Files other programs write that hold what this one does not show.
std::string refused_jpeg(bool progressive, int components)
{
    JpegSpec spec;
    spec.progressive = progressive;
    spec.components = components;
    Bytes jpeg = makeJpeg(spec);
    // Goes through the iterators, so zero bytes within the JPEG data are kept.
    return std::string(jpeg.begin(), jpeg.end());
}

std::string four_bit_bitmap()
{
    BmpSpec spec;
    spec.bits = 4;
    spec.palette = {0, 0x00FFFFFF};
    return make_bmp(spec);
}

// Grey whose 0 is white: its photometric value (262, one SHORT) set to 0.
std::string white_is_zero_tiff()
{
    TiffSpec spec;
    spec.strip.assign(8, 1);
    std::string file = make_tiff(spec);
    // The pattern is the start of a little-endian directory entry: tag 0x0106 (262), type 3
    // (SHORT), count 1. The length 8 is given because the literal holds zero bytes and would
    // otherwise end at the first of them. The value follows these 8 bytes, hence the write at
    // entry + 8.
    const size_t entry = file.find(std::string("\x06\x01\x03\x00\x01\x00\x00\x00", 8));
    if (entry != std::string::npos)
        poke_le16(file, entry + 8, 0);
    return file;
}

// Used in place by the row whose fileName is null; that row writes no file.
const std::string kDemoDescription = std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1890-demo.sdat";

} // namespace

TEST_P(FileProbeRefusal, TellsTheFileAndWhyThenOffersTheChoices)
{
    const ProbeRefusal &c = GetParam();
    QTemporaryDir dir;
    std::string path = kDemoDescription;
    if (c.fileName) {
        path = dir.filePath(c.fileName).toStdString();
        // The target is stored as written and resolved from the link's own folder, so "loop.raw"
        // pointing to "loop.raw" leads back to itself and opening it fails with ELOOP. The row's
        // raw text is not used then.
        if (c.linkTo)
            std::filesystem::create_symlink(c.linkTo, path);
        else
            std::ofstream(path, std::ios::binary) << c.raw;
        if (c.side) {
            // The side file takes the name up to the last dot: "short.raw" gets "short_info.txt".
            // Both streams are temporaries, closed at the end of their statement, so the bytes are
            // on disk before the probe starts.
            std::string base(c.fileName);
            std::ofstream(dir.filePath(QString::fromStdString(base.substr(0, base.rfind('.')) + "_info.txt"))
                              .toStdString())
                << c.side;
        }
    }
    QString told;
    ModalScript script({[&](QWidget *box) {
                            auto *message = qobject_cast<QMessageBox *>(box);
                            // A file taken instead of refused opens the start-up
                            // wizard: closed, it fails the test rather than
                            // holding it up.
                            if (!message) {
                                // ADD_FAILURE does not leave the function, so the unexpected
                                // dialog is still closed below and the probe can return.
                                ADD_FAILURE() << box->objectName().toStdString() << " opened instead of a refusal";
                                if (auto *dialog = qobject_cast<QDialog *>(box))
                                    dialog->reject();
                                return;
                            }
                            // The text is taken before the click, because the click closes the
                            // box.
                            told = message->text();
                            message->button(QMessageBox::Ok)->click();
                        },
                        press("pushButton_Continue")});
    window->probeFile(QString::fromStdString(path));
    // The order counts too: the reason comes first, then the start-up choices.
    EXPECT_EQ(script.seen, (std::vector<std::string>{"ProbeRefusal", "StartupDlg"}));
    const QString shownPath = QDir::toNativeSeparators(QString::fromStdString(path));
    // The two-argument arg() fills both places in one pass, so a "%2" within the path would stay
    // as it is. Rows without a system error have no %2, and passing a second argument there would
    // make Qt log a missing place. The system's words are looked up at run time because they vary
    // with the locale.
    const QString expected =
        c.systemError ? QString::fromUtf8(c.told).arg(shownPath, QString::fromLocal8Bit(strerror(c.systemError)))
                      : QString::fromUtf8(c.told).arg(shownPath);
    // The whole message must match, not just a part of it.
    EXPECT_EQ(told.toStdString(), expected.toStdString());
    EXPECT_EQ(window->camera(), nullptr);
}

// The figures follow from the rows: 320 x 240 samples at 16 bits are 153600 bytes, against the
// 1000 written. A new row needs a unique name of letters and digits, as the name becomes part of
// the test's name.
INSTANTIATE_TEST_SUITE_P(
    Files, FileProbeRefusal,
    ::testing::Values(
        ProbeRefusal{"ZeroLengthRaw", "empty.raw", "", nullptr,
                     "The image file \"%1\" cannot be opened: the file is empty (zero length)."},
        ProbeRefusal{"ShortRaw", "short.raw", std::string(1000, '\x05'),
                     "Width = 320\nHeight = 240\nFormat = Bayer 10\noutput = 16\n",
                     "The image file \"%1\" cannot be opened: the file is too short for the 320 x 240 frame its side "
                     "file gives: 153600 bytes expected, 1000 found."},
        ProbeRefusal{"SizeOutOfRange", "huge.raw", std::string(1000, '\x05'),
                     "Width = 100000\nHeight = 100000\noutput = 8\n",
                     "The image file \"%1\" cannot be opened: the frame size its side file gives is out of range "
                     "(width and height must be 1 to 65535)."},
        ProbeRefusal{"UnknownOutputKind", "kind.raw", std::string(1000, '\x05'), "Width = 8\nHeight = 8\noutput = 99\n",
                     "The image file \"%1\" cannot be opened: its side file gives an unknown output kind (output 99; "
                     "1 to 32 bits per sample, or 48 for RGB 48, are known)."},
        ProbeRefusal{"TextLineWiderThanAFrame", "wide.txt", line_of_values(65536), nullptr,
                     "The image file \"%1\" cannot be opened: the frame size its lines give (1 line of 65536 values) "
                     "is out of range (width and height must be 1 to 65535)."},
        ProbeRefusal{"CsvOfWords", "words.csv", "red, green\nblue, grey\n", nullptr,
                     "The image file \"%1\" cannot be opened: line 1: \"red\" is not a number."},
        ProbeRefusal{"ProgressiveJpeg", "progressive.jpg", refused_jpeg(true, 3), nullptr,
                     "The image file \"%1\" cannot be opened: it is a progressive JPEG file; only baseline JPEG files "
                     "can be played."},
        ProbeRefusal{"CmykJpeg", "cmyk.jpg", refused_jpeg(false, 4), nullptr,
                     "The image file \"%1\" cannot be opened: it holds CMYK colours; only grey, YCbCr and RGB JPEG "
                     "files can be played."},
        ProbeRefusal{"FourBitBitmap", "four.bmp", four_bit_bitmap(), nullptr,
                     "The image file \"%1\" cannot be opened: it is a 4-bit bitmap; only 8-, 24- and 32-bit bitmaps "
                     "can be played."},
        ProbeRefusal{"WhiteIsZeroTiff", "inverse.tif", white_is_zero_tiff(), nullptr,
                     "The image file \"%1\" cannot be opened: its samples are grey with 0 as white (WhiteIsZero); "
                     "only grey (0 as black) and RGB TIFF files can be played."},
        ProbeRefusal{"LinkToItself", "loop.raw", "", nullptr,
                     "The image file \"%1\" cannot be opened: %2.", "loop.raw", ELOOP},
        ProbeRefusal{"DescriptionWithoutBoard", nullptr, "", nullptr,
                     "No board was found for the sensor description \"%1\". Connect a board carrying this sensor "
                     "and open the description again."}),
    [](const ::testing::TestParamInfo<ProbeRefusal> &info) { return std::string(info.param.name); });

namespace {

// A null value and an empty one are different cases: the first removes the variable, the second
// sets it to nothing, and each has its own warning.
struct HomeCase {
    const char *name;
    // null: unset; "@file" a file, "@folder" an empty folder, "@home" a folder
    // with a sensor description in its sensor_data, "@gone" a missing path
    const char *value;
    const char *told; // %1 stands for the path; empty: nothing to tell
};

void PrintTo(const HomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DataHome : public ::testing::TestWithParam<HomeCase> {
  protected:
    // Runs after a failed or early-ended test as well, so one row's home does not leak into the
    // next test of the process. The variables are left unset, not put back to what they were
    // before.
    void TearDown() override
    {
        qunsetenv("MI_HOME");
        qunsetenv("MI_HOME_DEV");
    }
};

} // namespace

TEST_P(DataHome, OneWarningNamesThePathAndWhatIsWrong)
{
    const HomeCase &c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath("home.txt");
    // All the kinds of home are laid out for every row; the marker then picks one. "gone" is never
    // created.
    std::ofstream(file.toStdString()) << "not a folder";
    QDir(dir.path()).mkpath("home/sensor_data");
    std::ofstream(dir.filePath("home/sensor_data/NV0001.sdat").toStdString()) << "[CHIP_DESCRIPTOR]\n";
    QDir(dir.path()).mkpath("empty");
    QString value = QString::fromUtf8(c.value ? c.value : "");
    if (value == "@file")
        value = file;
    else if (value == "@folder")
        value = dir.filePath("empty");
    else if (value == "@home")
        value = dir.filePath("home");
    else if (value == "@gone")
        value = dir.filePath("gone");
    // Cleared so that a value inherited from the shell cannot influence the outcome.
    qunsetenv("MI_HOME_DEV");
    // Tests c.value and not the QString, in which null and "" have become the same.
    if (c.value)
        qputenv("MI_HOME", value.toLocal8Bit());
    else
        qunsetenv("MI_HOME");
    const QString warning = dataHomeWarning();
    // A good home must give no warning at all. The return is needed because the path check below
    // would fail on an empty text.
    if (!*c.told) {
        EXPECT_EQ(warning, "");
        return;
    }
    QString told = QString::fromUtf8(c.told);
    // The unset and empty rows have no %1, and arg() would log a warning for them.
    if (told.contains("%1"))
        told = told.arg(QDir::toNativeSeparators(value));
    // Just the beginning is compared; what follows it in the warning is left open.
    EXPECT_TRUE(warning.startsWith(told)) << warning.toStdString();
    // The folder a warning names is one the user can find: never relative.
    const QString named = warning.section('"', 1, 1);
    // The name is what stands between the first two quotation marks. This holds for the unset and
    // empty rows too: their warnings must also quote an absolute folder, and one without quotes
    // gives an empty name and fails.
    EXPECT_TRUE(QDir::isAbsolutePath(named)) << warning.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Values, DataHome,
    ::testing::Values(HomeCase{"Unset", nullptr, "MI_HOME is not set: "}, HomeCase{"Empty", "", "MI_HOME is empty: "},
                      HomeCase{"AFile", "@file", "MI_HOME names \"%1\", which is a file, not a folder"},
                      HomeCase{"Missing", "@gone", "MI_HOME names \"%1\", which does not exist"},
                      HomeCase{"AnEmptyFolder", "@folder", "MI_HOME names \"%1\", which holds no sensor descriptions"},
                      HomeCase{"AHome", "@home", ""}),
    [](const ::testing::TestParamInfo<HomeCase> &info) { return std::string(info.param.name); });

// Run as a user who may not read the file, the window names that cause.
TEST_F(WindowTest, UnreadableImageIsToldWithTheSystemsReason)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("locked.raw").toStdString();
    // Given content, so that the refusal cannot come from a zero length.
    std::ofstream(path, std::ios::binary) << std::string(640 * 480, '\x10');
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Mode 0 does not stop a process privileged to override file permissions, such as root, so the
    // test is skipped where that power stays. Declared after the folder, this object is destroyed
    // before the folder is removed.
    WithoutFileOverride asUser;
    if (!asUser.active())
        GTEST_SKIP() << "the powers over file permissions cannot be dropped here";
    QString told;
    ModalScript script({[&](QWidget *box) {
                            told = static_cast<QMessageBox *>(box)->text();
                            static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
                        },
                        press("pushButton_Continue")});
    window->probeFile(QString::fromStdString(path));
    // EACCES is named outright instead of reading errno, which later calls may have changed by
    // now.
    EXPECT_EQ(told, QString("The image file \"%1\" cannot be opened: %2.")
                        .arg(QString::fromStdString(path), QString::fromLocal8Bit(strerror(EACCES))));
}
