// Names and keywords (registers, bitfields, chips, address spaces, data
// types, description sections and attributes, preset keywords, side-file
// keys) are ASCII, and compare and classify the same whatever the process's
// or a thread's locale. The C library's folds follow LC_CTYPE: under a
// Turkish locale 'I' is not the capital of 'i', and every name holding an i
// would go unfound. Texts shown to the user do not go through here.
#pragma once

#include <cstddef>

// The case fold of one character: 'A'..'Z' to 'a'..'z' (and back), every
// other value as it is.
int osal_tolower(int c);
int osal_toupper(int c);

// 0 when the texts are equal without regard to the case of ASCII letters;
// else the difference of the first unequal characters, lower-cased.
// osal_strnicmp looks at no more than n characters.
int osal_stricmp(const char *a, const char *b);
int osal_strnicmp(const char *a, const char *b, size_t n);

// Character classes of the C locale. A byte beyond ASCII is in none of them.
inline bool osal_isdigit(int c)
{
    return c >= '0' && c <= '9';
}
inline bool osal_isupper(int c)
{
    return c >= 'A' && c <= 'Z';
}
inline bool osal_islower(int c)
{
    return c >= 'a' && c <= 'z';
}
inline bool osal_isalpha(int c)
{
    return osal_isupper(c) || osal_islower(c);
}
inline bool osal_isalnum(int c)
{
    return osal_isalpha(c) || osal_isdigit(c);
}
inline bool osal_isxdigit(int c)
{
    return osal_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool osal_isspace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool osal_isprint(int c)
{
    return c >= 0x20 && c < 0x7F;
}
