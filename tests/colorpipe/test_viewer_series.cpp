// The viewer's raw series: numbered files with their side file in the
// current folder, none for the image-file camera, and distinct numbers for
// requests from several display threads at once.
#include "pipe_rig.h"
#include "raw_file_rig.h"

#include "image_fixtures.h"
#include "temp_folder.h"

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

TEST_F(ViewerSeries, ImageFileCameraWritesNothing)
{
    rig.sensor.sensor_type = 36;
    std::vector<uint8_t> frame = coded_frame16(8, 6);
    EXPECT_EQ(mi_ViewerRawImage(frame.data(), static_cast<unsigned>(frame.size()), 8, 6, &rig.pipe), 0);
    EXPECT_EQ(mi_ViewerRgbImage(frame.data(), 8 * 6 * 4, 8, 6, 8, &rig.pipe), 0);
    EXPECT_EQ(files(), 0u);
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

} // namespace
