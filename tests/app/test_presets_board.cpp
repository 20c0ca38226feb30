// A sensor on the simulated board beside the demo image: the wizard of an
// on-chip-processor sensor, and two sensors' sessions kept apart.
#include "../camera/stream_rig.h"
#include "live_rig.h"
#include "modal_script.h"

#include "app/options.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

// The board's description copied into a folder of its own, with a preset
// file beside it that then is its default preset file.
class BoardSensor : public StreamRig {
  protected:
    // The application object has to exist before the window, as Qt allows no widget without one.
    void SetUp() override
    {
        StreamRig::SetUp();
        app_rig::application();
        window = VistrelX::instance();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kStreamSensor), description()));
    }
    void TearDown() override
    {
        // The window goes before the rig beneath it is torn down, the reverse of the order in
        // SetUp(). If SetUp() failed early the pointer is still null, which delete accepts.
        delete window;
        StreamRig::TearDown();
    }
    QString description() const { return dir.path() + "/nv1230_stream.sdat"; }
    // The file shares the base name of description(), which ties it to the sensor. It has to be
    // written before open() for the sensor to start with it.
    void write_preset(const char *text)
    {
        QFile f(dir.path() + "/nv1230_stream.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), static_cast<qint64>(strlen(text)));
    }
    // Probes the file and answers the wizard with the step given.
    void open(const QString &file, ModalScript::Step wizard)
    {
        // The answer is put in place before the probe, because the wizard is modal and appears
        // while probeFile() is still running.
        ModalScript script({wizard});
        window->probeFile(file);
        ASSERT_NE(window->camera(), nullptr);
    }
    QTemporaryDir dir;
    VistrelX *window = nullptr;
};

} // namespace

TEST_F(BoardSensor, WizardOfAnOnChipProcessorHidesColourAndMonochrome)
{
    write_preset("[Color Processing ON]\nSTATE=JPEG Quality (1-100),77\n\n[ColorPipe State]\nSTATE=Save HEX,1\n");
    // Both flags start false and change only inside the wizard step, so a wizard that never
    // appeared fails the test as well.
    bool colourHidden = false, monoHidden = false;
    open(description(), [&](QWidget *dialog) {
        // The boxes still exist as children of the dialog when hidden, so findChild() finds them.
        // isHidden() is asked because it tells of the box itself, whatever the state of its
        // parents.
        colourHidden = dialog->findChild<QCheckBox *>("checkBox_ColorProcessing")->isHidden();
        monoHidden = dialog->findChild<QCheckBox *>("checkBox_Monochrome")->isHidden();
        dialog->findChild<QCheckBox *>("checkBox_LoadDefault")->setChecked(false);
        dialog->findChild<QCheckBox *>("checkBox_PlayOnStart")->setChecked(false);
        Q_EMIT dialog->findChild<QPushButton *>("pushButton_Finish")->pressed();
    });
    ASSERT_NE(mi_IsSOC(window->camera()->m_pCamera), 0) << "the fixture is an on-chip-processor sensor";
    EXPECT_TRUE(colourHidden);
    EXPECT_TRUE(monoHidden);
    COptions options(window->camera());
    // A box that was hidden must leave no entry in the options, while the offered "Play on start"
    // is stored even though it was unticked.
    EXPECT_FALSE(options.contains("Enable Full Auto on start"));
    EXPECT_FALSE(options.contains("Monochrome Sensor"));
    EXPECT_TRUE(options.contains("Play on start"));
    // The value 77 appears only in that section of the preset file, so finding it here would prove
    // that the section ran.
    EXPECT_NE(window->camera()->m_pColorPipe->GetState(JPEG_QUALITY_1_100), 77)
        << "\"Color Processing ON\" was not run";
    EXPECT_EQ(window->defaultSection().toStdString(), "") << "\"ColorPipe State\" is the image file's only";
}

TEST_F(BoardSensor, TwoSensorsKeepTheirOwnSession)
{
    const QString image = QString::fromStdString(app_rig::demo_image());
    open(description(), press("pushButton_Cancel"));
    // A quality of 40 and one zoom step from 100 to 50 percent mark the session of the board
    // sensor. Opening the image next must neither take them over nor lose them.
    window->camera()->m_pColorPipe->SetState(JPEG_QUALITY_1_100, 40);
    window->onZoomOut();
    open(image, press("pushButton_Cancel"));
    // The pipe is fetched anew after each open, since it belongs to the camera of the moment.
    CColorPipe *pipe = window->camera()->m_pColorPipe;
    EXPECT_NE(pipe->GetState(JPEG_QUALITY_1_100), 40);
    EXPECT_EQ(pipe->GetState(DISPLAY_ZOOM_PERCENT), 100);
    pipe->SetState(JPEG_QUALITY_1_100, 70);
    // Going back to each file in turn shows that both sessions were kept: 40 and half size for the
    // sensor, then 70 for the image.
    open(description(), press("pushButton_Cancel"));
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(JPEG_QUALITY_1_100), 40);
    EXPECT_EQ(window->zoomFactor(0), 0.5);
    open(image, press("pushButton_Cancel"));
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(JPEG_QUALITY_1_100), 70);
}
