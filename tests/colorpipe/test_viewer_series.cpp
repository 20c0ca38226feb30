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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
    // A series counter lives as long as the process, so a series goes on
    // from where an earlier one stopped: the numbers are read back from the
    // folder, in order, for the files P_<number><tail>.
    std::vector<int> numbers(const std::string &tail) const
    {
        std::vector<int> found;
        for (const fs::directory_entry &e : fs::directory_iterator(dir.path())) {
            int number = 0;
            char rest[16] = {};
            if (sscanf(e.path().filename().c_str(), "P_%4d%15s", &number, rest) == 2 && tail == rest)
                found.push_back(number);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string named(int number, const char *tail)
    {
        char name[32];
        snprintf(name, sizeof name, "P_%04d%s", number, tail);
        return name;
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
    std::vector<int> first = numbers(".raw");
    ASSERT_EQ(first.size(), 1u);
    int n = first[0];
    EXPECT_EQ(fs::file_size(named(n, ".raw")), 8u * 6 * 2);
    ImageCamera c(dir.path() + "/" + named(n, ".raw"));
    ASSERT_NE(c.cam, nullptr) << "the side file " << named(n, "_info.txt") << " describes it";
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    EXPECT_EQ(c.sensor()->width, 8u);
    mi_ViewerRawImage(frame.data(), static_cast<unsigned>(frame.size()), 8, 6, &rig.pipe);
    EXPECT_EQ(numbers(".raw"), (std::vector<int>{n, n + 1}));
    EXPECT_EQ(numbers("_info.txt"), (std::vector<int>{n, n + 1}));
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
    EXPECT_EQ(numbers(".bmp").size(), 1u);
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
    std::vector<int> raw = numbers(".raw");
    ASSERT_EQ(raw.size(), 40u);
    EXPECT_EQ(raw.back(), raw.front() + 39) << "one series without gaps";
}

TEST_F(ViewerSeries, ColourImagesBecomeNumberedBitmaps)
{
    // 3 x 2 blue, green, red, unused; pixel i holds 10 * i in every byte.
    std::vector<uint8_t> rgb(3 * 2 * 4);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(10 * (i / 4));
    EXPECT_EQ(mi_ViewerRgbImage(rgb.data(), static_cast<unsigned>(rgb.size()), 3, 2, 8, &rig.pipe), 0);
    std::vector<int> first = numbers(".bmp");
    ASSERT_EQ(first.size(), 1u);
    int n = first[0];
    EXPECT_EQ(fs::file_size(named(n, ".bmp")), 54u + 2 * 12);
    int w = 0, h = 0, bits = 0, type = 0;
    unsigned char *back = mi_ReadImage((dir.path() + "/" + named(n, ".bmp")).c_str(), MI_RGB32, &w, &h, &bits, &type);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(back[4 * p], 10 * p) << p;
    mi_FreeImage(back);
    mi_ViewerRgbImage(rgb.data(), static_cast<unsigned>(rgb.size()), 3, 2, 8, &rig.pipe);
    EXPECT_EQ(numbers(".bmp"), (std::vector<int>{n, n + 1}));
    EXPECT_EQ(mi_ViewerRgbImage(rgb.data(), 4, 3, 2, 8, &rig.pipe), 0) << "a short image is not read past";
    EXPECT_EQ(numbers(".bmp"), (std::vector<int>{n, n + 1}));
}

} // namespace
