/*
 * Reduces noise in Bayer frames through a chain of optional passes and keeps the parameters they
 * use. The constructor loads defaults chosen by the sensor's part id, and the setters change them
 * later. Bayer_Correct runs the enabled passes between two buffers and tells the caller which one
 * holds the result. The temporal pass averages the frame with earlier inputs kept in m_History,
 * which a mutex guards against a simultaneous change of depth.
 */
#include "mipdenoise.h"
#include "mipdenoise_p.h"

#include "sensorlib/mi_sensorcontrol.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

using namespace mip;

namespace {

// Noise-model defaults of a group of part ids: the three gain points, then
// k1, k2, k3 and extMode.
struct ModelDefaults {
    _NoiseGainPoint point[3];
    double k1, k2, k3;
    int extMode;
};

// Used for every part id without a row of its own. It must stay defined before kPartDefaults,
// whose row for part 46 copies these gain points, so a change here also affects that part.
const ModelDefaults kOtherParts = {{{14.0, 18.3, 1.7, 0.319, 0.031, 13.88},
                                    {22.0, 43.0, 1.32, 0.051, 0.027, 7.38},
                                    {21.2, 40.6, 0.61, 0.0304, 0.0208, 2.0}},
                                   2.0,
                                   1.8,
                                   1.0,
                                   0};

struct PartDefaults {
    std::initializer_list<unsigned> parts;
    ModelDefaults model;
};

const PartDefaults kPartDefaults[] = {
    {{42},
     {{{17.64, 54.44, 2.696, 0.055, 0.032, 15.625},
       {16.56, 101.84, 1.955, 0.0387, 0.0206, 9.75},
       {17.29, 64.88, 0.809, 0.0214, 0.017, 1.75}},
      2.0,
      1.8,
      1.0,
      0}},
    {{43},
     {{{18.46, 86.99, 2.51, 0.06, 0.0326, 15.25},
       {13.9, 79.38, 1.55, 0.054, 0.03, 9.25},
       {14.75, 80.425, 0.617, 0.0355, 0.0278, 2.0}},
      1.5,
      2.5,
      1.8,
      1}},
    {{55, 67, 68, 93},
     {{{2.67, 7.0, 2.67, 0.262, 0.073, 15.88},
       {4.94, 12.9, 1.94, 0.121, 0.05, 9.25},
       {7.46, 32.0, 0.91, 0.0497, 0.0307, 2.875}},
      2.0,
      1.8,
      1.0,
      0}},
    {{59, 77, 78},
     {{{17.93, 82.65, 2.53, 0.065, 0.038, 15.0},
       {18.56, 88.67, 2.06, 0.055, 0.031, 10.25},
       {19.194, 101.36, 0.9, 0.0373, 0.0289, 2.0}},
      2.0,
      1.8,
      1.0,
      0}},
    {{60, 90, 96, 97, 100, 101, 107, 109, 112, 116, 117},
     {{{16.1258, 47.7688, 5.4911, 0.3188, 0.0806, 10.5},
       {15.4665, 60.0913, 4.1927, 0.1704, 0.0706, 6.0},
       {14.4016, 59.0264, 2.27, 0.0554, 0.0521, 3.0}},
      2.0,
      1.8,
      1.0,
      0}},
    {{46}, {{kOtherParts.point[0], kOtherParts.point[1], kOtherParts.point[2]}, 2.2, 2.0, 1.5, 0}},
};

// Returns the first row that lists the part, otherwise kOtherParts. The reference points into
// constant tables and stays valid.
const ModelDefaults &defaultsOf(unsigned part)
{
    for (const PartDefaults &row : kPartDefaults)
        for (unsigned p : row.parts)
            if (p == part)
                return row.model;
    return kOtherParts;
}

const int kClearPixelInts[12] = {1, 0, 0, 0, 0, 1, 7, 0, 150271, 74910, 2, 2};
const double kClearPixelDoubles[25] = {1.0, 0.04, 0.0, 0.34, 0.0,  0.028, 0.12, 0.0, 0.117, 0.05, 0.025, 0.04, 0.2,
                                       8.0, 1.0,  2.0, 0.24, 0.59, 0.17,  0.1,  0.1, 0.05,  0.0,  0.1,   1.0};

MIP_CLEANUP_INLINE void meanBody(const short *a, const short *b, short *o, int width)
{
    for (int x = 0; x < width; ++x)
        o[x] = short((a[x] + b[x]) / 2);
}

void meanPlain(const short *a, const short *b, short *o, int width)
{
    meanBody(a, b, o, width);
}

MIP_CLEANUP_AVX2 void meanAvx2(const short *a, const short *b, short *o, int width)
{
    meanBody(a, b, o, width);
}

bool kindIs(int kind, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

CDeNoise::CDeNoise(_mi_sensorControl_t *record) : m_pCamera(record ? record->camera : nullptr), m_pSensorControl(record)
{
    DefaultParameters();
}

CDeNoise::~CDeNoise() = default;

void CDeNoise::DefaultParameters()
{
    SetLevel(25);
    SetDepth(2);
    // Without a record or sensor the id is 0, which no row lists, so the general defaults apply.
    unsigned part = m_pSensorControl && m_pSensorControl->sensor ? m_pSensorControl->sensor->sensor_type : 0;
    const ModelDefaults &d = defaultsOf(part);
    std::copy(std::begin(d.point), std::end(d.point), std::begin(m_Model.point));
    m_Model.th_max = 80;
    // Ratio of the 12-bit to the 8-bit maximum, about 16.06.
    m_Model.pixelScale = 4095.0 / 255;
    m_Control.edgeConstrained = 1;
    m_Control.k1 = d.k1;
    m_Control.k2 = d.k2;
    m_Control.k3 = d.k3;
    m_Control.extMode = d.extMode;
    DefaultClearPixel();
}

void CDeNoise::DefaultClearPixel()
{
    m_ClearPixel.flags = 3;
    std::copy(std::begin(kClearPixelInts), std::end(kClearPixelInts), m_ClearPixel.ints);
    std::copy(std::begin(kClearPixelDoubles), std::end(kClearPixelDoubles), m_ClearPixel.doubles);
}

// Both thresholds follow the level and must change with it: the default of 25 gives 250 and 500.
void CDeNoise::SetLevel(int level)
{
    m_nLevel = level;
    m_nNearThreshold = level * 10;
    m_nRangeThreshold = level * 20;
}

void CDeNoise::SetDepth(int depth)
{
    std::lock_guard<std::recursive_mutex> lock(m_historyMutex);
    // The depth includes the current frame, so one slot fewer is kept: depth 2 keeps one earlier
    // frame and depth 1 none. New slots start without samples.
    m_nDepth = std::max(depth, 1);
    m_History.resize(size_t(m_nDepth - 1)); // drops the oldest frames
}

int CDeNoise::GetDepth()
{
    std::lock_guard<std::recursive_mutex> lock(m_historyMutex);
    return m_nDepth;
}

// Ids 0, 1 and 2 select k1, k2 and k3, as in GetDouble. Other ids are ignored here and read back
// as 0.0.
void CDeNoise::SetDouble(int id, double v)
{
    double *fields[] = {&m_Control.k1, &m_Control.k2, &m_Control.k3};
    if (id >= 0 && id < 3)
        *fields[id] = v;
}

double CDeNoise::GetDouble(int id) const
{
    const double fields[] = {m_Control.k1, m_Control.k2, m_Control.k3};
    return id >= 0 && id < 3 ? fields[id] : 0.0;
}

void CDeNoise::SetInt(int id, int v)
{
    if (id == 0)
        m_Control.edgeConstrained = v;
    else if (id == 1)
        m_Control.extMode = v;
}

int CDeNoise::GetInt(int id) const
{
    return id == 0 ? m_Control.edgeConstrained : id == 1 ? m_Control.extMode : 0;
}

// Returns true when the result is in out and false when it is in in, which also serves as a work
// buffer and may be overwritten. If only the temporal and HiLow passes run and both write, the
// data goes to out and back again, so the answer is false. Invalid arguments also give false, with
// both buffers untouched.
bool CDeNoise::Bayer_Correct(short *in, short *out, int width, int height, int phase, int kind)
{
    if (!in || !out || width <= 0 || height <= 0)
        return false;
    const int pitch = (width + 7) & ~7;
    short *current = in, *other = out;
    // Swaps only after a pass that wrote, so current holds the newest picture and a pass that
    // declined costs nothing.
    auto ran = [&](bool wrote) {
        if (wrote)
            std::swap(current, other);
    };
    if (m_bTemporal)
        ran(Bayer_Algorithm_Temporal(current, other, width, height, pitch));
    if (m_bHiLow)
        ran(Bayer_Algorithm_HiLow(current, other, width, height, pitch));
    if (m_bFlatRegion && kind == 1)
        ran(Bayer_Algorithm_FlatRegion(current, other, width, height, pitch, phase));
    if (m_bAdaptAvg && kindIs(kind, {1, 4, 6}))
        ran(Bayer_Algorithm_AdaptAvgNear(current, other, width, height, pitch, phase));
    if (m_bClearPixel && kindIs(kind, {1, 4}))
        ran(Bayer_Algorithm_OrleskPlus(current, other, width, height, pitch, phase));
    return current == out;
}

// The owner rebuilds the denoiser when the frame size changes; a frame of
// another size met here must neither be averaged with the kept frames nor
// be copied into them, so the history starts over.
void CDeNoise::DropHistoryOfOtherSize(int width, int height)
{
    bool other = std::any_of(m_History.begin(), m_History.end(), [&](const HistoryFrame &h) {
        return h.samples && (h.width != width || h.height != height);
    });
    // One mismatch clears all slots but keeps their number, so the depth is unchanged. The caller
    // must hold m_historyMutex.
    if (other)
        for (HistoryFrame &h : m_History)
            h = HistoryFrame{};
}

// Averages the frame with the kept ones. At depth 3, samples of 100, 104 and 108 give 104; while
// the history fills up, only the frames present are counted, so the first frame is simply copied.
bool CDeNoise::Bayer_Algorithm_Temporal(short *in, short *out, int width, int height, int pitch)
{
    // Held until the end, because kept points into the history buffers and SetDepth could
    // otherwise free them while rows are averaged.
    std::lock_guard<std::recursive_mutex> lock(m_historyMutex);
    if (m_nDepth < 2 || !in || !out || width <= 0 || height <= 0)
        return false;
    DropHistoryOfOtherSize(width, height);
    std::vector<const short *> kept;
    for (const HistoryFrame &h : m_History)
        if (h.samples)
            kept.push_back(h.samples.get());
    const int frames = 1 + int(kept.size());
    forRows(0, height, 8, [&](int y) {
        const size_t row = size_t(y) * size_t(pitch);
        const short *a = in + row;
        short *o = out + row;
        if (frames == 1) {
            std::memcpy(o, a, size_t(width) * sizeof(short));
        } else if (frames == 2) { // the usual depth, as one vector loop
            (cleanupAvx2() ? meanAvx2 : meanPlain)(a, kept[0] + row, o, width);
        } else {
            for (int x = 0; x < width; ++x) {
                int sum = a[x];
                for (const short *h : kept)
                    sum += h[row + size_t(x)];
                o[x] = short(sum / frames);
            }
        }
    });
    // Moves the oldest slot to the front for reuse. This has to follow the averaging, which still
    // needs that oldest frame. A depth of at least 2 ensures there is a slot.
    std::rotate(m_History.begin(), m_History.end() - 1, m_History.end());
    HistoryFrame &front = m_History.front();
    const size_t samples = size_t(height) * size_t(pitch);
    // An existing buffer can be reused because frames of another size were dropped above. If the
    // allocation fails, the slot stays empty and later averages leave it out.
    if (!front.samples)
        front.samples.reset(new (std::nothrow) short[samples]);
    if (front.samples) {
        // Stores the input, not the average, so a frame loses its influence once it leaves the
        // history. Whole padded rows are copied, so in must hold height * pitch samples.
        std::memcpy(front.samples.get(), in, samples * sizeof(short));
        front.width = width;
        front.height = height;
    }
    return true;
}

bool CDeNoise::Rgb_Correct(unsigned char *in, unsigned char *out, int, int)
{
    // No pixel is changed. As in Bayer_Correct, true means that out holds the picture, which is so
    // only when both pointers are the same.
    return in == out;
}

bool CDeNoise::Rgb48_Correct(unsigned short *, unsigned short *, int, int)
{
    return false;
}

int CDeNoise::Rgb_Yuv_Algorithms(unsigned char *, unsigned char *, int, int, int)
{
    return 0;
}
