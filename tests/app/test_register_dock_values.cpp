// The Registers dock on the demo image: it shows what the image-file camera's
// register store holds, and what it writes is what a script reads back.
#include "gui/registers/registerdlg.h"
#include "gui/registers/registermodel.h"
#include "gui/registers/registerviewwidget.h"
#include "live_rig.h"
#include "scripting/cpython.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_reglist.h"

#include <functional>

namespace {

enum : int { kChipVersionRow = 0, kPedestalRow = 1, kPixelOrderRow = 2 };

class DemoRegisters : public LiveView {
  protected:
    void SetUp() override
    {
        LiveView::SetUp();
        ASSERT_NE(window->registerDlg(), nullptr);
        ASSERT_NE(model(), nullptr);
    }
    RegisterModel *model() { return window->registerDlg()->model(); }
    RegisterViewWidget &pane() { return *window->registerDlg()->form().widgetRegView; }
    QString shown(int row) { return model()->data(model()->index(row, 2)).toString(); }
    unsigned stored(int row)
    {
        mi_u32 v = 0;
        EXPECT_EQ(mi_ReadSensorReg(window->camera()->m_pCamera, &window->camera()->m_pCamera->sensor->regs[row], &v), 0);
        return v;
    }
    void setFromPane(int row, const char *text)
    {
        pane().UpdateRegisterInfo(model()->index(row, 0), false);
        pane().form().lineEditValueSet->setText(text);
        pane().OnButtonSet();
    }
    bool run(const std::string &code) { return window->pythonHost()->RunSimpleString(code.c_str(), nullptr) == 0; }
};

struct DemoRowWrite {
    const char *name;
    int row;
    const char *before;
    const char *typed;
    const char *after;
};

class DemoRegisterWrite : public DemoRegisters, public ::testing::WithParamInterface<DemoRowWrite> {};

} // namespace

// The pedestal has no symbol (the demo's side file names no pedestal): the
// dock must reach it by its record, not by a name it does not have.
TEST_P(DemoRegisterWrite, ShowsTheStoreAndWritesStick)
{
    const DemoRowWrite &c = GetParam();
    EXPECT_EQ(shown(c.row), c.before);
    setFromPane(c.row, c.typed);
    EXPECT_EQ(pane().form().labelWriteStatus->text(), "");
    pane().OnRgstrValueRefresh();
    EXPECT_EQ(shown(c.row), c.after);
    EXPECT_EQ(pane().form().lineEditValueSet->text(), c.after);
    EXPECT_EQ(QString::asprintf("0x%04X", stored(c.row)), c.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, DemoRegisterWrite,
                         ::testing::Values(DemoRowWrite{"Pedestal", kPedestalRow, "0x002A", "0x0040", "0x0040"},
                                           DemoRowWrite{"PixelOrder", kPixelOrderRow, "0x0000", "3", "0x0003"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A write made elsewhere by the program, each by the road its writer takes.
struct ElsewhereWrite {
    const char *name;
    std::function<void(VistrelX *window)> write;
};

class WrittenElsewhere : public DemoRegisters, public ::testing::WithParamInterface<ElsewhereWrite> {};

// The pixel order row shows what a control page, a preset, a script or the
// automatic exposure wrote, without a refresh; the detail pane showing the
// row shows it too.
TEST_P(WrittenElsewhere, ReachesTheRowShowingTheRegister)
{
    ASSERT_EQ(shown(kPixelOrderRow), "0x0000");
    pane().UpdateRegisterInfo(model()->index(kPixelOrderRow, 0), false);
    GetParam().write(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(kPixelOrderRow), 3u);
    EXPECT_EQ(shown(kPixelOrderRow), "0x0003");
    EXPECT_EQ(pane().form().lineEditValueSet->text(), "0x0003");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, WrittenElsewhere,
    ::testing::Values(
        ElsewhereWrite{"ControlPage",
                       [](VistrelX *w) {
                           CSensorState &s = *w->camera()->m_pSensorState;
                           s.SetRegisterAddr(s.pHostContext, 0, 0, kPixelOrderRow, 16, 3);
                       }},
        ElsewhereWrite{"Preset",
                       [](VistrelX *w) {
                           CSensorState &s = *w->camera()->m_pSensorState;
                           s.SetRegister(s.pHostContext, "PIXEL_ORDER", 3);
                       }},
        ElsewhereWrite{"Script",
                       [](VistrelX *w) {
                           w->pythonHost()->RunSimpleString(
                               "import midlib\nmidlib.Register(parent=midlib.Camera(), addr=2).value = 3\n", nullptr);
                       }},
        ElsewhereWrite{"AutoExposure",
                       [](VistrelX *w) {
                           CDisplay &d = *w->camera()->m_pDisplay;
                           misc_AppendRegListWrite(&d.m_RegList, "PIXEL_ORDER", "", 3, 1);
                           d.ProcessRegList();
                       }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DemoRegisters, AScriptReadsWhatTheDockWroteAndTheDockWhatTheScriptWrote)
{
    setFromPane(kPedestalRow, "0x0040");
    EXPECT_TRUE(run("import midlib\n"
                    "r = midlib.Register(parent=midlib.Camera(), addr=1)\n"
                    "assert r.value == 64, r.value\n"
                    "r.value = 0x51\n"
                    "assert r.value == 0x51, r.value\n"));
    pane().OnRgstrValueRefresh();
    EXPECT_EQ(shown(kPedestalRow), "0x0051");
}
