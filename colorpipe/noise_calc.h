// Noise statistics of a window over a run of frames: per channel the signal
// and seven noise figures that separate temporal noise from fixed-pattern
// noise and its row and column parts.
//
// Owned and fed by the colour pipeline on the display thread; no locks.
#pragma once

#include <memory>

struct _mip_hdr_param;

class CNoiseCalculator {
  public:
    enum enumImageType {
        IMAGE_MONO_S12 = 0,
        IMAGE_BAYER_S12 = 1,
        IMAGE_BAYER_SUB_S12 = 2,
        IMAGE_YCBCR = 3,
        IMAGE_RGB32 = 4,
        IMAGE_RGB32_MONO = 5,
        IMAGE_PAIRED_BAYER_S12 = 6,
        IMAGE_BAYER_20 = 7,
        IMAGE_YCBCR_16 = 8,
    };
    static constexpr int kMaxChannels = 4;

    CNoiseCalculator();
    ~CNoiseCalculator();
    CNoiseCalculator(const CNoiseCalculator &) = delete;
    CNoiseCalculator &operator=(const CNoiseCalculator &) = delete;

    // 1 when the kind and size are valid and the buffers were made, else 0.
    int BeginAnalysis(int kind, int width, int height, int rowBytes);
    int BeginAnalysis(int kind, int width, int height, int rowBytes, const _mip_hdr_param *hdrParams);
    // 1 when the frame (its window start) was added.
    int AddFrame(const unsigned char *data);
    // 1 when results were computed; the buffers are freed either way.
    int EndAnalysis();
    void ReleaseAll();

    // The channel index XOR the Bayer offset word for offsets 1 to 3.
    int ChTransForm(int channel, int offset) const;
    const char *ChName(int channel, int offset) const;
    const char *ChName(int channel) const { return ChName(channel, 0); }

    int m_nImageType = 0;
    int m_nFramesAtEnd = 0;
    int m_nChannels = 0;
    double m_dSignal[kMaxChannels] = {};
    double m_dRmsDynamic[kMaxChannels] = {};
    double m_dAvgDynamic[kMaxChannels] = {};
    double m_dFpn[kMaxChannels] = {};
    double m_dColFpn[kMaxChannels] = {};
    double m_dRowFpn[kMaxChannels] = {};
    double m_dColDynamic[kMaxChannels] = {};
    double m_dRowDynamic[kMaxChannels] = {};
    bool m_bOneChannel = false;
    bool m_bBayer = false;
    bool m_bYCbCr = false;
    bool m_bRgb = false;
    bool m_bPairedBayer = false;
    int m_nBytesPerSample = 2;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nRowBytes = 0;
    int m_nChWidth[kMaxChannels] = {};
    int m_nChHeight[kMaxChannels] = {};
    int m_nFrames = 0;

  private:
    struct Channel {
        std::unique_ptr<float[]> sum;
        std::unique_ptr<double[]> sumSq;
        std::unique_ptr<double[]> rowSum, rowSumSq, colSum, colSumSq;
    };
    // Where sample (r, c) of a channel lies: first byte of its row and the
    // byte step between samples.
    struct Sampling {
        int row0, rowStep, col0, colStep;
        bool pairedRows;
    };

    bool Layout(int kind, int width, int height);
    bool Allocate();
    Sampling SamplingOf(int channel) const;
    long long RowOffset(const Sampling &s, int r) const;
    void AddChannel(int channel, const unsigned char *data);
    void AddChannelPair(int channel, const unsigned char *data);
    void Results(int channel);

    Channel m_Buffers[kMaxChannels];
};

// 0 for a negative x, else its square root.
double safesqrt(double x);
