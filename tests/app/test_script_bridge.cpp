// Scripts on the window's own interpreter: rows of the user control panel,
// preset sections on the current camera, and the colour pipeline of the live
// display run from a script.
#include "gui/dialogs/scriptabledlg.h"
#include "gui/dialogs/scriptablewidget.h"
#include "gui/propertybrowser/qtvariantproperty.h"
#include "live_rig.h"
#include "scripting/cpython.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>

namespace {

class ScriptBridge : public LiveView {
  protected:
    // True when the code ran without an error.
    bool run(const std::string &code) { return window->pythonHost()->RunSimpleString(code.c_str(), nullptr) == 0; }
    QscriptableWidget *page(int index) const
    {
        return qobject_cast<QscriptableWidget *>(window->scriptDlg()->ui().tabWidget->widget(index));
    }
    // The next message box's text into `asked`, answered with `button`.
    static void answer_next_message(QMessageBox::StandardButton button, QString &asked)
    {
        QTimer::singleShot(50, [&asked, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = box->text();
            box->button(button)->click();
        });
    }
};

} // namespace

TEST_F(ScriptBridge, ARowAddedByAScriptShowsTheGetterAndWritesThroughTheSetter)
{
    ASSERT_NE(window->scriptDlg(), nullptr);
    ASSERT_TRUE(run("written = []\n"
                    "vistrel.add_spin_box('Setup', 'Sensor', 'Gain', lambda: 26, written.append, min=0, max=255)\n"
                    "vistrel.add_list_box('setup', 'Sensor', 'Mode', lambda: 1, written.append,"
                    " [('Off', 0), ('On', 1)])\n"));
    QTabWidget *tabs = window->scriptDlg()->ui().tabWidget;
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Setup");
    QtVariantProperty *gain = page(0)->control("Sensor", "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->value().toInt(), 26);
    EXPECT_EQ(gain->attributeValue("maximum").toInt(), 255);
    EXPECT_EQ(page(0)->control("Sensor", "Mode")->value().toInt(), 1);
    gain->setValue(30);
    EXPECT_TRUE(run("assert written == [30], written"));

    EXPECT_TRUE(run("assert vistrel.get_refresh_interval() == 1000\n"
                    "vistrel.set_refresh_interval(250)\n"
                    "assert vistrel.get_refresh_interval() == 250\n"
                    "vistrel.refresh_control('No such tab', 'G', 'L')"));
    EXPECT_EQ(window->scriptDlg()->refreshTimer()->interval(), 1000) << "the new period waits for a restart";

    // The panel's widgets belong to this thread; a script thread adds nothing.
    EXPECT_TRUE(run("import threading\n"
                    "t = threading.Thread(target=lambda: vistrel.add_spin_box('Other', 'G', 'L', len, print))\n"
                    "t.start()\n"
                    "t.join()\n"));
    EXPECT_EQ(tabs->count(), 1);
}

TEST_F(ScriptBridge, PresetSectionsRunOnTheCurrentCamera)
{
    QTemporaryDir dir;
    const std::string ini = dir.filePath("demo.ini").toStdString();
    std::ofstream(ini) << "[Demo Initialization]\nSTATE= Display Zoom, 3\n";
    EXPECT_TRUE(run("assert vistrel.load_preset('" + ini + "', 'Demo Initialization') is True\n"
                    "assert vistrel.getstate('Display Zoom') == 3"));
    // The preset interpreter asks about the missing section; Cancel stops it.
    QString asked;
    answer_next_message(QMessageBox::Cancel, asked);
    EXPECT_TRUE(run("__IniFileName = '" + ini + "'\n"
                    "assert vistrel.load_preset('Missing') is False"));
    EXPECT_TRUE(asked.contains("Missing section: Missing")) << asked.toStdString();
}

// A section that did not run answers False even when the user lets the
// preset go on past the message.
struct NotRun {
    const char *name;
    const char *file; // null: a preset file that has other sections
    const char *section;
};

void PrintTo(const NotRun &c, std::ostream *os)
{
    *os << c.name;
}

class ScriptBridgeNotRun : public ScriptBridge, public ::testing::WithParamInterface<NotRun> {};

TEST_P(ScriptBridgeNotRun, AnswersFalseWhenTheMessageIsAnsweredOk)
{
    const NotRun &c = GetParam();
    QTemporaryDir dir;
    std::string file = c.file ? c.file : dir.filePath("p.ini").toStdString();
    if (!c.file)
        std::ofstream(file) << "[Present]\nSTATE= Display Zoom, 3\n";
    QString asked;
    answer_next_message(QMessageBox::Ok, asked);
    EXPECT_TRUE(run("assert vistrel.load_preset('" + file + "', '" + c.section + "') is False"));
    EXPECT_TRUE(asked.contains(QString("Missing section: ") + c.section)) << asked.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ScriptBridge, ScriptBridgeNotRun,
                         ::testing::Values(NotRun{"MissingSection", nullptr, "Not Here"},
                                           NotRun{"MissingFile", "no/such/q.ini", "X"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptBridge, ColorpipeRunsBesideTheLiveDisplayOnACopy)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    const unsigned bytes = window->camera()->m_pCamera->sensor->buffer_size;
    // Another Python thread resizes the buffer while the pipeline runs with
    // the lock released; the run works on its own copy.
    EXPECT_TRUE(run("import apbase, threading\n"
                    "buf = bytearray(" + std::to_string(bytes) + ")\n"
                    "rgb, w, h, bits = apbase.colorpipe(buf)\n"
                    "assert (w, h, bits) == (320, 240, 32) and len(rgb) == w * h * 4, (w, h, bits, len(rgb))\n"
                    "done = []\n"
                    "def churn():\n"
                    "    sizes = [0, 7, len(rgb), 3 * len(buf)]\n"
                    "    i = 0\n"
                    "    while not done:\n"
                    "        buf[:] = bytes(sizes[i % 4])\n"
                    "        i += 1\n"
                    "t = threading.Thread(target=churn)\n"
                    "t.start()\n"
                    "for _ in range(5):\n"
                    "    assert len(apbase.colorpipe(buf)[0]) == 320 * 240 * 4\n"
                    "done.append(1)\n"
                    "t.join()\n"));
    EXPECT_TRUE(frames_arrive()) << "the display goes on";
    window->onStop();
    EXPECT_TRUE(run("assert apbase.colorpipe(bytearray(10))[1:] == (320, 240, 32)")) << "stopped, nothing to draw on";
}
