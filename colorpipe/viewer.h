// Frames handed to the external viewer as the next files of two numbered
// series in the current folder. The hand-off itself does nothing on this
// platform; the raw series still writes its files.
#pragma once

class CColorPipe;

// Writes ./<part>_NNNN.raw (or .jpg for a JPEG stream) and its
// ./<part>_NNNN_info.txt; for the image-file camera only hands its own file
// over. Answers the hand-off's result (0).
int mi_ViewerRawImage(const unsigned char *frame, unsigned bytes, int width, int height, CColorPipe *pipe);
// Writes the RGB32 image as ./<part>_NNNN.bmp, a series of its own. Answers
// the hand-off's result (0), and 0 when no file was written.
int mi_ViewerRgbImage(const unsigned char *rgb, unsigned bytes, int width, int height, int bits, CColorPipe *pipe);
