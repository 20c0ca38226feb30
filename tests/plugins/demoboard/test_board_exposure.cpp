// The Sensor Control dialog's Exposure page over the demonstration board's
// raw camera, bound by the camera object as the window binds it: the time
// typed or slid on the page lands in the board's integration-time register.
#include "board_rig.h"

#include "camera/apbase.h"
#include "camera/sensor_state.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_sensorreg.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/sensorctrldlg.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

void offscreen_application()
{
    static int argc = 1;
    static char name[] = "test_demoboard";
    static char *argv[] = {name, nullptr};
    static QTemporaryDir settings;
    if (QApplication::instance())
        return;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    new QApplication(argc, argv);
}

class BoardExposure : public ::testing::Test {
  protected:
    void SetUp() override
    {
        offscreen_application();
        open_board_camera(ap, 0, "NV1890");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(*tl_pnRet(), 0);
        dialog = std::make_unique<SensorCtrlDlg>(nullptr, ap->m_pSensorState);
        dialog->addPages();
        dialog->selectPage("Exposure");
        page = dialog->currentPage();
        ASSERT_NE(page, nullptr) << "the board's raw sensor has an Exposure page";
        ASSERT_EQ(page->objectName(), "SC_Exposure");
    }
    void TearDown() override
    {
        dialog.reset();
        ap.reset();
        CApBase::Cleanup();
    }

    // What the board itself holds, past the register cache.
    mi_u32 integration()
    {
        mi_InvalidateRegCache(ap->m_pCamera);
        mi_u32 v = 0xDEAD;
        EXPECT_EQ(mi_ReadSensorRegStr(ap->m_pCamera, "COARSE_INTEGRATION_TIME", "", &v), MI_CAMERA_SUCCESS);
        return v;
    }
    double exposure() const { return ap->m_pSensorState->pSensorControl->exposure; }
    template <typename W> W *child(const char *name) { return page->findChild<W *>(name); }

    std::unique_ptr<CApBase> ap;
    std::unique_ptr<SensorCtrlDlg> dialog;
    QWidget *page = nullptr;
};

TEST_F(BoardExposure, TypedTimeIsWrittenToTheIntegrationRegister)
{
    const mi_u32 before = integration();
    ASSERT_EQ(before, 0x0400u) << "the description's default";
    const double rowTime = exposure() / before;
    QLineEdit *time = child<QLineEdit>("lineEdit_Exposure");
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(child<QLabel>("label_ms")->text(), "ms");
    // About twice the time the page shows.
    const double typed = 2 * time->text().toDouble();
    ASSERT_GT(typed, 0);
    time->clear();
    QTest::keyClicks(time, QString::number(typed, 'f', 3));
    QTest::keyClick(time, Qt::Key_Return);
    EXPECT_NEAR(integration(), typed / 1000 / rowTime, 1.0) << "a row of rounding at most";
    EXPECT_NEAR(exposure(), integration() * rowTime, rowTime / 100) << "the record follows the register";
}

TEST_F(BoardExposure, SliderMovesTheIntegrationRegisterBothWays)
{
    QSlider *slider = child<QSlider>("horizontalSlider_Exposure");
    ASSERT_NE(slider, nullptr);
    const mi_u32 before = integration();
    slider->setValue(slider->value() + 10);
    const mi_u32 longer = integration();
    EXPECT_GT(longer, before);
    slider->setValue(slider->value() - 20);
    EXPECT_LT(integration(), before);
}

TEST_F(BoardExposure, ThePageListShowsThePageTitleWhole)
{
    dialog->show();
    const QTreeView *list = dialog->findChild<QTreeView *>("treeView_Pages");
    const QModelIndex title = list->model()->index(0, 0);
    ASSERT_EQ(title.data().toString(), "Exposure");
    EXPECT_GE(list->visualRect(title).width(), list->sizeHintForIndex(title).width());
}

// The processor camera has no exposure controls the page can drive: its
// Sensor Control dialog says so rather than showing an empty frame.
TEST(BoardSensorControl, ProcessorCameraSaysWhyItHasNoPages)
{
    offscreen_application();
    std::unique_ptr<CApBase> ap;
    open_board_camera(ap, 1, "NV1550");
    if (!HasFatalFailure()) {
        SensorCtrlDlg dialog(nullptr, ap->m_pSensorState);
        dialog.addPages();
        dialog.show();
        EXPECT_EQ(dialog.currentPage(), nullptr);
        const QLabel *why = dialog.findChild<QLabel *>("label_NoPages");
        ASSERT_NE(why, nullptr);
        EXPECT_TRUE(why->isVisible());
        EXPECT_TRUE(why->text().startsWith("No pages for NV1550:")) << why->text().toStdString();
    }
    ap.reset();
    CApBase::Cleanup();
}

} // namespace
