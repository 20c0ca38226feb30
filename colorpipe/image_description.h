// The text that accompanies a snapshot: capture time, size, format and one
// block per saved kind. Every line starts with "//"; the image-file camera
// reads the keys back from the "_info.txt" side file.
#pragma once

#include "camera/std_string.h"

struct _mi_camera_t;
struct _misc_regDump_;
class CColorPipe;

// x and y: where the described image starts in the frame (a save
// rectangle's corner); its Bayer word is the phase of that first pixel.
// Without picture (a frame that holds fewer bytes than its picture) only
// the raw dump is described: no file that reads the frame as its picture
// is written. pictureWidth and pictureHeight, where above 0, are the size
// of the colour files' image, which binning makes smaller than the frame's
// region the raw files hold.
void GetImageDescription(CStdStr<char> &out, _mi_camera_t *camera, CColorPipe *pipe, int width, int height, int type,
                         int bits, int bytesPerPixel, const char *programName, bool flag, _misc_regDump_ *dump,
                         int frameIndex, int frameCount, int x = 0, int y = 0, bool picture = true,
                         int pictureWidth = 0, int pictureHeight = 0);
CStdStr<char> GetImageSubformat(_mi_camera_t *camera, CColorPipe *pipe, int x = 0, int y = 0);
// Whether a snapshot of this image type gets its colour TIFF from the 16-bit
// colour image (48 bits a pixel) rather than the 8-bit one (24).
bool ColorTiffIsWide(int type);
// Whether the DNG and raw PNG writers take a still of this type and depth:
// a Bayer mosaic whose samples fit their 16 bits.
bool RawMosaicFits(int type, int bits);
// Why they do not, for a still that RawMosaicFits refuses.
const char *RawMosaicMisfit(int type);
// The description of a raw recording of frames frames: size, format, packed
// row and image bytes, the file size and, for several frames, the rate.
// Replaces out.
void GetRawDescription(CStdStr<char> &out, _mi_camera_t *camera, CColorPipe *pipe, int width, int height,
                       const char *programName, bool flag, _misc_regDump_ *dump, int frames, double frameRate);
// 0 written; 2 the file cannot be created; 3 a write failed (nothing is
// left under the name).
int CreateTxtFile(const char *path, const CStdStr<char> &text);

// Bayer phase of the first stored pixel (the sensor's phase as it stands
// when the file is saved, bit 0 flipped by an odd left edge, bit 1 by an odd
// top) and the black level in counts, truncated, as the CCR, DXR and ITX
// files record them.
struct RawFileFacts {
    int phase;
    int black;
};
RawFileFacts GetRawFileFacts(CColorPipe *pipe, int x, int y);
