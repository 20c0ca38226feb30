// Register and bitfield look-up by name, wildcard and address.
#include "mi_osal.h"

#include <cctype>
#include <cstring>

namespace {

bool char_meets(char p, char t)
{
    if (!t)
        return false;
    return p == '?' || toupper(static_cast<unsigned char>(p)) == toupper(static_cast<unsigned char>(t));
}

// Leftmost occurrence of pattern[0, len) in text, or null.
const char *find_segment(const char *text, const char *seg, size_t len)
{
    for (; *text; ++text) {
        size_t i = 0;
        while (i < len && char_meets(seg[i], text[i]))
            ++i;
        if (i == len)
            return text;
    }
    return len == 0 ? text : nullptr;
}

} // namespace

int _wildcard_match(const char *pattern, const char *text)
{
    if (!pattern || !text)
        return 0;
    while (*pattern && *pattern != '*') {
        if (!char_meets(*pattern, *text))
            return 0;
        ++pattern;
        ++text;
    }
    while (*pattern) {
        while (*pattern == '*')
            ++pattern;
        if (!*pattern)
            return 1;
        size_t len = strcspn(pattern, "*");
        const char *at = find_segment(text, pattern, len);
        if (!at)
            return 0;
        text = at + len;
        pattern += len;
    }
    return *text == 0;
}
