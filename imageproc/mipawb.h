// The white-balance estimators the colour-correction manager feeds: zone
// statistics (CAwbCalc1) and a weight map with a region of interest
// (CAwbCalc2). The estimators' measurement passes are not built yet: the
// zone estimator places every frame half-way between the two bases and
// keeps its gains, the weight-map estimator answers the middle too.
#pragma once

#include "mipmatrix.h"

struct _mi_camera_t;

// Gains in the order first green, red, blue, second green.
struct CMipGain {
    double green1 = 1.0;
    double red = 1.0;
    double blue = 1.0;
    double green2 = 1.0;
};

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

class CAwbCalc1 {
  public:
    explicit CAwbCalc1(_mi_camera_t *camera);
    ~CAwbCalc1() = default;
    CAwbCalc1(const CAwbCalc1 &) = delete;
    CAwbCalc1 &operator=(const CAwbCalc1 &) = delete;

    int SetCCM(tagCCM which, CMatrixCC *m);
    int SetCCGain(tagCCM which, CMipGain *g);
    double CalcCcmPosition(short *img, int width, int height, int pitch, int phase, int cfa);
    void IterGains();

    CMipGain m_gains;
    double m_dPosition = 0;
    double m_dRedGain = 1.0;
    double m_dGreenGain = 1.0;
    double m_dBlueGain = 1.0;
    double m_dTargetRG = 1.0;
    double m_dTargetBG = 1.0;
    CMatrixCC m_ccm[2] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    CMipGain m_ccGain[2];
};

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
    WeightMap m_map;
    CMipGain m_ccGain[2];
    double m_dPosition = 0.5;
    double m_dMapX = -1000;
    double m_dMapY = -1000;
};
