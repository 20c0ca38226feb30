// Decoders of the older parts: analogue trim fuses read through the select
// register 0xF9, and the part whose fuses show only in a test image.
#include "misc_fuseid_p.h"

#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_modes.h"

#include <cstdio>
#include <vector>

namespace {

const char *enable_text(uint32_t bit)
{
    return bit ? "Enable" : "Disable";
}

// Reads `addr` with `value` in the select register 0xF9.
bool selected_read(_mi_camera_t *cam, FuseSavedReg &select, uint32_t page, uint32_t value, uint32_t addr,
                   uint32_t *out)
{
    // The && matters: if the select register could not be saved or written, the read is skipped,
    // so *out never gets a value from another selection. The selection stays in force afterwards,
    // and plain fuse_read calls that follow see the same one.
    return select.set(value) && fuse_read(cam, 0, page, addr, 16, out);
}

} // namespace

int _getFuseID_Ivrand_Jostel(_mi_camera_t *camera, fuse_texts_t *t)
{
    const mi_u32 part = misc_partId(camera);
    const bool jostel = part == 14 || part == 24;
    const uint32_t page = jostel ? 0 : 4;
    uint32_t w[4], a = 0, b = 0, c = 0;
    {
        // The order of the chain is fixed: the reads of 0xFB to 0xFD and of a belong to the first
        // selection, b needs 0x3C and c 0x13C. The first failure returns before anything is
        // appended, and leaving the block puts the select register back.
        FuseSavedReg select(camera, 0, page, 0xF9);
        if (!selected_read(camera, select, page, jostel ? 0x80 : 0x3C, 0xFA, &w[0]) ||
            !fuse_read(camera, 0, page, 0xFB, 16, &w[1]) || !fuse_read(camera, 0, page, 0xFC, 16, &w[2]) ||
            !fuse_read(camera, 0, page, 0xFD, 16, &w[3]) || !fuse_read(camera, 0, page, 0xF8, 16, &a) ||
            !selected_read(camera, select, page, 0x3C, 0xF7, &b) || !selected_read(camera, select, page, 0x13C, 0xF8, &c))
            return 0;
    }
    _getFuseID_generic(camera, w[0], w[1], w[2], w[3], 0, t);
    fuse_int(t, "Itx_Low_Value", static_cast<int32_t>((part == 14 ? a >> 13 : a >> 3) & 0x3F));
    fuse_str(t, "Itx_Low_Enable", enable_text((c >> 8) & 1));
    fuse_int(t, "Master Dac", static_cast<int32_t>(b & 0x3F));
    fuse_str(t, "MasterDac Enable", enable_text((b >> 6) & 1));
    // The value is split over two words: the low three bits of a become bits 3 to 5, and bits 7 to
    // 9 of b the low three. With a = 5 and b = 0x100 that is 40 | 2 = 42.
    fuse_int(t, "LadderDac_Value", static_cast<int32_t>(((a << 3) & 0x3F) | ((b >> 7) & 7)));
    fuse_str(t, "LadderDac_Enable", enable_text((c >> 7) & 1));
    return 1;
}

int _getFuseID_Tarnex(_mi_camera_t *camera, fuse_texts_t *t)
{
    if (!_getFuseID_8bit(camera, 0, t))
        return 0;
    uint32_t a = 0, x0 = 0, x1 = 0, x2 = 0, x3 = 0, f = 0;
    {
        // x0 is read under the 0xFC selection made for a, so it must stay directly behind it. x1,
        // x2 and x3 come from the same address 0xF8 and differ only in the select value.
        FuseSavedReg select(camera, 0, 0, 0xF9);
        if (!selected_read(camera, select, 0, 0xFC, 0xF7, &a) || !fuse_read(camera, 0, 0, 0xF8, 16, &x0) ||
            !selected_read(camera, select, 0, 0x4FC, 0xF8, &x1) || !selected_read(camera, select, 0, 0x8FC, 0xF8, &x2) ||
            !selected_read(camera, select, 0, 0xCFC, 0xF8, &x3) || !selected_read(camera, select, 0, 0x10FC, 0xF7, &f))
            return 0;
    }
    fuse_str(t, "SWR Material", f & 1 ? "SWR" : "No SWR");
    fuse_int(t, "Itx_Low_Value", static_cast<int32_t>((x1 >> 5) & 0x1F));
    fuse_str(t, "Itx_Low_Enable", enable_text((x0 >> 3) & 1));
    fuse_int(t, "Master Dac", static_cast<int32_t>(a & 0x3F));
    fuse_str(t, "MasterDac Enable", enable_text((a >> 6) & 1));
    // Bits 0 and 1 of x0 are the top two bits, bits 7 to 10 of a the lower four: x0 = 2 and a =
    // 0x180 give 32 | 3 = 35.
    fuse_int(t, "LadderDac_Value", static_cast<int32_t>(((x0 << 4) & 0x3F) | ((a >> 7) & 0xF)));
    fuse_str(t, "LadderDac_Enable", enable_text((x0 >> 2) & 1));
    fuse_str(t, "Bin N Probe Fail", f & 2 ? "YES" : "No");
    fuse_int(t, "BoostDac", static_cast<int32_t>(((x2 >> 5) & 0x3F) * 2));
    fuse_int(t, "BoostTxDac", static_cast<int32_t>((x3 >> 5) & 0x3F));
    fuse_str(t, "Enable Boost", enable_text((x0 >> 4) & 1));
    fuse_str(t, "Enable BoostTx", enable_text((x0 >> 5) & 1));
    return 1;
}

void _getFuseID_internal_Sulvar(uint32_t lo, uint32_t hi, fuse_texts_t *t)
{
    static const char *const pixel[] = {"Q1 Type", "Q2 Type", "Q3 Type", "Q4 Type"};
    static const char *const cap[] = {"A", "C", "B", "D"};
    char text[32];
    snprintf(text, sizeof text, "%016llX", (static_cast<unsigned long long>(hi) << 32) | lo);
    fuse_str(t, "FuseID", text);
    fuse_int(t, "Lot Number", static_cast<int32_t>(lo & 0x3FFFFF));
    fuse_int(t, "Wafer Number", static_cast<int32_t>((lo >> 23) & 0x1F));
    // Coordinates are sign and magnitude, not two's complement, and X crosses the word boundary:
    // its low three bits are the top of lo, the next two the bottom of hi, and its sign is bit 2
    // of hi. lo = 0x60000000 and hi = 5 give 8 | 3 = 11 and, with the sign set, -11.
    int32_t x = static_cast<int32_t>(((hi & 3) << 3) | (lo >> 29));
    fuse_int(t, "XCoord", hi & 4 ? -x : x);
    int32_t y = static_cast<int32_t>((hi >> 4) & 0x1F);
    fuse_int(t, "YCoord", hi & 0x200 ? -y : y);
    fuse_int(t, "Revision", static_cast<int32_t>((hi >> 21) & 0x3F));
    fuse_str(t, "SWR Material", hi & 0x1000 ? "SWR" : "No SWR");
    fuse_str(t, "Non Full Spec", hi & 0x20000 ? "Non Full Spec" : "Full Spec");
    // Two bits only give the year modulo 4: designator 3 decoded in 2025 gives 2023.
    fuse_int(t, "Year Designator", compute_year((hi >> 19) & 3));
    fuse_int(t, "Parity Error", static_cast<int32_t>(hi >> 28));
    fuse_str(t, "Pixel Type", pixel[(hi >> 10) & 3]);
    fuse_str(t, "SWR Hold For QA", hi & 0x2000 ? "Hold" : "Don't Hold");
    fuse_str(t, "Des Pixel", hi & 0x4000 ? "Q5" : "-");
    fuse_str(t, "Cap Type", cap[(hi >> 15) & 3]);
}

namespace {

// The test image that shows the fuses: registers and frame size changed
// for the grab and put back on leaving.
class SulvarTestImage {
  public:
    // The initialisers run before the body, so the registers, the height and the pixel depth are
    // captured before anything is changed.
    explicit SulvarTestImage(_mi_camera_t *cam)
        : cam_(cam), r20_(cam, 0, 0, 0x20), r01_(cam, 0, 0, 0x01), r02_(cam, 0, 0, 0x02),
          height_(cam->sensor->height), bits_(cam->sensor->pixel_bits)
    {
        r20_.set(0x1904);
        r01_.set(0);
        r02_.set(0);
        mi_updateFrameSize(cam, cam->sensor->width, 1039, 10, 1);
        mi_u32 unswizzleDefault = 0, mode = 1;
        if (mi_getMode(cam, MI_SW_UNSWIZZLE_DEFAULT, &unswizzleDefault) == MI_CAMERA_SUCCESS && unswizzleDefault &&
            mi_getMode(cam, MI_SW_UNSWIZZLE_MODE, &mode) == MI_CAMERA_SUCCESS && mode == 0) {
            unswizzled_ = true;
            mi_setMode(cam, MI_SW_UNSWIZZLE_MODE, 1);
        }
    }
    // This body runs before the members' destructors, so the frame size goes back first and the
    // three registers after it, in the order 0x02, 0x01, 0x20. Unswizzling is turned off only if
    // the constructor turned it on.
    ~SulvarTestImage()
    {
        if (unswizzled_)
            mi_setMode(cam_, MI_SW_UNSWIZZLE_MODE, 0);
        mi_updateFrameSize(cam_, cam_->sensor->width, height_, static_cast<int>(bits_), 1);
    }
    SulvarTestImage(const SulvarTestImage &) = delete;
    SulvarTestImage &operator=(const SulvarTestImage &) = delete;

  private:
    _mi_camera_t *cam_;
    FuseSavedReg r20_, r01_, r02_;
    mi_u32 height_, bits_;
    bool unswizzled_ = false;
};

// The grabbed byte count: the transport's own when it tells, else the
// buffer's.
mi_u32 grabbed_bytes(_mi_camera_t *cam, mi_u32 size)
{
    mi_u32 n = _lastFrameLength(cam);
    return n && n < size ? n : size;
}

} // namespace

int _getFuseID_Sulvar(_mi_camera_t *camera, fuse_texts_t *t)
{
    const mi_u32 version = camera->sensor->version;
    // k counts pixels, not bytes, and is the place of the first fuse bit in the frame. The 64
    // pixels from 1216 on need (1216 + 64) * 2 = 2560 delivered bytes.
    int k = version < 3 ? 1216 : 1144;
    if (camera->product_id == MI_PALLET_2 && camera->product_version < 0xB0)
        k -= 2;
    std::vector<unsigned char> frame;
    mi_u32 length = 0;
    {
        SulvarTestImage image(camera);
        frame.assign(camera->sensor->buffer_size, 0);
        int r = -1;
        for (int attempt = 0; attempt < 30 && r != MI_CAMERA_SUCCESS; ++attempt)
            r = mi_grabFrame(camera, frame.data(), static_cast<mi_u32>(frame.size()));
        if (r != MI_CAMERA_SUCCESS)
            return 0;
        length = grabbed_bytes(camera, static_cast<mi_u32>(frame.size()));
    }
    // Only pixels the grab delivered are thresholded.
    if ((static_cast<mi_u32>(k) + 64) * 2 > length)
        return 0;
    uint64_t v = 0;
    for (int j = 0; j < 64; ++j) {
        // Pixel j gives bit j, from two bytes with the low one first. For k = 1216 and j = 3 these
        // are bytes 2438 and 2439; FF 03 is 1023, above 900, and sets bit 3.
        const size_t at = static_cast<size_t>(k + j) * 2;
        const unsigned pixel = frame[at] | (frame[at + 1] << 8);
        if (pixel > 900)
            v |= uint64_t{1} << j;
    }
    if (version > 2)
        _getFuseID_generic64(camera, v, 0, t);
    else
        _getFuseID_internal_Sulvar(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), t);
    return 1;
}
