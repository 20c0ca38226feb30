// Writing one grabbed frame to a file whose extension chooses the format,
// for the preset command that saves images.
#pragma once

#include <string>

class CColorPipe;

// The writer's result: 0 written; 2 the file cannot be created; 3 a write
// failed; 4 the frame holds fewer bytes than its picture; 5 the format
// cannot hold the image (CCR and DXR take single-plane Bayer frames, PNG and
// DNG Bayer frames of up to 16 bits); 6 a PNG frame does not decode; 7 a
// JPEG stream is longer than an ITX holds (two bytes a pixel); 1 a failed
// DNG. mode: 0 the name as given, 1 the first free number, 2 the last number
// in use (so several files of one command share a number). The files hold
// the frame as the sensor delivered it: type is its image type (0: the
// pipeline's input type, or without a pipeline the Bayer type of the given
// bits); rows longer than the pixels they hold (rowBytes) are stored without
// their padding. A PNG camera's frame is stored as the samples it decodes
// to, a colour PNG's as 32-bit pixels.
int mi_WriteRawImage(const char *name, const unsigned char *frame, unsigned bytes, int width, int height, int bits,
                     int rowBytes, int mode, CColorPipe *pipe, const char *folder, int type = 0);
// Whether the name (in double quotes or not) ends in the extension of an
// image format that mi_WriteRawImage does not write but readers take by its
// name (bmp, gif, tif, webp, a camera maker's raw format ...): the raw frame
// of this image type under such a name would be a file that is not what its
// name says, so it answers 5 and makes nothing. A camera's JPEG stream is a
// JPEG file already.
bool NamesUnwrittenImageFormat(const char *name, int type);
// The formats mi_WriteRawImage writes of a frame of this type, for a
// message: "RAW, TXT, TAB, ITX, CCR, DXR, PNG and DNG" for a Bayer frame.
std::string WrittenImageFormats(int type);

// An image file read through the image-file camera as the wanted type:
// a new array (release with mi_FreeImage) and its size, bits and type, or
// null when the file cannot be opened or served as that type. An 8-bit
// Bayer file asked for as MI_BAYER_10 is widened to 10 bits.
unsigned char *mi_ReadImage(const char *path, int type, int *width, int *height, int *bits, int *outType);
