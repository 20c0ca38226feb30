// Scanning numbers in a text file held in memory, the way the snapshot text
// formats write them: values separated by blanks or commas, and comment
// lines that begin with one of "!/#%;*'".
#pragma once

#include "bmp_util.h"

struct bmp_text_t {
    const char *begin;
    const char *p;
    const char *end; // the NUL after the file's last byte
};

bmp_text_t bmp_text(const bmp_file_t &file);
bool bmp_is_comment(char c);
void bmp_skip_space(bmp_text_t &t, bool stayInLine);
// Moves past the end of the current line.
void bmp_skip_line(bmp_text_t &t);

// Number syntaxes: C integers ("%i"), hexadecimal ("%x"), decimal ("%d")
// and reals ("%lf", rounded to the nearest integer).
enum bmp_syntax_t { BMP_INT, BMP_HEX, BMP_DEC, BMP_REAL };
// Reads one value and the blanks and comma after it; false (nothing moved)
// when no value starts here. Within a line when stayInLine is set.
bool bmp_read_value(bmp_text_t &t, bmp_syntax_t syntax, int64_t *value, bool stayInLine = false);
bool bmp_starts_value(const bmp_text_t &t, bmp_syntax_t syntax);

// Counts the values up to the first text that is neither a value nor a
// comment line; keeps the largest (from 0) and the smallest (from 0).
struct bmp_count_t {
    uint64_t count;
    int64_t largest;
    int64_t smallest;
    const char *stop;       // where the values ended
    const char *outOfRange; // the first value no 32-bit sample can hold; null for none
};
bmp_count_t bmp_count_values(bmp_text_t t, bmp_syntax_t syntax);

// The physical line (from 1) that p lies on.
int bmp_line_of(const bmp_text_t &t, const char *p);
// The blank- or comma-separated word around p, cut to size - 1 characters.
void bmp_word_at(const bmp_text_t &t, const char *p, char *word, size_t size);

// How the values of a text file hold the pixels of a frame that is neither
// a Bayer mosaic nor a 4:2:0 frame: perPixel values a pixel, each holding
// valueBytes of its bytes, little-endian; a 32-bit pixel written as its
// first three bytes (filler) gets 255 as its fourth.
struct bmp_pixel_values_t {
    mi_u32 perPixel, valueBytes, pixelBytes;
    bool filler;
};
// False when count values are no whole number of such pixels.
bool bmp_pixel_values(mi_u32 type, mi_u32 pixelBytes, uint64_t count, uint64_t pixels, bmp_pixel_values_t *out);
// Value i into a block of whole pixels: a value wider than its bytes is
// clamped to them, except four bytes, which take a signed value's bits.
void bmp_put_pixel_value(unsigned char *data, const bmp_pixel_values_t &pv, uint64_t i, int64_t v);
