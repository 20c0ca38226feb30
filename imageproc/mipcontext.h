// The image descriptor handed to every filter and the demosaic filter
// context that the S12 row pipeline reads.
#pragma once

#include "devicelib/mi_imagetypes.h"

class CMipCCorrect;
class CGamma;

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

enum { MIP_CONTEXT_IP = 2 };

// The demosaic context (kind 2).
struct mip_ip_context {
    int kind;
    mi_imageFormat_t *format;
    CMipCCorrect *ccorrect;
    CGamma *gamma;
    int apertureAmount;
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
};
