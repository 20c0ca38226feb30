// The two drivers of the S12 row pipeline and the filter process functions.
#include "mipbayer16.h"
#include "miprgbc.h"
#include "mipalloc.h"
#include "mipavx2_p.h"
#include "mipbayers16_p.h"
#include "mipbayers16.h"
#include "mipconvert.h"
#include "mipconvert_p.h"
#include "mipgamma.h"
#include "mipgammabytes.h"
#include "mipparallel.h"

#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <iterator>
#include <utility>

using namespace mip;

namespace {

enum class View { None, Red, Blue };

// One row of the method table: the kernel of GR rows and of BG rows, for
// even and for odd phases, the view routing and the tiled flag.
struct Method {
    mip_RowKernel grEven, grOdd, bgEven, bgOdd;
    View view;
    bool tiled;
};

const Method *oneOfGenericMethods(int method)
{
    static const Method table[] = {
        {DemosaicRowLinear_GR_S12, DemosaicRowLinear_GR_S12, DemosaicRowLinear_BG_S12, DemosaicRowLinear_BG_S12,
         View::None, false},
        {DemosaicRowBayerGray_S12, DemosaicRowBayerGray_S12, DemosaicRowBayerGray_S12, DemosaicRowBayerGray_S12,
         View::None, false},
        {DemosaicRowBayerColor_GR_S12, DemosaicRowBayerColor_GR_S12, DemosaicRowBayerColor_BG_S12,
         DemosaicRowBayerColor_BG_S12, View::None, false},
        {DemosaicRowTiledGray_S12, DemosaicRowTiledGray_S12, DemosaicRowTiledGray_S12, DemosaicRowTiledGray_S12,
         View::None, true},
        {DemosaicRowBayerGreen_GR_S12, DemosaicRowBayerGreen_GR_S12, DemosaicRowBayerGreen_BG_S12,
         DemosaicRowBayerGreen_BG_S12, View::None, false},
        {DemosaicRowBayerGreen_GR_S12, DemosaicRowBlack_S12, DemosaicRowBlack_S12, DemosaicRowBayerGreen_BG_S12,
         View::None, false},
        {DemosaicRowBlack_S12, DemosaicRowBayerGreen_GR_S12, DemosaicRowBayerGreen_BG_S12, DemosaicRowBlack_S12,
         View::None, false},
        {DemosaicRowBayerGreen_BG_S12, DemosaicRowBlack_S12, DemosaicRowBlack_S12, DemosaicRowBayerGreen_GR_S12,
         View::Red, false},
        {DemosaicRowBlack_S12, DemosaicRowBayerGreen_BG_S12, DemosaicRowBayerGreen_GR_S12, DemosaicRowBlack_S12,
         View::Blue, false},
        {}, // 9 and 10 are two-pass methods
        {},
        {core_dm_bAnisotropic_GR, core_dm_bAnisotropic_GR, core_dm_bAnisotropic_BG, core_dm_bAnisotropic_BG, View::None,
         false},
        {}, // 12 is the clear-pixel standard demosaic
        {DemosaicRowRgbcColor_GR_S12, DemosaicRowRgbcColor_GR_S12, DemosaicRowBayerColor_BG_S12,
         DemosaicRowBayerColor_BG_S12, View::None, false},
        {DemosaicRowRgbcClear_CX_S12, DemosaicRowBlack_S12, DemosaicRowBlack_S12, DemosaicRowRgbcClear_XC_S12,
         View::None, false},
    };
    if (method < 0 || method >= int(std::size(table)) || !table[method].grEven)
        return nullptr;
    return &table[method];
}

// A row buffer from the aligned allocator, sized as the pipeline's rows.
class RowBuffer {
  public:
    explicit RowBuffer(int width) : m_p(static_cast<short *>(mm_alloc(unsigned((2 * width + 14) & ~15)))) {}
    ~RowBuffer() { mm_free(m_p); }
    RowBuffer(const RowBuffer &) = delete;
    RowBuffer &operator=(const RowBuffer &) = delete;
    short *get() const { return m_p; }
    void clear(int width) const { std::fill(m_p, m_p + width, short(0)); }

  private:
    short *m_p;
};

// Everything a row task needs: geometry, the matrix rows, the table and the
// sharpening and black-kill settings of this frame.
struct Frame {
    const short *src;                      // null when the rows are unpacked as they are read
    const ConvertBayer10BayerS12 *unpack; // how, then
    int width;        // processing width
    int rows;         // processing rows
    ptrdiff_t stride; // samples between processing rows
    unsigned char *dst;
    ptrdiff_t outStride; // bytes
    bool out48;
    int phase;
    bool pairedCfa;
    const short *matrix[3];
    const void *table;
    const mip::GammaBytes *gammaBytes; // the 8-bit table prepared for the 512-bit path, or null
    const mip::GammaWords *gammaWords; // and for the 256-bit path, or null
    int amount;
    const int *blackKill;

    // Edge rows are replaced by the row two further in, which has the same
    // Bayer colours; a frame of one row uses that row throughout.
    int rowIndex(int k) const
    {
        if (k < 0)
            k += 2;
        if (k >= rows)
            k -= 2;
        return std::clamp(k, 0, rows - 1);
    }
    bool grRow(int r) const
    {
        int kind = phase ^ (r & 1);
        return kind == 0 || kind == 3;
    }
    bool oddPhase() const { return phase & 1; }
};

// Correction and gamma in one pass that leaves the planes as they were.
bool fusedFinish(const Frame &f)
{
    return !f.out48 && f.table && f.matrix[0] && !f.blackKill;
}

// Colour correction with the sharpening term, then the output row.
void finishRow(const Frame &f, short *red, short *green, short *blue, const short *sharp, unsigned char *out)
{
    if (fusedFinish(f)) {
        ColorGammaRow_S12_32(red, green, blue, out, f.width, f.matrix[0], f.matrix[1], f.matrix[2], sharp,
                             static_cast<const unsigned char *>(f.table), f.gammaBytes, f.gammaWords);
        return;
    }
    if (f.matrix[0] || f.amount != 0)
        ColorCorrectRow_S12(red, green, blue, f.width, f.blackKill, f.matrix[0], f.matrix[1], f.matrix[2], sharp);
    if (f.out48)
        GammaCorrectRow_S12_48(red, green, blue, reinterpret_cast<unsigned short *>(out), f.width,
                               static_cast<const unsigned short *>(f.table));
    else
        GammaCorrectRow_S12_32(red, green, blue, out, f.width, static_cast<const unsigned char *>(f.table));
}

// The tiled view shows even rows in the top part and odd rows below; frames
// of the paired-row kind are grouped by row pairs instead.
int tiledOutputRow(const Frame &f, int r)
{
    if (!f.pairedCfa)
        return (r & 1) ? (f.rows + 1) / 2 + (r - 1) / 2 : r / 2;
    int top = (f.rows / 4) * 2 + std::min(f.rows % 4, 2);
    int inPart = (r >> 2) * 2 + (r & 1);
    return ((r >> 1) & 1) ? top + inPart : inPart;
}

// The raw rows of one task, unpacked from a packed frame and white-balanced
// (with gains) as they are first read, and whether each lies inside the
// range of the 16-bit lanes (track): a ring of eight rows holds every row
// that the rows r - 2 .. r + 3 of the walk need, so each row is unpacked,
// gained and looked at once per task and neither an unpacked nor a gained
// frame is written. For the pattern green the ring also keeps each row's
// even and odd columns as planes of their own.
class RawRows {
  public:
    struct Row {
        const short *p;
        bool narrow;
        const short *even, *odd; // null unless the ring keeps planes
    };

    RawRows(const Frame &f, const short *gains, bool planes, bool track = true)
        : m_f(f), m_gains(gains), m_pitch((f.width + 31) & ~31),
          m_track(track && g_bAVX2.load(std::memory_order_relaxed) && g_bSSE2.load(std::memory_order_relaxed)),
          m_planePitch(m_track && planes ? ((f.width + 1) / 2 + 31) & ~31 : 0),
          m_ring(gains || m_planePitch || f.unpack
                     ? static_cast<short *>(mm_alloc(unsigned(kSlots * (m_pitch + 2 * m_planePitch) * 2)))
                     : nullptr)
    {
        std::fill(std::begin(m_tag), std::end(m_tag), -1);
    }
    ~RawRows() { mm_free(m_ring); }
    RawRows(const RawRows &) = delete;
    RawRows &operator=(const RawRows &) = delete;

    bool ok() const { return !(m_gains || m_planePitch || m_f.unpack) || m_ring; }
    bool planes() const { return m_planePitch != 0; }
    // What the kernels may know of rows whose narrow flags are all given.
    RowsRange range(std::initializer_list<bool> narrow) const
    {
        if (!m_track)
            return RowsRange::Unknown;
        return std::all_of(narrow.begin(), narrow.end(), [](bool n) { return n; }) ? RowsRange::Narrow
                                                                                  : RowsRange::Wide;
    }
    // Row k of the frame, edge rows replaced as Frame::row replaces them.
    Row operator()(int k)
    {
        const int index = m_f.rowIndex(k);
        const int slot = index & (kSlots - 1);
        if (m_tag[slot] != index) {
            m_rows[slot] = fill(index, slot);
            m_tag[slot] = index;
        }
        return m_rows[slot];
    }

  private:
    Row fill(int index, int slot) const
    {
        // Without unpacking, gains and column planes there is no ring: the
        // frame's own rows serve as they stand.
        if (!m_ring) {
            const short *raw = m_f.src + ptrdiff_t(index) * m_f.stride;
            return Row{raw, m_track && mip::avx2::NarrowSamples(&raw, 1, 0, m_f.width), nullptr, nullptr};
        }
        short *slotBase = m_ring + ptrdiff_t(slot) * (m_pitch + 2 * m_planePitch);
        const short *raw = slotBase;
        if (m_f.unpack)
            m_f.unpack->row(index, slotBase, m_pitch);
        else
            raw = m_f.src + ptrdiff_t(index) * m_f.stride;
        short *even = m_planePitch ? slotBase + m_pitch : nullptr, *odd = even ? even + m_planePitch : nullptr;
        Row out{raw, false, even, odd};
        if (!m_gains) {
            out.narrow = m_track && mip::avx2::NarrowSamples(&raw, 1, 0, m_f.width);
            if (even)
                mip::avx2::SplitColumns(raw, even, odd, m_f.width);
        } else if (m_track) {
            out.p = slotBase;
            out.narrow = mip::avx2::PreGainRowNarrow(raw, slotBase, m_f.width, m_gains + (index & 1) * 2, even, odd);
        } else {
            PreGainRow_S12(raw, slotBase, m_f.width, m_gains + (index & 1) * 2);
            out.p = slotBase;
        }
        return out;
    }

    static constexpr int kSlots = 8;
    const Frame &m_f;
    const short *m_gains;
    ptrdiff_t m_pitch;
    bool m_track;
    ptrdiff_t m_planePitch;
    short *m_ring;
    int m_tag[kSlots];
    Row m_rows[kSlots];
};

class CInterpolationGenericS12 {
  public:
    CInterpolationGenericS12(const Frame &f, const Method &m) : m_f(f), m_m(m) {}

    void operator()(const tbb::blocked_range<int> &range) const;

  private:
    void processRow(RawRows &rows, int r, short *first, short *second, short *third, short *sharp) const
    {
        const Frame &f = m_f;
        const short *win[5] = {rows(r - 2).p, rows(r - 1).p, rows(r).p, rows(r + 1).p, rows(r + 2).p};
        if (f.amount != 0)
            ApertureCorrectRow_S12(sharp, win[0], win[1], win[2], win[3], win[4], f.amount, f.width);
        mip_RowKernel kernel =
            f.grRow(r) ? (f.oddPhase() ? m_m.grOdd : m_m.grEven) : (f.oddPhase() ? m_m.bgOdd : m_m.bgEven);
        kernel(win[0], win[1], win[2], win[3], win[4], first, second, third, f.width);
        short *red = f.oddPhase() ? third : first, *green = second, *blue = f.oddPhase() ? first : third;
        if (m_m.view == View::Red)
            std::swap(red, green);
        else if (m_m.view == View::Blue)
            std::swap(green, blue);
        int outRow = m_m.tiled ? tiledOutputRow(f, r) : r;
        finishRow(f, red, green, blue, sharp, f.dst + outRow * f.outStride);
    }

    Frame m_f;
    Method m_m;
};

void CInterpolationGenericS12::operator()(const tbb::blocked_range<int> &range) const
{
    const int w = m_f.width;
    RowBuffer first(w), second(w), third(w), sharp(w);
    if (!first.get() || !second.get() || !third.get() || !sharp.get())
        return;
    RawRows rows(m_f, nullptr, false, false);
    if (!rows.ok())
        return;
    sharp.clear(w);
    for (int r = range.begin(); r < range.end(); ++r)
        processRow(rows, r, first.get(), second.get(), third.get(), sharp.get());
}

class CInterpolation2PassS12 {
  public:
    // pattern: the pattern-recognition green, else gr and bg
    CInterpolation2PassS12(const Frame &f, bool pattern, mip_GreenKernel gr, mip_GreenKernel bg, const short *gains)
        : m_f(f), m_pattern(pattern), m_gr(gr), m_bg(bg), m_gains(gains)
    {
    }

    void operator()(const tbb::blocked_range<int> &range) const
    {
        const int w = m_f.width;
        RowBuffer g0(w), g1(w), g2(w), first(w), second(w), third(w), sharp(w);
        // the greens' column planes, even then odd, where the raw rows have them
        const int planePitch = ((w + 1) / 2 + 31) & ~31;
        RowBuffer p0(2 * planePitch), p1(2 * planePitch), p2(2 * planePitch);
        for (const RowBuffer *b : {&g0, &g1, &g2, &first, &second, &third, &sharp, &p0, &p1, &p2})
            if (!b->get())
                return;
        RawRows rows(m_f, m_gains, m_pattern);
        if (!rows.ok())
            return;
        sharp.clear(w); // the sharpening leaves the two columns at either end
        // rows r-1, r, r+1; a green row lies inside the range of its raw rows
        Green green[3] = {{g0.get(), false}, {g1.get(), false}, {g2.get(), false}};
        if (rows.planes()) {
            const RowBuffer *planes[3] = {&p0, &p1, &p2};
            for (int i = 0; i < 3; ++i) {
                green[i].even = planes[i]->get();
                green[i].odd = planes[i]->get() + planePitch;
            }
        }
        greenRow(rows, range.begin() - 1, green[0]);
        greenRow(rows, range.begin(), green[1]);
        for (int r = range.begin(); r < range.end(); ++r) {
            greenRow(rows, r + 1, green[2]);
            processRow(rows, r, green, first.get(), second.get(), third.get(), sharp.get());
            std::swap(green[0], green[1]);
            std::swap(green[1], green[2]);
        }
    }

  private:
    struct Green {
        short *p;
        bool narrow;
        short *even = nullptr, *odd = nullptr; // column planes, when kept
        bool split = false;                    // whether they hold this row
    };

    // Green of row k, with rows outside the frame replaced as for raw rows.
    void greenRow(RawRows &rows, int k, Green &out) const
    {
        const int row = m_f.rowIndex(k);
        const RawRows::Row w[5] = {rows(row - 2), rows(row - 1), rows(row), rows(row + 1), rows(row + 2)};
        const short *const p[5] = {w[0].p, w[1].p, w[2].p, w[3].p, w[4].p};
        out.narrow = w[0].narrow && w[1].narrow && w[2].narrow && w[3].narrow && w[4].narrow;
        ColumnPlanes planes{};
        for (int k = 0; k < 5; ++k) {
            planes.even[k] = w[k].even;
            planes.odd[k] = w[k].odd;
        }
        if (m_pattern)
            InterpGreenPR_S12(p, out.p, m_f.width, m_f.grRow(row), rows.range({out.narrow}),
                              w[0].even ? &planes : nullptr);
        else
            (m_f.grRow(row) ? m_gr : m_bg)(p[0], p[1], p[2], p[3], p[4], out.p, m_f.width);
        // only narrow rows take the planes' lanes
        out.split = out.even && out.narrow;
        if (out.split)
            mip::avx2::SplitColumns(out.p, out.even, out.odd, m_f.width);
    }

    void processRow(RawRows &rows, int r, const Green green[3], short *first, short *second, short *third,
                    short *sharp) const
    {
        const Frame &f = m_f;
        const RawRows::Row w[5] = {rows(r - 2), rows(r - 1), rows(r), rows(r + 1), rows(r + 2)};
        const bool sharpen = f.amount != 0 && r >= 2 && r < f.rows - 2;
        if (sharpen)
            ApertureCorrectRow_S12(sharp, w[0].p, w[1].p, w[2].p, w[3].p, w[4].p, f.amount, f.width);
        const short *const raw[3] = {w[1].p, w[2].p, w[3].p};
        const short *const greens[3] = {green[0].p, green[1].p, green[2].p};
        const RowsRange range =
            rows.range({w[1].narrow, w[2].narrow, w[3].narrow, green[0].narrow, green[1].narrow, green[2].narrow});
        // the fused finish reads the green row in place of a copy
        const bool fused = fusedFinish(f);
        ColumnPlanes planes{};
        const bool split = w[1].even && green[0].split && green[1].split && green[2].split;
        for (int k = 0; split && k < 3; ++k) {
            planes.even[k] = w[k + 1].even;
            planes.odd[k] = w[k + 1].odd;
            planes.even[k + 3] = green[k].even;
            planes.odd[k + 3] = green[k].odd;
        }
        DemosaicRowPass2_S12(raw, greens, first, fused ? nullptr : second, third, f.width, f.grRow(r), range,
                             split ? &planes : nullptr);
        if (fused)
            second = green[1].p;
        if (f.oddPhase())
            std::swap(first, third);
        // no sharpening term is the same as a term of zeros
        finishRow(f, first, second, third, sharpen ? sharp : nullptr, f.dst + r * f.outStride);
    }

    Frame m_f;
    bool m_pattern;
    mip_GreenKernel m_gr, m_bg;
    const short *m_gains;
};

// The 24-bit working format holds a 32-bit sample a pixel; the others one
// 16-bit sample.
int sampleBytes(int type)
{
    return type == MI_BAYER_S24 ? 4 : 2;
}

// A 24-bit frame in the kernels' 12-bit range, while the frame is processed.
struct NarrowedFrame {
    short *samples = nullptr;
    ~NarrowedFrame() { mm_free(samples); }
};

// The kernels read 16-bit samples: a 24-bit frame's samples (every pixel
// whole, rows as the format gives them) are brought down to 12 bits first.
bool narrowWideFrame(const mi_imageFormat_t &in, const void *src, Frame &f, NarrowedFrame &keep)
{
    if (in.type != MI_BAYER_S24 || f.rows == 0)
        return true;
    const int pitch = in.bytesPerRow / 4;
    const uint64_t count = uint64_t(pitch) * uint64_t(in.height);
    if (count * 2 > 0xFFFFFFFFull - 32 || !(keep.samples = static_cast<short *>(mm_alloc(unsigned(count * 2)))))
        return false;
    // Only the pixels of the view: a quadrant's rows run on into the next one.
    std::fill(keep.samples, keep.samples + count, short(0));
    const int32_t *wide = static_cast<const int32_t *>(src);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const ptrdiff_t at = ptrdiff_t(y) * pitch + x;
            keep.samples[at] = static_cast<short>(std::clamp(wide[at] >> 12, -32768, 32767));
        }
    f.src = keep.samples;
    return true;
}

// Geometry of the frame from the formats: false when the formats describe a
// frame the pipeline cannot process or the output rows cannot hold.
bool makeFrame(const mip_ip_context &ctx, const mi_imageFormat_t &in, const void *src, const mi_imageFormat_t &out,
               void *dst, bool tiled, Frame &f)
{
    const int w = in.width, h = in.height, s = in.bytesPerRow / sampleBytes(in.type);
    if (w < 2 || h < 0 || w > kMaxFrameSide || h > kMaxFrameSide || s < w || s > 4 * kMaxFrameSide)
        return false;
    f = Frame{};
    f.pairedCfa = ctx.cfa == 2;
    // paired-row frames: each processing row is a frame row with its padding
    // followed by the next frame row
    const bool paired = f.pairedCfa && !tiled;
    f.src = static_cast<const short *>(src);
    if (const mip_S12Rows *packed = ctx.packedRows) {
        // a processing row of a paired frame is two frame rows, which the
        // unpacking does not make
        if (paired || src != packed->convert.src || packed->convert.width != w || packed->height < h ||
            !packed->convert.lut)
            return false;
        f.src = nullptr;
        f.unpack = &packed->convert;
    }
    f.width = paired ? w + s : w;
    f.rows = paired ? h / 2 : h;
    f.stride = paired ? 2 * ptrdiff_t(s) : s;
    f.out48 = out.type == MI_RGB48;
    f.dst = static_cast<unsigned char *>(dst);
    f.outStride = out.bytesPerRow;
    f.phase = ctx.phase >= 0 && ctx.phase <= 3 ? ctx.phase : 0;
    const int64_t rowBytes = int64_t(f.width) * (f.out48 ? 6 : 4);
    return out.bytesPerRow >= rowBytes && out.height >= f.rows;
}

// The matrix rows of one frame, freed when the frame is done.
struct Correction {
    short *rows[3] = {};
    short gains[4] = {2048, 2048, 2048, 2048};
    bool haveGains = false;
    ~Correction()
    {
        for (short *row : rows)
            mm_free(row);
    }
};

void setupCorrection(mip_ip_context &ctx, Frame &f, bool tiled, bool wantGains, Correction &cc)
{
    if (!ctx.colorCorrection)
        return;
    if (ctx.ccorrect && !tiled) {
        GetColorCorrection(ctx.ccorrect, &cc.rows[0], &cc.rows[1], &cc.rows[2], wantGains ? cc.gains : nullptr,
                           f.phase);
        if (cc.rows[0] && cc.rows[1] && cc.rows[2])
            std::copy(cc.rows, cc.rows + 3, f.matrix);
        cc.haveGains = wantGains;
    }
    if (ctx.gamma)
        f.table = f.out48 ? static_cast<const void *>(ctx.gamma->m_pTable16)
                          : static_cast<const void *>(ctx.gamma->m_pTable8);
}

// The 8-bit table in the form of the widest rows the processor has,
// prepared per frame and never kept: the table may have been rebuilt since.
class PreparedGamma {
  public:
    PreparedGamma() = default;
    ~PreparedGamma() { mm_free(m_words); }
    PreparedGamma(const PreparedGamma &) = delete;
    PreparedGamma &operator=(const PreparedGamma &) = delete;

    void setup(Frame &f)
    {
        if (f.out48 || !f.table || !f.matrix[0] || f.blackKill || !g_bSSE2.load(std::memory_order_relaxed))
            return;
        const auto *table = static_cast<const unsigned char *>(f.table);
        if (g_bAVX512.load(std::memory_order_relaxed)) {
            if (mip::PrepareGammaBytes(table, m_bytes))
                f.gammaBytes = &m_bytes;
            return;
        }
        if (!g_bAVX2.load(std::memory_order_relaxed))
            return;
        m_words = static_cast<mip::GammaWords *>(mm_alloc(sizeof(mip::GammaWords)));
        if (m_words && mip::PrepareGammaWords(table, *m_words))
            f.gammaWords = m_words;
    }

  private:
    mip::GammaBytes m_bytes;
    mip::GammaWords *m_words = nullptr;
};

void setupSharpening(const mip_ip_context &ctx, Frame &f, bool tiled)
{
    f.amount = ctx.apertureEnable && !tiled ? short(ctx.apertureAmount) : 0;
    f.blackKill = ctx.blackKillEnable ? ctx.blackKill : nullptr;
}

// The context keeps its pre-gain frame between frames; a larger frame than
// the one it was made for gets a new one instead of writing past its end.
short *preGainBuffer(mip_ip_context &ctx, const Frame &f)
{
    const uint64_t bytes = uint64_t(f.rows) * uint64_t(f.stride) * 2;
    if (ctx.preGainBuffer && mm_allocSize(ctx.preGainBuffer) >= bytes)
        return ctx.preGainBuffer;
    mm_free(ctx.preGainBuffer);
    ctx.preGainBuffer = nullptr;
    if (bytes <= 0xFFFFFFFFull - 32)
        ctx.preGainBuffer = static_cast<short *>(mm_alloc(unsigned(bytes)));
    return ctx.preGainBuffer;
}

void preGainFrame(mip_ip_context &ctx, Frame &f, const Correction &cc)
{
    if (!cc.haveGains)
        return;
    short *buffer = preGainBuffer(ctx, f);
    if (!buffer)
        return;
    PreGainImage_S12(f.src, buffer, f.width, f.rows, int(f.stride), cc.gains);
    f.src = buffer;
}

mip_ip_context *demosaicContext(mip_context *ctx)
{
    return ctx && ctx->kind == MIP_CONTEXT_IP ? reinterpret_cast<mip_ip_context *>(ctx) : nullptr;
}

// Tasks of 32 rows where other threads may take some; on one thread a task
// of every row, as each task unpacks (and for the pattern green, gains and
// interpolates) the rows around its ends again.
template <typename Body> void runRows(const Frame &f, const Body &body)
{
    const int grain = tbb::this_task_arena::max_concurrency() == 1 ? std::max(f.rows, 1) : 32;
    tbb::task_group_context context;
    mip::parallelRows(tbb::blocked_range<int>(0, f.rows, grain), body, tbb::auto_partitioner(), context);
}

} // namespace

int InterpolationGenericS12(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst,
                            int method)
{
    mip_ip_context *ip = demosaicContext(ctx);
    // these read the frame whole, so it must be unpacked before them
    if (ip && ip->packedRows && (method == MIP_DM_RGBC_STANDARD || method == MIP_DM_ANISOTROPIC))
        return 1;
    if (method == MIP_DM_RGBC_STANDARD)
        return InterpolationRgbcS12(ctx, in, src, out, dst, method);
    if (method == MIP_DM_PATTERN_RECOG || method == MIP_DM_LAROCHE_PRESCOTT || method > MIP_DM_RGBC_CLEAR)
        return Interpolation2PassS12(ctx, in, src, out, dst, method);
    const Method *m = oneOfGenericMethods(method);
    Frame f;
    NarrowedFrame narrowed;
    if (!ip || !in || !out || !src || !dst || !m || !makeFrame(*ip, *in, src, *out, dst, m->tiled, f) ||
        !narrowWideFrame(*in, src, f, narrowed))
        return 1;
    if (f.rows == 0)
        return 0;
    Correction cc;
    setupCorrection(*ip, f, m->tiled, method == MIP_DM_ANISOTROPIC, cc);
    setupSharpening(*ip, f, m->tiled);
    PreparedGamma gamma;
    gamma.setup(f);
    if (method == MIP_DM_ANISOTROPIC)
        preGainFrame(*ip, f, cc);
    runRows(f, CInterpolationGenericS12(f, *m));
    return 0;
}

int Interpolation2PassS12(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst,
                          int method)
{
    mip_GreenKernel gr = nullptr, bg = nullptr;
    if (method == MIP_DM_PATTERN_RECOG) {
        gr = InterpGreenPR_GR_S12;
        bg = InterpGreenPR_BG_S12;
    } else if (method == MIP_DM_LAROCHE_PRESCOTT) {
        gr = InterpGreenLP_GR_S12;
        bg = InterpGreenLP_BG_S12;
    }
    mip_ip_context *ip = demosaicContext(ctx);
    Frame f;
    NarrowedFrame narrowed;
    if (!gr || !ip || !in || !out || !src || !dst || !makeFrame(*ip, *in, src, *out, dst, false, f) ||
        !narrowWideFrame(*in, src, f, narrowed))
        return 1;
    if (f.rows == 0)
        return 0;
    Correction cc;
    setupCorrection(*ip, f, false, true, cc);
    setupSharpening(*ip, f, false);
    PreparedGamma gamma;
    gamma.setup(f);
    runRows(f, CInterpolation2PassS12(f, method == MIP_DM_PATTERN_RECOG, gr, bg, cc.haveGains ? cc.gains : nullptr));
    return 0;
}

namespace {

bool acceptsInput(mip_context *ctx)
{
    mip_ip_context *ip = demosaicContext(ctx);
    if (!ip || !ip->format || ip->subImage != 0)
        return false;
    // A 16-bit mosaic reaches the demosaic in the S12 form, brought there by
    // the pipeline as a 20-bit one is: the type names where it came from.
    switch (ip->format->type) {
    case MI_BAYER_S12:
    case MI_BAYER_14:
    case MI_BAYER_12_HDR:
    case MI_BAYER_14_HDR:
    case MI_BAYER_16:
    case MI_BAYER_20:
    case MI_BAYER_S24:
        return true;
    default:
        return false;
    }
}

int process(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst, int method)
{
    return acceptsInput(ctx) ? InterpolationGenericS12(ctx, in, src, out, dst, method) : 1;
}

} // namespace

#define MIP_PROCESS(name, method)                                                                                      \
    int name(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst)                      \
    {                                                                                                                  \
        return process(ctx, in, src, out, dst, method);                                                                \
    }

MIP_PROCESS(InterpolationLinear, MIP_DM_LINEAR)
MIP_PROCESS(InterpolationBayerGray, MIP_DM_BAYER_GRAY)
MIP_PROCESS(InterpolationBayerColor, MIP_DM_BAYER_COLOR)
MIP_PROCESS(InterpolationTiledGray, MIP_DM_TILED_GRAY)
MIP_PROCESS(InterpolationBayerGreen, MIP_DM_BAYER_GREEN)
MIP_PROCESS(InterpolationBayerGreen1, MIP_DM_BAYER_GREEN1)
MIP_PROCESS(InterpolationBayerGreen2, MIP_DM_BAYER_GREEN2)
MIP_PROCESS(InterpolationBayerRed, MIP_DM_BAYER_RED)
MIP_PROCESS(InterpolationBayerBlue, MIP_DM_BAYER_BLUE)
MIP_PROCESS(InterpolationPatternRecog, MIP_DM_PATTERN_RECOG)
MIP_PROCESS(InterpolationLarochePrescott, MIP_DM_LAROCHE_PRESCOTT)
MIP_PROCESS(InterpolationAnisotropic, MIP_DM_ANISOTROPIC)
MIP_PROCESS(InterpolationRgbcColor, MIP_DM_RGBC_COLOR)
MIP_PROCESS(InterpolationRgbcClear, MIP_DM_RGBC_CLEAR)
MIP_PROCESS(InterpolationRgbcStandard, MIP_DM_RGBC_STANDARD)
