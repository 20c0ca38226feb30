// A DNG snapshot of the demonstration board opens again through File ▸ Open
// Image or Video File as the frame it holds: the samples the image-file
// camera plays are those the still's raw file holds beside it, and a still
// of a monochrome sensor is shown as one again.
#include "demo_board_rig.h"

#include "temp_folder.h"
#include "transport/imagefile/bmp_transport.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstring>
#include <string>

namespace {

class SnapshotReopen : public DemoBoardWindow, public ::testing::WithParamInterface<bool> {};

// Chooses the file in the open dialog as a user would, by typing its name.
ModalScript::Step choose(const QString &folder, const QString &name)
{
    return [folder, name](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->nameFilters().contains("DNG files (*.dng)"));
        dialog->setDirectory(folder);
        auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText(name);
        static_cast<QDialog *>(dialog)->accept();
    };
}

} // namespace

TEST_P(SnapshotReopen, DngSnapshotPlaysTheSamplesItSaved)
{
    const bool monochrome = GetParam();
    window->camera()->m_pColorPipe->SetState(MONOCHROME, monochrome ? 1 : 0);
    QTemporaryDir folder;
    // The description's side file beside it names the frame as it would a
    // raw dump.
    ASSERT_NO_FATAL_FAILURE(saveStill(folder.path() + "/capture", {SAVE_DNG, SAVE_RAW, SAVE_TXT}));
    const std::string raw = file_text((folder.path() + "/capture0000.raw").toStdString());
    ASSERT_FALSE(raw.empty());
    {
        ModalScript script({choose(folder.path(), "capture0000.dng"), press("pushButton_Cancel")});
        window->onOpenImageFile();
        EXPECT_EQ(script.seen.front(), "QFileDialog");
    }
    ASSERT_NE(window->camera(), nullptr);
    _mi_camera_t *played = window->camera()->m_pCamera;
    ASSERT_EQ(played->transport_type, 0x10u) << "the image-file camera plays it";
    const auto *image = static_cast<const bmp_image_t *>(played->context->transportData);
    // Deep samples are played from the wide block, 8-bit ones from the data.
    const void *samples = image->wide ? static_cast<const void *>(image->wide) : image->data;
    const size_t bytes = image->wide ? image->wideSize : image->dataSize;
    ASSERT_EQ(bytes, raw.size()) << "a frame of " << played->sensor->width << " x " << played->sensor->height << " at "
                                 << played->sensor->pixel_bits << " bits";
    EXPECT_EQ(memcmp(samples, raw.data(), bytes), 0) << "samples unlike the still's";
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(MONOCHROME), monochrome ? 1 : 0)
        << "the frame is not shown as the sensor it was saved from";
}

INSTANTIATE_TEST_SUITE_P(Sensors, SnapshotReopen, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "Monochrome" : "Colour");
});
