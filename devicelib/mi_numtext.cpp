#include "mi_numtext.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

// Made once and never freed: it outlives every thread that may convert.
locale_t c_locale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The calling thread converts in the C locale until the scope ends; other
// threads, and the process's global locale a script may set meanwhile, are
// not touched.
class CLocaleScope {
  public:
    CLocaleScope() : previous(c_locale() ? uselocale(c_locale()) : static_cast<locale_t>(nullptr)) {}
    ~CLocaleScope()
    {
        if (previous)
            uselocale(previous);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

  private:
    locale_t previous;
};

} // namespace

double mi_strtod(const char *text, char **end)
{
    if (c_locale())
        return strtod_l(text, end, c_locale());
    return strtod(text, end);
}

int mi_vsscanf(const char *text, const char *format, va_list args)
{
    CLocaleScope c;
    return vsscanf(text, format, args);
}

int mi_sscanf(const char *text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = mi_vsscanf(text, format, args);
    va_end(args);
    return n;
}

int mi_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    CLocaleScope c;
    return vsnprintf(buffer, size, format, args);
}

int mi_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = mi_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int mi_vfprintf(FILE *file, const char *format, va_list args)
{
    CLocaleScope c;
    return vfprintf(file, format, args);
}

int mi_fprintf(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = mi_vfprintf(file, format, args);
    va_end(args);
    return n;
}

size_t mi_strftime(char *buffer, size_t size, const char *format, const struct tm *time)
{
    if (c_locale())
        return strftime_l(buffer, size, format, time, c_locale());
    return strftime(buffer, size, format, time);
}
