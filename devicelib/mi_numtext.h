// Real numbers between text and value as this system's files, descriptions,
// presets and typed fields write them: always with a decimal point. The C
// library's own conversions follow the locale of the process or thread,
// which the window sets from the user's environment and a script may set
// again, so every reading and writing of a real number goes through these,
// in every library, whoever hosts it. Integers may use the C library's
// own: no locale changes their digits.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>

// Text to number: strtod and sscanf as in the C locale. mi_sscanf serves
// the readers that take several fields of a line in one format.
double mi_strtod(const char *text, char **end);
int mi_sscanf(const char *text, const char *format, ...) __attribute__((format(scanf, 2, 3)));
int mi_vsscanf(const char *text, const char *format, va_list args) __attribute__((format(scanf, 2, 0)));

// Number to text: the printf family as in the C locale, with the C
// library's formats and results.
int mi_vsnprintf(char *buffer, size_t size, const char *format, va_list args) __attribute__((format(printf, 3, 0)));
int mi_snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int mi_vfprintf(FILE *file, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
int mi_fprintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Time to text: strftime as in the C locale, so that a date a file carries
// names its weekday and month in the same words under every locale.
size_t mi_strftime(char *buffer, size_t size, const char *format, const struct tm *time)
    __attribute__((format(strftime, 3, 0)));
