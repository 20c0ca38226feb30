// Raster order for sensors whose read-out interleaves column groups and
// permutes the rows of every group of four.
#pragma once

// Frames of width x height 16-bit samples without padding. rows: nine row
// numbers to repair (repair on and rows[0] above 0); inner and outer:
// inclusive column ranges {first, last} for entries 1 to 7 and for entries
// 0 and 8. Output samples that no input reaches keep their contents.
void descrambleGAVRIK(const unsigned short *in, unsigned short *out, int width, int height, int group, int rowMode,
                      int repair, const int *rows, const int *inner, const int *outer);
