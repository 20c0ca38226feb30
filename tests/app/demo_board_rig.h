// The window on the demonstration board's plug-in, with its raw camera (the
// NV1890) started from the data home as a user starts it, not yet playing.
#pragma once

#include "app_rig.h"
#include "modal_script.h"

#include <QCheckBox>

#include <cstdlib>

class DemoBoardWindow : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        ASSERT_EQ(CApBase::DeviceProbeDll(VISTREL_DEMO_DATA "/sensor_data", VISTREL_DEMOBOARD), 0);
        {
            ModalScript wizard({[](QWidget *dialog) {
                dialog->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(false);
                press("pushButton_Finish")(dialog);
            }});
            window->StartCamera(0);
        }
        ASSERT_NE(window->camera(), nullptr);
        ASSERT_STREQ(window->camera()->m_pCamera->sensor->sensor_name, "NV1890");
    }
};
