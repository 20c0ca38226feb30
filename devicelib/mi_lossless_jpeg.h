// Lossless JPEG (ITU T.81 process 14: Huffman coded, first predictor, no
// point transform), the form DNG files give their raw frames. The writer of
// snapshots and the readers of image files share it, so a frame one writes
// the others read back sample for sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fills line with the samples of one row of the frame, left to right.
using ljpeg_row_source_t = std::function<void(uint32_t row, uint16_t *line)>;
// Takes one decoded row of the frame.
using ljpeg_row_sink_t = std::function<void(uint32_t row, const uint16_t *line)>;

// The stream of a columns x rows frame whose samples lie below
// 2^precision (precision 2 to 16), its rows cut into that many interleaved
// components (1 to 4) of columns / components samples: a Bayer mosaic of an
// even width is best coded as 2, so that each sample is predicted from the
// one of its own colour two columns to its left. Empty when the frame does
// not fit a JPEG frame header (at most 65535 rows of 65535 samples a
// component, columns a multiple of components) or a sample does not fit the
// precision.
std::vector<unsigned char> ljpeg_encode(uint32_t columns, uint32_t rows, uint32_t components, int precision,
                                        const ljpeg_row_source_t &source);

// Decodes a stream that must hold exactly a columns x rows frame, its
// components interleaved row by row, of at most maxPrecision bits. Empty
// when every row was handed over; otherwise what is wrong with the stream,
// in words that follow "its lossless JPEG data" ("ends before its last
// row"). A stream that cannot be trusted hands over no row past the fault.
std::string ljpeg_decode(const unsigned char *bytes, size_t size, uint32_t columns, uint32_t rows, int maxPrecision,
                         const ljpeg_row_sink_t &sink);
