// The per-sensor session of settings: what a fresh start gets, each key
// reaching its target at the next camera start in its own sensor's group
// only, and what the image-save page is given surviving a restart.
#include "app/options.h"
#include "colorpipe/capture.h"
#include "image_fixtures.h"
#include "gui/pages/imagectrldlg.h"
#include "live_rig.h"
#include "modal_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

CColorPipe *pipe_of(VistrelX *window)
{
    return window->camera()->m_pColorPipe;
}

std::string sensor_group(VistrelX *window)
{
    return window->camera()->m_pCamera->sensor->sensor_name;
}

void store(const std::string &group, const char *key, const QVariant &value)
{
    COptions options(group.c_str());
    options.setValue(key, value);
}

struct SessionKey {
    const char *name;
    const char *key;
    QVariant own, other; // this sensor's stored value, another sensor's
    std::function<std::string(VistrelX *)> target;
    std::string expectOwn, expectOther;
};

void PrintTo(const SessionKey &c, std::ostream *os)
{
    *os << c.key;
}

class SessionKeys : public WindowTest, public ::testing::WithParamInterface<SessionKey> {};

std::string state(VistrelX *w, TState s)
{
    return std::to_string(pipe_of(w)->GetState(s));
}

std::string flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

TEST_P(SessionKeys, ReachTheirTargetAtTheNextStartForTheirOwnSensorOnly)
{
    const SessionKey &c = GetParam();
    const std::string own = "Bitmap"; // the image-file camera's sensor
    store(own, c.key, c.own);
    store("NV-Second", c.key, c.other);
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    ASSERT_EQ(sensor_group(window), own);
    EXPECT_EQ(c.target(window), c.expectOwn);
    // The same camera under another sensor's name reads that sensor's group.
    strcpy(window->camera()->m_pCamera->sensor->sensor_name, "NV-Second");
    window->loadSession();
    EXPECT_EQ(c.target(window), c.expectOther);
    strcpy(window->camera()->m_pCamera->sensor->sensor_name, own.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SessionKeys,
    ::testing::Values(
        SessionKey{"VidCapFormat", "VidCap Format", 2, 1, [](VistrelX *w) { return state(w, VIDCAP_FORMAT); }, "2",
                   "1"},
        SessionKey{"VidCapAutoPlayFps", "VidCap Auto Play FPS", 0, 1,
                   [](VistrelX *w) { return state(w, VIDCAP_AUTO_PLAY_FPS); }, "0", "1"},
        SessionKey{"VidCapAutoOpen", "VidCap Auto Open", 1, 0,
                   [](VistrelX *w) { return flag(w->captureObject()->m_bVidCapAutoOpen); }, "1", "0"},
        SessionKey{"VidCapFileNameIncrement", "VidCap FileName Increment", 0, 1,
                   [](VistrelX *w) { return state(w, VIDCAP_FILENAME_INCREMENT); }, "0", "1"},
        SessionKey{"VidCapFile", "VidCap File", "/tmp/clips/one.avi", "/tmp/clips/two.avi",
                   [](VistrelX *w) { return std::string(pipe_of(w)->GetStateStr(VIDCAP_FILE)); },
                   "/tmp/clips/one.avi", "/tmp/clips/two.avi"},
        SessionKey{"CaptureFileNameIncrement", "Capture FileName Increment", 0, 1,
                   [](VistrelX *w) { return flag(w->captureObject()->m_bAutoSave); }, "0", "1"},
        SessionKey{"CaptureFile", "Capture File", "/tmp/stills/mine", "/tmp/stills/theirs",
                   [](VistrelX *w) { return w->captureObject()->m_strCaptureFile; }, "/tmp/stills/mine",
                   "/tmp/stills/theirs"},
        SessionKey{"RamCaptureMb", "RAM Capture MB", 64, 32, [](VistrelX *w) { return state(w, RAM_CAPTURE_MB); },
                   "64", "32"},
        // A stored value past what its use takes leaves the default.
        SessionKey{"JpegQualityZero", "JPEG Quality (1-100)", 0, 100,
                   [](VistrelX *w) { return state(w, JPEG_QUALITY_1_100); }, "98", "100"},
        SessionKey{"JpegQualityLargestInt", "JPEG Quality (1-100)", INT_MAX, 1,
                   [](VistrelX *w) { return state(w, JPEG_QUALITY_1_100); }, "98", "1"},
        SessionKey{"JpegQualityNoNumber", "JPEG Quality (1-100)", "twelve", 50,
                   [](VistrelX *w) { return state(w, JPEG_QUALITY_1_100); }, "98", "50"},
        SessionKey{"MouseTypeNegative", "Mouse Select Type", -1, 3,
                   [](VistrelX *w) { return std::to_string(w->mouseRecord().nMode); }, "0", "3"},
        SessionKey{"MouseTypeLargestInt", "Mouse Select Type", INT_MAX, 4,
                   [](VistrelX *w) { return std::to_string(w->mouseRecord().nMode); }, "0", "4"}),
    [](const ::testing::TestParamInfo<SessionKey> &info) { return std::string(info.param.name); });

// An empty settings store in a home without a documents folder: both files
// go to the folder made for them, and the capture object knows the program.
TEST_F(WindowTest, FreshStartGetsTheDefaultFilesInAFolderMadeForThem)
{
    const QString folder = window->captureFolderDefault();
    ASSERT_EQ(folder, QDir::homePath() + "/Documents/Norvane Imaging");
    ASSERT_FALSE(QDir(QDir::homePath() + "/Documents").exists());
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    EXPECT_TRUE(QDir(folder).exists());
    CCapture *capture = window->captureObject();
    EXPECT_EQ(capture->m_strCaptureFile, QFile::encodeName(folder + "/capture").toStdString());
    EXPECT_EQ(std::string(pipe_of(window)->GetStateStr(VIDCAP_FILE)),
              QFile::encodeName(window->videoFolderDefault() + "/video.avi").toStdString());
    EXPECT_EQ(capture->m_strAppPath, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    EXPECT_TRUE(capture->m_bAutoSave) << "numbered names unless the sensor's group says otherwise";
    EXPECT_FALSE(capture->m_bVidCapAutoOpen);
}

TEST_F(WindowTest, SavedSessionKeepsTheVideoFlagsAndTheCaptureObjectsAutoOpen)
{
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    pipe_of(window)->SetState(VIDCAP_AUTO_PLAY_FPS, 0);
    window->captureObject()->m_bVidCapAutoOpen = true;
    window->saveSession();
    COptions options(window->camera());
    EXPECT_EQ(options.GetInt("VidCap Auto Play FPS", -1), 0);
    EXPECT_EQ(options.GetInt("VidCap Auto Open", -1), 1);
}

// The two flags are the capture object's own, for scripts as for the session.
TEST_F(WindowTest, CaptureFlagOptionsActOnTheCaptureObject)
{
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    CCapture *capture = window->captureObject();
    window->setOption("Capture FileName Increment", 0);
    EXPECT_FALSE(capture->m_bAutoSave);
    window->setOption("VidCap Auto Open", 1);
    EXPECT_TRUE(capture->m_bVidCapAutoOpen);
    capture->m_bAutoSave = true;
    EXPECT_EQ(window->getOption("Capture FileName Increment", -1), 1);
    EXPECT_EQ(window->getOption("VidCap Auto Open", -1), 1);
}

TEST_F(WindowTest, CaptureFileTypedOnTheImageSavePageSurvivesARestart)
{
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    auto *dialog = window->findChild<ImageCtrlDlg *>();
    ASSERT_NE(dialog, nullptr);
    dialog->selectPage("Image Save Options");
    auto *path = dialog->findChild<QLineEdit *>("lineEdit_Path");
    ASSERT_NE(path, nullptr);
    path->clear();
    QTest::keyClicks(path, "/tmp/typed/still");
    ASSERT_EQ(window->captureObject()->m_strCaptureFile, "/tmp/typed/still");
    window->close();
    delete window;
    CApBase::Cleanup();
    window = VistrelX::instance();
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    EXPECT_EQ(window->captureObject()->m_strCaptureFile, "/tmp/typed/still");
}

// A stored selection holds for no known image size: one reaching past the
// image comes back inside it with its corners in order, not scaled from the
// size the record was last fitted to (another camera's larger image).
TEST_F(WindowTest, StoredBoxOutsideTheImageComesBackInsideIt)
{
    const std::string own = "Bitmap"; // the image-file camera's sensor, 320 x 240
    store(own, "Mouse Select Type", 3);
    store(own, "Mouse Start X", 5000);
    store(own, "Mouse End X", 100);
    store(own, "Mouse Start Y", -20);
    store(own, "Mouse End Y", 9999);
    window->mouseRecord().nWidth = 640;
    window->mouseRecord().nHeight = 480;
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    const CMouse &m = window->mouseRecord();
    EXPECT_EQ(m.nMode, 3);
    EXPECT_EQ(std::vector<int>({m.x0, m.y0, m.x1, m.y1}), std::vector<int>({100, 0, 319, 239}));
}

namespace {

struct StoredSelection {
    const char *name;
    int type;
    int startX, endX, startY, endY;
    std::vector<int> expect; // x0, y0, x1, y1
    QVariant width = {}, height = {}; // of the image it was placed on; none stored when not given
};

void PrintTo(const StoredSelection &c, std::ostream *os)
{
    *os << c.name;
}

class StoredSelections : public WindowTest, public ::testing::WithParamInterface<StoredSelection> {};

} // namespace

// A row, a column or a cross lives in the start values alone; the end
// values left by an earlier box do not move it. Only a box has its corners
// put in order. Out of the image, each comes back at the last row or column.
TEST_P(StoredSelections, ComeBackWhereTheyWereFittedIntoTheImage)
{
    const StoredSelection &c = GetParam();
    const std::string own = "Bitmap"; // the image-file camera's sensor, 320 x 240
    store(own, "Mouse Select Type", c.type);
    store(own, "Mouse Start X", c.startX);
    store(own, "Mouse End X", c.endX);
    store(own, "Mouse Start Y", c.startY);
    store(own, "Mouse End Y", c.endY);
    if (c.width.isValid()) {
        store(own, "Mouse Image Width", c.width);
        store(own, "Mouse Image Height", c.height);
    }
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    const CMouse &m = window->mouseRecord();
    EXPECT_EQ(m.nMode, c.type);
    EXPECT_EQ(std::vector<int>({m.x0, m.y0, m.x1, m.y1}), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StoredSelections,
    ::testing::Values(StoredSelection{"RowAfterABox", 1, 12, 40, 77, 30, {12, 77, 40, 30}},
                      StoredSelection{"ColumnAfterABox", 2, 101, 40, 10, 30, {101, 10, 40, 30}},
                      StoredSelection{"PointAfterABox", 4, 101, 40, 77, 30, {101, 77, 40, 30}},
                      StoredSelection{"RowOutOfTheImage", 1, 0, 0, 9999, 0, {0, 239, 0, 0}},
                      StoredSelection{"ColumnOutOfTheImage", 2, 9999, 0, 0, 0, {319, 0, 0, 0}},
                      StoredSelection{"BoxDrawnUpAndLeft", 3, 40, 12, 30, 10, {12, 10, 40, 30}}));

namespace {

std::vector<int> corners(const CMouse &m)
{
    return {m.x0, m.y0, m.x1, m.y1};
}

void restart(VistrelX *&window)
{
    window->close();
    delete window;
    CApBase::Cleanup();
    window = VistrelX::instance();
}

} // namespace

// The selection comes back over the place it was placed on: scaled from
// the size of the image it was drawn on (a binned view, another image file
// of the session all image files share) to the one shown. Without a usable
// size it is fitted into the image as a session stored before sizes were.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StoredSelections,
    ::testing::Values(StoredSelection{"BoxDrawnAtBinTwo", 3, 10, 50, 20, 60, {20, 40, 100, 120}, 160, 120},
                      StoredSelection{"RowDrawnAtBinTwo", 1, 0, 0, 77, 0, {0, 154, 0, 0}, 160, 120},
                      StoredSelection{"BoxDrawnOnALargerFile", 3, 400, 498, 300, 398, {200, 150, 249, 199}, 640, 480},
                      StoredSelection{"BoxDrawnOnASmallerFile", 3, 5, 20, 6, 30, {25, 30, 100, 150}, 64, 48},
                      StoredSelection{
                          "BoxReachingPastItsImage", 3, 150, 9999, 100, 9999, {300, 200, 318, 238}, 160, 120},
                      StoredSelection{"SizeNoNumber", 3, 400, 498, 300, 398, {319, 239, 319, 239}, "wide", 480},
                      StoredSelection{"SizeNegative", 3, 400, 498, 300, 398, {319, 239, 319, 239}, -640, 480}),
    [](const ::testing::TestParamInfo<StoredSelection> &info) { return std::string(info.param.name); });

// Every image file shares one session: a box drawn on a larger file comes
// back over the same part of a smaller one, and that session, stored again,
// brings it back where it was on the larger file, not as a corner pixel.
TEST_F(WindowTest, BoxGoesBetweenImageFilesOfTwoSizesAndComesBackWhereItWas)
{
    QTemporaryDir dir;
    const std::string large = (dir.path() + "/large.bmp").toStdString();
    BmpSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.pixels.assign(size_t(640) * 480 * 3, 0x40);
    std::ofstream(large, std::ios::binary) << make_bmp(spec);
    ASSERT_NO_FATAL_FAILURE(start_file_from_the_probe(window, large));
    ASSERT_EQ(window->camera()->m_pCamera->sensor->width, 640u);
    CMouse &drawn = window->mouseRecord();
    drawn.nMode = 3;
    drawn.x0 = 400, drawn.y0 = 300, drawn.x1 = 498, drawn.y1 = 398;
    drawn.nWidth = 640, drawn.nHeight = 480;
    restart(window);
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    EXPECT_EQ(corners(window->mouseRecord()), (std::vector<int>{200, 150, 249, 199})) << "on the 320 x 240 file";
    restart(window);
    ASSERT_NO_FATAL_FAILURE(start_file_from_the_probe(window, large));
    EXPECT_EQ(window->mouseRecord().nMode, 3);
    EXPECT_EQ(corners(window->mouseRecord()), (std::vector<int>{400, 300, 498, 398})) << "on the 640 x 480 file";
}

namespace {

// Frames shown, then the stream stopped: the selection has met the view.
void show_frames(VistrelX *window)
{
    CDisplay *display = window->camera()->m_pDisplay;
    window->show();
    window->onPlay();
    const int from = display->m_DisplayFrames.Frames();
    ASSERT_TRUE(app_rig::wait_until([&] { return display->m_DisplayFrames.Frames() >= from + 2; }));
    window->onStop();
}

int stored(const char *key)
{
    COptions options("Bitmap");
    return options.value(key, -1).toInt();
}

struct SensorPlace {
    const char *name;
    int type;
    std::vector<QVariant> place; // start x, start y, end x, end y, frame width, frame height
    std::vector<int> expect;     // x0, y0, x1, y1
};

void PrintTo(const SensorPlace &c, std::ostream *os)
{
    *os << c.name;
}

class StoredSensorPlaces : public WindowTest, public ::testing::WithParamInterface<SensorPlace> {};

const char *const kSensorKeys[] = {"Mouse Sensor Start X", "Mouse Sensor Start Y", "Mouse Sensor End X",
                                   "Mouse Sensor End Y",   "Mouse Sensor Width",   "Mouse Sensor Height"};

} // namespace

// A box stored while the view was mirrored comes back over the same sensor
// pixels in a session whose view is not: its sensor place is stored beside
// its shown numbers, and the first frame shown moves it there.
TEST_F(WindowTest, BoxStoredOnAMirroredViewComesBackOverTheSameSensorPixels)
{
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window)); // 320 x 240
    pipe_of(window)->SetState(ORIENTATION, 1);
    ASSERT_NO_FATAL_FAILURE(show_frames(window));
    CMouse &drawn = window->mouseRecord();
    drawn.nMode = 3;
    drawn.x0 = 10, drawn.y0 = 20, drawn.x1 = 49, drawn.y1 = 59;
    restart(window);
    std::vector<int> place;
    for (const char *key : kSensorKeys)
        place.push_back(stored(key));
    EXPECT_EQ(place, (std::vector<int>{270, 20, 309, 59, 320, 240}));
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    ASSERT_EQ(pipe_of(window)->GetState(ORIENTATION), 0);
    ASSERT_NO_FATAL_FAILURE(show_frames(window));
    EXPECT_EQ(corners(window->mouseRecord()), (std::vector<int>{270, 20, 309, 59}));
}

// Each selection takes the stored sensor place's one or two numbers; a
// place in a frame of another size (another image file) or outside its
// frame leaves the scaled selection as it is.
TEST_P(StoredSensorPlaces, MoveTheSelectionAtTheFirstFrameShown)
{
    const SensorPlace &c = GetParam();
    const std::string own = "Bitmap"; // the image-file camera's sensor, 320 x 240
    store(own, "Mouse Select Type", c.type);
    store(own, "Mouse Start X", 10);
    store(own, "Mouse End X", 49);
    store(own, "Mouse Start Y", 20);
    store(own, "Mouse End Y", 59);
    store(own, "Mouse Image Width", 320);
    store(own, "Mouse Image Height", 240);
    for (size_t i = 0; i < c.place.size(); ++i)
        store(own, kSensorKeys[i], c.place[i]);
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    ASSERT_NO_FATAL_FAILURE(show_frames(window));
    EXPECT_EQ(corners(window->mouseRecord()), c.expect);
}

// A box the user drags before any frame was shown is where the user put
// it: the stored sensor place does not take it back at the first frame.
TEST_F(WindowTest, ABoxPlacedBeforeTheFirstFrameStaysWhereTheUserPutIt)
{
    const std::string own = "Bitmap";
    const std::pair<const char *, int> session[] = {
        {"Mouse Select Type", 3}, {"Mouse Start X", 10},       {"Mouse End X", 49},        {"Mouse Start Y", 20},
        {"Mouse End Y", 59},      {"Mouse Image Width", 320}, {"Mouse Image Height", 240}};
    for (const auto &[key, value] : session)
        store(own, key, value);
    const int place[] = {100, 80, 139, 129, 320, 240};
    for (size_t i = 0; i < std::size(place); ++i)
        store(own, kSensorKeys[i], place[i]);
    ASSERT_NO_FATAL_FAILURE(start_demo_from_the_probe(window));
    window->placeSelection(30, 40, true);
    window->placeSelection(59, 69, false);
    ASSERT_NO_FATAL_FAILURE(show_frames(window));
    EXPECT_EQ(corners(window->mouseRecord()), (std::vector<int>{30, 40, 59, 69}));
}

INSTANTIATE_TEST_SUITE_P(
    Places, StoredSensorPlaces,
    ::testing::Values(SensorPlace{"Box", 3, {100, 80, 139, 129, 320, 240}, {100, 80, 139, 129}},
                      SensorPlace{"Row", 1, {100, 80, 100, 80, 320, 240}, {10, 80, 49, 59}},
                      SensorPlace{"Column", 2, {100, 80, 100, 80, 320, 240}, {100, 20, 49, 59}},
                      SensorPlace{"Point", 4, {100, 80, 100, 80, 320, 240}, {100, 80, 49, 59}},
                      SensorPlace{"FromAFileOfAnotherSize", 3, {100, 80, 139, 129, 640, 480}, {10, 20, 49, 59}},
                      SensorPlace{"PastItsFrame", 3, {100, 80, 339, 129, 320, 240}, {10, 20, 49, 59}}),
    [](const ::testing::TestParamInfo<SensorPlace> &info) { return std::string(info.param.name); });
