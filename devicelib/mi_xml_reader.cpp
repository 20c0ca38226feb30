#include "mi_xml_reader.h"
#include "mi_osal.h"
#include "mi_sdat_reader.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
// The distribution builds expat with DTD support; its billion-laughs limits
// are declared only then.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

namespace {

const size_t kDefaultBlock = 8192;
std::atomic<size_t> g_blockSize{kDefaultBlock};

// A document of sensor registers needs no entity that grows it: expansion
// beyond a small factor is an attack, stopped long before it costs memory.
const float kMaxAmplification = 100.0f;
const unsigned long long kAmplificationThreshold = 1024 * 1024;

// The parser re-reads an unfinished piece of markup with every block, so a
// single huge tag would cost time in the square of its size: input that
// yields no event for this long is refused instead.
const size_t kMaxQuietBytes = 1024 * 1024;

struct xml_driver_t {
    XML_Parser parser;
    const xml_handlers_t *h;
    void *user;
    int depth;
    bool stopped;
    size_t quiet; // bytes fed since the last event
};

void stop(xml_driver_t *d)
{
    if (!d->stopped)
        XML_StopParser(d->parser, XML_FALSE);
    d->stopped = true;
}

void report_limit(xml_driver_t *d, const char *what)
{
    d->h->error(d->user, 0, what, static_cast<int>(XML_GetCurrentLineNumber(d->parser)),
                static_cast<int>(XML_GetCurrentColumnNumber(d->parser)));
    stop(d);
}

bool attribute_too_long(const char **attrs)
{
    for (int i = 0; attrs && attrs[i]; i += 2)
        if (strnlen(attrs[i + 1], XML_MAX_ATTRIBUTE + 1) > XML_MAX_ATTRIBUTE)
            return true;
    return false;
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **attrs)
{
    auto *d = static_cast<xml_driver_t *>(data);
    if (d->stopped)
        return;
    d->quiet = 0;
    if (++d->depth > XML_MAX_DEPTH)
        return report_limit(d, "elements nested too deeply");
    if (attribute_too_long(attrs))
        return report_limit(d, "attribute value too long");
    if (d->h->start(d->user, name, attrs))
        stop(d);
}

void XMLCALL on_end(void *data, const XML_Char *name)
{
    auto *d = static_cast<xml_driver_t *>(data);
    if (d->stopped)
        return;
    d->quiet = 0;
    --d->depth;
    if (d->h->end(d->user, name))
        stop(d);
}

void XMLCALL on_chars(void *data, const XML_Char *text, int len)
{
    auto *d = static_cast<xml_driver_t *>(data);
    d->quiet = 0;
    if (!d->stopped && d->h->chars(d->user, text, len))
        stop(d);
}

XML_Parser make_parser(xml_driver_t *d)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p)
        return nullptr;
    // Entities are never fetched from outside the document: no external
    // entity handler is installed and parameter entities are not parsed.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, kMaxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kAmplificationThreshold);
    XML_SetUserData(p, d);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_chars);
    return p;
}

// Reads the next block of the file into the parser's buffer; *final once
// the file is exhausted (a read error ends it too: the parser then reports
// the document as incomplete).
int _cstream(FILE *fp, void *buffer, size_t size, bool *final)
{
    size_t n = fread(buffer, 1, size, fp);
    *final = n < size;
    return static_cast<int>(n);
}

void report_parser_error(xml_driver_t *d)
{
    XML_Error code = XML_GetErrorCode(d->parser);
    if (code == XML_ERROR_ABORTED || d->stopped)
        return;
    d->h->error(d->user, static_cast<int>(code), XML_ErrorString(code),
                static_cast<int>(XML_GetErrorLineNumber(d->parser)),
                static_cast<int>(XML_GetErrorColumnNumber(d->parser)));
}

} // namespace

void xml_set_block_size(size_t bytes)
{
    g_blockSize = bytes ? bytes : kDefaultBlock;
}

int xml_parse_file(FILE *fp, const xml_handlers_t *handlers, void *user, void **parser)
{
    xml_driver_t d{};
    d.h = handlers;
    d.user = user;
    d.parser = make_parser(&d);
    if (!d.parser)
        return 1;
    if (parser)
        *parser = d.parser;
    size_t block = g_blockSize;
    for (bool final = false; !final;) {
        void *buffer = XML_GetBuffer(d.parser, static_cast<int>(block));
        if (!buffer) {
            report_parser_error(&d);
            break;
        }
        int n = _cstream(fp, buffer, block, &final);
        if (XML_ParseBuffer(d.parser, n, final) == XML_STATUS_ERROR) {
            report_parser_error(&d);
            break;
        }
        d.quiet += static_cast<size_t>(n);
        if (d.quiet > kMaxQuietBytes) {
            report_limit(&d, "markup too long");
            break;
        }
    }
    if (parser)
        *parser = nullptr;
    XML_ParserFree(d.parser);
    return 0;
}

int xml_current_line(void *parser)
{
    return parser ? static_cast<int>(XML_GetCurrentLineNumber(static_cast<XML_Parser>(parser))) : 0;
}

FILE *xml_open(const char *path)
{
    return path ? osal_fopen_regular(path, "rb") : nullptr;
}

// ---- attribute values --------------------------------------------------------------

void xml_text(const char *value, char *out, size_t size)
{
    while (osal_isspace(static_cast<unsigned char>(*value)))
        ++value;
    size_t len = strlen(value);
    while (len > 0 && osal_isspace(static_cast<unsigned char>(value[len - 1])))
        --len;
    copy_cut(out, size, value, len);
}

namespace {

bool read_int(const char **p, mi_u32 *out)
{
    sdat_scan_t s{*p};
    if (!scan_int(&s, out))
        return false;
    *p = s.p;
    return true;
}

bool only_blanks(const char *p)
{
    while (osal_isspace(static_cast<unsigned char>(*p)))
        ++p;
    return *p == 0;
}

} // namespace

bool xml_int(const char *value, mi_u32 *out)
{
    mi_u32 v = 0;
    if (!read_int(&value, &v) || !only_blanks(value))
        return false;
    *out = v;
    return true;
}

bool xml_pair(const char *value, mi_u32 *first, mi_u32 *second)
{
    mi_u32 a = 0, b = 0;
    sdat_scan_t s{value};
    if (!read_int(&s.p, &a) || !scan_char(&s, ':') || !read_int(&s.p, &b) || !only_blanks(s.p))
        return false;
    *first = a;
    *second = b;
    return true;
}

int xml_list(const char *value, mi_u32 *values, mi_u32 max)
{
    mi_u32 count = 0;
    const char *p = value;
    while (!only_blanks(p)) {
        mi_u32 v = 0;
        if (!read_int(&p, &v))
            return -2;
        if (count == max)
            return -1;
        values[count++] = v;
    }
    return static_cast<int>(count);
}
