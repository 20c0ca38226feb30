// Noise reduction of the signed 16-bit Bayer working frame: a temporal
// average over the last frames, a clamp of isolated hot and cold samples,
// the flat-region filter driven by a sensor noise model, an adaptive average
// of near same-colour samples and the clear-pixel chroma stage.
//
// The colour pipeline's display thread owns a CDeNoise and runs its stages;
// the frame history and the depth are also changed from the threads that
// set pipeline states, so both are guarded by m_historyMutex. The switches
// and the other parameters are plain fields that the owner writes.
#pragma once

#include "mipchromadenoise.h"

#include <memory>
#include <mutex>
#include <vector>

struct _mi_camera_t;
struct _mi_sensorControl_t;

// Control record of the flat-region filter.
struct _ControlPar {
    int edgeConstrained = 1;
    double factor[5] = {1.0, 1.0, 1.0, 1.0, 1.0}; // f1..f5 of the channel thresholds
    double k1 = 2.0;                              // threshold of the estimate and the block records
    double k2 = 1.8;                              // texture test
    double k3 = 1.0;                              // red and blue tolerance
    double gain[3] = {1.0, 1.0, 1.0};             // red, green, blue; set by each run
    int extMode = 0;
};

// One analog-gain point of the noise model: the noise sigma rises from
// th_low with Slope_low above p_low and with Slope_mid above p_mid.
struct _NoiseGainPoint {
    double p_low;
    double p_mid;
    double th_low;
    double Slope_low;
    double Slope_mid;
    double Anagain;
};

struct _NoiseModel {
    _NoiseGainPoint point[3];
    double th_max;
    double pixelScale; // 4095 / pixel_range
};

// Parameters of the clear-pixel chroma stage; the colour pipeline overwrites
// them from its own settings.
struct _ClearPixelPar {
    int flags;
    int ints[12];
    double doubles[25];
};

class CDeNoise {
  public:
    explicit CDeNoise(_mi_sensorControl_t *record);
    ~CDeNoise();
    CDeNoise(const CDeNoise &) = delete;
    CDeNoise &operator=(const CDeNoise &) = delete;

    // Stage switches, set by the owner from its noise-reduction mask.
    bool m_bClearPixel = false;
    bool m_bFlatRegion = false;
    bool m_bAdaptAvg = false;
    bool m_bHiLow = false;
    bool m_bTemporal = false;

    _ClearPixelPar m_ClearPixel{};
    // Refilled by the clear-pixel stage for each frame.
    OrleskPlusParam m_OrleskPlus{};

    void DefaultParameters();
    void SetLevel(int level);
    int GetLevel() const { return m_nLevel; }
    void SetDepth(int depth);
    int GetDepth();
    void SetDouble(int id, double v);
    double GetDouble(int id) const;
    void SetInt(int id, int v);
    int GetInt(int id) const;
    const _NoiseModel &NoiseModel() const { return m_Model; }
    const _ControlPar &ControlPar() const { return m_Control; }

    // Runs the enabled stages; true when the result is in `out`.
    bool Bayer_Correct(short *in, short *out, int width, int height, int phase, int kind);

    bool Bayer_Algorithm_Temporal(short *in, short *out, int width, int height, int pitch);
    bool Bayer_Algorithm_HiLow(short *in, short *out, int width, int height, int pitch);
    bool Bayer_Algorithm_FlatRegion(short *in, short *out, int width, int height, int pitch, int phase);
    bool Bayer_Algorithm_AdaptAvgNear(short *in, short *out, int width, int height, int pitch, int phase);
    bool Bayer_Algorithm_CaldrinSOC(short *in, short *out, int width, int height, int pitch);
    bool Bayer_Algorithm_OrleskPlus(short *in, short *out, int width, int height, int pitch, int phase);

    bool Rgb_Correct(unsigned char *in, unsigned char *out, int width, int height);
    bool Rgb48_Correct(unsigned short *in, unsigned short *out, int width, int height);
    int Rgb_Yuv_Algorithms(unsigned char *in, unsigned char *out, int width, int height, int format);

    int SaveNoiseModel(const char *path);
    int LoadNoiseModel(const char *path);

  private:
    struct HistoryFrame {
        std::unique_ptr<short[]> samples;
        int width = 0;
        int height = 0;
    };

    void DefaultClearPixel();
    void DropHistoryOfOtherSize(int width, int height);

    _mi_camera_t *m_pCamera;
    _mi_sensorControl_t *m_pSensorControl;
    int m_nLevel = 25;
    int m_nNearThreshold = 250;
    int m_nRangeThreshold = 500;
    int m_nDepth = 1;
    _ControlPar m_Control;
    _NoiseModel m_Model{};
    std::vector<HistoryFrame> m_History; // newest first
    std::recursive_mutex m_historyMutex;
};

// The flat-region filter's passes over one frame; false when a buffer is null.
bool bayerFiltering_FRF(short *in, short *out, int width, int height, int pitch, int phase, _ControlPar &control,
                        _NoiseModel &model);
// The noise threshold of a level at a channel factor, analog gain and scale.
int flat_thresh_gain_NoiseModel(int level, _NoiseModel &model, double factor, double gain, double k);
double getSigmaValue(double x, double p_low, double p_mid, double th_low, double Slope_low, double Slope_mid,
                     double th_max);
bool classifyTexture(int a, int b, int c, int d, double n, double k);
