// Helpers the JPEG stream tools share.
#pragma once

#include <functional>

namespace mipjpeg {

struct Segment {
    unsigned at;     // offset of the marker's 0xFF (after any fill bytes)
    unsigned char code;
    unsigned length; // counts itself, not the marker
};

// Stops early when the visitor answers true.
using SegmentVisitor = std::function<bool(const Segment &)>;

unsigned be16(const unsigned char *p);
bool isRestart(unsigned char code);
// Walks the segments of a header from offset 2; answers whether the visitor
// stopped the walk. Data not starting with FF D8 FF and a marker code of at
// least 0xC0 has no segments.
bool walkSegments(const unsigned char *data, unsigned len, const SegmentVisitor &visit);

} // namespace mipjpeg
