// What the command walk and the stored-option walk share: the window on the
// demonstration board, modal dialogs answered as a user answers them, a
// record of what the window writes to the board, and the checks that the
// window is still usable after a walk's step.
#pragma once

#include "live_rig.h"
#include "temp_folder.h"

#include "app/imageview.h"

#include "camera/display.h"
#include "devicelib/mi_camera.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace walk {

// ---- modal dialogs ------------------------------------------------------------------

inline void push(QAbstractButton *button)
{
    Q_EMIT button->pressed();
    button->click();
}

// The dialog's Cancel: a button named or labelled so, else a reject.
inline void cancel(QWidget *modal)
{
    for (QPushButton *b : modal->findChildren<QPushButton *>())
        if (b->isVisible() && b->isEnabled() &&
            (b->objectName().contains("Cancel") || b->text().remove('&') == "Cancel")) {
            push(b);
            return;
        }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
}

// The dialog's default button, else an accept.
inline void accept_default(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->defaultButton()) {
        push(box->defaultButton());
        return;
    }
    for (QPushButton *b : modal->findChildren<QPushButton *>())
        if (b->isDefault() && b->isVisible() && b->isEnabled()) {
            push(b);
            return;
        }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->accept();
}

// Answers every modal dialog that opens while it lives, as its handler for
// the dialog's object name says, or else Cancel and the default button by
// turns. A dialog still open a second after its answer is rejected, so that
// no answer the dialog ignores can hang a walk.
class ModalAnswers : public QObject {
  public:
    using Handler = std::function<void(QWidget *)>;
    explicit ModalAnswers(std::map<std::string, Handler> handlers = {}) : m_handlers(std::move(handlers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    std::vector<std::string> seen;  // object names, in order
    std::vector<QString> told;      // texts of message boxes
    std::vector<std::string> boxes; // message boxes as "object name: text"

  private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal == m_last) {
            if (m_since.elapsed() > 1000)
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
            return;
        }
        m_last = modal;
        m_since.start();
        seen.push_back(modal->objectName().toStdString());
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            told.push_back(box->text());
            boxes.push_back((box->objectName() + ": " + box->text()).toStdString());
        }
        auto it = m_handlers.find(modal->objectName().toStdString());
        if (it != m_handlers.end())
            it->second(modal);
        else if (m_turn++ % 2 == 0)
            cancel(modal);
        else
            accept_default(modal);
    }
    std::map<std::string, Handler> m_handlers;
    QPointer<QWidget> m_last;
    QElapsedTimer m_since;
    int m_turn = 0;
    QTimer m_timer;
};

// ---- what reaches the board ----------------------------------------------------------

// Register writes as the board's transfers take them, by the thread that
// asked: the main thread's are the window's own, the stream threads' follow
// the stream.
struct BoardWrite {
    uint32_t ship, addr, value;
    bool operator<(const BoardWrite &o) const
    {
        return std::tie(ship, addr, value) < std::tie(o.ship, o.addr, o.value);
    }
};

class WriteRecord {
  public:
    // Puts the record between the device library and every probed camera.
    void install();
    std::set<BoardWrite> writes() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_writes;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_writes.clear();
    }

  private:
    static int write(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value);
    mutable std::mutex m_lock;
    std::set<BoardWrite> m_writes;
    std::map<const _mi_camera_t *, mi_write_reg_fn> m_through;
};

inline WriteRecord *&current_record()
{
    static WriteRecord *record = nullptr;
    return record;
}

inline int WriteRecord::write(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    WriteRecord *r = current_record();
    mi_write_reg_fn through = nullptr;
    {
        std::lock_guard<std::mutex> lock(r->m_lock);
        through = r->m_through[cam];
    }
    const int result = through ? through(cam, ship, addr, value) : MI_CAMERA_ERROR;
    if (result == MI_CAMERA_SUCCESS) {
        std::lock_guard<std::mutex> lock(r->m_lock);
        r->m_writes.insert({ship, addr, value});
    }
    return result;
}

inline void WriteRecord::install()
{
    current_record() = this;
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < CApBase::m_nNumCameras; ++i) {
        _mi_camera_t *cam = CApBase::m_pCameras[i];
        if (!cam || !cam->context || cam->context->rawWriteRegister == &WriteRecord::write)
            continue;
        m_through[cam] = cam->context->rawWriteRegister;
        cam->context->rawWriteRegister = &WriteRecord::write;
    }
}

// ---- a usable window -----------------------------------------------------------------

// Whether a posted call runs within a second.
inline bool turns_events(QObject *receiver)
{
    bool ran = false;
    QTimer::singleShot(0, receiver, [&ran] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    while (!ran && clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ran;
}

// The docks of the window by title: each must be there once.
inline std::map<std::string, int> dock_counts(VistrelX *window)
{
    std::map<std::string, int> counts;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>())
        ++counts[dock->objectName().toStdString()];
    return counts;
}

// What is wrong with the window, or empty: it turns its events, its view
// scales by a finite factor that is not 0, its play state is stopped, paused
// or playing with no stop or pause request left over, and it has a camera
// with one set of docks.
inline std::string unusable(VistrelX *window)
{
    if (!turns_events(window))
        return "the window did not turn its events within a second";
    if (QGraphicsView *view = window->imageView()) {
        const double sx = view->transform().m11(), sy = view->transform().m22();
        if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0)
            return "the view scales by " + std::to_string(sx) + " x " + std::to_string(sy);
    }
    const int state = window->playStateInForce();
    if (state < 0 || state > 2)
        return "play state " + std::to_string(state);
    if (window->stopCount() != 0 || window->pauseCount() != 0)
        return "stop and pause requests left: " + std::to_string(window->stopCount()) + ", " +
               std::to_string(window->pauseCount());
    if (!window->camera())
        return "no camera";
    for (const auto &[title, count] : dock_counts(window))
        if (count != 1)
            return std::to_string(count) + " docks \"" + title + "\"";
    return {};
}

// Frames shown after this call, while playing.
inline bool frames_follow(VistrelX *window, int count = 1, int ms = 30000)
{
    const CFrameCounter &shown = window->camera()->m_pDisplay->m_DisplayFrames;
    const int from = shown.Frames();
    return app_rig::wait_until([&] { return shown.Frames() >= from + count; }, ms);
}

// A data home as the program's is laid out, with the demonstration board's
// plug-in, so that a probe of every transport finds the board's cameras. Set
// before anything asks for the home, which is fixed once asked.
class BoardHome {
  public:
    BoardHome()
    {
        namespace fs = std::filesystem;
        for (const char *folder : {"sensor_data", "apps_data", "board_data"})
            fs::create_directory_symlink(std::string(VISTREL_DEMO_DATA) + "/" + folder, path() + "/" + folder);
        fs::create_directory(path() + "/Plugins");
        fs::create_symlink(VISTREL_DEMOBOARD, path() + "/Plugins/demoboard.so");
        setenv("MI_HOME", path().c_str(), 1);
    }
    ~BoardHome() { unsetenv("MI_HOME"); }
    const std::string &path() const { return m_folder.path(); }

  private:
    TempFolder m_folder;
};

// The row of the probed camera whose sensor has that name, or -1.
inline int camera_row(const char *sensor)
{
    for (int i = 0; i < CApBase::m_nNumCameras; ++i)
        if (CApBase::m_pCameras[i] && CApBase::m_pCameras[i]->sensor &&
            std::string(CApBase::m_pCameras[i]->sensor->sensor_name) == sensor)
            return i;
    return -1;
}

// One of the board's cameras (the raw NV1890 unless named) started from the
// probe's end, as the program's start starts it (the session loaded, the
// wizard shown): the camera choice takes that camera and the wizard is
// finished as it stands.
inline void start_board_camera(VistrelX *window, const std::string &home = VISTREL_DEMO_DATA,
                               const char *sensor = "NV1890")
{
    setenv("MI_HOME", home.c_str(), 1);
    ASSERT_EQ(CApBase::DeviceProbeDll((home + "/sensor_data").c_str(), VISTREL_DEMOBOARD), 0);
    const int row = camera_row(sensor);
    ASSERT_GE(row, 0) << "the board offers no " << sensor;
    ModalAnswers answers({{"CameraChoice",
                           [row](QWidget *d) {
                               d->findChild<QListWidget *>("listWidget_Cameras")->setCurrentRow(row);
                               push(d->findChild<QPushButton *>("pushButton_Ok"));
                           }},
                          {"StartupWizDlg", [](QWidget *d) { push(d->findChild<QPushButton *>("pushButton_Finish")); }}});
    window->setProbeOutcome(0, false);
    window->onProbeFinished();
    ASSERT_NE(window->camera(), nullptr);
    ASSERT_STREQ(window->camera()->m_pCamera->sensor->sensor_name, sensor);
}

} // namespace walk
