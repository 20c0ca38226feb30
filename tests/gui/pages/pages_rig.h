// Control pages over the fixture sensor on the fake transport: a recording
// host block whose write slot goes to the device library, a dialog to own
// the pages and an offscreen application with a private settings folder.
#pragma once

#include "../../support/reg_fixture.h"

#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/treepropertydlg.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pages_rig {

inline QApplication *application()
{
    static int argc = 1;
    static char name[] = "test_pages";
    static char *argv[] = {name, nullptr};
    static QTemporaryDir settings;
    if (!QApplication::instance()) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        new QApplication(argc, argv);
    }
    return static_cast<QApplication *>(QApplication::instance());
}

// What the host slots saw.
struct Host {
    _mi_camera_t *camera = nullptr;
    std::vector<std::string> calls; // "begin", "end", "set NAME=VALUE"
};

inline int begin_access(void *host)
{
    static_cast<Host *>(host)->calls.push_back("begin");
    return 0;
}

inline int end_access(void *host)
{
    static_cast<Host *>(host)->calls.push_back("end");
    return 0;
}

inline int set_register(void *host, const char *name, unsigned value)
{
    auto *h = static_cast<Host *>(host);
    h->calls.push_back("set " + std::string(name) + "=" + std::to_string(value));
    _mi_reg_data_t *reg = mi_FindRegister(h->camera, name);
    return reg ? mi_WriteSensorReg(h->camera, reg, value) : 1;
}

// Stands for the camera object's list slot: every pending entry through the
// device library, which merges a bitfield into its register under one hold
// of the register lock.
inline int set_register_list(void *host, mi_regList_t *list)
{
    auto *h = static_cast<Host *>(host);
    int first = 0;
    for (mi_u32 i = 0; list && i < list->count; ++i) {
        const mi_regListEntry_t &e = list->items[i];
        if (!e.pending)
            continue;
        h->calls.push_back("list " + std::string(e.reg_name) + ":" + e.bitfield_name + "=" + std::to_string(e.value));
        const int r = mi_WriteSensorRegStr(h->camera, e.reg_name, e.bitfield_name, e.value);
        if (r && !first)
            first = r;
    }
    return first;
}

// A page that shows the base's services and counts what the dialog calls.
class TestPage : public ControlPage {
  public:
    TestPage(TreePropertyDlg *dialog, CSensorState *state, bool supported = true, bool formats = true)
        : ControlPage(dialog, state), m_bSupported(supported), m_bFormats(formats)
    {
    }
    bool IsSupported() override { return m_bSupported; }
    void OnSetActive() override { ++active; }
    void OnLeaveActive() override { ++left; }
    void OnAutoUpdate(int state, int value) override { updates.push_back({state, value}); }
    void OnRegChanged(int id, unsigned value) override { changes.push_back({id, static_cast<int>(value)}); }
    bool IsFormatControlSupported() override { return m_bFormats; }
    void SetIntFormat(EFormat format) override { m_nFormat = format; }

    int active = 0;
    int left = 0;
    std::vector<std::pair<int, int>> updates;
    std::vector<std::pair<int, int>> changes;

  private:
    bool m_bSupported;
    bool m_bFormats;
};

// Each value set, the page refreshed and Return pressed three times on the
// field's text as shown: the values that moved, with the text shown, or
// empty when every value stayed.
inline std::string moved_by_return(QLineEdit *edit, const std::vector<long long> &values,
                                   const std::function<void(long long)> &set, const std::function<long long()> &get,
                                   const std::function<void()> &refresh)
{
    std::string moved;
    int count = 0;
    for (long long value : values) {
        set(value);
        refresh();
        const QString shown = edit->text();
        for (int press = 0; press < 3; ++press)
            QTest::keyClick(edit, Qt::Key_Return);
        if ((get() != value || edit->text() != shown) && count++ < 5)
            moved += std::to_string(value) + " shown as \"" + shown.toStdString() + "\" became " +
                     std::to_string(get()) + "; ";
    }
    return moved;
}

// A field's range at both ends and every value between, or a sweep of the
// first thousand and the last few where the range is long.
inline std::vector<long long> ends_and_sweep(long long lo, long long hi)
{
    std::vector<long long> values;
    for (long long v = lo; v <= hi && v < lo + 1100; ++v)
        values.push_back(v);
    for (long long v = std::max(hi - 3, lo + 1100); v <= hi; ++v)
        values.push_back(v);
    return values;
}

} // namespace pages_rig

class PageTest : public RegTest {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        pages_rig::application();
        open("nv4040_pages.sdat");
        host.camera = cam;
        control->camera = cam;
        state.pHostContext = &host;
        state.pCamera = cam;
        state.pSensorControl = control.get();
        state.pColorPipe = &pipe;
        state.SetRegister = pages_rig::set_register;
        state.BeginAccessRegs = pages_rig::begin_access;
        state.EndAccessRegs = pages_rig::end_access;
        dialog = std::make_unique<TreePropertyDlg>(nullptr);
        page = new pages_rig::TestPage(dialog.get(), &state);
    }
    void TearDown() override
    {
        dialog.reset();
        RegTest::TearDown();
    }
    int writes() { return bus.count(ship(), 0, 'W'); }
    // What the dialog's status line says about the last entry.
    std::string entryStatus() const
    {
        const QLabel *label = dialog->findChild<QLabel *>("label_Status");
        return label ? label->text().toStdString() : "(no status line)";
    }

    pages_rig::Host host;
    std::unique_ptr<_mi_sensorControl_t> control = std::make_unique<_mi_sensorControl_t>();
    CColorPipe pipe;
    CSensorState state{};
    std::unique_ptr<TreePropertyDlg> dialog;
    pages_rig::TestPage *page = nullptr;
};
