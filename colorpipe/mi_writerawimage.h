// Writing one grabbed frame to a numbered file, for the preset command that
// saves images. The extension chooses the format; every format is written
// as the frame's raw bytes until the format writers exist.
#pragma once

class CColorPipe;

// 0 when written; 2 when the file cannot be created; 3 when writing fails.
// mode: 0 the name as given, 1 the first free number, 2 the last number in
// use (so several files of one command share a number).
int mi_WriteRawImage(const char *name, const unsigned char *frame, unsigned bytes, int width, int height, int bits,
                     int rowBytes, int mode, CColorPipe *pipe, const char *folder);
