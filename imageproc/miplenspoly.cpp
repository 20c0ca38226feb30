// The polynomial model's calibration: centre, coefficient fit, radial terms,
// per-illuminant sets and the software correction's own fit.
#include "miplenscorrect.h"

#include "mipalloc.h"
#include "mippolyfit.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int evenDown(int v)
{
    return v & ~1;
}

bool hasRoom(const mi_regList_t *list)
{
    return list && list->capacity > 0;
}

// What the register readers answer for a sensor without the polynomial model.
constexpr int kNoPolyModel = 8;

// Where a fit reads the view for the unmirrored position (x, y), and the
// channel of what it reads there: the orientation moves the read, and the
// channel is that of the site read, whatever the parity of the view's size.
struct FitSite {
    int x, y, channel;
};

FitSite fitSite(int x, int y, int w, int h, unsigned phase, unsigned orientation)
{
    const int rx = orientation & 1 ? w - 1 - x : x, ry = orientation & 2 ? h - 1 - y : y;
    return {rx, ry, BayerSort(phase & 3)[2 * (ry & 1) + (rx & 1)]};
}

struct PolyRecord {
    misc_polyparams_t *p;
    PolyRecord() : p(static_cast<misc_polyparams_t *>(calloc(1, sizeof(misc_polyparams_t)))) {}
    ~PolyRecord() { free(p); }
    PolyRecord(const PolyRecord &) = delete;
    PolyRecord &operator=(const PolyRecord &) = delete;
};

} // namespace

int CLensCorrect2::AutoCenterPoly_i(short *frame, int width, int height, int stride, unsigned phase,
                                    unsigned orientation, misc_polyparams_t *p)
{
    if (!p || !frame || m_nChannels != 4 || !SizeAccepted(width, height))
        return 1;
    if (FindCenterBayer(frame, width, height, stride, phase, orientation) != 0)
        return 1;
    int n = static_cast<int>(m_dPolyNorm);
    int upperX = n - 2, upperY = n - 2;
    int lowerX = m_nWidth + n / 128 + 2 - n, lowerY = m_nHeight + n / 128 + 2 - n;
    mi_u32 id = misc_partId(m_pCamera);
    if (id == 69 || id == 70)
        lowerX = upperX = 2336, lowerY = 1272, upperY = 2080;
    lowerX = std::max(lowerX, m_CenterMinX);
    lowerY = std::max(lowerY, m_CenterMinY);
    if (m_CenterMaxX < upperX && m_CenterMaxX >= lowerX)
        upperX = m_CenterMaxX;
    if (m_CenterMaxY < upperY && m_CenterMaxY >= lowerY)
        upperY = m_CenterMaxY;
    CLensPoint &c = m_Center[0];
    c.x = std::max(std::min(c.x, upperX), lowerX);
    c.y = std::max(std::min(c.y, upperY), lowerY);
    p->center[0] = {c.x, c.y};
    if (!m_bNoSnap && !ArrayImager())
        misc_Lc3SnapToRegs(m_pSensorControl, p, m_nFloat16Bits);
    return 0;
}

void CLensCorrect2::AutoCenterPoly(short *frame, int width, int height, int stride, unsigned phase,
                                   unsigned orientation, mi_regList_t *list)
{
    if (!hasRoom(list) || !frame)
        return;
    PolyRecord record;
    if (!record.p)
        return;
    if (ArrayImager()) {
        if (AutoCenterPoly_i(frame, width, height, stride, phase, orientation, record.p) == 0)
            m_PolyParams.center[m_nPlane & 15] = {m_Center[m_nPlane & 15].x, m_Center[m_nPlane & 15].y};
        return;
    }
    // a sensor without the model has its centre measured and reported only
    const int enabled = GetPolyRegisters(record.p);
    const bool model = enabled != kNoPolyModel;
    if (model && !ShadingShown(enabled, "to find the centre of"))
        return;
    const RegisterModel registers(*this);
    if (AutoCenterPoly_i(frame, width, height, stride, phase, orientation, record.p) == 0 && model &&
        PolyRegistersWritable("the centre"))
        SetPolyRegisters(record.p, list);
}

int CLensCorrect2::AutoCorrectPoly_findcoeffs(short *frame, int width, int height, int stride, unsigned phase,
                                              unsigned orientation, misc_polyparams_t *p)
{
    if (!p || !frame || m_nChannels != 4)
        return 1;
    int w, h, n = std::clamp(m_nPolyOrder, 0, 8);
    short *view = FitView(frame, width, height, stride, w, h, FitLeast(), "the polynomial fit");
    if (!view)
        return 1;
    int s = m_nScale, plane = m_nPlane & 15;
    double norm = m_dPolyNorm;
    double cx = p->center[0].x, cy = p->center[plane].y, cyd = p->center[0].y;
    std::vector<CPolyFit> fits(static_cast<size_t>(4 * (n + 1)), CPolyFit(n));
    int rowStep = (h + m_nSamplesY) / (2 * m_nSamplesY);
    if (rowStep % 2 == 0)
        rowStep -= 1;
    rowStep = std::max(rowStep, 1);
    int colStep = std::max(2, evenDown((w + m_nSamplesX / 2) / m_nSamplesX));
    int b = evenDown(w / 128), marginX = b, marginY = b;
    mi_u32 id = misc_partId(m_pCamera);
    if (id == 38 || id == 106)
        marginX = marginY = std::max(b, 20 / s);
    else if (id == 46 && m_pCamera->sensor->version <= 2)
        marginX = std::max(b, 4 / s), marginY = std::max(b, 12 / s);
    double radius = m_nFitRadius == 1 ? std::min(m_nWidth, m_nHeight) / 2
                    : m_nFitRadius > 1 ? static_cast<int>(m_nFitRadius / std::sqrt(2.0))
                                       : 0;
    for (int y = b; y < h - b; y += rowStep) {
        if ((radius > 0 && std::fabs(y * s - cyd) > radius) || y < marginY || y >= h - marginY)
            continue;
        // even columns read one channel along the row, odd ones the other
        const int a0 = fitSite(evenDown(b), y, w, h, phase, orientation).channel;
        const int a1 = fitSite(evenDown(b) + 1, y, w, h, phase, orientation).channel;
        CPolyFit row0(n), row1(n);
        for (int x = evenDown(b); x < w - b; x += colStep) {
            if ((radius > 0 && std::fabs(x * s - cx) > radius) || x < marginX || x >= w - marginX)
                continue;
            const FitSite first = fitSite(x, y, w, h, phase, orientation);
            const FitSite second = fitSite(x + 1, y, w, h, phase, orientation);
            int m1 = GetPixelMedianBayer(view, w, h, stride, first.x, first.y);
            int m2 = GetPixelMedianBayer(view, w, h, stride, second.x, second.y);
            double t1 = TargetFxy(a0, x * s, y * s), t2 = TargetFxy(a1, (x + 1) * s, y * s);
            if (m1)
                row0.Add((x * s - cx) / norm, t1 * m_ChannelPeak[a0] / m1);
            if (m2)
                row1.Add(((x + 1) * s - cx) / norm, t2 * m_ChannelPeak[a1] / m2);
        }
        // fewer samples than coefficients leave the system singular, which
        // rounding may hide from the solver
        bool ok0 = row0.m_nData > n && row0.Fit(), ok1 = row1.m_nData > n && row1.Fit();
        for (int j = 0; j <= n; ++j) {
            if (ok0)
                fits[static_cast<size_t>(a0 * (n + 1) + j)].Add((y * s - cy) / norm, row0.m_coef[static_cast<size_t>(j)]);
            if (ok1)
                fits[static_cast<size_t>(a1 * (n + 1) + j)].Add((y * s - cy) / norm, row1.m_coef[static_cast<size_t>(j)]);
        }
    }
    // A channel the samples cannot fit would keep another fit's coefficients
    // beside the new ones of the others: the record changes whole or not at all.
    for (CPolyFit &f : fits)
        if (f.m_nData <= n || !f.Fit()) {
            NoteRefusal("the view of %d x %d pixels gives too few samples for the polynomial fit", w, h);
            return 1;
        }
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                p->coef[plane][c][i][j] = fits[static_cast<size_t>(c * (n + 1) + j)].m_coef[static_cast<size_t>(i)];
    return 0;
}

int CLensCorrect2::AutoCorrectPoly_i(short *frame, int width, int height, int stride, unsigned phase,
                                     unsigned orientation, misc_polyparams_t *p)
{
    if (!p || !frame || m_nChannels != 4 || !SizeAccepted(width, height))
        return 1;
    int plane = m_nPlane & 15;
    CLensPoint kept = m_Center[plane];
    if (FindCenterBayer(frame, width, height, stride, phase, orientation) != 0)
        return 1;
    m_Center[plane] = kept;
    // The passes fit a copy, so that a refused one leaves the record as it was.
    PolyRecord work;
    if (!work.p)
        return 1;
    memcpy(work.p, p, sizeof *p);
    // the record is read back at its own order: it must name the one fitted
    work.p->order = std::clamp(m_nPolyOrder, 0, 8);
    memset(work.p->apga, 0, sizeof work.p->apga);
    memset(work.p->reg_apga, 0, sizeof work.p->reg_apga);
    float green = std::max(m_ChannelPeak[1], m_ChannelPeak[3]);
    m_ChannelPeak[1] = m_ChannelPeak[3] = green;
    if (ArrayImager()) {
        float most = *std::max_element(m_ChannelPeak, m_ChannelPeak + 4);
        std::fill(m_ChannelPeak, m_ChannelPeak + 4, most);
    }
    for (float &peak : m_ChannelPeak)
        peak = static_cast<float>(peak * m_dTargetLevel);
    auto fit = [&] {
        if (AutoCorrectPoly_findcoeffs(frame, width, height, stride, phase, orientation, work.p) != 0)
            return false;
        if (!m_bNoSnap)
            misc_Lc3SnapToRegs(m_pSensorControl, work.p, m_nFloat16Bits);
        return true;
    };
    if (!fit())
        return 1;
    double o = 1.0, level = m_dTargetLevel;
    int k = (width + 64) / 128;
    for (int pass = 0; m_dMaxGain > 0 && pass < 4; ++pass) {
        double t = PrecomputePolyFloat(work.p, 0, 1, k, k) / 1.005;
        if (t <= 0 || t > m_dMaxGain - 0.0005)
            break;
        double next = level * (m_dMaxGain / t) * o;
        for (float &peak : m_ChannelPeak)
            peak = static_cast<float>(peak / level * next);
        level = next;
        if (!fit())
            return 1;
        o *= 1.005;
    }
    memcpy(p, work.p, sizeof *p);
    return 0;
}

// The least view of the polynomial fit and of the radial fit, which reads
// the same grid: each colour's rows and columns of samples, two samples
// apart, twice as many as the fit has coefficients each way, so that a few
// medians of the edges, read from inside it, do not make the model.
int CLensCorrect2::FitLeast() const
{
    return 4 * (std::clamp(m_nPolyOrder, 0, 8) + 1);
}

// The sampled view of a fit; the stride becomes the frame's own. Null, with
// the reason noted, for a view smaller than `least` each way.
short *CLensCorrect2::FitView(short *frame, int width, int height, int &stride, int &w, int &h, int least,
                              const char *what)
{
    stride = stride ? stride : (width + 7) & ~7;
    m_nCachedRow = -1;
    short *view = PreCropBayer(frame, width, height, stride, &w, &h);
    return ViewHolds(w, h, least, least, what) ? view : nullptr;
}

// The register forms run on the sensor's own set and only while its
// correction is off, so that the frame shows the uncorrected shading.
void CLensCorrect2::PolyThroughRegisters(short *frame, int width, int height, int stride, unsigned phase,
                                         unsigned orientation, mi_regList_t *list, PolyStep step)
{
    if (!hasRoom(list) || !frame || !RegistersTakeFit() || !SizeAccepted(width, height))
        return;
    PolyRecord record;
    if (!record.p)
        return;
    GetPolyRegisters(record.p);
    m_Center[0] = {record.p->center[0].x, record.p->center[0].y};
    const RegisterModel model(*this);
    if ((this->*step)(frame, width, height, stride, phase, orientation, record.p) == 0 &&
        PolyRegistersWritable("the fit"))
        SetPolyRegisters(record.p, list);
}

// Whether the sensor has polynomial registers to write a fit to, with its
// correction off; the reason is noted when not.
bool CLensCorrect2::RegistersTakeFit()
{
    const int enabled = GetPolyRegisters(nullptr);
    if (enabled == kNoPolyModel)
        return PolyRegistersWritable("the fit");
    return ShadingShown(enabled, "to fit");
}

// Whether a frame shows the shading itself: not while the sensor's own
// correction is on (`enabled`); the reason is noted when not.
bool CLensCorrect2::ShadingShown(int enabled, const char *what)
{
    if (enabled != 0)
        NoteRefusal("the sensor's own lens-shading correction is on, so the frame does not show the shading %s", what);
    return enabled == 0;
}

// The per-illuminant tables are the A, CWF and D65 sets; a sensor has one
// where its description names its registers.
bool CLensCorrect2::IlluminantTableWritable(int set)
{
    char name[64];
    if (set >= 0 && set < 3 && _has_autopga(m_pSensorControl) &&
        mi_ExistsRegister(m_pCamera, _autopga_var_name(m_pSensorControl, name, set, 0, 0, 0)))
        return true;
    NoteRefusal("the sensor has no illuminant table %d to write the fit to", set);
    return false;
}

// A set is written only to a sensor whose description has the registers:
// the writes of one without them would go nowhere.
bool CLensCorrect2::PolyRegistersWritable(const char *what)
{
    if (GetPolyRegisters(nullptr) != kNoPolyModel && mi_ExistsRegister(m_pCamera, _center_x_name(m_pSensorControl)))
        return true;
    NoteRefusal("the sensor has no polynomial lens-shading registers to write %s to", what);
    return false;
}

void CLensCorrect2::AutoCorrectPoly(short *frame, int width, int height, int stride, unsigned phase,
                                    unsigned orientation, mi_regList_t *list)
{
    PolyThroughRegisters(frame, width, height, stride, phase, orientation, list, &CLensCorrect2::AutoCorrectPoly_i);
}

int CLensCorrect2::AutoAdjustApga_findapga(short *frame, int width, int height, int stride, unsigned phase,
                                           unsigned orientation, misc_polyparams_t *p, double step)
{
    if (!p || !frame || m_nChannels != 4)
        return 1;
    int w, h;
    short *view = FitView(frame, width, height, stride, w, h, FitLeast(), "the radial fit");
    if (!view)
        return 1;
    int rowStep = (h + m_nSamplesY) / (2 * m_nSamplesY);
    if (rowStep % 2 == 0)
        rowStep -= 1;
    rowStep = std::max(rowStep, 1);
    int colStep = std::max(2, evenDown((w + m_nSamplesX / 2) / m_nSamplesX));
    if (m_nFitRadius == 1)
        m_nFitRadius = m_nWidth / 2;
    double r0 = m_nFitRadius == 0 ? (m_nWidth + m_nHeight) / 8 : 0;
    double a[4], e[4][3] = {}, count[4] = {};
    for (int c = 0; c < 4; ++c)
        a[c] = p->apga[c];
    double cx = p->center[0].x, cy = p->center[0].y, norm = m_dPolyNorm;
    int s = m_nScale;
    for (int y = 2; h > 4 && y < h - 2; y += rowStep)
        for (int x = 2; x < w - 2; x += colStep) {
            double dx = x * s - cx, dy = y * s - cy, d2 = dx * dx + dy * dy;
            if ((m_nFitRadius > 0 && d2 > double(m_nFitRadius) * m_nFitRadius) || d2 < r0 * r0)
                continue;
            // the pixel at (x, y) and the next one, read where the
            // orientation puts them, as the polynomial fit reads them
            for (int k = 0; k < 2; ++k) {
                const FitSite site = fitSite(x + k, y, w, h, phase, orientation);
                const int c = site.channel;
                double m = GetPixelMedianBayer(view, w, h, stride, site.x, site.y);
                double t = TargetFxy(c, (x + k) * s, y * s) * m_ChannelPeak[c];
                double ddx = k ? (x + 1) * s - cx : dx, r2 = (ddx * ddx + dy * dy) / (norm * norm);
                for (int j = -1; j <= 1; ++j) {
                    double v = t - (1 - r2 * (a[c] + j * step)) * m;
                    e[c][j + 1] += v * v;
                }
                count[c] += 1;
            }
        }
    for (int c = 0; c < 4; ++c) {
        if (count[c] > 0)
            for (double &v : e[c])
                v /= count[c];
        double curvature = (e[c][2] - e[c][1] + e[c][0] - e[c][1]) / (2 * step * step);
        if (curvature != 0)
            a[c] = a[c] - (e[c][2] - e[c][0]) / (2 * step) / (2 * curvature);
        p->apga[c] = a[c];
    }
    return 0;
}

int CLensCorrect2::AutoAdjustApga_i(short *frame, int width, int height, int stride, unsigned phase,
                                    unsigned orientation, misc_polyparams_t *p)
{
    if (!p || !frame || m_nChannels != 4 || !SizeAccepted(width, height))
        return 1;
    CLensPoint kept = m_Center[0];
    if (FindCenterBayer(frame, width, height, stride, phase, orientation) != 0)
        return 1;
    m_Center[0] = kept;
    double apga[4];
    int32_t codes[4];
    memcpy(apga, p->apga, sizeof apga);
    memcpy(codes, p->reg_apga, sizeof codes);
    memset(p->apga, 0, sizeof p->apga);
    memset(p->reg_apga, 0, sizeof p->reg_apga);
    if (!m_bApga)
        return 0;
    if (AutoAdjustApga_findapga(frame, width, height, stride, phase, orientation, p, 1.0) != 0) {
        memcpy(p->apga, apga, sizeof apga);
        memcpy(p->reg_apga, codes, sizeof codes);
        return 1;
    }
    if (!m_bNoSnap)
        misc_Lc3SnapToRegs(m_pSensorControl, p, m_nFloat16Bits);
    return 0;
}

void CLensCorrect2::AutoAdjustApga(short *frame, int width, int height, int stride, unsigned phase,
                                   unsigned orientation, mi_regList_t *list)
{
    PolyThroughRegisters(frame, width, height, stride, phase, orientation, list, &CLensCorrect2::AutoAdjustApga_i);
}

void CLensCorrect2::AutoAdjustAutopga(short *frame, int width, int height, int stride, unsigned phase,
                                      unsigned orientation, mi_regList_t *list, int set)
{
    if (!hasRoom(list) || !frame || !RegistersTakeFit() || !IlluminantTableWritable(set) ||
        !SizeAccepted(width, height))
        return;
    PolyRecord record;
    if (!record.p)
        return;
    const RegisterModel model(*this);
    record.p->order = m_nPolyOrder;
    record.p->center[0] = {m_nWidth / 2, m_nHeight / 2};
    misc_getLc3RegistersPga(m_pSensorControl, record.p, set);
    m_Center[0] = {record.p->center[0].x, record.p->center[0].y};
    if (AutoCorrectPoly_i(frame, width, height, stride, phase, orientation, record.p) != 0)
        return;
    misc_Lc3RegsToOrigin(m_pSensorControl, record.p);
    misc_Lc3RegsToMath(m_pSensorControl, record.p);
    if (PolyRegistersWritable("the fit"))
        misc_setLc3RegList(m_pSensorControl, record.p, nullptr, set + 5, 0, list);
}

int CLensCorrect2::AutoSetCorrection(short *frame, int width, int height, int stride, unsigned phase,
                                     unsigned orientation)
{
    // The fit is made on a copy and with the software correction's own
    // settings, which a refused frame gives back, so that the correction in
    // force stays as it was.
    PolyRecord fitted;
    if (!fitted.p)
        return 1;
    int plane = m_nPlane & 15;
    memcpy(fitted.p, &m_PolyParams, sizeof m_PolyParams);
    fitted.p->order = m_nPolyOrder;
    fitted.p->center[plane] = {m_nWidth / 2, m_nHeight / 2};
    const double norm = m_dPolyNorm;
    const bool noSnap = m_bNoSnap;
    m_nCachedRow = -1;
    m_bNoSnap = true;
    m_dPolyNorm = 1024;
    m_nSamplesX = 400;
    m_nSamplesY = 300;
    if (AutoCorrectPoly_i(frame, width, height, stride, phase, orientation, fitted.p) != 0) {
        m_dPolyNorm = norm;
        m_bNoSnap = noSnap;
        return 1;
    }
    FreeGainTable();
    mm_free(m_pPlaneGainTable[plane]);
    m_pPlaneGainTable[plane] = nullptr;
    memcpy(&m_PolyParams, fitted.p, sizeof m_PolyParams);
    return 0;
}
