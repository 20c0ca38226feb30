// Where the entropy-coded data of a camera's JPEG frame begins.
#pragma once

// 6 for data that begins with FF BA; for data that begins with FF D8 FF and
// a marker byte of 0xC0 or above, the offset of the first byte after the
// start-of-scan segment; else 0. *noHuffman (optional) is set when no
// Huffman table segment comes before the scan.
int mip_JpegHeaderLength(const unsigned char *data, int length, int *noHuffman = nullptr);
