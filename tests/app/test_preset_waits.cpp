// DELAY lines of a preset run from the window last what they say by the
// clock, while the window, answering its stop box between the slices of
// each wait, takes long over its events.
#include "live_rig.h"

#include "app_rig.h"

#include "colorpipe/colorpipe.h"
#include "gui/dialogs/pythondlg.h"
#include "presets/inifile.h"
#include "scripting/pyhelpers.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

namespace {

class PresetWaits : public LiveView {
  protected:
    // A preset of `lines` DELAY lines of `ms` each, between two marks.
    int runDelays(int lines, int ms)
    {
        std::string text = "[Waits]\nSTATE=JPEG Quality (1-100),11\n";
        for (int i = 0; i < lines; ++i)
            text += "DELAY=" + std::to_string(ms) + "\n";
        text += "STATE=JPEG Quality (1-100),22\n";
        const QString path = dir.path() + "/waits.ini";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.c_str());
        f.close();
        return window->camera()->LoadIniPreset(path.toUtf8().constData(), "Waits");
    }
    QTemporaryDir dir;
};

} // namespace

// Each turn of the window's events takes 150 ms, three slices of a wait:
// counted in slices slept, the three seconds of DELAY would last about
// nine. The bound is wide: it only tells the two apart.
TEST_F(PresetWaits, FiveDelaysLastTheirTimeWhileTheWindowIsBusy)
{
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(150); });
    busy.start(0);
    QElapsedTimer clock;
    clock.start();
    const int result = runDelays(5, 600);
    const qint64 lasted = clock.elapsed();
    busy.stop();
    EXPECT_EQ(result, MI_INI_SUCCESS);
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(JPEG_QUALITY_1_100), 22);
    EXPECT_GE(lasted, 3000) << "the delays were cut short";
    EXPECT_LT(lasted, 6000) << "five DELAY=600 lines lasted " << lasted << " ms";
}

// A script's thread prints every millisecond while the preset waits, and
// each change of the console's text costs the window 2 ms, as painting it
// does on a loaded machine: appended print by print, the prints would come
// faster than the window takes them, and the stop box's look at its events
// would go on for as long as they come. The console takes them gathered,
// once a turn, and the five seconds of DELAY last about five. The bound is
// wide: it only tells the two apart.
TEST_F(PresetWaits, FiveDelaysLastTheirTimeBesideAThreadPrintingEveryMillisecond)
{
    // The console in view, as the user watches the prints.
    window->show();
    window->pythonDock()->show();
    QTextEdit *pane = window->findChild<PythonDlg *>()->ui.textEdit_Output;
    QObject::connect(pane, &QTextEdit::textChanged, pane, [] { QThread::usleep(2000); });
    // The printer stops on its own after 20 s, so that a window that cannot
    // keep up ends the preset late rather than never.
    app_rig::run_script(*window, "import threading, time\n"
                                 "waits_printing = True\n"
                                 "def _waits_print():\n"
                                 "    n = 0\n"
                                 "    end = time.monotonic() + 20\n"
                                 "    while waits_printing and time.monotonic() < end:\n"
                                 "        n += 1\n"
                                 "        print('line', n)\n"
                                 "        time.sleep(0.001)\n"
                                 "waits_printer = threading.Thread(target=_waits_print)\n"
                                 "waits_printer.start()\n");
    QElapsedTimer clock;
    clock.start();
    const int result = runDelays(5, 1000);
    const qint64 lasted = clock.elapsed();
    app_rig::run_script(*window, "waits_printing = False\nwaits_printer.join()\n");
    EXPECT_EQ(result, MI_INI_SUCCESS);
    EXPECT_GE(lasted, 5000) << "the delays were cut short";
    EXPECT_LT(lasted, 15000) << "five DELAY=1000 lines lasted " << lasted << " ms";
}
