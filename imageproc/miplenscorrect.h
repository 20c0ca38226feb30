// The per-camera lens-shading object: knows the shading model each sensor
// implements, moves parameters between the register sets and itself,
// corrects or simulates shading in software and calibrates every model from
// a flat-field frame. Owned by one colour pipeline and used on its display
// thread only.
#pragma once

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_lens2.h"
#include "sensorlib/misc_lens3.h"
#include "sensorlib/misc_reglist.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct CLensPoint {
    int x;
    int y;
};

// Channel at each position of a 2 x 2 cell: (even row, even column), (even,
// odd), (odd, even), (odd, odd). Bit 0 of the phase swaps columns, bit 1 rows.
const int *BayerSort(unsigned phase);

class CLensCorrect2 {
  public:
    enum Channel_t { RED = 0, GREEN1 = 1, BLUE = 2, GREEN2 = 3, ALL = 4 };

    explicit CLensCorrect2(_mi_sensorControl_t *sensorControl);
    ~CLensCorrect2();
    CLensCorrect2(const CLensCorrect2 &) = delete;
    CLensCorrect2 &operator=(const CLensCorrect2 &) = delete;

    void Construct(_mi_sensorControl_t *sensorControl);
    void Free();

    // Register sets.
    int GetPwq2Registers(misc_pwq2params_t *p);
    void SetPwq2Registers(misc_pwq2params_t *p, mi_regList_t *list);
    int GetPolyRegisters(misc_polyparams_t *p);
    void SetPolyRegisters(misc_polyparams_t *p, mi_regList_t *list);
    int GetPwqRegisters(Channel_t ch, int *horizontal, int *vertical, int *scaleA, int *scaleB);
    int SetPwqRegisters(Channel_t ch, int *horizontal, int *vertical, int scaleA, int scaleB, mi_regList_t *list);
    int GetPwQuadraticLength(int *x, int *y);
    int *GetKneePoints(int axis, int *count);

    // Text form of the polynomial correction of one channel.
    const char *GetCorrectionParametric(Channel_t ch);
    int SetCorrectionParametric(Channel_t ch, const char *text);

    // Software correction and simulation.
    void LensCorrect(short *frame, short *output, int width, int height, int stride, unsigned phase);
    void LensCorrect_ArrayImager(short *frame, short *output, int width, int height, int stride, unsigned phase);
    int SimulatePolyLC(short *src, short *dst, int width, int height, int srcStride, int dstStride, unsigned phase,
                       unsigned orientation, misc_polyparams_t *p);
    double SimulatePolyLCPixel(int x, int y, int width, int height, unsigned phase, unsigned orientation,
                               misc_polyparams_t *p);
    int SimulateLC(short *src, short *dst, int width, int height, int srcStride, int dstStride, unsigned phase,
                   misc_pwq2params_t *q);
    double SimulateLCPixel(int x, int y, int width, int height, unsigned phase, misc_pwq2params_t *q);
    void SimulateCurvesPwq2(misc_pwq2params_t *q);
    void SimulateCurvesPwq2_i(int dir, misc_pwq2params_t *q);
    double SimulatePointPwq2_i(int x, int y, int ch, misc_pwq2params_t *q);
    double SimulateCrossterm(misc_pwq2params_t *q, int ch, int quadrant, double fx, double fy);
    double Trunc1stDeriv(misc_pwq2params_t *q, int dir, double d);
    double PrecomputePolyFloat(misc_polyparams_t *p, unsigned phase, int evaluateOnly, int columnStep, int rowStep);
    // The gain of channel c at array position (x, y) of plane `plane`.
    double PolyGain(const misc_polyparams_t *p, int plane, int c, double x, double y) const;

    // Calibration: size check, targets, sampling and centre.
    bool CanAutoCorrect(int width, int height);
    short *PreCropBayer(short *frame, int width, int height, int stride, int *w, int *h);
    unsigned char *PreCropRgb(unsigned char *frame, int width, int height, int stride, int *w, int *h);
    double TargetFalloff(Channel_t ch, double falloff);
    double TargetF(int ch, int dir, int pos);
    double TargetFxy(int ch, int x, int y);
    // The centre searches answer 0, or 1 when the frame has no usable peak
    // (the reason is noted, mi_noteReason) and nothing was changed.
    int FindCenterBayer(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation);
    int FindCenterRgb(unsigned char *frame, int width, int height);
    void BayerToLuma(short *frame, int width, int height, int stride, unsigned phase);
    void GetPixelDataPointBayer(short *view, int w, int h, int stride, int x, int y, int n, double out[4]);
    void GetPixelDataPointRgb(unsigned char *view, int w, int h, int stride, int x, int y, int n, double out[3]);
    int GetPixelMedianBayer(short *view, int w, int h, int stride, int x, int y);

    // Polynomial model. The forms that answer int answer 0 when they fitted,
    // or 1 when they refused (a reason for a refused frame is noted) and left
    // the record as it was.
    int AutoCenterPoly_i(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                         misc_polyparams_t *p);
    void AutoCenterPoly(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                        mi_regList_t *list);
    int AutoCorrectPoly_findcoeffs(short *frame, int width, int height, int stride, unsigned phase,
                                   unsigned orientation, misc_polyparams_t *p);
    int AutoCorrectPoly_i(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                          misc_polyparams_t *p);
    void AutoCorrectPoly(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                         mi_regList_t *list);
    int AutoAdjustApga_findapga(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                                misc_polyparams_t *p, double step);
    int AutoAdjustApga_i(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                         misc_polyparams_t *p);
    void AutoAdjustApga(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                        mi_regList_t *list);
    void AutoAdjustAutopga(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                           mi_regList_t *list, int set);
    // The software correction's own fit: 0 when it fitted, 1 when it refused
    // and left the correction in force as it was.
    int AutoSetCorrection(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation);

    // The distance normaliser of the sensor's own polynomial registers.
    double RegisterPolyNorm() const;
    // While one lives, fits and simulations of the sensor's register sets
    // work at the registers' normaliser and snap to their precision, whatever
    // a curve text or the software calibration left for the software
    // correction; that is given back when it ends, with the software
    // correction's own set and gain table, which a simulated register set
    // would otherwise take the place of.
    class RegisterModel {
      public:
        explicit RegisterModel(CLensCorrect2 &lens);
        ~RegisterModel();
        RegisterModel(const RegisterModel &) = delete;
        RegisterModel &operator=(const RegisterModel &) = delete;

      private:
        CLensCorrect2 &m_lens;
        double m_dNorm;
        bool m_bNoSnap;
        std::unique_ptr<misc_polyparams_t> m_pSet;
        short *m_pTable;
        unsigned m_nTablePhase;
        double m_dTableNorm;
    };

    // Zoned model; the int forms answer as those of the polynomial model.
    void GetBandData(void *frame, int width, int height, int stride, unsigned phase);
    int GetBandDataBayer_i(short *view, int w, int h, int stride, unsigned phase);
    int GetBandDataRgb_i(unsigned char *view, int w, int h, int stride);
    int BandCoordinate(int dir, int size, int band, int half);
    void CornerCoordinates(int w, int h, int &x0, int &y0, int &x1, int &y1);
    void CenterCoordinates(int w, int h, int &x, int &y);
    void Filter(float *data, float *scratch, int length, int half, int rows, int step);
    void MergeBands(int w, int h);
    void MergeBandsPwq2(int w, int h, misc_pwq2params_t *q);
    void FindCornerLevels(double out[4][4]);
    float Normalize(float *v, int n);
    int InvertRemoveDC(float *v, int n);
    int MakePositive(float *v, int n);
    int AutoCenterPwq2_i(void *frame, int width, int height, int stride, unsigned phase, misc_pwq2params_t *q);
    void AutoCenterPwq2(void *frame, int width, int height, int stride, unsigned phase, mi_regList_t *list);
    int AutoCorrectPwq2_i(void *frame, int width, int height, int stride, unsigned phase, unsigned mode,
                          misc_pwq2params_t *q);
    void AutoCorrectPwq2(void *frame, int width, int height, int stride, unsigned phase, unsigned mode,
                         mi_regList_t *list);
    void AutoAdjustPwq2(misc_pwq2params_t *q, int dir, int length, int ch, float *profile);
    void AutoAdjustInitialPwq2(misc_pwq2params_t *q, int dir, int length, int ch, float *profile);
    double FindMinGainPwq2(misc_pwq2params_t *q, int dir, int count, int ch);
    void AutoAdjustCrosstermPwq2(misc_pwq2params_t *q, int ch);

    // Knee-table model (RGB frames).
    void AutoCorrectPwq(unsigned char *frame, int width, int height, int stride, unsigned mode, mi_regList_t *list);
    void AutoAdjustPwq(int dir, int ch, int *values, int length, float *profile);
    void AutoAdjustInitialPwq(int dir, int *values, int length, float *profile, int scaleA);
    double FindMinGainPwq(int dir, int *values, int count, int scaleA);

    _mi_camera_t *m_pCamera = nullptr;
    _mi_sensorControl_t *m_pSensorControl = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
    CLensPoint m_Center[16] = {};
    CLensPoint m_ChannelPeakPos[4] = {};
    int m_nScale = 1;
    int m_nCropX = -1, m_nCropY = -1;
    int m_nChannels = 4;
    bool m_bNoSnap = false;
    int m_nFitRadius = 0;
    int m_CenterMinX = 0, m_CenterMaxX = 0, m_CenterMinY = 0, m_CenterMaxY = 0;
    int m_bLumaCenter = 0;
    double m_BandPos[2][3] = {};
    double m_BandWeight[2][3] = {};
    int m_nKneesX = 0, m_nKneesY = 0;
    int *m_pKneeX = nullptr, *m_pKneeY = nullptr;
    int m_nPolyOrder = 4;
    double m_dPolyNorm = 512;
    int m_bApga = 0;
    int m_bAutoPga = 0;
    double m_dTargetLevel = 1.0;
    double m_dMaxGain = 1.0;
    int m_nFloat16Bits = 16;
    int m_nPlane = 0;
    int m_nSamplesX = 400, m_nSamplesY = 300;
    float *m_pProfileX[4] = {};
    float *m_pProfileY[4] = {};
    float *m_pBand[2][4][3] = {};
    float m_CornerLevel[4][4] = {};
    float m_CenterLevel[4] = {};
    double m_dFalloff[4] = {};
    double m_dFalloffK[4] = {};
    float m_fPwqScale[2] = {32.0f, 32.0f};
    int m_nPwqKneeStep[2] = {128, 128};
    misc_pwq2params_t m_LastPwq2{};
    float m_ChannelPeak[4] = {};
    short *m_pGainTable = nullptr;
    // The Bayer phase the table's channels are laid out in, and the
    // normaliser it was evaluated with.
    unsigned m_nGainTablePhase = 0;
    double m_dGainTableNorm = 0;
    short *m_pPlaneGainTable[16] = {};
    misc_polyparams_t m_PolyParams{};
    double m_RowCoef[2][9] = {};
    int m_nCachedRow = -1;
    // The two channels (4 x first + second) of the row m_RowCoef holds.
    int m_nCachedChannels = -1;
    double m_dCachedDy2 = 0;
    float *m_pCurveX[4] = {};
    float *m_pCurveY[4] = {};
    CLensPoint m_QuadSplit[4] = {};
    char m_szParametric[700] = {};

    // Calls of the zoned step, shared by every object so that the rhythm of
    // the calibration holds across pipeline rebuilds.
    static std::atomic<int> s_nPwq2Calls;
    static std::atomic<int> s_nPwqCalls;

  private:
    int GainTableStride() const { return (m_nWidth + 7) & ~7; }
    void LensCorrectQuadrant(short *frame, int x0, int y0, int w, int h, int stride, double sx, double sy,
                             unsigned orientation);
    void RowCoefficients(const misc_polyparams_t *p, int plane, int c, double v, double *out) const;
    double ColumnPoly(const misc_polyparams_t *p, const double *rowCoef, double u, double r2, int c) const;
    void CropOrigin(int width, int height, int &cx0, int &cy0);
    void ProfileBayer(short *view, int lines, int length, int lineStride, int pixelStride, int pos, int d, int parity,
                      float *even, float *odd);
    void ProfileRgb(unsigned char *view, int lines, int length, int lineStride, int pixelStride, int pos, int d,
                    int last, float **bands);
    // Notes why a calibration refused its frame, in words for the user.
    static void NoteRefusal(const char *format, ...) __attribute__((format(printf, 1, 2)));
    bool SizeAccepted(int width, int height);
    bool ViewHolds(int w, int h, int leastW, int leastH, const char *what);
    bool LevelsUsable(const double *brightest, int channels);
    bool BandLevelsUsable();
    bool ArrayImager() const;
    void ConstructArrays(mi_u32 id);
    void ConstructModel(mi_u32 id);
    void FreeGainTable();
    int FitLeast() const;
    short *FitView(short *frame, int width, int height, int &stride, int &w, int &h, int least, const char *what);
    int BandsOfFrame(void *frame, int width, int height, int stride, unsigned phase, int &w, int &h);
    bool RegistersTakeFit();
    bool PolyRegistersWritable(const char *what);
    bool ShadingShown(int enabled, const char *what);
    bool IlluminantTableWritable(int set);
    bool BandViewHolds(int w, int h, const char *what);
    using PolyStep = int (CLensCorrect2::*)(short *, int, int, int, unsigned, unsigned, misc_polyparams_t *);
    void PolyThroughRegisters(short *frame, int width, int height, int stride, unsigned phase, unsigned orientation,
                              mi_regList_t *list, PolyStep step);
};
