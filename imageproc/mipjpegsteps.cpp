// The step-by-step decoder and the BMP writer: neither is on the frame path.
#include "mipjpegdecode.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// The one decoder of the step functions, owned by whichever thread holds the mutex.
struct StepDecoder {
    std::vector<unsigned char> header;
    JpegHeaderFacts facts;
};

// Each step function holds this for the length of its own call, so the saved header cannot change
// during a decode. The order of the calls is left to the caller.
std::mutex gStepMutex;
StepDecoder gStep;

// Appends the low bytes of v, lowest first: 40 over four bytes becomes 28 00 00 00.
void putLe(std::vector<unsigned char> &out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Bottom-up rows padded to 4 bytes; grey pictures get a 256-entry palette.
std::vector<unsigned char> bmpOf(const std::vector<unsigned char> &bgr0, unsigned w, unsigned h, bool grey)
{
    // Five pixels take 15 colour bytes padded to 16, or 5 grey bytes padded to 8.
    unsigned bpp = grey ? 1 : 3, stride = (w * bpp + 3) & ~3u, palette = grey ? 1024 : 0;
    uint32_t offset = 14 + 40 + palette, size = offset + stride * h;
    std::vector<unsigned char> out = {'B', 'M'};
    putLe(out, size, 4);
    putLe(out, 0, 4);
    putLe(out, offset, 4);
    putLe(out, 40, 4);
    putLe(out, w, 4);
    putLe(out, h, 4);
    putLe(out, 1, 2);
    putLe(out, bpp * 8, 2);
    putLe(out, 0, 4);
    putLe(out, stride * h, 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, grey ? 256 : 0, 4);
    putLe(out, 0, 4);
    for (unsigned i = 0; grey && i < 256; ++i)
        putLe(out, i * 0x010101u, 4);
    // A positive height in a BMP header means the bottom row comes first. Testing y before the
    // decrement lets the unsigned counter stop after row 0.
    for (unsigned y = h; y-- > 0;) {
        const unsigned char *row = bgr0.data() + size_t(y) * w * 4;
        size_t start = out.size();
        for (unsigned x = 0; x < w; ++x)
            out.insert(out.end(), row + 4 * x, row + 4 * x + bpp);
        out.resize(start + stride, 0);
    }
    return out;
}

} // namespace

int JPEGBegin(const unsigned char *header, unsigned headerLen)
{
    std::lock_guard<std::mutex> lock(gStepMutex);
    // The copy lets the caller release its buffer before JPEGContinue. A null header gives an
    // empty vector, whatever headerLen says.
    gStep.header.assign(header, header ? header + headerLen : header);
    gStep.facts = mip_JpegReadHeaderFacts(header, headerLen);
    return gStep.facts.read ? 0 : 1;
}

int GetJpegImageWidthHeight(int *width, int *height)
{
    std::lock_guard<std::mutex> lock(gStepMutex);
    if (!gStep.facts.read)
        return 1;
    if (width)
        *width = int(gStep.facts.width);
    if (height)
        *height = int(gStep.facts.height);
    return 0;
}

int JPEGContinue(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen)
{
    std::lock_guard<std::mutex> lock(gStepMutex);
    if (!gStep.facts.read) {
        if (outLen)
            *outLen = 0;
        return 1;
    }
    return JPEGDecode32(data, dataLen, out, outLen, gStep.header.data(), unsigned(gStep.header.size()));
}

void JPEGEnd()
{
    std::lock_guard<std::mutex> lock(gStepMutex);
    gStep = StepDecoder{};
}

// Takes over the file: a non-null one is closed on every path, so the caller must not use it
// afterwards. Answers 0 on success and 2 otherwise.
int JPEGDecode(FILE *file, const unsigned char *data, unsigned dataLen, unsigned char *, int *outLen,
               const unsigned char *header, unsigned headerLen)
{
    if (outLen)
        *outLen = 0;
    JpegHeaderFacts facts = mip_JpegReadHeaderFacts(header ? header : data, header ? headerLen : dataLen);
    int answer = 2;
    // At most 2^28 pixels of four bytes make 2^30 bytes, which still fits the int capacity below;
    // the 64-bit product cannot wrap.
    if (file && facts.read && uint64_t(facts.width) * facts.height <= (1u << 28)) {
        std::vector<unsigned char> pixels(size_t(facts.width) * facts.height * 4);
        int len = int(pixels.size());
        int r = JPEGDecode32(data, dataLen, pixels.data(), &len, header, headerLen);
        std::vector<unsigned char> bmp = bmpOf(pixels, facts.width, facts.height, facts.components == 1);
        bool written = std::fwrite(bmp.data(), 1, bmp.size(), file) == bmp.size() && std::fflush(file) == 0;
        // The picture is written even when the decode reports an error, but the answer is then 2.
        answer = r == 0 && written ? 0 : 2;
        if (outLen)
            *outLen = int(bmp.size());
    }
    // Buffered output can still fail at the close, which turns a success into 2.
    if (file && std::fclose(file) != 0)
        answer = 2;
    return answer;
}
