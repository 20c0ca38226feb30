// A camera start with no probe before it (the started camera started again)
// replaces the camera object under panels that read it: they go, or are
// bound to the new object, before the old one does, and the window keeps
// one set of them.
#include "demo_board_rig.h"

#include "gui/dialogs/dialogs.h"
#include "gui/dialogs/pythondlg.h"
#include "gui/pages/imagectrldlg.h"

#include <QDockWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>
#include <functional>
#include <map>

namespace {

struct OpenAtRestart {
    const char *name;
    std::function<void(VistrelX *)> open; // what is open when the camera starts again
};

void PrintTo(const OpenAtRestart &c, std::ostream *os)
{
    *os << c.name;
}

class CameraRestart : public DemoBoardWindow, public ::testing::WithParamInterface<OpenAtRestart> {
  protected:
    // The window's panels bound to a camera, by class or dock title.
    std::map<std::string, int> panels() const
    {
        std::map<std::string, int> out;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            ++out["dock " + dock->objectName().toStdString()];
        out["Info"] = int(window->findChildren<InfoDlg *>().size());
        out["Image Control"] = int(window->findChildren<ImageCtrlDlg *>().size());
        out["Sensor Control"] = int(window->findChildren<SensorCtrlDlg *>().size());
        out["Presets"] = int(window->findChildren<PresetsDlg *>().size());
        out["Register Search"] = int(window->findChildren<RegisterSearchDlg *>().size());
        return out;
    }
    bool framesShown(int count)
    {
        const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
        const int from = frames.Frames();
        return app_rig::wait_until([&] { return frames.Frames() >= from + count; });
    }
};

} // namespace

TEST_P(CameraRestart, PanelsFollowTheNewCameraObject)
{
    window->show();
    ASSERT_TRUE(window->infoDock()->isVisible());
    GetParam().open(window);
    const std::map<std::string, int> once = panels();
    for (const auto &[panel, count] : once)
        ASSERT_EQ(count, 1) << panel;
    window->StartCamera(0);
    ASSERT_NE(window->camera(), nullptr);
    // The Info panel reads the camera object five times a second.
    QTest::qWait(1000);
    EXPECT_EQ(panels(), once) << "one of each, as before";
    EXPECT_FALSE(window->infoDock()->isHidden());
    // Play toggles what the slot last asked for, which may be a pause.
    for (int press = 0; press < 2 && window->playStateInForce() != 2; ++press)
        window->onPlay();
    EXPECT_TRUE(framesShown(2)) << "the new camera object streams";
    window->onStop();
}

INSTANTIATE_TEST_SUITE_P(Open, CameraRestart,
                         ::testing::Values(OpenAtRestart{"InfoPanel", [](VistrelX *) {}},
                                           OpenAtRestart{"EveryPanel",
                                                         [](VistrelX *w) {
                                                             for (int id : {153, 33434, 179, 151, 196, 152, 57636})
                                                                 w->onToggleDialog(id);
                                                         }},
                                           OpenAtRestart{
                                               "Streaming",
                                               [](VistrelX *w) {
                                                   w->onPlay();
                                                   ASSERT_TRUE(app_rig::wait_until([w] {
                                                       return w->camera()->m_pDisplay->m_DisplayFrames.Frames() >= 2;
                                                   }));
                                               }}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// Long runs set VISTREL_PRINT_ROUNDS; the suite's run makes one round.
int print_rounds()
{
    const char *rounds = std::getenv("VISTREL_PRINT_ROUNDS");
    const int n = rounds ? std::atoi(rounds) : 0;
    return n > 0 ? n : 1;
}

class ScriptPrintsAcrossRestarts : public DemoBoardWindow {
  protected:
    QString shown() const
    {
        const PythonDlg *console = window->findChild<PythonDlg *>();
        return console ? console->ui.textEdit_Output->toPlainText() : QString();
    }
};

} // namespace

// A script's thread writes a line every 2 ms while the window starts its
// camera again three times, each start deleting the console and making a
// new one: the text reaches whichever console the window has, nothing
// touches one that is gone, and every line is shown whole or not at all.
TEST_F(ScriptPrintsAcrossRestarts, EveryLineIsShownWholeOrDropped)
{
    app_rig::run_script(*window, "import sys, threading, time\n"
                                 "printing = True\n"
                                 "def printer():\n"
                                 "    n = 0\n"
                                 "    while printing:\n"
                                 "        sys.stdout.write('p%d\\n' % n)\n"
                                 "        n += 1\n"
                                 "        time.sleep(0.002)\n"
                                 "printer_thread = threading.Thread(target=printer, daemon=True)\n"
                                 "printer_thread.start()\n");
    const QRegularExpression line("^p(\\d+)$");
    for (int round = 0; round < print_rounds(); ++round) {
        for (int start = 0; start < 3; ++start) {
            window->StartCamera(0);
            ASSERT_NE(window->camera(), nullptr);
            EXPECT_TRUE(app_rig::wait_until([&] { return shown().contains(QLatin1Char('p')); }, 10000))
                << "nothing the script wrote reached the new console";
        }
    }
    app_rig::run_script(*window, "printing = False\nprinter_thread.join()\n");
    QCoreApplication::processEvents();

    const QStringList lines = shown().split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    long last = -1;
    for (const QString &text : lines) {
        const QRegularExpressionMatch m = line.match(text);
        ASSERT_TRUE(m.hasMatch()) << "a line cut or joined: " << text.toStdString();
        const long n = m.captured(1).toLong();
        EXPECT_GT(n, last) << "out of order";
        last = n;
    }
}
