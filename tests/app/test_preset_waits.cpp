// DELAY lines of a preset run from the window last what they say by the
// clock, while the window, answering its stop box between the slices of
// each wait, takes long over its events.
#include "live_rig.h"

#include "colorpipe/colorpipe.h"
#include "presets/inifile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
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
