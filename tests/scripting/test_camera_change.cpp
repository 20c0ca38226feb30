// A camera change while scripts run, as the window makes it: the camera
// object the scripts print through goes before the next is made. What a
// script writes in between, its error report too, goes nowhere; once the
// next object is bound, the output reaches that object's host.
#include "camera_host_rig.h"
#include "host_rig.h"

namespace {

class CameraChange : public CameraHostRig {
  protected:
    // Binds slot 0 as the window does, its script output going to `to`.
    void bindPrintingTo(ScriptWrites &to)
    {
        ASSERT_NE(bind(), nullptr);
        ap_->m_Callbacks.ScriptOutput = &ScriptWrites::Collect;
        ap_->m_Callbacks.context[AP_CB_SCRIPT_OUTPUT] = &to;
        CApBase::m_pPython->set_pSensorState(ap_->m_pSensorState);
    }
    int run(const char *code) { return CApBase::m_pPython->RunSimpleString(code, nullptr); }
};

TEST_F(CameraChange, OutputBetweenTheCameraObjectsGoesNowhere)
{
    ScriptWrites first, next;
    ASSERT_NO_FATAL_FAILURE(bindPrintingTo(first));
    ASSERT_EQ(run("print('one')"), 0);

    ap_.reset();
    EXPECT_EQ(run("print('between')\n1/0\n"), -1);
    EXPECT_EQ(first.Joined(0), "one\n");
    EXPECT_EQ(first.Joined(1), "");

    ASSERT_NO_FATAL_FAILURE(bindPrintingTo(next));
    ASSERT_EQ(run("print('two')"), 0);
    EXPECT_EQ(next.Joined(0), "two\n");
}

} // namespace
