// How a value may end on an INI line: its last letter in each UTF-8 length,
// and what may follow it before the line end (none: the file's last line).
#pragma once

inline const char *const kLastLetters[] = {"/home/jos", "/home/jos\xC3\xA9", "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC",
                                           "smile \xF0\x9F\x98\x80"};
inline const char *const kLineEnds[] = {"\n", " \n", "\t\n", "\r\n", " \t\r\n", "\x7F\n", ""};
