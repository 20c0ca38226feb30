// The two JPEG decode filters of the registry and their context.
#include "mipjpeg.h"
#include "mipalloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

int Init_JpegContext(mip_context **out)
{
    // Each failure answers 1 and leaves *out as it was.
    if (!out)
        return 1;
    auto *jpeg = reinterpret_cast<mip_jpeg_context *>(mip_NewContext(MIP_CONTEXT_JPEG));
    if (!jpeg)
        return 1;
    jpeg->postviewType = MI_RGB565;
    Init_PvContext(&jpeg->postview, MI_RGB565);
    *out = reinterpret_cast<mip_context *>(jpeg);
    return 0;
}

void Free_JpegContext(mip_context *ctx)
{
    if (!ctx)
        return;
    // The scratch buffer comes from mm_alloc in scratchOf, so it must go back through mm_free.
    if (ctx->kind == MIP_CONTEXT_JPEG)
        mm_free(reinterpret_cast<mip_jpeg_context *>(ctx)->scratch);
    mip_FreeContext(ctx);
}

namespace {

// Null for a missing context or one of another kind. The decoders accept that: they then use view
// 0, no overlay and local buffers.
mip_jpeg_context *jpegContext(mip_context *ctx)
{
    return ctx && ctx->kind == MIP_CONTEXT_JPEG ? reinterpret_cast<mip_jpeg_context *>(ctx) : nullptr;
}

unsigned frameSizeOf(mip_jpeg_context *j, const mi_imageFormat_t *in)
{
    // A size set in the context wins. Otherwise the length is the extent of the buffer, such as
    // 1280 x 720 = 921600, with the width standing in for a row size that is not positive.
    if (j && j->frameSize)
        return j->frameSize;
    return unsigned(in->bytesPerRow > 0 ? in->bytesPerRow : in->width) * unsigned(in->height);
}

// A kept scratch buffer too small for this frame is replaced, never overrun.
unsigned char *scratchOf(mip_jpeg_context *j, unsigned size)
{
    if (!j)
        return nullptr;
    // The context owns the buffer and keeps it between frames, so a pointer from an earlier call
    // dies when a larger size is asked for.
    if (j->scratch && mm_allocSize(j->scratch) < size) {
        mm_free(j->scratch);
        j->scratch = nullptr;
    }
    if (!j->scratch)
        j->scratch = static_cast<unsigned char *>(mm_alloc(size ? size : 1));
    return j->scratch;
}

// A zero or negative dimension counts as no pixels, which keeps it from turning into a huge
// size_t.
size_t pixelsOf(const mi_imageFormat_t *f)
{
    return f->width > 0 && f->height > 0 ? size_t(f->width) * size_t(f->height) : 0;
}

// A frame that is no JPEG shows its own bytes as grey, as far as it goes.
void showBytesAsGrey(const unsigned char *frame, unsigned frameLen, mi_imageFormat_t *out, unsigned char *dst)
{
    size_t n = std::min(pixelsOf(out), size_t(frameLen));
    for (size_t i = 0; i < n; ++i) {
        // The fourth byte of each pixel is not written, and pixels beyond the frame's length keep
        // what they held.
        dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = frame[i];
    }
}

// A view into bytes owned elsewhere. Copying it copies pointers only, and header and data mean
// something only after locate() answered true.
struct Frame {
    unsigned char *bytes;
    unsigned len;
    unsigned char *header = nullptr;
    unsigned headerLen = 0;
    unsigned char *data = nullptr;
    unsigned dataLen = 0;
    int noDHT = 0;
    int speedTags = 0;
    bool locate()
    {
        return mip_JpegLocateHeaderAndData(bytes, header, headerLen, data, dataLen, len, &noDHT, &speedTags);
    }
};

// The buffers a decode makes on its way; freed whatever the answer.
struct Edits {
    // These arrays come from new[]. Pass the struct by reference: a copy would delete them a
    // second time.
    unsigned char *huffHeader = nullptr;
    unsigned char *cleanData = nullptr;
    unsigned char *postview = nullptr;
    unsigned pvWidth = 0, pvHeight = 0;
    ~Edits()
    {
        delete[] huffHeader;
        delete[] cleanData;
        delete[] postview;
    }
};

int decodeMain(const Frame &f, const Edits &e, mi_imageFormat_t *out, unsigned char *dst)
{
    // Without data, or with a header no longer than the 6 bytes of a postview block, the output
    // becomes mid-grey and the answer is 1.
    if (!f.dataLen || f.headerLen <= 6) {
        std::memset(dst, 128, pixelsOf(out) * 4);
        return 1;
    }
    unsigned w = 0, h = 0;
    // The stream's own dimensions decide whether it fits. Only the areas are compared, and size_t
    // keeps the product from wrapping.
    if (!_JpegGetDimensions(f.header, f.headerLen, w, h) || size_t(w) * h > pixelsOf(out))
        return 1;
    int capacity = int(std::min<size_t>(pixelsOf(out) * 4, 0x7FFFFFFF));
    int r = JPEGDecode32_Linux(f.data, f.dataLen, dst, &capacity, f.header, f.headerLen);
    // Once a Huffman table had to be inserted, the decoder's answer is not passed on and the frame
    // counts as shown.
    return e.huffHeader ? 0 : r;
}

bool copyPicture(const unsigned char *pixels, unsigned w, unsigned h, mi_imageFormat_t *out, unsigned char *dst)
{
    if (!pixels || !w || size_t(w) * h > pixelsOf(out))
        return false;
    // The output format takes on the picture's size with packed rows, so a 160 pixel wide picture
    // gets 640 bytes per row.
    out->width = int(w);
    out->height = int(h);
    out->bytesPerRow = int(w * 4);
    _JpegOverlayPostview_rgb32(dst, w, h, pixels, w, h, 1);
    return true;
}

int showThumbnail(const Frame &whole, mi_imageFormat_t *out, unsigned char *dst)
{
    unsigned w = 0, h = 0;
    unsigned char *thumb = mip_JpegExtractThumbnail(whole.bytes, whole.len, w, h);
    bool shown = copyPicture(thumb, w, h, out, dst);
    delete[] thumb;
    return shown ? 0 : 1;
}

int decodeFrame(mip_jpeg_context *j, mi_imageFormat_t *in, Frame f, mi_imageFormat_t *out, unsigned char *dst);

int stripAndDecode(mip_jpeg_context *j, mi_imageFormat_t *in, unsigned char *frame, unsigned len,
                   mi_imageFormat_t *out, unsigned char *dst)
{
    // Declared at function level because frame may point into it until decodeFrame returns.
    std::vector<unsigned char> local;
    if (!j)
        local.resize(len ? len : 1);
    unsigned char *scratch = j ? scratchOf(j, len) : local.data();
    if (!scratch)
        return 1;
    unsigned h = mip_JpegHeaderLength(frame, len, nullptr);
    // Covers both 0, no JPEG header, and 6, a postview block.
    if (h <= 8) {
        showBytesAsGrey(frame, len, out, dst);
        return 0;
    }
    if (mip_SpeedTagsInJpegData(frame + h, int(len - h))) {
        mip_StripSpeedTags(frame, scratch, &len);
        // Rotation in decodeFrame writes to the same context scratch, so its input must not lie
        // there. The stripped frame goes back into the caller's buffer, which is thereby changed;
        // len has shrunk or stayed, so it fits.
        if (in->type == MI_JPEG_ROT)
            std::memcpy(frame, scratch, len);
        else
            frame = scratch;
    }
    return decodeFrame(j, in, Frame{frame, len}, out, dst);
}

int decodeFrame(mip_jpeg_context *j, mi_imageFormat_t *in, Frame f, mi_imageFormat_t *out, unsigned char *dst)
{
    // The thumbnail is looked up in the frame as it came in, while f may move to rotated bytes or
    // edited parts below.
    const Frame whole = f;
    if (!f.locate()) {
        showBytesAsGrey(f.bytes, f.len, out, dst);
        return 0;
    }
    int view = j ? j->view : 0;
    std::vector<unsigned char> local;
    // Only the full picture needs its MCUs in order; the postview and thumbnail views skip this
    // work.
    if (view == 0 && in->type == MI_JPEG_ROT) {
        if (!j)
            local.resize(f.len);
        unsigned char *scratch = j ? scratchOf(j, f.len) : local.data();
        if (!scratch)
            return 1;
        if (mip_RotateJpeg(f.bytes, scratch, f.len)) {
            // The new Frame has no header or data yet, so it is located again, now inside the
            // scratch buffer. When rotation refuses, f stays on the input.
            f = Frame{scratch, f.len};
            f.locate();
        }
        // The output turns with the picture: 480x640 becomes 640x480 with 2560 bytes per row.
        std::swap(out->width, out->height);
        out->bytesPerRow = out->width * 4;
    }
    Edits e;
    if (f.noDHT) {
        unsigned n = 0;
        e.huffHeader = mip_InsertMjpegHuffmanTable(f.header, n, f.headerLen);
        if (e.huffHeader) {
            f.header = e.huffHeader;
            f.headerLen = n;
        }
    }
    // The extractor may change this length, which is valid only together with cleanData; without a
    // new buffer f keeps its own.
    unsigned dataLen = f.dataLen;
    e.cleanData = mip_JpegExtractPostview(reinterpret_cast<mip_context *>(j), f.header, f.headerLen, f.data,
                                          dataLen, e.postview, e.pvWidth, e.pvHeight);
    if (e.cleanData) {
        f.data = e.cleanData;
        f.dataLen = dataLen;
    }
    if (view == 1)
        return copyPicture(e.postview, e.pvWidth, e.pvHeight, out, dst) ? 0 : 1;
    if (view == 2)
        return showThumbnail(whole, out, dst);
    int r = decodeMain(f, e, out, dst);
    // Overlays are drawn whatever the decode answered, and r is still returned.
    if (j && j->overlayMode) {
        _JpegOverlayPostview_rgb32(dst, unsigned(out->width), unsigned(out->height), e.postview, e.pvWidth,
                                   e.pvHeight, j->overlayMode);
        // The call takes both by reference, so copies protect the output format.
        unsigned w = unsigned(out->width), h = unsigned(out->height);
        JpegOverlayThumbnail_rgb32(whole.bytes, whole.len, dst, w, h, true);
    }
    return r;
}

bool acceptable(mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    return in && src && out && dst && out->type == MI_RGB32;
}

} // namespace

int JPEG_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!acceptable(in, src, out, dst))
        return 1;
    mip_jpeg_context *j = jpegContext(ctx);
    Frame f{static_cast<unsigned char *>(src), frameSizeOf(j, in)};
    // The probe is located only to learn whether speed tags occur; f stays raw because both paths
    // below locate for themselves.
    Frame probe = f;
    if (probe.locate() && probe.speedTags)
        return stripAndDecode(j, in, f.bytes, f.len, out, static_cast<unsigned char *>(dst));
    return decodeFrame(j, in, f, out, static_cast<unsigned char *>(dst));
}

int JPEG_SpeedTags_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)
{
    if (!acceptable(in, src, out, dst))
        return 1;
    mip_jpeg_context *j = jpegContext(ctx);
    // No probe here: stripAndDecode tests the data for tags itself and goes on to decodeFrame
    // either way.
    return stripAndDecode(j, in, static_cast<unsigned char *>(src), frameSizeOf(j, in), out,
                          static_cast<unsigned char *>(dst));
}
