// The white-balance estimators the colour-correction manager feeds: zone
// statistics with a search between two base matrices and for grey-making
// gains (CAwbCalc1), and a weight map over log-chromaticity with a region of
// interest (CAwbCalc2). Both run on the display thread; CAwbCalc2 spreads its
// one pass over the frame across worker threads.
#pragma once

#include "mipmatrix.h"

#include <array>
#include <vector>

struct _mi_camera_t;

// Gains in the order first green, red, blue, second green.
struct CMipGain {
    double green1 = 1.0;
    double red = 1.0;
    double blue = 1.0;
    double green2 = 1.0;
};

// A gain of 0 or below (no gain model, no minimum gain) stands for no gain
// at all wherever a gain is divided by or its logarithm taken.
inline double mip_usableGain(double gain)
{
    return gain > 0 ? gain : 1.0;
}

// 0 the incandescent base, 1 the sunlight base; any other value addresses
// nothing.
enum tagCCM : int { CCM_INCANDESCENT = 0, CCM_SUN = 1 };

// The weight map: its method (0 none, 1 bit-mask map, 2 weight map), the
// 32 cells, then the scales, shifts, centres, angle and luma limits.
struct WeightMap {
    int method = 0;
    int cells[32] = {};
    int xScale = 128;
    int yScale = 256;
    int xShift = 0;
    int yShift = 0;
    int xCenter = 0;
    int yCenter = 0;
    int fixedXCenter = 0;
    int fixedYCenter = 0;
    int useFixedCenter = 0;
    int angleSin = 0;
    int angleCos = 64;
    int lumaLow = 4;
    int lumaHigh = 251;
};
static_assert(sizeof(WeightMap) == 46 * sizeof(int), "the map is handed on as 46 ints");

// Arctangent to about 6.6 digits, its inner rational form, and the arc
// cosine built on it; they stand in for the library functions in the hue
// computation, which runs for every zone of every trial.
double atan_66(double x);
double atan_66s(double x);
double fast_acos(double x);

// One quarter of a zone: measured and corrected averages (8-bit scale of
// 12-bit data) and the hue of the corrected colour in degrees.
struct AwbSubZone {
    int r, g, b;
    int cr, cg, cb;
    double hue;
};

// Zone status: used, too dark or bright, uniform hue (a coloured surface),
// no green.
enum AwbZoneStatus : int { AWB_ZONE_USED = 0, AWB_ZONE_LUMA = 1, AWB_ZONE_UNIFORM = 2, AWB_ZONE_NO_GREEN = 3 };

// The zone overlay reads this layout: corrected averages, the four
// sub-zones row by row, the zone hue and the status.
struct AwbZone {
    int r, g, b;
    AwbSubZone sub[4];
    double hue;
    int status;
};

class CAwbCalc1 {
  public:
    explicit CAwbCalc1(_mi_camera_t *camera);
    CAwbCalc1(const CAwbCalc1 &) = delete;
    CAwbCalc1 &operator=(const CAwbCalc1 &) = delete;

    int SetCCM(tagCCM which, CMatrixCC *m);
    CMatrix *GetCCM(tagCCM which);
    int SetCCGain(tagCCM which, CMipGain *g);
    CMipGain *GetCCGain(tagCCM which);
    // The frame, its size, row length in samples and Bayer phase; the last
    // argument is not read.
    double CalcCcmPosition(short *img, int width, int height, int pitch, int phase, int cfa);
    void IterGains();

    void MeasureZones(short *img, int width, int height, int pitch, int phase, int cfa);
    void CalcZones(CMatrixCC m);
    void CalcGoodIMMatrix(CMatrixCC *m0, CMipGain *g0, CMatrixCC *m1, CMipGain *g1);
    int GetGoodAverRGB(double *r, double *g, double *b);
    double Hue(double r, double g, double b) const;
    double DiffH(double a, double b) const;
    double Disp(int zone) const;
    int GetY(int r, int g, int b) const;

    CMipGain m_gains;
    double m_dPosition = 0;
    double m_dRedGain = 1.0;
    double m_dGreenGain = 1.0;
    double m_dBlueGain = 1.0;
    double m_dTargetRG = 1.0;
    double m_dTargetBG = 1.0;
    CMatrixCC m_ccm[2] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    CMipGain m_ccGain[2];
    int m_nLeftMargin = 0;
    int m_nTopMargin = 0;
    int m_nZoneWidth = 0;
    int m_nZoneHeight = 0;
    int m_nZonesX = 0;
    int m_nZonesY = 0;
    int m_nSubWidth = 0;
    int m_nSubHeight = 0;
    std::vector<AwbZone> m_Zones;
    int m_nZones = 0;
    int m_nSubZonesX = 2;
    int m_nSubZonesY = 2;
    int m_nLumaLimit = 20;
    double m_dHueLimit = 4.47213595499958;

  private:
    // One trial: the base matrix with the gains folded in, normalised.
    struct Trial {
        CMatrixCC matrix;
        bool found = false;
        double distance = 0;
    };
    Trial makeTrial(const CMatrixCC &base, double red, double green, double blue) const;
    // The distance of the used zones' average from the target ratios after
    // the trial's matrix; `found` false when no zone is used. Works on
    // private copies of the zones, so that trials can run side by side.
    void evaluate(Trial &t) const;
    // Evaluates the trials in parallel; answers the first with the smallest
    // distance below `best` (updated), or -1. The zones are left as the last
    // trial made them.
    int bestTrial(std::vector<Trial> &trials, double &best, bool needFound);
    void zoneStatus(AwbZone &z, const CMatrixCC &m) const;
    double HueOfInts(int r, int g, int b) const;
    void measureSubZone(AwbSubZone &s, const short *img, int y0, int x0, int width, int height, int pitch) const;
};

// 256 entries: round(32 log2 x) limited to 255, entry 0 is 0.
extern const std::array<int, 256> awb_32log2;

class CAwbCalc2 {
  public:
    explicit CAwbCalc2(_mi_camera_t *camera);

    int SetWeightMap(WeightMap *map);
    void SetRoi(int left, int right, int top, int bottom);
    double CalcCcmPosition(short *img, int width, int height, int pitch, int phase, int cfa);
    void CalcRoiMapPosition(short *img, int width, int height, int pitch, int phase, int cfa);

    CMipGain m_gains;
    double m_factors[4] = {1.0, 1.0, 1.0, 1.0};
    int m_nMark = 0;
    int m_roi[4] = {};
    // Its shifts and centres signed: SetWeightMap converts their register
    // fields (11 and 10 bits, two's complement), and nothing else writes it.
    WeightMap m_map;
    CMipGain m_ccGain[2];
    double m_dPosition = 0.5;
    double m_dMapX = -1000;
    double m_dMapY = -1000;
};
