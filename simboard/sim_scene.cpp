/*
 * Renders a simulated sensor's frame into a caller's buffer. sim_render takes the frame size from
 * sim_shot_bytes, then picks a row kind for each output line, has prepare_row build that row the
 * first time it is needed, and copies it from then on. The row writers share one path: scene gives
 * a colour from 0 to 1, lit applies exposure and gain, and the result is clipped and packed in the
 * pixel format. Nothing is kept between calls.
 */
#include "sim_scene.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMaxFrameBytes = size_t(1) << 30;

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<std::array<double, 3>, 8> kBars = {{
    {1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0},
}};

// The values index the prepared rows in sim_render, so a new kind needs a larger array there.
enum class Row { Bars, FullBars, Ramp, Solid };

struct Rgb {
    double r, g, b;
};

Rgb scene(Row kind, uint32_t x, uint32_t width)
{
    switch (kind) {
    case Row::Bars:
    case Row::FullBars: {
        // Multiplying before dividing keeps the bars even, and x below width keeps the index in
        // range: at width 640, x = 639 gives 5112 / 640 = 7, the black bar.
        const auto &c = kBars[static_cast<size_t>(x) * kBars.size() / width];
        double level = kind == Row::Bars ? 0.75 : 1.0;
        return {c[0] * level, c[1] * level, c[2] * level};
    }
    case Row::Ramp: {
        double v = width > 1 ? double(x) / (width - 1) : 0.0;
        return {v, v, v};
    }
    case Row::Solid:
        break;
    }
    return {0.5, 0.5, 0.5};
}

Row row_kind(const SimShot &s, uint32_t y)
{
    // Flip only decides which part of the scene a line shows. The Bayer parity follows the output
    // line, so a flipped frame still starts with a G R row.
    uint32_t source = s.flip ? s.height - 1 - y : y;
    switch (s.pattern) {
    case kSimSolid:
        return Row::Solid;
    case kSimFullBars:
        return Row::FullBars;
    case kSimRamp:
        return Row::Ramp;
    default:
        // Bars fill the upper three quarters: of 480 lines, 0 to 359 are bars and 360 to 479 the
        // ramp. The 64-bit products cannot wrap for tall shots.
        return uint64_t(source) * 4 < uint64_t(s.height) * 3 ? Row::Bars : Row::Ramp;
    }
}

double clip01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

uint32_t bytes_per_sample(const SimShot &s)
{
    return s.pixels == SimPixels::Bayer && s.bits <= 8 ? 1 : 2;
}

// The light of one channel after exposure and gain; NaN and infinities a
// hostile gain could make end up at the rails.
double lit(double scene, double exposure, double gain)
{
    double v = scene * exposure * gain;
    // Only NaN differs from itself. It has to go here because clip01 would pass it on to an
    // integer conversion; infinities are left for clip01.
    return v == v ? v : 0.0;
}

void bayer_row(const SimShot &s, Row kind, uint32_t parity, uint8_t *out)
{
    double full = double((uint32_t(1) << s.bits) - 1);
    double black = std::min<double>(s.pedestal, full);
    for (uint32_t x = 0; x < s.width; ++x) {
        // Mirroring picks the scene column only; the channel below follows the output column, so
        // the colour order stays the same.
        Rgb c = scene(kind, s.mirror ? s.width - 1 - x : x, s.width);
        // G R on even rows, B G on odd rows.
        int channel = parity == 0 ? (x & 1 ? 1 : 0) : (x & 1 ? 3 : 2);
        double v = channel == 1 ? c.r : channel == 2 ? c.b : c.g;
        // The pedestal is added after clipping, so the sum can pass full scale and is capped
        // below. With 10 bits and a pedestal of 42, light 0.75 gives 809.25, stored as 809, while
        // light 1 gives 1065, stored as 1023.
        double code = black + clip01(lit(v, s.exposure, s.gain[channel])) * full;
        uint32_t sample = static_cast<uint32_t>(std::min(code, full) + 0.5);
        if (s.bits <= 8)
            out[x] = static_cast<uint8_t>(sample);
        else {
            out[2 * x] = static_cast<uint8_t>(sample);
            out[2 * x + 1] = static_cast<uint8_t>(sample >> 8);
        }
    }
}

Rgb lit_rgb(const SimShot &s, Row kind, uint32_t x)
{
    Rgb c = scene(kind, s.mirror ? s.width - 1 - x : x, s.width);
    // Gains are indexed in Bayer order, so red takes 1 and green 0; gain[3] has no effect on these
    // formats.
    return {clip01(lit(c.r, s.exposure, s.gain[1])), clip01(lit(c.g, s.exposure, s.gain[0])),
            clip01(lit(c.b, s.exposure, s.gain[2]))};
}

uint8_t byte_of(double v)
{
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
}

void ycbcr_row(const SimShot &s, Row kind, uint8_t *out)
{
    const SimYcbcr &f = s.ycbcr;
    const double kr = f.bt709 ? 0.2126 : 0.299, kb = f.bt709 ? 0.0722 : 0.114;
    const double black = f.fullRange ? 0 : 16, lumaSpan = f.fullRange ? 255 : 219, chromaSpan = f.fullRange ? 255 : 224;
    auto weigh = [&](const Rgb &c) { return kr * c.r + (1 - kr - kb) * c.g + kb * c.b; };
    auto luma = [&](const Rgb &c) { return byte_of(black + lumaSpan * weigh(c)); };
    for (uint32_t x = 0; x < s.width; x += 2) {
        Rgb a = lit_rgb(s, kind, x);
        // An odd width leaves the last pixel without a partner, so it is paired with itself and
        // only its first two bytes are copied, which keeps the write inside the row.
        Rgb b = x + 1 < s.width ? lit_rgb(s, kind, x + 1) : a;
        Rgb mean{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
        const double y = weigh(mean);
        // The divisor scales the colour difference to at most one half either way: pure blue in
        // limited range with BT.601 gives 128 + 224 * 0.886 / 1.772 = 240.
        uint8_t cb = byte_of(128 + chromaSpan * (mean.b - y) / (2 * (1 - kb)));
        uint8_t cr = byte_of(128 + chromaSpan * (mean.r - y) / (2 * (1 - kr)));
        if (s.ycbcr.signedChroma) // -128 to 127 in a byte: 128 off, top bit flipped
            cb ^= 0x80, cr ^= 0x80;
        if (s.ycbcr.swapCbCr)
            std::swap(cb, cr);
        uint8_t quad[4] = {cb, luma(a), cr, luma(b)};
        if (s.ycbcr.swapBytes)
            std::swap(quad[0], quad[1]), std::swap(quad[2], quad[3]);
        memcpy(out + 2 * x, quad, x + 1 < s.width ? 4 : 2);
    }
}

void rgb565_row(const SimShot &s, Row kind, uint8_t *out)
{
    for (uint32_t x = 0; x < s.width; ++x) {
        Rgb c = lit_rgb(s, kind, x);
        // Channels are already clipped to 1, so no field spills into its neighbour: mid grey
        // rounds to 16, 32 and 16, giving 0x8410.
        uint32_t word = uint32_t(c.r * 31 + 0.5) << 11 | uint32_t(c.g * 63 + 0.5) << 5 | uint32_t(c.b * 31 + 0.5);
        out[2 * x] = static_cast<uint8_t>(word);
        out[2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
}

void prepare_row(const SimShot &s, Row kind, uint32_t parity, uint8_t *out)
{
    switch (s.pixels) {
    case SimPixels::Bayer:
        return bayer_row(s, kind, parity, out);
    case SimPixels::YCbCr:
        return ycbcr_row(s, kind, out);
    case SimPixels::Rgb565:
        return rgb565_row(s, kind, out);
    }
}

} // namespace

size_t sim_shot_bytes(const SimShot &shot)
{
    // bayer_row shifts by bits and relies on this range; the other formats ignore bits.
    if (!shot.width || !shot.height || (shot.pixels == SimPixels::Bayer && (shot.bits < 1 || shot.bits > 16)))
        return 0;
    uint64_t bytes = uint64_t(shot.width) * shot.height * bytes_per_sample(shot);
    return bytes > kMaxFrameBytes ? 0 : static_cast<size_t>(bytes);
}

bool sim_render(const SimShot &shot, uint8_t *out, size_t size)
{
    size_t bytes = sim_shot_bytes(shot);
    if (!bytes || size < bytes)
        return false;
    size_t pitch = size_t(shot.width) * bytes_per_sample(shot);
    // Prepared rows by kind and Bayer row parity, made on first use.
    std::vector<uint8_t> rows[4][2];
    for (uint32_t y = 0; y < shot.height; ++y) {
        Row kind = row_kind(shot, y);
        uint32_t parity = shot.pixels == SimPixels::Bayer ? y & 1 : 0;
        std::vector<uint8_t> &row = rows[static_cast<int>(kind)][parity];
        // An empty row means not yet prepared; pitch is never 0 here because sim_shot_bytes
        // refused a zero width.
        if (row.empty()) {
            row.resize(pitch);
            prepare_row(shot, kind, parity, row.data());
        }
        memcpy(out + y * pitch, row.data(), pitch);
    }
    return true;
}
