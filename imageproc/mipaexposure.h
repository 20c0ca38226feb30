// Host-side automatic exposure of one camera. Once per analysed frame it
// measures a centre and a surround zone of the S12 frame (or the histogram
// two high-dynamic-range sensors embed in the raw frame), moves the product
// of exposure time and gain a damped step towards the luma target, splits
// it into an exposure and an analog gain the sensor can realise, and queues
// the register writes. Owned and called by the display thread only.
#pragma once

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

#include <array>
#include <atomic>

class CAExposure {
  public:
    explicit CAExposure(_mi_sensorControl_t *record);
    ~CAExposure() {}
    // The histogram pointers point into the instance itself.
    CAExposure(const CAExposure &) = delete;
    CAExposure &operator=(const CAExposure &) = delete;

    void InitialExposure();
    void AutoExposure(unsigned char *raw, short *img, int width, int height, int pitch, int phase, int cfa, double dt,
                      mi_regList_t *list, double *digitalGain, bool force);
    void Exposure(double t, mi_regList_t *list, double *ratio);
    void Set_AE_Flicker(int mainsHz);
    void Set_AE_ShutterLimit(double seconds);
    void Set_AE_SoftGainLimit(double gain);
    static int statsSize() { return kHistBins; }

    void findExposure(double t);
    void findGain(double g, double *residual);
    void computeExposureGain(double product, double *residual);
    int newExposure(double luma, double dt, double *residual);
    void MeasureZoneAE(short *img, int width, int height, int pitch, int phase, int cfa);
    int newExposureAvgY(short *img, int width, int height, int pitch, int phase, int cfa, double dt, double *residual);
    int newExposureDrt(short *img, int width, int height, int pitch, int phase, int cfa, double dt, double *residual);
    int newExposureHdr(unsigned char *raw, short *img, int width, int height, int pitch, int phase, int cfa, double dt,
                       double *residual);
    // False when the frame given cannot hold the statistics rows.
    bool HDR_AE_Stat(unsigned char *raw, int width, int height, int pitch, int phase);
    double computeAvgYfromHistogram();
    double computeAvgLogYfromHistogram();
    int computeLumaTarget(double ev);
    unsigned getPercentilePoint(double p);
    double HDR_AE_Rule();
    void SelectLevelAE(unsigned oldWidth, unsigned oldDelay, mi_regList_t *list, double *residual, bool force);

    static constexpr int kHistBins = 244;
    // A luma (percent) above this is a clipped image.
    static constexpr double kClippedLuma = 98;
    // The zone luma drops each site's fraction of a code, up to about 1.2
    // points: from 10 points on, a reading's scale is known to about 12 %.
    static constexpr double kVouchingLuma = 10;

    double m_dExposure;
    double m_dMaxExposure = 0;
    double m_dGain;
    int m_nAeRule;
    int m_bEnabled = 0;
    _mi_camera_t *m_pCamera;
    _mi_sensorControl_t *m_pSensorControl;
    unsigned m_nShutterWidth;
    int m_nShutterDelay;
    int m_bForce = 1;
    double m_dInnerZone = 0.4;
    double m_dOuterZone = 0.6;
    // The display thread moves it with the fade or the gamma, while a
    // watcher of the loop on another thread may read it.
    std::atomic<double> m_dLumaTarget{50.0};
    double m_dTolerance = 6.0;
    double m_dShutterLimit = 0.2;
    double m_dSoftGainLimit = 4.0;
    int m_nFlicker = 0;
    bool m_bFixedGain = false;
    double m_dSpeed = 3.0;
    double m_dTarget = 0;
    // Centre zone, then surround zone: dark fraction, bright fraction, mid
    // mean, mean.
    double m_dCenterDark = 0, m_dCenterBright = 0, m_dCenterMid = 0, m_dCenterMean = 0;
    double m_dSurroundDark = 0, m_dSurroundBright = 0, m_dSurroundMid = 0, m_dSurroundMean = 0;
    // Share of the centre's samples with a clipped colour channel.
    double m_dCenterClipped = 0;
    // Samples the centre zone held; none means nothing was measured.
    long long m_nCenterSamples = 0;
    // Exposure x gain and centre luma (percent) of the last frame whose
    // centre was not mostly clipped; 0 when there is none since the loop
    // started or the exposure was last set by hand.
    double m_dUnclippedProduct = 0, m_dUnclippedLuma = 0;
    int m_nHdrBits = 12;
    unsigned m_nHistTotal = 0;
    double m_dHdrNorm = 0;
    int m_nHdrMaxRows;
    int m_nHdrMinRows = 16;
    unsigned *m_pHist = nullptr;
    int *m_pHistX = nullptr;
    int m_nHistBins = 0;
    int m_nHdrRuleMode = 0;
    bool m_bHdrLowerBound = false;
    bool m_bHdrHeadroom = true;
    bool m_bHdrReserved = true;
    int m_lumaTable1[8] = {40, 80, 200, 360, 560, 800, 900, 1000};
    int m_lumaTable2[8] = {40, 80, 200, 600, 1000, 1400, 1800, 2200};
    int *m_pLumaTable = m_lumaTable2;
    double m_dPercentile = 0.99;
    double m_dHeadroom = 0.75;
    double m_dMaxDrop = 0.0;
    double m_dEvOffset = 8.0;
    unsigned m_histBins[kHistBins] = {};
    // The bin edges before the black level, the same for every camera.
    static const std::array<int, kHistBins> m_emb_Histogram_Xpts_Hesnar;
    // This camera's edges, lowered by its black level. Kept per instance so
    // that two cameras' display threads never write one array.
    int m_histX[kHistBins] = {};

  private:
    // The centre's luma in percent: `mean`, or full scale when clipped
    // past what the loop's own last step explains.
    double centreLuma(double mean);
    void forgetUnclipped() { m_dUnclippedProduct = m_dUnclippedLuma = 0; }
    bool rowTimeKnown();
    double frameTime();
    double splitExposure(double product, double gainSel, double maxExposure);
};
