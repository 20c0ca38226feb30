// Line reader and value scanner shared by the text description parsers.
// Every text it hands out is terminated and bounded by its buffer; a line
// longer than the buffer is flagged and its rest is skipped, never handed
// back as a line of its own.
#pragma once

#include "mi_sensor.h"

#include <cstdio>

#define SDAT_MAX_LINE 1024

struct sdat_reader_t {
    FILE *fp;
    int lineNo;               // physical lines read so far
    char line[SDAT_MAX_LINE]; // the current line, without its line end
    bool tooLong;             // the current line did not fit
    bool held;                // the current line is handed out again
};

// Reads up to and including the next line that is not a comment or blank;
// answers the number of physical lines read, 0 at the end of the file.
int get_line(sdat_reader_t *rd);
// Hands the current line out again on the next get_line.
void unget_line(sdat_reader_t *rd);
bool end_section(const char *line);
// Skips to the next section header: its id in the table, -1 for an unknown
// name, 6 at the end of the file.
int get_section(sdat_reader_t *rd, const mi_field_t *table, int count);
void skip_section(sdat_reader_t *rd);
long sdat_tell(sdat_reader_t *rd);
void sdat_seek(sdat_reader_t *rd, long pos, int lineNo);
// Whether the path names a regular file (not a pipe, device or folder).
bool regular_file(const char *path);

// Copies the text between the first pair of double quotes (a missing
// closing quote takes the rest); a text too long is cut to size - 4
// characters and "...". Answers the position after the closing quote.
const char *extract_string(const char *text, char *buffer, size_t size);
// Copies text[0, len) into buffer, cut to size - 1 characters.
void copy_cut(char *buffer, size_t size, const char *text, size_t len);

// A cursor over one value text.
struct sdat_scan_t {
    const char *p;
};

bool scan_int(sdat_scan_t *s, mi_u32 *out);
bool scan_char(sdat_scan_t *s, char c);
// A field up to the first of `stops` (or the end): trimmed, not empty, and
// shorter than size.
bool scan_field(sdat_scan_t *s, char *out, size_t size, const char *stops);
// A single integer or a list in parentheses. Answers the count read, or -1
// when the list holds more than max values (the first max are kept).
int scan_values(sdat_scan_t *s, mi_u32 *values, mi_u32 max);
// Takes the first integer off the front of a list text: 1, or 0 when none
// is left before the closing parenthesis.
int extract_val(const char **text, mi_u32 *out);
bool scan_done(sdat_scan_t *s);

// Splits "KEY = value": the key (one word, shorter than keySize) and the
// trimmed value text; false when the line has no "=" after the key word or
// no value.
bool split_key(const char *line, char *key, size_t keySize, const char **value);
// Copies the trimmed name; answers whether it was a single word.
bool StringCopyandCheckSpace(const char *text, char *out, size_t size);
