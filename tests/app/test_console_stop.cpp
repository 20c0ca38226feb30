// A console statement that never ends holds the window's thread: the user
// stops it from the box that comes up while it runs, the window goes on
// turning its events, and the session is saved as the window closes.
#include "demo_board_rig.h"

#include "app/options.h"
#include "colorpipe/colorpipe.h"
#include "gui/dialogs/pythondlg.h"
#include "scripting/pyhelpers.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A statement nothing stops would hold the test for good: this interrupts
// it late, as the interpreter's own pending call, so that the test fails.
class LateInterrupt {
  public:
    explicit LateInterrupt(int ms)
        : m_thread([this, ms] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_over; }))
                  return;
              lock.unlock();
              const PyGILState_STATE gil = PyGILState_Ensure();
              Py_AddPendingCall(&LateInterrupt::raise, nullptr);
              PyGILState_Release(gil);
          })
    {
    }
    ~LateInterrupt()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

  private:
    static int raise(void *)
    {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        return -1;
    }
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

class ConsoleStop : public DemoBoardWindow {
  protected:
    PythonDlg *console() const { return window->findChild<PythonDlg *>(); }
    void type(const char *statement)
    {
        console()->ui.lineEdit_Command->setText(statement);
        console()->onCmdEnter();
    }
    QString output() const { return console()->ui.textEdit_Output->toPlainText(); }
};

} // namespace

TEST_F(ConsoleStop, AnEndlessStatementIsStoppedAndTheSessionSaved)
{
    ASSERT_NE(console(), nullptr);
    ASSERT_TRUE(console()->HavePython());
    window->camera()->m_pColorPipe->SetState(JPEG_QUALITY_1_100, 77);
    // Counts the turns of the window's event loop while the statement runs.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(10);
    // The user reads the box a while before pressing its Stop: until the
    // window has turned its events a few times, however slowly it turns them
    // on a loaded machine (without turns, the late interrupt ends the run).
    ModalScript script({[&turns](QWidget *box) {
        auto *reading = new QTimer(box);
        QObject::connect(reading, &QTimer::timeout, box, [&turns, box, reading] {
            if (turns > 5) {
                reading->stop();
                press("pushButton_Stop")(box);
            }
        });
        reading->start(50);
    }});
    QElapsedTimer clock;
    clock.start();
    {
        const LateInterrupt guard(20000);
        type("while True: pass");
    }
    const qint64 ran = clock.elapsed();
    ticker.stop();
    ASSERT_EQ(script.seen.size(), 1u) << "nothing offered to stop it";
    EXPECT_EQ(script.seen[0], "PresetStopBox");
    EXPECT_LT(ran, 10000) << "the stop took effect after " << ran << " ms";
    EXPECT_GT(turns, 5) << "the window did not turn its events while the statement ran";
    EXPECT_TRUE(output().contains("KeyboardInterrupt")) << output().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box went with the statement";

    // The interpreter and the window go on.
    console()->onClear();
    type("6*7");
    EXPECT_TRUE(output().contains("42")) << output().toStdString();
    bool queued = false;
    QTimer::singleShot(0, [&] { queued = true; });
    EXPECT_TRUE(app_rig::wait_until([&] { return queued; }, 2000));

    const std::string group = cam()->sensor->sensor_name;
    window->close();
    COptions stored(group.c_str());
    EXPECT_EQ(stored.value("JPEG Quality (1-100)").toInt(), 77) << "the session was not saved";
}

// Esc on the box stops the statement as its Stop does, and the console
// takes the next one.
TEST_F(ConsoleStop, EscOnTheBoxStopsTheStatement)
{
    ASSERT_NE(console(), nullptr);
    ASSERT_TRUE(console()->HavePython());
    ModalScript script({press_key(Qt::Key_Escape)});
    QElapsedTimer clock;
    clock.start();
    {
        const LateInterrupt guard(20000);
        type("while True: pass");
    }
    const qint64 ran = clock.elapsed();
    ASSERT_EQ(script.seen.size(), 1u) << "nothing offered to stop it";
    EXPECT_EQ(script.seen[0], "PresetStopBox");
    EXPECT_LT(ran, 10000) << "the stop took effect after " << ran << " ms";
    EXPECT_TRUE(output().contains("KeyboardInterrupt")) << output().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box went with the statement";
    console()->onClear();
    type("6*7");
    EXPECT_TRUE(output().contains("42")) << output().toStdString();
}
