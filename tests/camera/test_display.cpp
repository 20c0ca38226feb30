// The display worker on a camera of the simulated board: the register list
// it applies between frames, the held frame, the stage driver and the
// sensor head's colour-filter code.
#include "stream_rig.h"

#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "devicelib/mi_modes.h"
#include "imageproc/mipalloc.h"
#include "test_camera.h"

#include <cstring>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

void queue(mi_regList_t &list, const char *reg, const char *bitfield, mi_u32 value)
{
    ASSERT_LT(list.count, list.capacity);
    mi_regListEntry_t &e = list.items[list.count++];
    e = mi_regListEntry_t{};
    snprintf(e.reg_name, sizeof e.reg_name, "%s", reg);
    snprintf(e.bitfield_name, sizeof e.bitfield_name, "%s", bitfield);
    e.value = value;
    e.pending = 1;
}

struct Shot {
    int calls = 0;
    unsigned char first[4] = {};
    static void Image(void *ctx, unsigned char *rgb, int, int, int, int)
    {
        auto *s = static_cast<Shot *>(ctx);
        ++s->calls;
        memcpy(s->first, rgb, 4);
    }
};

// A display counter whose events are 10 ms apart, or `step` us apart.
_LARGE_INTEGER gNow;
_LARGE_INTEGER tick()
{
    return gNow += 10000;
}

} // namespace

TEST_F(StreamRig, RegisterListStopsAtTheFirstUndescribedRegister)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    sensor().regs[0x20] = 0x0F;
    CDisplay &d = *ap->m_pDisplay;
    queue(d.m_RegList, "GLOBAL_GAIN", "", 0x11);
    queue(d.m_RegList, "READ_MODE", "MIRROR", 2);
    queue(d.m_RegList, "NO_SUCH_REG", "", 1);
    queue(d.m_RegList, "ROW_START", "", 0x99);
    d.ProcessRegList();
    EXPECT_EQ(sensor().regs[0x35], 0x11u);
    EXPECT_EQ(sensor().regs[0x20], 0x2Fu);
    EXPECT_NE(sensor().regs[0x01], 0x99u) << "entries after a missing register are dropped";
    EXPECT_EQ(d.m_RegList.count, 0u);
    EXPECT_EQ(ap->m_pCCamera->m_nPause, 0) << "the grab worker's pause is released again";
}

TEST_F(StreamRig, StageDriverShowsTheFrameWithoutWritingIt)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    CDisplay &d = *ap->m_pDisplay;
    // The raw bytes shown as grey, so that the test sees the frame's own bytes.
    d.m_pColorPipe->SetState(PURE_RAW, 1);
    Shot shot;
    d.m_pfnImage = Shot::Image;
    d.m_pImageContext = &shot;
    std::vector<unsigned char> frame(ap->m_pCamera->sensor->buffer_size, 0x40);
    frame[0] = 0x7F;
    std::vector<unsigned char> before = frame;
    unsigned char *rgb = d.ColorPipe(frame.data(), static_cast<unsigned>(frame.size()));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(shot.calls, 1);
    EXPECT_EQ(shot.first[0], 0x7F);
    EXPECT_EQ(shot.first[2], 0x7F);
    EXPECT_EQ(frame, before);
    EXPECT_EQ(d.ColorPipe(nullptr, 100), nullptr);
    EXPECT_EQ(d.ColorPipe(frame.data(), 0), nullptr);
    EXPECT_EQ(d.ColorPipe(frame.data(), 10), nullptr) << "a frame too short to convert is not shown";
    EXPECT_EQ(shot.calls, 1);
}

// A callback that keeps what it is shown past its return, as the window
// does: it claims the loan when there is one, copies otherwise.
struct Keeper {
    CDisplay *display = nullptr;
    bool claim = true;
    std::vector<std::pair<unsigned char *, void *>> kept;
    static void Image(void *ctx, unsigned char *rgb, int, int, int, int)
    {
        auto *k = static_cast<Keeper *>(ctx);
        k->kept.emplace_back(rgb, k->claim ? k->display->m_ImageLoans.Claim(rgb) : nullptr);
    }
};

TEST_F(StreamRig, ShownImagesAreLentAndTheNextFrameGoesElsewhere)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    auto *d = ap->m_pDisplay;
    d->m_pColorPipe->SetState(PURE_RAW, 1);
    Keeper keeper;
    keeper.display = d;
    d->m_pfnImage = Keeper::Image;
    d->m_pImageContext = &keeper;
    std::vector<unsigned char> dark(ap->m_pCamera->sensor->buffer_size, 0x20), bright(dark.size(), 0x60);
    ASSERT_NE(d->ColorPipe(dark.data(), static_cast<unsigned>(dark.size())), nullptr);
    ASSERT_EQ(keeper.kept.size(), 1u);
    unsigned char *first = keeper.kept[0].first;
    ASSERT_NE(keeper.kept[0].second, nullptr) << "the image was offered";
    EXPECT_TRUE(d->m_ImageLoans.OnLoan(first));
    EXPECT_NE(first, d->m_pWork[0]);
    EXPECT_NE(first, d->m_pWork[1]) << "the display works on in a spare";
    const unsigned char shownPixel = first[0];

    for (int i = 0; i < 3; ++i)
        ASSERT_NE(d->ColorPipe(bright.data(), static_cast<unsigned>(bright.size())), nullptr);
    EXPECT_EQ(first[0], shownPixel) << "later frames leave the lent image alone";
    EXPECT_NE(keeper.kept[1].first, first);
    EXPECT_NE(keeper.kept[1].first[0], shownPixel);

    for (auto &k : keeper.kept)
        CImageLoans::Return(k.second);
    EXPECT_FALSE(d->m_ImageLoans.OnLoan(first));

    // A callback that claims nothing gets the display's buffer for the call
    // only; it goes back among the spares, so nothing piles up.
    keeper.claim = false;
    keeper.kept.clear();
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(d->ColorPipe(dark.data(), static_cast<unsigned>(dark.size())), nullptr);
    std::set<unsigned char *> buffers;
    for (auto &k : keeper.kept)
        buffers.insert(k.first);
    EXPECT_LE(buffers.size(), 2u);
    EXPECT_FALSE(d->m_ImageLoans.OnLoan(keeper.kept.back().first));
}

TEST(ImageLoans, ALoanOutlivesTheLender)
{
    void *token = nullptr;
    unsigned char *buffer = nullptr;
    {
        CImageLoans loans;
        buffer = loans.Spare(1 << 20);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(loans.Claim(buffer), nullptr) << "only what is on offer can be claimed";
        loans.Offer(buffer);
        token = loans.Claim(buffer);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(loans.Claim(buffer), nullptr) << "an offer is claimed once";
        unsigned char *other = loans.Spare(1 << 20);
        EXPECT_NE(other, buffer);
        loans.Offer(other);
        loans.Withdraw(other);
        EXPECT_EQ(loans.Spare(1 << 10), other) << "a withdrawn offer is the next spare";
        loans.Offer(other);
        loans.Withdraw(other);
        // Two runs' offers at once (a script's run delivering while the
        // display thread's callback waits): each is claimed or withdrawn on
        // its own, and none is lost.
        unsigned char *first = loans.Spare(1 << 10), *second = loans.Spare(1 << 10);
        loans.Offer(first);
        loans.Offer(second);
        void *secondLoan = loans.Claim(second);
        ASSERT_NE(secondLoan, nullptr);
        loans.Withdraw(first);
        EXPECT_EQ(loans.Spare(1 << 10), first);
        loans.Offer(first);
        loans.Withdraw(first);
        CImageLoans::Return(secondLoan);
        // The spares too small are freed before the new block is taken, so
        // the allocator may well give one of their addresses back: what
        // tells is the block's size.
        unsigned char *larger = loans.Spare(2 << 20);
        ASSERT_NE(larger, nullptr);
        EXPECT_GE(mm_allocSize(larger), 2u << 20) << "a spare too small for the frame is not handed out";
        loans.Offer(larger);
        loans.Withdraw(larger);
    }
    buffer[0] = 1; // still the holder's: the sanitizer would see a freed block
    CImageLoans::Return(token);
}

TEST_F(StreamRig, HeldDisplayShowsTheSameFrameAgain)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    ASSERT_EQ(ap->AllocStreamBuffers(), 1);
    CDisplay &d = *ap->m_pDisplay;
    unsigned char *image = nullptr;
    unsigned size = 0;
    d.m_nHold = 1;
    EXPECT_FALSE(d.GetNextImage(image, size)) << "held with nothing shown yet";
    d.m_nHold = 0;
    unsigned char *grab = ap->m_pCCamera->m_pBuffer;
    grab[0] = 0x5A;
    ap->m_pTripleBuffer->Push(&ap->m_pCCamera->m_pBuffer);
    ASSERT_TRUE(d.GetNextImage(image, size));
    EXPECT_EQ(image, grab);
    EXPECT_FALSE(d.GetNextImage(image, size)) << "nothing fresh";
    d.m_nHold = 1;
    image = nullptr;
    ASSERT_TRUE(d.GetNextImage(image, size));
    EXPECT_EQ(image, grab);
    EXPECT_EQ(size, ap->m_pCamera->sensor->buffer_size);
    ap->FreeStreamBuffers();
}

TEST_F(StreamRig, PauseCounterNeverDropsBelowZero)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    CDisplay &d = *ap->m_pDisplay;
    d.Pause(false);
    EXPECT_EQ(ap->m_pCCamera->m_nPause, 0);
    d.Pause(true);
    d.Pause(true);
    d.Pause(false);
    EXPECT_EQ(ap->m_pCCamera->m_nPause, 1);
}

struct FilterCodeCase {
    const char *name;
    int readResult;
    uint32_t code;
    int cfa;
    int mono;
};

const FilterCodeCase *gHead;

// The sensor head's identification memory, read with 16-bit addresses and
// 8-bit data.
int head_memory(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    mi_u32 a = 0, d = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &a);
    mi_getMode(cam, MI_REG_DATA_SIZE, &d);
    bool asked = ship == 0xA8 && addr == 0x1FF0 && a == 16 && d == 8;
    *value = asked ? gHead->code : 0;
    return asked ? gHead->readResult : MI_CAMERA_ERROR;
}

class ColorFilterCode : public ::testing::TestWithParam<FilterCodeCase> {};

TEST_P(ColorFilterCode, SetsThePipelinesPatternAndPutsTheSizesBack)
{
    gHead = &GetParam();
    _mi_camera_t *cam = make_test_camera();
    cam->readRegister = head_memory;
    mi_setMode(cam, MI_REG_ADDR_SIZE, 8);
    mi_setMode(cam, MI_REG_DATA_SIZE, 16);
    CSensorState *state = new_SensorState(cam, nullptr);
    {
        CDisplay d;
        d.Create(state, nullptr);
        EXPECT_EQ(d.m_pColorPipe->GetState(CFA_PATTERN), gHead->cfa);
        EXPECT_EQ(d.m_pColorPipe->GetState(MONOCHROME), gHead->mono);
    }
    mi_u32 a = 0, dataSize = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &a);
    mi_getMode(cam, MI_REG_DATA_SIZE, &dataSize);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(dataSize, 16u);
    delete_SensorState(state);
    free_test_camera(cam);
}

INSTANTIATE_TEST_SUITE_P(Codes, ColorFilterCode,
                         ::testing::Values(FilterCodeCase{"Monochrome", 0, 1, 0, 1},
                                           FilterCodeCase{"Code2", 0, 2, 3, 0}, FilterCodeCase{"Code3", 0, 3, 4, 0},
                                           FilterCodeCase{"Code4", 0, 4, 6, 0},
                                           FilterCodeCase{"UnknownCode", 0, 7, 1, 0},
                                           FilterCodeCase{"FailedReadChangesNothing", MI_I2C_NACK_ERROR, 1, 1, 0}),
                         [](const ::testing::TestParamInfo<FilterCodeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(DisplayRate, JudiciousUpdateWaitsTenCallsThenFollowsARisingDisplayRate)
{
    CDisplay d;
    CFrameCounter shown(tick);
    for (int i = 0; i < 10; ++i)
        shown++; // 100 frames per second
    for (int call = 1; call <= 9; ++call)
        EXPECT_FALSE(d.JudiciousUpdateSensorFps(shown)) << "call " << call;
    EXPECT_TRUE(d.JudiciousUpdateSensorFps(shown));
    EXPECT_FALSE(d.JudiciousUpdateSensorFps(shown)) << "the count starts again";
}

namespace {

// What a work buffer may hold when a frame's image lands in it: an earlier
// frame's samples, or whatever the allocator left, different each time.
constexpr unsigned char kLeftovers[] = {0x00, 0x5A, 0xA5, 0x81};

// A road through the stages, set on the pipeline before the frames.
struct AlphaCase {
    const char *name;
    void (*prepare)(CColorPipe &);
};

void PrintTo(const AlphaCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fourth bytes of every pixel the callback is shown, by frame.
struct Alphas {
    std::vector<std::set<unsigned char>> frames;
    static void Image(void *ctx, unsigned char *rgb, int, int width, int height, int stride)
    {
        std::set<unsigned char> seen;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                seen.insert(rgb[static_cast<size_t>(y) * stride + 4 * x + 3]);
        static_cast<Alphas *>(ctx)->frames.push_back(seen);
    }
};

std::set<unsigned char> alphas_of(const CDisplayOutput &out)
{
    std::set<unsigned char> seen;
    for (size_t i = 3; i < out.rgb.size(); i += 4)
        seen.insert(out.rgb[i]);
    return seen;
}

class ShownAlpha : public StreamRig, public ::testing::WithParamInterface<AlphaCase> {};

} // namespace

// Qt's 32-bit RGB is 0xffRRGGBB: whatever road a frame takes and whatever
// its work buffer held, every pixel handed out, to the callback and to a
// script's copy, has its fourth byte 0xFF, on the first frame as on the next.
TEST_P(ShownAlpha, EveryPixelOfEveryFrameIsOpaque)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    CDisplay &d = *ap->m_pDisplay;
    GetParam().prepare(*d.m_pColorPipe);
    Alphas alphas;
    d.m_pfnImage = Alphas::Image;
    d.m_pImageContext = &alphas;
    std::vector<unsigned char> frame(ap->m_pCamera->sensor->buffer_size);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 37);
    const std::set<unsigned char> opaque{0xFF};
    for (size_t n = 0; n < std::size(kLeftovers); ++n) {
        for (unsigned char *work : d.m_pWork)
            if (work)
                memset(work, kLeftovers[n], d.m_nWorkSize);
        CDisplayOutput copy;
        d.ColorPipeCopy(frame.data(), static_cast<unsigned>(frame.size()), copy);
        ASSERT_EQ(alphas.frames.size(), n + 1) << "frame " << n << " was not shown";
        EXPECT_EQ(alphas.frames[n], opaque) << "frame " << n;
        ASSERT_FALSE(copy.rgb.empty());
        EXPECT_EQ(alphas_of(copy), opaque) << "the copy of frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ShownAlpha,
    ::testing::Values(AlphaCase{"Demosaiced", [](CColorPipe &) {}},
                      AlphaCase{"RawAsGrey", [](CColorPipe &p) { p.SetState(PURE_RAW, 1); }},
                      AlphaCase{"Binned", [](CColorPipe &p) { p.SetState(X_BIN, 2); }},
                      AlphaCase{"Mirrored", [](CColorPipe &p) { p.SetState(ORIENTATION, 1); }},
                      AlphaCase{"Overlaid", [](CColorPipe &p) { p.SetState(CRA_OVERLAY, 1); }}),
    [](const auto &info) { return std::string(info.param.name); });
