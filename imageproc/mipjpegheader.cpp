/*
 * Walks the marker segments of a JPEG frame to find where its entropy-coded data begins, noting on
 * the way whether a Huffman table comes first.
 */
#include "mipjpegheader.h"

int mip_JpegHeaderLength(const unsigned char *data, int length, int *noHuffman)
{
    if (noHuffman)
        *noHuffman = 1;
    if (!data || length < 2)
        return 0;
    if (data[0] == 0xFF && data[1] == 0xBA)
        return 6;
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF || data[3] < 0xC0)
        return 0;
    int pos = 2;
    // Segments are {FF, marker, 16-bit big-endian length including itself}.
    while (pos + 4 <= length && data[pos] == 0xFF) {
        const int marker = data[pos + 1];
        const int size = (data[pos + 2] << 8) | data[pos + 3];
        if (size < 2)
            return 0;
        if (marker == 0xC4 && noHuffman)
            *noHuffman = 0;
        // size leaves out the two marker bytes: FF E0 00 10 at offset 2 leads to 2 + 2 + 16 = 20.
        pos += 2 + size;
        if (marker == 0xDA)
            return pos <= length ? pos : 0;
    }
    return 0;
}
