// A camera start with no probe before it (the started camera started again)
// replaces the camera object under panels that read it: they go, or are
// bound to the new object, before the old one does, and the window keeps
// one set of them.
#include "demo_board_rig.h"

#include "gui/dialogs/dialogs.h"
#include "gui/pages/imagectrldlg.h"

#include <QDockWidget>
#include <QTest>

#include <functional>
#include <map>

namespace {

struct OpenAtRestart {
    const char *name;
    std::function<void(VistrelX *)> open; // what is open when the camera starts again
};

void PrintTo(const OpenAtRestart &c, std::ostream *os)
{
    *os << c.name;
}

class CameraRestart : public DemoBoardWindow, public ::testing::WithParamInterface<OpenAtRestart> {
  protected:
    // The window's panels bound to a camera, by class or dock title.
    std::map<std::string, int> panels() const
    {
        std::map<std::string, int> out;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            ++out["dock " + dock->objectName().toStdString()];
        out["Info"] = int(window->findChildren<InfoDlg *>().size());
        out["Image Control"] = int(window->findChildren<ImageCtrlDlg *>().size());
        out["Sensor Control"] = int(window->findChildren<SensorCtrlDlg *>().size());
        out["Presets"] = int(window->findChildren<PresetsDlg *>().size());
        out["Register Search"] = int(window->findChildren<RegisterSearchDlg *>().size());
        return out;
    }
    bool framesShown(int count)
    {
        const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
        const int from = frames.Frames();
        return app_rig::wait_until([&] { return frames.Frames() >= from + count; });
    }
};

} // namespace

TEST_P(CameraRestart, PanelsFollowTheNewCameraObject)
{
    window->show();
    ASSERT_TRUE(window->infoDock()->isVisible());
    GetParam().open(window);
    const std::map<std::string, int> once = panels();
    for (const auto &[panel, count] : once)
        ASSERT_EQ(count, 1) << panel;
    window->StartCamera(0);
    ASSERT_NE(window->camera(), nullptr);
    // The Info panel reads the camera object five times a second.
    QTest::qWait(1000);
    EXPECT_EQ(panels(), once) << "one of each, as before";
    EXPECT_FALSE(window->infoDock()->isHidden());
    // Play toggles what the slot last asked for, which may be a pause.
    for (int press = 0; press < 2 && window->playStateInForce() != 2; ++press)
        window->onPlay();
    EXPECT_TRUE(framesShown(2)) << "the new camera object streams";
    window->onStop();
}

INSTANTIATE_TEST_SUITE_P(Open, CameraRestart,
                         ::testing::Values(OpenAtRestart{"InfoPanel", [](VistrelX *) {}},
                                           OpenAtRestart{"EveryPanel",
                                                         [](VistrelX *w) {
                                                             for (int id : {153, 33434, 179, 151, 196, 152, 57636})
                                                                 w->onToggleDialog(id);
                                                         }},
                                           OpenAtRestart{
                                               "Streaming",
                                               [](VistrelX *w) {
                                                   w->onPlay();
                                                   ASSERT_TRUE(app_rig::wait_until([w] {
                                                       return w->camera()->m_pDisplay->m_DisplayFrames.Frames() >= 2;
                                                   }));
                                               }}),
                         [](const auto &info) { return std::string(info.param.name); });
