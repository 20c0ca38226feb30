/*
 * Cuts comma-separated preset text into trimmed pieces. trimmed() does the white-space removal for
 * the cursor functions, and next_item() finds a key, then hands the rest to next_field() for the
 * value. Both share the caller's `at`, which must start at 0 and be passed back unchanged between
 * calls; npos marks the end and makes a further call return nothing.
 */
#include "ini_text.h"
#include "devicelib/mi_ascii.h"

#include <algorithm>
#include <cstring>

namespace ini_text {

Str trimmed(const char *text)
{
    const char *begin = text ? text : "";
    while (*begin && osal_isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    const char *end = begin + strlen(begin);
    while (end > begin && osal_isspace(static_cast<unsigned char>(end[-1])))
        --end;
    return Str(begin, end);
}

Str upper(const Str &text)
{
    Str s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(osal_toupper(c)); });
    return s;
}

Fields split(const Str &value, size_t most)
{
    Fields fields;
    size_t at = 0;
    // Fields of blanks are dropped before they count towards `most`: "a, ,b" with most 2 gives "a"
    // and "b".
    while (at <= value.size() && fields.size() < most) {
        size_t comma = value.find(',', at);
        Str field = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t b = field.find_first_not_of(" \t"), e = field.find_last_not_of(" \t");
        if (b != std::string::npos)
            fields.push_back(field.substr(b, e - b + 1));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return fields;
}

Str next_field(const Str &text, size_t &at)
{
    if (at >= text.size()) {
        at = std::string::npos;
        return {};
    }
    size_t comma = text.find(',', at);
    Str field = trimmed(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    at = comma == std::string::npos ? std::string::npos : comma + 1;
    return field;
}

bool next_item(const Str &text, size_t &at, Str &key, Str &value)
{
    while (at < text.size()) {
        size_t eq = text.find('=', at);
        size_t comma = text.find(',', at);
        if (eq == std::string::npos)
            return false;
        // In "A=1, flag, B=2" the second call starts at 4, finds the comma at 9 before the "=" at
        // 12, and moves on to B.
        if (comma != std::string::npos && comma < eq) {
            at = comma + 1; // an item without "=" is skipped
            continue;
        }
        key = upper(trimmed(text.substr(at, eq - at)));
        at = eq + 1;
        value = next_field(text, at);
        return true;
    }
    return false;
}

} // namespace ini_text
