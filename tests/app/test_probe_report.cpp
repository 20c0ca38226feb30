// What a probe tells and how long the window waits for it: a file opens
// behind the splash while the window keeps answering; the demonstration
// board takes a description the user opens; what the probe left out (a
// damaged description, a plug-in that does not load) and where it looked
// when it found nothing are named before the window goes on; the splash
// keeps its cancel while the probe runs.
#include "live_rig.h"
#include "modal_script.h"
#include "temp_folder.h"

#include "app/probe.h"

#include "devicelib/mi_home.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"
#include "transport/imagefile/bmp_util.h"
#include "transport/plugin/dll_transport.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointer>
#include <QSplashScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

const std::string kSensorData = VISTREL_DEMO_DATA "/sensor_data";

// A data home of the test's own, set before anything asks for the home (it
// is fixed once asked): the demo descriptions, and the board's plug-in
// unless `plugin` says otherwise ("" none, else the text of a file that
// stands where the library would).
struct BoardHome {
    TempFolder folder;
    std::string plugins;
    explicit BoardHome(const char *plugin = nullptr)
    {
        namespace fs = std::filesystem;
        fs::create_directory(folder.path() + "/sensor_data");
        for (const char *name : {"NV1890-demo.sdat", "NV1550-demo.sdat"})
            folder.write(std::string("sensor_data/") + name, file_text(kSensorData + "/" + name));
        plugins = folder.path() + "/Plugins";
        if (!plugin || *plugin) {
            fs::create_directory(plugins);
            if (plugin)
                folder.write("Plugins/demoboard.so", plugin);
            else
                fs::create_symlink(VISTREL_DEMOBOARD, plugins + "/demoboard.so");
        }
        setenv("MI_HOME", folder.path().c_str(), 1);
    }
    ~BoardHome() { unsetenv("MI_HOME"); }
    std::string description(const char *name) const { return folder.path() + "/sensor_data/" + name; }
};

class ProbeReport : public WindowTest {
  protected:
    // Probes every transport with the text standing in the board's first
    // description: a box tells what was left out (its text in *told) and the
    // board's other camera starts, its wizard cancelled.
    void probe_with_damaged(BoardHome &home, const std::string &text, QString *told)
    {
        home.folder.write("sensor_data/NV1890-demo.sdat", text);
        ModalScript script({answer_box(told), press("pushButton_Cancel")});
        window->onProbeForDevices();
        ASSERT_TRUE(app_rig::wait_until([&] { return window->camera() != nullptr; }, 60000));
        EXPECT_EQ(script.seen, (std::vector<std::string>{"ProbeRefusal", "StartupWizDlg"}));
        EXPECT_STREQ(window->camera()->m_pCamera->sensor->sensor_name, "NV1550");
    }
};

} // namespace

TEST_F(ProbeReport, OpenedDemoDescriptionStartsTheBoardsCameraWithIt)
{
    BoardHome home;
    ASSERT_EQ(std::string(mi_Home()), home.folder.path());
    ModalScript script({press("pushButton_Cancel")});
    window->probeFile(QString::fromStdString(home.description("NV1550-demo.sdat")));
    EXPECT_EQ(script.seen, (std::vector<std::string>{"StartupWizDlg"}));
    ASSERT_NE(window->camera(), nullptr);
    EXPECT_STREQ(window->camera()->m_pCamera->sensor->sensor_name, "NV1550");
    EXPECT_EQ(std::string(window->camera()->m_pCamera->sensor->file_name), home.description("NV1550-demo.sdat"));
}

TEST_F(ProbeReport, DamagedDescriptionIsNamedWithItsLineAndTheOtherCameraStarts)
{
    BoardHome home;
    ASSERT_EQ(std::string(mi_Home()), home.folder.path());
    const std::string damaged = home.description("NV1890-demo.sdat");
    const std::string text = file_text(damaged);
    // Cut halfway through the line after the register header.
    const size_t header = text.find("[REGISTERS]");
    const size_t start = text.find('\n', header) + 1;
    const int line = 2 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(header), '\n'));
    QString told;
    probe_with_damaged(home, text.substr(0, start + (text.find('\n', start) - start) / 2), &told);
    EXPECT_TRUE(told.contains(QString::fromStdString("\"" + damaged + "\""))) << told.toStdString();
    EXPECT_TRUE(told.contains(QString("line %1:").arg(line))) << told.toStdString();
}

namespace {

// A description that is no well-formed XML stands where the board's sensor
// looks for its own: the probe names it as a parse error, with the parser's
// words and line, and starts the other camera.
struct MalformedXml {
    const char *name;
    const char *fixture; // below tests/data/xml
    const char *told;    // after "cannot be used: "
};

void PrintTo(const MalformedXml &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeMalformedXml : public ProbeReport, public ::testing::WithParamInterface<MalformedXml> {};

} // namespace

TEST_P(ProbeMalformedXml, IsLeftOutAsAParseError)
{
    BoardHome home;
    ASSERT_EQ(std::string(mi_Home()), home.folder.path());
    const std::string damaged = home.description("NV1890-demo.sdat");
    QString told;
    probe_with_damaged(home, file_text(std::string(VISTREL_TEST_DATA) + "/xml/" + GetParam().fixture), &told);
    EXPECT_TRUE(told.contains(QString::fromStdString("The probe left out:\n- the sensor description \"" + damaged +
                                                     "\" cannot be used: " + GetParam().told)))
        << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProbeMalformedXml,
    ::testing::Values(MalformedXml{"CutInATag", "broken_7_cut_in_tag.xsdat",
                                   "line 8: Sensor File Parse Error: XML parsing error: \"unclosed token\" Code: 5 "
                                   "Line: 8 Col: 4"},
                      MalformedXml{"EntityBomb", "broken_7_entity_bomb.xsdat",
                                   "line 21: Sensor File Parse Error: XML parsing error: \"limit on input "
                                   "amplification factor"}),
    [](const ::testing::TestParamInfo<MalformedXml> &info) { return std::string(info.param.name); });

namespace {

struct NothingFound {
    const char *name;
    const char *plugin; // as BoardHome takes it
    const char *told;   // %1 stands for the Plugins folder
};

void PrintTo(const NothingFound &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeFindsNothing : public WindowTest, public ::testing::WithParamInterface<NothingFound> {};

} // namespace

TEST_P(ProbeFindsNothing, SaysWhatIsWrongThenOffersTheChoices)
{
    const NothingFound &c = GetParam();
    BoardHome home(c.plugin);
    ASSERT_EQ(std::string(mi_Home()), home.folder.path());
    QString told;
    ModalScript script({answer_box(&told), press("pushButton_Continue")});
    window->onProbeForDevices();
    ASSERT_TRUE(app_rig::wait_until([&] { return window->probeThread() == nullptr && script.seen.size() == 2; }, 60000));
    EXPECT_EQ(script.seen, (std::vector<std::string>{"ProbeRefusal", "StartupDlg"}));
    EXPECT_TRUE(told.contains(QString::fromUtf8(c.told).arg(QString::fromStdString(home.plugins)))) << told.toStdString();
    EXPECT_EQ(window->camera(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, ProbeFindsNothing,
    ::testing::Values(NothingFound{"WithoutPlugin", "", "no transport plug-in in \"%1\" offered a camera"},
                      NothingFound{"PluginThatDoesNotLoad", "not a library\n",
                                   "the plug-in \"%1/demoboard.so\" cannot be loaded: "}),
    [](const ::testing::TestParamInfo<NothingFound> &info) { return std::string(info.param.name); });

namespace {

// A transport that is slow to open its cameras: it waits for the window to
// answer a timer (the window's thread then runs), or gives up after 5 s.
std::atomic<bool> g_windowAnswered{false};
std::atomic<bool> g_answeredWhileOpening{false};

int slow_open(_mi_camera_t **, int *count, const char *, const char *)
{
    *count = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_windowAnswered && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_answeredWhileOpening = g_windowAnswered.load();
    return MI_CAMERA_ERROR;
}

void no_close(int, _mi_camera_t **) {}

} // namespace

// A window closed and deleted while its probe runs behind the splash (the
// user quits at once) lets the probe end before it goes: the probe would
// otherwise write its result into the freed window.
TEST_F(ProbeReport, WindowDeletedWhileItsProbeRunsLetsTheProbeEndFirst)
{
    BoardHome home;
    window->onProbeForDevices();
    QPointer<ProbeThread> probe = window->probeThread();
    ASSERT_FALSE(probe.isNull());
    ASSERT_TRUE(probe->isRunning());
    delete window;
    window = nullptr;
    EXPECT_TRUE(probe.isNull()) << "the probe was left running";
    app_rig::wait_until([&] { return probe.isNull() || probe->isFinished(); }, 30000);
}

TEST_F(ProbeReport, WindowKeepsAnsweringWhileAFileOpens)
{
    ASSERT_EQ(mi_RegisterTransport(MI_TRANSPORT_PLUGIN, slow_open, no_close), 0);
    QTimer::singleShot(100, window, [] { g_windowAnswered = true; });
    ModalScript script({answer_box(nullptr), press("pushButton_Continue")});
    window->probeFile(QString::fromStdString(kSensorData + "/NV1890-demo.sdat"));
    mi_RegisterTransport(MI_TRANSPORT_PLUGIN, DLL_Transport_OpenCameras, DLL_Transport_CloseCameras);
    EXPECT_TRUE(g_answeredWhileOpening) << "the window's timer ran while the file was being opened";
    EXPECT_EQ(script.seen, (std::vector<std::string>{"ProbeRefusal", "StartupDlg"}));
}

namespace {

// A transport whose cameras take until the probe is cancelled (or 20 s):
// it notes whether the cancel reached it.
std::atomic<bool> g_cancelReached{false};
std::atomic<bool> g_opening{false};

int open_until_cancelled(_mi_camera_t **, int *count, const char *, const char *)
{
    *count = 0;
    g_opening = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_cancel_all_probes && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_cancelReached = g_cancel_all_probes.load() != 0;
    return MI_CAMERA_ERROR;
}

QSplashScreen *shown_splash()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *splash = qobject_cast<QSplashScreen *>(w); splash && splash->isVisible())
            return splash;
    return nullptr;
}

} // namespace

// The user clicks the splash, then presses Esc where the keyboard is: a
// desktop may leave it with the main window when the splash comes up. The
// splash stays up while the probe runs, and the Esc cancels the probe,
// which leads back to the start-up choices without a word about what it
// found.
TEST_F(ProbeReport, ClickedSplashStaysAndEscCancelsTheProbe)
{
    // A run before this one (--gtest_repeat) left both set: Esc would go
    // before this probe reached its cameras.
    g_opening = false;
    g_cancelReached = false;
    BoardHome home("");
    ASSERT_EQ(mi_RegisterTransport(MI_TRANSPORT_PLUGIN, open_until_cancelled, no_close), 0);
    window->show();
    ModalScript script({press("pushButton_Continue")});
    window->onProbeForDevices();
    QSplashScreen *splash = shown_splash();
    ASSERT_NE(splash, nullptr);
    ASSERT_TRUE(app_rig::wait_until([] { return g_opening.load(); }));
    QTest::mouseClick(splash, Qt::LeftButton, Qt::NoModifier, splash->rect().center());
    EXPECT_TRUE(splash->isVisible()) << "a click left the probe running without its splash";
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    EXPECT_TRUE(app_rig::wait_until([&] { return window->probeThread() == nullptr; }, 60000));
    mi_RegisterTransport(MI_TRANSPORT_PLUGIN, DLL_Transport_OpenCameras, DLL_Transport_CloseCameras);
    EXPECT_TRUE(g_cancelReached) << "Esc did not reach the probe";
    EXPECT_EQ(script.seen, (std::vector<std::string>{"StartupDlg"}));
}

namespace {

uint64_t roomyMachine()
{
    return 4ull << 30;
}

} // namespace

// The splash says what holds the window's caller up while a large image is
// read, since that can take long enough to look like a hang.
TEST_F(ProbeReport, SplashSaysALargeImageIsLoading)
{
    TempFolder folder;
    const std::string path = folder.write("big.raw");
    ASSERT_EQ(truncate(path.c_str(), 8192LL * 8192 * 2), 0); // sparse: costs no disk
    folder.write("big_info.txt", "Width = 8192\nHeight = 8192\nFormat = Bayer 12\noutput = 16\n");
    const bmp_memory_gauge_t previous = bmp_set_memory_gauge(roomyMachine);
    QStringList shown;
    QTimer watch;
    watch.callOnTimeout([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *splash = qobject_cast<QSplashScreen *>(w); splash && !splash->property("watched").isValid()) {
                splash->setProperty("watched", true);
                QObject::connect(splash, &QSplashScreen::messageChanged, [&](const QString &m) { shown << m; });
            }
    });
    watch.start(0);
    ModalScript script({press("pushButton_Cancel")});
    window->probeFile(QString::fromStdString(path));
    watch.stop();
    bmp_set_memory_gauge(previous);
    ASSERT_NE(window->camera(), nullptr);
    EXPECT_TRUE(shown.contains(QString::fromStdString("Loading " + path +
                                                      ": 8192 x 8192 samples of 2 bytes (128 MiB)")))
        << shown.join(" | ").toStdString();
}

namespace {

// The words a widget draws, as they reach the paint engine.
class TextRecorder : public QPaintEngine {
  public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    // A line may come in several items (a glyph from another font).
    void drawTextItem(const QPointF &at, const QTextItem &item) override { drawn[at.y()] += item.text(); }
    Type type() const override { return QPaintEngine::User; }
    std::map<qreal, QString> drawn; // by base line
};

class TextCanvas : public QPaintDevice {
  public:
    explicit TextCanvas(QSize size) : m_size(size) {}
    ~TextCanvas() override = default;
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QStringList lines() const
    {
        QStringList all;
        for (const auto &[y, line] : m_engine.drawn)
            all << line;
        return all;
    }

  protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmWidthMM:
            return m_size.width();
        case PdmHeight:
        case PdmHeightMM:
            return m_size.height();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 96; // the resolutions
        }
    }

  private:
    QSize m_size;
    mutable TextRecorder m_engine;
};

} // namespace

// The splash is narrow; a deep folder must not push the frame's size and
// memory, what the user waits for, off its edge.
TEST(ProbeSplashText, LongPathGivesWayToTheFigures)
{
    app_rig::application();
    const QString path = "/home/someone/measurements/2024-03-18 low light series/second board/unsorted/big.raw";
    const QString figures = "8000 x 6000 samples of 2 bytes (92 MiB)";
    ProbeSplash splash;
    splash.showProgress("Loading " + path + ": " + figures);
    TextCanvas canvas(splash.size());
    splash.render(&canvas);
    const QStringList lines = canvas.lines();
    const std::string seen = lines.join(" | ").toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().startsWith("Loading /home")) << seen;
    EXPECT_TRUE(lines.join("").contains("/big.raw:")) << seen;
    EXPECT_TRUE(lines.join(" ").endsWith(figures)) << seen;
    for (const QString &line : lines)
        EXPECT_LE(QFontMetrics(splash.font()).horizontalAdvance(line), splash.width() - 10) << seen;
}
