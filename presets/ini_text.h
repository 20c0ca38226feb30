// Small text helpers shared by the preset command handlers.
#pragma once

#include "camera/std_string.h"

#include <cstddef>
#include <vector>

namespace ini_text {

using Str = CStdStr<char>;
using Fields = std::vector<Str>;

// Blanks (and other white space) dropped at both ends.
Str trimmed(const char *text);
inline Str trimmed(const Str &text)
{
    return trimmed(text.c_str());
}
Str upper(const Str &text);
// The value's comma-separated fields, trimmed; a run of commas (or a field
// of blanks) separates like one comma. At most `most` fields.
Fields split(const Str &value, size_t most);
// The text from `at` up to the next comma (or the end), trimmed; `at` moves
// past that comma (to npos at the end).
Str next_field(const Str &text, size_t &at);
// Items "key = value" separated by commas: the upper-cased key and the
// value, trimmed; false when no key is left.
bool next_item(const Str &text, size_t &at, Str &key, Str &value);

} // namespace ini_text
