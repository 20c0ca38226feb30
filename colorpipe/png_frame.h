// An image file's PNG camera delivers its frames still encoded. The files a
// still or SAVE_IMAGE writes hold the samples the frame decodes to, as the
// view shows them: a grey PNG's mosaic at the camera's depth, a colour
// one's 32-bit pixels (blue, green, red, then alpha or 0).
#pragma once

#include <cstddef>
#include <vector>

enum class PngFrame {
    None,        // the frame is no PNG stream: its bytes are its samples
    Decoded,     // pixels holds width x height pixels of the type answered
    OtherSize,   // the PNG's picture is not the frame's size
    Undecodable, // the PNG does not decode to a picture of this type
};

// type: the frame's image type; the answer's type when Decoded.
PngFrame DecodePngFrame(const unsigned char *frame, size_t bytes, int &type, int width, int height,
                        std::vector<unsigned char> &pixels);
