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
#include "devicelib/mi_sensorreg.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/sensorctrldlg.h"

#include <QCheckBox>
#include <QString>

#include <cstdlib>
#include <initializer_list>
#include <string>

class DemoBoardWindow : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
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
    // One still taken from the stream and saved in the given formats only,
    // under `name` ("name0000.dng" and so on); the stream is stopped after.
    void saveStill(const QString &name, std::initializer_list<TState> formats)
    {
        CColorPipe *pipe = window->camera()->m_pColorPipe;
        for (TState save : {SAVE_RAW, SAVE_TXT, SAVE_24BPP_BMP, SAVE_PNG, SAVE_JPEG, SAVE_48BPP_COLOR_TIFF, SAVE_HEX,
                            SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_RAW_PNG, SAVE_RAW_JPEG, SAVE_DNG})
            pipe->SetState(save, 0);
        for (TState save : formats)
            pipe->SetState(save, 1);
        pipe->SetState(NUM_CAPTURE_FRAMES, 1);
        CCapture *capture = window->camera()->m_pDisplay->m_pCapture;
        capture->m_strCaptureFile = name.toStdString();
        capture->m_bAutoSave = true;
        const int saves = capture->m_nSaves;
        window->onPlay();
        window->onSnapshot();
        ASSERT_TRUE(app_rig::wait_until([&] { return capture->m_nSaves > saves; }, 60000)) << "no still saved";
        window->onSnapshot();
        window->onStop();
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

    SensorCtrlDlg *dialog = nullptr;
};
