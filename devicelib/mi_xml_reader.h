// Event-driven reading of the XML documents of the device library (sensor
// descriptions and long-description files) over expat, with the limits that
// keep a hostile document from costing more than a bounded amount of work.
#pragma once

#include "mi_sensor.h"

#include <cstddef>
#include <cstdio>

// Handlers of one document; a start, end or character handler that answers
// non-zero stops the parse.
struct xml_handlers_t {
    int (*start)(void *user, const char *name, const char **attrs);
    int (*end)(void *user, const char *name);
    int (*chars)(void *user, const char *text, int len);
    // A parse error: the parser's code (0 for our own limits), its message,
    // line and column. A stop asked for by a handler is not reported.
    void (*error)(void *user, int code, const char *message, int line, int column);
};

// Our own limits; beyond them the document is reported as malformed.
#define XML_MAX_DEPTH 64
#define XML_MAX_ATTRIBUTE 1023

// Parses the open file from its start to its end: 0, or 1 when no parser
// could be made. *parser holds the parser while the handlers run.
int xml_parse_file(FILE *fp, const xml_handlers_t *handlers, void *user, void **parser);
// The parser's line at the current event (for reports); 0 without one.
int xml_current_line(void *parser);

// Bytes handed to the parser per read; tests make it 1 so that every text
// arrives in pieces. 0 restores the default.
void xml_set_block_size(size_t bytes);

// Opens a regular file for reading; null for anything else.
FILE *xml_open(const char *path);

// ---- attribute values --------------------------------------------------------------

// The trimmed value copied into out (cut to size - 1).
void xml_text(const char *value, char *out, size_t size);
// One C integer (decimal, 0x hexadecimal, leading-0 octal) and nothing else.
bool xml_int(const char *value, mi_u32 *out);
// "a:b": two integers separated by ":".
bool xml_pair(const char *value, mi_u32 *first, mi_u32 *second);
// Integers separated by blanks, at most max: the count read, or -1 when more
// follow (the first max are kept), or -2 when a word is not a number.
int xml_list(const char *value, mi_u32 *values, mi_u32 max);
