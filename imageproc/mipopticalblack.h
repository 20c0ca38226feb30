// Optical-black correction of the signed 16-bit Bayer working frame: the
// shielded rows and columns give a per-row noise profile (and optionally a
// per-column one) that is subtracted, together with the black level measured
// inside a rectangle. Limits are clamped to the frame and written back.
#pragma once

// `second` must not be null but is not otherwise read: the pipeline hands the
// same pair of buffers to every stage. Bit 0 of `flags` subtracts the black
// level, bit 1 the column profile; no bit of 0 to 2 set leaves the frame as
// it is. `rect` is first column, first row, end column, end row; band arrays
// hold band 1 then band 2, ends exclusive. Always answers 0.
int mm_OpticalBlack(short *frame, short *second, int width, int height, int flags, int rowFilter, int rect[4],
                    int rowStart[2], int rowEnd[2], int colStart[2], int colEnd[2]);
