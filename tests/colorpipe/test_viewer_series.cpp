// The viewer's series: numbered raw files with their side file in the
// current folder (none for the image-file camera), the colour series as
// bitmaps, and distinct numbers for requests from several display threads.
#include "pipe_rig.h"
#include "raw_file_rig.h"

#include "image_fixtures.h"
#include "temp_folder.h"

#include "colorpipe/mi_writerawimage.h"
#include "colorpipe/snap_naming.h"
#include "colorpipe/viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

class ViewerSeries : public ::testing::Test {
  protected:
    void SetUp() override
    {
        previous = fs::current_path();
        fs::current_path(dir.path());
        snprintf(rig.sensor.part_number, sizeof rig.sensor.part_number, "P");
        rig.created();
    }
    void TearDown() override { fs::current_path(previous); }
    size_t files() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}));
    }

    TempFolder dir;
    fs::path previous;
    PipeRig rig{9, 8, 6};
};

TEST_F(ViewerSeries, RawFramesBecomeNumberedFilesThatOpenAsACamera)
{
    std::vector<uint8_t> frame = coded_frame16(8, 6);
    frame.resize(frame.size() + 64, 0xAA); // the frame buffer's spare end is not saved
    EXPECT_EQ(mi_ViewerRawImage(frame.data(), static_cast<unsigned>(frame.size()), 8, 6, &rig.pipe), 0);
    EXPECT_EQ(fs::file_size("P_0000.raw"), 8u * 6 * 2);
    ImageCamera c(dir.path() + "/P_0000.raw");
    ASSERT_NE(c.cam, nullptr) << "the side file P_0000_info.txt describes it";
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    EXPECT_EQ(c.sensor()->width, 8u);
    mi_ViewerRawImage(frame.data(), static_cast<unsigned>(frame.size()), 8, 6, &rig.pipe);
    EXPECT_TRUE(fs::exists("P_0001.raw"));
    EXPECT_TRUE(fs::exists("P_0001_info.txt"));
}

TEST_F(ViewerSeries, ImageFileCameraHandsOverItsOwnFileInsteadOfARawOne)
{
    rig.sensor.sensor_type = 36;
    std::vector<uint8_t> frame = coded_frame16(8, 6);
    EXPECT_EQ(mi_ViewerRawImage(frame.data(), static_cast<unsigned>(frame.size()), 8, 6, &rig.pipe), 0);
    EXPECT_EQ(files(), 0u);
    // Its colour image is the processed one, and goes to the viewer like any.
    std::vector<uint8_t> rgb(8 * 6 * 4, 0x40);
    EXPECT_EQ(mi_ViewerRgbImage(rgb.data(), static_cast<unsigned>(rgb.size()), 8, 6, 8, &rig.pipe), 0);
    EXPECT_EQ(files(), 1u);
    EXPECT_TRUE(fs::exists("P_0000.bmp"));
}

TEST_F(ViewerSeries, TwoDisplayThreadsNeverShareANumber)
{
    PipeRig other{9, 8, 6};
    snprintf(other.sensor.part_number, sizeof other.sensor.part_number, "P");
    other.created();
    std::vector<uint8_t> frame = coded_frame16(8, 6);
    auto requests = [&](CColorPipe *pipe) {
        for (int i = 0; i < 20; ++i)
            mi_ViewerRawImage(frame.data(), static_cast<unsigned>(frame.size()), 8, 6, pipe);
    };
    std::thread a(requests, &rig.pipe), b(requests, &other.pipe);
    a.join();
    b.join();
    EXPECT_EQ(files(), 80u) << "40 raw files and their 40 side files";
    EXPECT_TRUE(fs::exists("P_0039.raw"));
}

TEST_F(ViewerSeries, ColourImagesBecomeNumberedBitmaps)
{
    // 3 x 2 blue, green, red, unused; pixel i holds 10 * i in every byte.
    std::vector<uint8_t> rgb(3 * 2 * 4);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(10 * (i / 4));
    EXPECT_EQ(mi_ViewerRgbImage(rgb.data(), static_cast<unsigned>(rgb.size()), 3, 2, 8, &rig.pipe), 0);
    ASSERT_TRUE(fs::exists("P_0000.bmp"));
    EXPECT_EQ(fs::file_size("P_0000.bmp"), 54u + 2 * 12);
    int w = 0, h = 0, bits = 0, type = 0;
    unsigned char *back = mi_ReadImage((dir.path() + "/P_0000.bmp").c_str(), MI_RGB32, &w, &h, &bits, &type);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(back[4 * p], 10 * p) << p;
    mi_FreeImage(back);
    mi_ViewerRgbImage(rgb.data(), static_cast<unsigned>(rgb.size()), 3, 2, 8, &rig.pipe);
    EXPECT_TRUE(fs::exists("P_0001.bmp"));
    EXPECT_EQ(mi_ViewerRgbImage(rgb.data(), 4, 3, 2, 8, &rig.pipe), 0) << "a short image is not read past";
    EXPECT_FALSE(fs::exists("P_0002.bmp"));
}

} // namespace
