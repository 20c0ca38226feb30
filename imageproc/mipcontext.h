// The image descriptor handed to every filter and the private contexts of
// the filters: demosaic, HDR, YCbCr, packed RGB and the postview decode
// context that the YCbCr and RGB contexts hold inside.
#pragma once

#include "devicelib/mi_imagetypes.h"

#include <cstddef>

class CMipCCorrect;
class CGamma;
struct mip_S12Rows;

struct mi_imageFormat_t {
    mi_image_types type;
    int width;
    int height;
    int bytesPerRow;
};

// Every filter context starts with its kind word.
struct mip_context {
    int kind;
};

enum {
    MIP_CONTEXT_YCBCR = 1,
    MIP_CONTEXT_IP = 2,
    MIP_CONTEXT_JPEG = 3,
    MIP_CONTEXT_HDR = 4,
    MIP_CONTEXT_RGB = 5,
    MIP_CONTEXT_POSTVIEW = 6,
};

// Contexts of kinds 1 to 5 are zero-filled records of this one size: the
// filter wrapper copies a caller's context over a fresh one by its leading
// fields, the length of a whole YCbCr context, whatever the kind.
constexpr size_t MIP_CONTEXT_SIZE = 256;

// A zero-filled record of MIP_CONTEXT_SIZE bytes with its kind word set, or
// null when memory is exhausted; mip_FreeContext accepts null.
mip_context *mip_NewContext(int kind);
void mip_FreeContext(mip_context *ctx);

// The demosaic context (kind 2).
struct mip_ip_context {
    int kind;
    mi_imageFormat_t *format;
    CMipCCorrect *ccorrect;
    CGamma *gamma;
    int apertureAmount; // the demosaic mode
    unsigned char apertureEnable;
    unsigned char colorCorrection;
    int cfa;
    int phase;
    unsigned char blackKillEnable;
    int blackKill[3]; // A, B, C
    short *preGainBuffer;
    void *clearWorkBuffer;
    double spatialSigma;
    double intensitySigma;
    double smoothThreshold;
    int clearWindowMode;
    int subImage;
    int reserved;
    // Set for one frame by the pipeline that leaves the unpacking to the
    // demosaic: src is then the raw frame these rows come from.
    const mip_S12Rows *packedRows;
};

int Init_IPContext(mip_context **out);
void Free_IPContext(mip_context *ctx);
// Stores the demosaic mode, Bayer phase and colour-filter kind; 1 (nothing
// stored) for a null context or one that is not a demosaic context.
int UpdateImageProcessing(mip_context *ctx, int mode, int phase, int cfa);

// The leading fields of a YCbCr context: all that a YCbCr conversion reads,
// so a postview context of kind 1 converts as a whole context does.
struct mip_ycbcr_base {
    int kind;
    CGamma *gamma; // not owned
    unsigned char gammaOn;
    unsigned char cbLane;
    unsigned char y0Lane;
    unsigned char crLane;
    unsigned char y1Lane;
    int lumaBlack;
    int lumaWhite;
    int chromaRange;
    float crToR;
    float crToG;
    float cbToG;
    float cbToB;
    int chromaOffset;
    int postviewMode;
    int postviewOverlay;
};

// The leading fields of a packed-RGB context.
struct mip_rgb_base {
    int kind;
    int byteSwap;
    int redBlueSwap;
    int subImageMode;
    int subImageMerge;
};

// The decode context of a postview: the leading fields of the context of
// the filter that decodes it (kind 1 YCbCr, kind 5 RGB, 0 none).
union mip_pv_context {
    int kind;
    mip_ycbcr_base ycbcr;
    mip_rgb_base rgb;
};

// Zero-fills the context and prepares it for the postview's pixel type; 1
// for a null context.
int Init_PvContext(mip_pv_context *ctx, mi_image_types type);
// The defaults of a YCbCr context's leading fields: limited-range BT.601,
// lanes Cb Y0 Cr Y1, offset chroma.
void mip_SetYcbcrDefaults(mip_ycbcr_base *b);

// The YCbCr context (kind 1).
struct mip_ycbcr_context {
    mip_ycbcr_base base;
    mi_image_types postviewType;
    unsigned frameSize; // bytes searched for the postview
    mip_pv_context postview;
};

// The packed-RGB context (kind 5).
struct mip_rgb_context {
    mip_rgb_base base;
    mi_image_types postviewType;
    // Bytes searched for the postview: the pipeline keeps the frame-buffer
    // size here, so 0 means no postview is ever found.
    unsigned frameSize;
    mip_pv_context postview;
};

// The JPEG decode context (kind 3).
struct mip_jpeg_context {
    int kind;
    int view; // 0 main image, 1 postview, 2 thumbnail
    int overlayMode;
    mi_image_types postviewType;
    unsigned frameSize;
    mip_pv_context postview;
    unsigned char *scratch; // owned
};

// The tone-mapping parameters of the HDR filter, numbered from 1 in the
// order they are stored. Fields 1 to 3 and 8 describe the frame at hand.
struct _mip_hdr_param {
    int width;         // 1
    int height;        // 2
    int samplesPerRow; // 3
    int format[4];     // 4 to 7
    int wideInput;     // 8: 32-bit or 16-bit linear input
    int i9[5];         // 9 to 13
    float f14;
    int i15[2];     // 15, 16
    float f17[8];   // 17 to 24
    int i25[22];    // 25 to 46
    int i47[26];    // 47 to 72
    float f73[2];   // 73, 74
    int i75[13];    // 75 to 87
    float ccm[9];   // 88 to 96, by rows
    float f97;      // 97
    double m98[9];  // 98 to 106, by rows
    double m107[9]; // 107 to 115, by rows
    double d116[4]; // 116 to 119
    int i120[6];    // 120 to 125
    float f126[4];  // 126 to 129
    int i130[5];    // 130 to 134
    float f135[7];  // 135 to 141
    int i142[4];    // 142 to 145
    float f146;
    int i147[41]; // 147 to 187
};

typedef int (*mip_hdr_pipeline_t)(void *src, void *dst, _mip_hdr_param *params);

// The HDR context (kind 4).
struct mip_hdr_context {
    int kind;
    int reserved;
    mip_hdr_pipeline_t pipeline; // the tone mapper; none is installed
    _mip_hdr_param *params;      // owned
    int hold;                    // non-zero: the filter refuses
};

// Writes the defaults and leaves the per-frame fields as they are.
void mip_InitHdrParam(_mip_hdr_param *p);
int Init_HdrContext(mip_context **out);
void Free_HdrContext(mip_context *ctx);
int HdrToRgbPipeline(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
