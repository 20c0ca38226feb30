// The window on the demonstration board's raw camera (NV1890), started as a
// user starts it from the probe, with the stream not yet playing.
#pragma once

#include "live_rig.h"
#include "modal_script.h"

#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/sensorctrldlg.h"
#include "gui/registers/registerdlg.h"
#include "gui/registers/registermodel.h"
#include "gui/registers/registerviewwidget.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QString>

#include <cstdlib>
#include <initializer_list>
#include <string>

// A value typed into the Registers dock's value pane, on a register or on
// one of its bitfield rows.
struct DockWrite {
    const char *reg;
    const char *field; // a bitfield row under the register, or null
    const char *typed;
    double ms; // the board's integration of 0x0400 rows afterwards
};

namespace app_rig {

// One still from the stream, saved by the capture as it is set up; a
// stream the still started is stopped after, one already playing goes on.
inline void take_one_still(VistrelX *window, CCapture *capture, bool playing = false)
{
    window->camera()->m_pColorPipe->SetState(NUM_CAPTURE_FRAMES, 1);
    capture->m_bAutoSave = true;
    const int saves = capture->m_nSaves;
    if (!playing)
        window->onPlay();
    window->onSnapshot();
    ASSERT_TRUE(wait_until([&] { return capture->m_nSaves > saves; }, 60000)) << "no still saved";
    window->onSnapshot();
    if (!playing)
        window->onStop();
}

// One still taken from the stream and saved in the given formats only,
// under `name` ("name0000.dng" and so on); a stream the still started is
// stopped after.
inline void save_still(VistrelX *window, const QString &name, std::initializer_list<TState> formats,
                       bool playing = false)
{
    CColorPipe *pipe = window->camera()->m_pColorPipe;
    for (TState save : {SAVE_RAW, SAVE_TXT, SAVE_24BPP_BMP, SAVE_PNG, SAVE_JPEG, SAVE_48BPP_COLOR_TIFF, SAVE_HEX,
                        SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_RAW_PNG, SAVE_RAW_JPEG, SAVE_DNG})
        pipe->SetState(save, 0);
    for (TState save : formats)
        pipe->SetState(save, 1);
    CCapture *capture = window->camera()->m_pDisplay->m_pCapture;
    capture->m_strCaptureFile = name.toStdString();
    ASSERT_NO_FATAL_FAILURE(take_one_still(window, capture, playing));
}

} // namespace app_rig

class DemoBoardWindow : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        startOnTheBoard();
    }
    // The probe and the start; again for a window made after the last went.
    void startOnTheBoard()
    {
        window = VistrelX::instance();
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        ASSERT_EQ(CApBase::DeviceProbeDll(sensorData().c_str(), VISTREL_DEMOBOARD), 0);
        {
            ModalScript wizard({[](QWidget *dialog) {
                dialog->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(false);
                press("pushButton_Finish")(dialog);
            }});
            window->StartCamera(0);
        }
        ASSERT_NE(window->camera(), nullptr);
        ASSERT_STREQ(cam()->sensor->sensor_name, sensorName());
    }
    // What the user opens on the board: the demo data's descriptions, or a
    // description file that goes to the camera whose sensor it describes.
    virtual std::string sensorData() const { return VISTREL_DEMO_DATA "/sensor_data"; }
    virtual const char *sensorName() const { return "NV1890"; }

    // The window shown, its Info dock up, and its commands enabled as the
    // window's refresh timer finds them.
    void showWindow()
    {
        window->show();
        window->onUpdateUi();
        ASSERT_TRUE(app_rig::wait_until([&] { return window->infoDock()->isVisible(); }));
    }

    _mi_camera_t *cam() const { return window->camera()->m_pCamera; }
    // Through the camera object, as the register browser writes.
    void set(const char *reg, mi_u32 value)
    {
        int flags = 0;
        ASSERT_EQ(window->camera()->SetSensorRegister(reg, "", value, &flags), MI_CAMERA_SUCCESS) << reg;
    }
    // What the board holds, past the register cache and leaving it as it is.
    mi_u32 board(const char *reg)
    {
        mi_u32 v = 0xDEAD;
        mi_reg_cache_scope_t uncached(0);
        EXPECT_EQ(mi_ReadSensorRegStr(cam(), reg, "", &v), MI_CAMERA_SUCCESS) << reg;
        return v;
    }
    void saveStill(const QString &name, std::initializer_list<TState> formats, bool playing = false)
    {
        app_rig::save_still(window, name, formats, playing);
    }
    // The Sensor Control dialog on its Exposure page.
    QWidget *exposurePage()
    {
        dialog = window->findChild<SensorCtrlDlg *>();
        if (!dialog)
            return nullptr;
        dialog->selectPage("Exposure");
        return dialog->currentPage();
    }

    // The Exposure page's time field, the page shown.
    QLineEdit *exposureTime()
    {
        QWidget *page = exposurePage();
        time = page ? page->findChild<QLineEdit *>("lineEdit_Exposure") : nullptr;
        return time;
    }
    RegisterModel &model() { return *window->registerDlg()->model(); }
    RegisterViewWidget &pane() { return *window->registerDlg()->form().widgetRegView; }
    QModelIndex rowOf(const DockWrite &w)
    {
        const QModelIndex reg = model().findSensorRegister(mi_FindRegister(cam(), w.reg));
        if (!w.field || !reg.isValid())
            return reg;
        for (int r = 0; r < model().rowCount(reg); ++r) {
            const QModelIndex field = model().index(r, 0, reg);
            const mi_bitfield_t *bf = model().constItemFromIndex(field).bifRecord();
            if (bf && std::string(bf->name) == w.field)
                return field;
        }
        return {};
    }
    void dockWrite(const DockWrite &w)
    {
        const QModelIndex at = rowOf(w);
        ASSERT_TRUE(at.isValid()) << w.reg << (w.field ? w.field : "");
        pane().UpdateRegisterInfo(at, false);
        pane().form().lineEditValueSet->setText(w.typed);
        pane().OnButtonSet();
        EXPECT_EQ(pane().form().labelWriteStatus->text(), "") << w.reg;
        QCoreApplication::processEvents();
    }
    // The time the board integrates its present rows for: a row is
    // LINE_LENGTH_PCK clocks of its 148.5 MHz clock, which it halves for the
    // parallel port while RESET_REGISTER:PARALLEL_EN is set.
    double boardMs()
    {
        const double divider = (board("RESET_REGISTER") & 0x0080) ? 2 : 1;
        return board("COARSE_INTEGRATION_TIME") * board("LINE_LENGTH_PCK") * divider / 148.5e6 * 1000;
    }
    double recordMs() const { return window->camera()->m_pSensorControl->exposure * 1000; }
    double shownMs() const { return time->text().toDouble(); }
    // Shown to a tenth of a millisecond from 20 ms, to a hundredth below.
    static double shownTo(double ms) { return (ms < 20 ? 0.005 : 0.05) + 1e-9; }

    // With auto exposure on: once the integration has not moved for three
    // exposure steps (one every fifth frame shown), the stream stops and the
    // record and the page must show the board's integration time. It must
    // settle within kSettleFrames frames shown, however slowly the machine
    // shows them; ten minutes is a hang.
    void expectSettledOnTheBoardsTime()
    {
        const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
        mi_u32 rows = board("COARSE_INTEGRATION_TIME");
        int since = frames.Frames();
        const int end = since + kSettleFrames;
        bool settled = false;
        const bool ended = app_rig::wait_until(
            [&] {
                const mi_u32 now = board("COARSE_INTEGRATION_TIME");
                if (now != rows) {
                    rows = now;
                    since = frames.Frames();
                }
                settled = frames.Frames() >= since + 15;
                return settled || frames.Frames() >= end;
            },
            600000);
        window->onStop();
        QCoreApplication::processEvents();
        ASSERT_TRUE(ended) << "the stream hung";
        ASSERT_TRUE(settled) << "the integration still moved after " << kSettleFrames << " frames shown";
        EXPECT_NEAR(recordMs(), boardMs(), 0.01);
        EXPECT_NEAR(shownMs(), boardMs(), shownTo(boardMs())) << time->text().toStdString();
    }

    static constexpr int kSettleFrames = 600;
    SensorCtrlDlg *dialog = nullptr;
    QLineEdit *time = nullptr;
};
