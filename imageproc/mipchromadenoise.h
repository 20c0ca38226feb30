// Chroma and luma noise reduction of a Bayer frame: the frame is demosaiced,
// its colour smoothed on the quarter-resolution grid by an adaptive windowed
// filter and an edge-stopping recursive filter, upsampled, its green denoised
// and sharpened at full resolution, the luma change carried into the colour,
// and the result written back as a Bayer frame. Integer arithmetic on 12-bit
// values throughout; a 24-bit shift register dithers the rounding.
//
// Single-threaded; every call builds and frees its own images.
#pragma once

// A planar image of three 16-bit planes; owns its rows. Plane G holds the
// luma, C1 and C2 red and blue.
struct img_t {
    int width = 0;
    int height = 0;
    int depth = 0; // values 0 .. 2^depth - 1
    int format = 0;
    unsigned short **c1 = nullptr;
    short **g = nullptr;
    unsigned short **c2 = nullptr;

    img_t() = default;
    img_t(const img_t &other);
    img_t(int width, int height, int depth, int format);
    ~img_t();
    img_t &operator=(const img_t &) = delete;
    // Rows for the current size, zero-filled; false when they cannot be made.
    bool alloc();
    void release();
    int maxValue() const { return (1 << depth) - 1; }

  private:
    bool allocate(bool zero);
};

img_t *img_create(int width, int height, int depth, int format);
img_t *img_copy(const img_t *image);
void img_free(img_t *image);

// The parameters of one frame; each stage masks the fields it reads and
// writes the masked value back.
struct OrleskPlusParam {
    unsigned char flags; // bit 0: single-image mode
    unsigned char spare[3];
    int width;
    int seamColumn;
    int centreX;
    int centreY;
    int iirRowAbs, iir2dAbs;
    int iirRowRel, iir2dRel;
    int iirRowBase, iir2dBase;
    int iirRowLumaDist, iir2dLumaDist;
    int iirRowChromaDist, iir2dChromaDist;
    int iirRowLumaCurve, iir2dLumaCurve;
    int iirRowChromaCurve, iir2dChromaCurve;
    int iirRowBoost, iir2dBoost;
    int iirPreBlend;
    int firChromaAbs;
    int firCornerGain;
    int firCornerShift;
    int firChromaRel;
    int firLumaAbs;
    int firLumaRel;
    int firWindowOffset;
    int firMinWindow;
    int firMaxWindow;
    int chromaBlend;
    int lowLightThreshold;
    int lowLightFloor;
    int lowLightSlope;
    int offset1, offset2, offset3;
    int mix[6];
    int windowCountThreshold;
    int windowCountSlope;
    int detailAbs, detailRel;
    int medianAbs, medianRel, medianRamp;
    int smoothRAbs, smoothRRel;
    int smoothQAbs, smoothQRel;
    int mixRatio, mixFloor, mixAbsLimit, mixRelLimit, mixStrength;
    int sharpenCoring, sharpenRamp, sharpenGain;
    int overshootRel, overshootAbs;
    int ditherMask;
};

// The values the frame's record takes: v holds V1 .. V8 of the chroma
// filter states, flags the "Chroma Filter Enable" word.
void OrleskPlusFill(OrleskPlusParam &p, const double v[8], int flags, int width, int height);

constexpr unsigned kDitherSeed = 0x321654;
// One step of the 24-bit dither generator; inline, as the filters take one
// step a pixel.
inline unsigned lfsr24(unsigned state)
{
    const unsigned s = state << 1;
    const unsigned ones = ((s >> 24) & 1) + ((s >> 23) & 1) + ((s >> 22) & 1) + ((s >> 17) & 1);
    return (s | ((ones & 1) ? 0u : 1u)) & 0xFFFFFFu;
}

void den_sh(img_t *a, img_t *b, img_t **outA, img_t **outB, img_t **blurA, img_t **edgeA, img_t **blurB,
            img_t **edgeB, OrleskPlusParam *p);
img_t *chroma_den_fir(img_t *in, img_t *classes, OrleskPlusParam *p, int xOffset);
img_t *chroma_den_iir(img_t *in, img_t *classes, int *seam, OrleskPlusParam *p);
// The same on the image itself; false (nothing changed) for a missing or
// mismatched argument.
bool chroma_den_iir_in_place(img_t *image, img_t *classes, int *seam, OrleskPlusParam *p);
// One recursive step: the state (G, C2, C1) moves toward the input.
void calc_iir(int &sG, int &sC2, int &sC1, int inG, int inC2, int inC1, int d, int e, int f, int g, int h, int l,
              unsigned dither);
int upscale_2x(img_t *image);
img_t *ydensh(img_t *in, img_t **blur, img_t **edge, OrleskPlusParam *p);
void ymix(img_t *colour, img_t *luma, OrleskPlusParam *p);
