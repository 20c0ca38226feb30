// A still image played as a camera: probed through the camera object like a
// board, streamed through both workers to the image callback.
#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "image_fixtures.h"
#include "jpeg_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Collects what the display worker shows. The callback runs on that worker's thread, so it and the
// waiting test share the members under the lock; once stream() has joined both workers the test
// reads them without it.
struct Frames {
    std::mutex lock;
    std::condition_variable more;
    std::vector<std::vector<unsigned char>> shown;
    int width = 0, height = 0, type = 0;

    static void Image(void *ctx, unsigned char *rgb, int type, int width, int height, int stride)
    {
        auto *f = static_cast<Frames *>(ctx);
        std::lock_guard<std::mutex> g(f->lock);
        // Copies the whole picture, row padding included, during the callback. The cast makes the
        // product a size_t rather than an int.
        f->shown.emplace_back(rgb, rgb + static_cast<size_t>(stride) * height);
        f->width = width, f->height = height, f->type = type;
        f->more.notify_all();
    }

    // Runs both workers of the probed camera until `count` frames are shown.
    void stream(CApBase &ap, size_t count)
    {
        // The callback, its context and the alive flag are in place before either thread starts,
        // so no frame is shown without a receiver and no worker finds the flag still down.
        ap.m_pDisplay->m_pfnImage = Image;
        ap.m_pDisplay->m_pImageContext = this;
        ap.m_pbAlive->store(true);
        std::thread grab([&] {
            ap.m_pCCamera->Thread();
            mi_ExitThread();
        });
        std::thread show([&] {
            ap.m_pDisplay->Thread();
            mi_ExitThread();
        });
        {
            // The inner block gives the lock back before the joins. The display worker takes it
            // for each frame, so joining while holding it could wait for ever.
            std::unique_lock<std::mutex> g(lock);
            // A timeout is not reported here; callers check how many frames arrived. More than
            // count may arrive before the workers stop.
            more.wait_for(g, 60s, [&] { return shown.size() >= count; });
        }
        ap.m_pbAlive->store(false);
        grab.join();
        show.join();
    }
};

// Probes the file as a camera and shows `count` of its frames, the pipeline
// prepared as given.
void streamFile(const std::string &file, size_t count, Frames &frames, mi_u32 &imageType,
                const std::function<void(CColorPipe &)> &prepare = {})
{
    // The probe fills slot 0, which the camera object then opens. A failed ASSERT leaves this
    // helper but not the test that called it, which is another reason for the callers to check the
    // number of frames.
    ASSERT_EQ(CApBase::DeviceProbe(file.c_str()), 0);
    CApBase ap(0);
    ASSERT_EQ(ap.m_n, 0);
    ASSERT_EQ(ap.m_pCamera->transport_type, static_cast<mi_u32>(MI_TRANSPORT_IMAGE_FILE));
    imageType = ap.m_pCamera->sensor->image_type;
    ASSERT_EQ(ap.AllocStreamBuffers(), 1);
    // Runs after the buffers are allocated and before the workers start, so the first frame
    // already goes through the prepared pipeline.
    if (prepare)
        prepare(*ap.m_pColorPipe);
    frames.stream(ap, count);
    ap.FreeStreamBuffers();
}

class ImageFileStream : public ::testing::Test {
  protected:
    // By now the camera object, local to streamFile, is gone, and the probed device can be
    // released for the next test.
    void TearDown() override { CApBase::Cleanup(); }
};

} // namespace

TEST_F(ImageFileStream, DemoImageStreamsToTheImageCallback)
{
    Frames frames;
    mi_u32 imageType = 0;
    streamFile(std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer.raw", 3, frames, imageType);

    // An ASSERT, as the lines below index the first two frames.
    ASSERT_GE(frames.shown.size(), 3u);
    EXPECT_EQ(frames.type, 11);
    EXPECT_EQ(frames.width, 320);
    EXPECT_EQ(frames.height, 240);
    EXPECT_EQ(frames.shown[1], frames.shown[0]) << "a still image gives the same frame every time";
    // The demo's bars in their order, demosaiced: white, yellow, cyan, green,
    // magenta, red, blue, black, each channel either lit or dark.
    static const int kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                    {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int bar = 0; bar < 8; ++bar) {
        // Eight bars over 320 pixels are 40 wide, so this is the middle of a bar on row 60, away
        // from the edges where demosaicing mixes neighbours. Bar 0 is at 4 * (60 * 320 + 20) =
        // 76880.
        const unsigned char *p = &frames.shown[0][4 * (60 * 320 + bar * 40 + 20)];
        // The bytes lie as blue, green, red, so they are turned round to match the table's red,
        // green, blue.
        const int lit[3] = {p[2] > 128, p[1] > 128, p[0] > 128};
        // A value from 64 to 128 is neither lit nor dark and fails whichever the table asks for.
        const int dark[3] = {p[2] < 64, p[1] < 64, p[0] < 64};
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(kBars[bar][c] ? lit[c] : dark[c]) << "bar " << bar << " channel " << c;
    }
}

TEST_F(ImageFileStream, JpegFileIsDecodedForTheDisplay)
{
    TempFolder dir;
    const Bytes jpeg = makeJpeg(JpegSpec{64, 32, 3, 2, 1, 0, 0, false, 90});
    Frames frames;
    mi_u32 imageType = 0;
    streamFile(dir.write("frame.jpg", std::string(jpeg.begin(), jpeg.end())), 2, frames, imageType);
    // The sensor still reports JPEG although the callback gets four-byte pixels: the decoding
    // happens on the way to the display.
    EXPECT_EQ(imageType, static_cast<mi_u32>(MI_JPEG));
    ASSERT_GE(frames.shown.size(), 2u);
    EXPECT_EQ(frames.type, 11);
    ASSERT_EQ(frames.width, 64);
    ASSERT_EQ(frames.height, 32);
    const Bytes expected = referenceBgr0(jpeg);
    const std::vector<unsigned char> &shown = frames.shown[1];
    ASSERT_EQ(shown.size(), expected.size());
    // Compares the three colour bytes and leaves the fourth out.
    for (size_t i = 0; i < shown.size(); i += 4)
        ASSERT_TRUE(shown[i] == expected[i] && shown[i + 1] == expected[i + 1] && shown[i + 2] == expected[i + 2])
            << "pixel " << i / 4;
}

namespace {

struct GreyPng {
    const char *name;
    uint32_t width, height;
    int depth;
};

void PrintTo(const GreyPng &c, std::ostream *os)
{
    *os << c.name;
}

// Runs grey PNG files through the same probe and both workers, with Pure Raw set so that the shown
// greys can be compared with the stored samples.
class GreyPngFile : public ImageFileStream, public ::testing::WithParamInterface<GreyPng> {};

} // namespace

// A grey PNG's stored rows are longer than its samples, as a noisy or tiny
// picture's compressed ones are: the view shows the samples, which Pure Raw
// shows as grey (the low byte of a 16-bit sample's 12 bits, little-endian).
TEST_P(GreyPngFile, LongerThanItsSamplesIsShownDecoded)
{
    const GreyPng c = GetParam();
    std::vector<uint8_t> rows;
    std::vector<unsigned char> expected;
    for (uint32_t i = 0; i < c.width * c.height; ++i) {
        // The 32-bit product wraps and its upper half is kept, which scatters the samples so that
        // they compress badly, yet gives the same ones in every run. Sample 1 is 0x9E37.
        const unsigned sample = (i * 2654435761u) >> 16;
        if (c.depth == 16) {
            // PNG stores 16-bit samples high byte first, while the expected frame has the upper 12
            // bits low byte first: 0x9E37 is stored as 9E 37 and expected as E3 09.
            rows.push_back(static_cast<uint8_t>(sample >> 8));
            rows.push_back(static_cast<uint8_t>(sample));
            const unsigned twelve = (sample & 0xFFFF) >> 4;
            expected.push_back(static_cast<unsigned char>(twelve));
            expected.push_back(static_cast<unsigned char>(twelve >> 8));
        } else {
            rows.push_back(static_cast<uint8_t>(sample));
            expected.push_back(static_cast<unsigned char>(sample));
        }
    }
    // The view has one grey per pixel, but a 16-bit frame has two bytes per sample. For 8 x 4 that
    // leaves the first 32 of 64 bytes, the low and high bytes of the first 16 samples in turn.
    expected.resize(c.width * c.height);
    TempFolder dir;
    Frames frames;
    mi_u32 imageType = 0;
    streamFile(dir.write("frame.png", make_png(c.width, c.height, 0, c.depth, rows)), 2, frames, imageType,
               [](CColorPipe &pipe) { pipe.SetState(PURE_RAW, 1); });
    ASSERT_GE(frames.shown.size(), 2u);
    ASSERT_EQ(frames.width, static_cast<int>(c.width));
    ASSERT_EQ(frames.height, static_cast<int>(c.height));
    std::vector<unsigned char> greys;
    // Takes one colour byte from each four-byte pixel.
    for (size_t i = 0; i < frames.shown[1].size(); i += 4)
        greys.push_back(frames.shown[1][i]);
    EXPECT_EQ(greys, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, GreyPngFile,
                         ::testing::Values(GreyPng{"Noise32x32", 32, 32, 8}, GreyPng{"Tiny7x5", 7, 5, 8},
                                           GreyPng{"Grey16Bit8x4", 8, 4, 16}));
