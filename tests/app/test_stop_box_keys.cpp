// The box that offers to stop a long preset or console statement, answered
// with the keys a user presses on it once it has the keyboard, and with
// its title bar's close: each does what the box shows, its one button,
// Stop, and the run ends where it is.
#include "live_rig.h"
#include "modal_script.h"

#include "colorpipe/colorpipe.h"
#include "gui/dialogs/pythondlg.h"
#include "presets/inifile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextEdit>

#include <string>

namespace {

enum StopBoxRun { StopBoxPreset, StopBoxConsole };

struct StopBoxAnswer {
    const char *name;
    ModalScript::Step (*answer)();
    StopBoxRun run;
};

void PrintTo(const StopBoxAnswer &c, std::ostream *os)
{
    *os << c.name;
}

ModalScript::Step stop_box_close()
{
    return close_from_title_bar;
}

class StopBoxKeys : public LiveView, public ::testing::WithParamInterface<StopBoxAnswer> {
  protected:
    int mark() const { return window->camera()->m_pColorPipe->GetState(JPEG_QUALITY_1_100); }
    // Fifteen seconds of DELAY between two marks; what the box said after
    // the stop is kept.
    int runPreset(QString *told)
    {
        const QString path = dir.path() + "/long.ini";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Long]\nSTATE=JPEG Quality (1-100),11\nDELAY=5000\nDELAY=5000\nDELAY=5000\n"
                "STATE=JPEG Quality (1-100),22\n");
        f.close();
        ModalScript script({GetParam().answer(), answer_box(told)});
        const int result = window->camera()->LoadIniPreset(path.toUtf8().constData(), "Long");
        EXPECT_EQ(script.seen.size(), 2u);
        return result;
    }
    // A statement that would hold the window for twenty seconds.
    QString runStatement()
    {
        auto *console = window->findChild<PythonDlg *>();
        EXPECT_TRUE(console && console->HavePython());
        if (!console)
            return {};
        ModalScript script({GetParam().answer()});
        console->ui.lineEdit_Command->setText(
            "import time; exec('end = time.time() + 20\\nwhile time.time() < end: pass')");
        console->onCmdEnter();
        EXPECT_EQ(script.seen.size(), 1u);
        return console->ui.textEdit_Output->toPlainText();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_P(StopBoxKeys, StopWhatTheBoxWasShownFor)
{
    QElapsedTimer clock;
    clock.start();
    if (GetParam().run == StopBoxPreset) {
        QString told;
        EXPECT_EQ(runPreset(&told), MI_INI_LOAD_ERROR);
        EXPECT_EQ(mark(), 11) << "the preset ran past the stop";
        EXPECT_TRUE(told.startsWith("Preset stopped by the user:\n\nDELAY=5000")) << told.toStdString();
    } else {
        const QString output = runStatement();
        EXPECT_TRUE(output.contains("KeyboardInterrupt")) << output.toStdString();
    }
    const qint64 ran = clock.elapsed();
    EXPECT_LT(ran, 10000) << "the stop took effect after " << ran << " ms";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StopBoxKeys,
    ::testing::Values(StopBoxAnswer{"EscOnAPreset", [] { return press_key(Qt::Key_Escape); }, StopBoxPreset},
                      StopBoxAnswer{"ReturnOnAPreset", [] { return press_key(Qt::Key_Return); }, StopBoxPreset},
                      StopBoxAnswer{"SpaceOnAPreset", [] { return press_key(Qt::Key_Space); }, StopBoxPreset},
                      StopBoxAnswer{"TitleBarCloseOnAPreset", stop_box_close, StopBoxPreset},
                      StopBoxAnswer{"EscOnAStatement", [] { return press_key(Qt::Key_Escape); }, StopBoxConsole},
                      StopBoxAnswer{"ReturnOnAStatement", [] { return press_key(Qt::Key_Return); }, StopBoxConsole},
                      StopBoxAnswer{"SpaceOnAStatement", [] { return press_key(Qt::Key_Space); }, StopBoxConsole},
                      StopBoxAnswer{"TitleBarCloseOnAStatement", stop_box_close, StopBoxConsole}),
    [](const auto &info) { return std::string(info.param.name); });
