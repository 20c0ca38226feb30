// JPEG streams made by the test with the library itself, and the library's
// own decode as the reference.
#pragma once

#include <cstddef>
#include <vector>

struct JpegSpec {
    unsigned width = 64;
    unsigned height = 32;
    int components = 3; // 1 grey, 3 YCbCr, 4 CMYK; any other count is of no named colour space
    int hSamp = 2;      // first component's sampling factors
    int vSamp = 1;
    unsigned restartRows = 0;  // restart interval in MCU rows
    unsigned restartMcus = 0;  // restart interval in MCUs
    bool progressive = false;
    int quality = 90;
    bool ycck = false;       // four components stored as YCCK (with an Adobe segment saying so)
    bool arithmetic = false; // arithmetic entropy coding instead of Huffman
};

using Bytes = std::vector<unsigned char>;

// A smooth synthetic picture (no two neighbouring rows alike), compressed.
Bytes makeJpeg(const JpegSpec &spec);
// The library's decode of a whole stream to blue, green, red, pad 0.
Bytes referenceBgr0(const Bytes &jpeg, unsigned *width = nullptr, unsigned *height = nullptr);
// The offset just past the SOS segment of a library-made stream.
size_t headerEnd(const Bytes &jpeg);
