#include "mi_ascii.h"

// The one case fold of names: every case-blind comparison of the system
// comes here, so no name depends on LC_CTYPE.
int osal_tolower(int c)
{
    return osal_isupper(c) ? c - 'A' + 'a' : c;
}

int osal_toupper(int c)
{
    return osal_islower(c) ? c - 'a' + 'A' : c;
}

int osal_stricmp(const char *a, const char *b)
{
    return osal_strnicmp(a, b, static_cast<size_t>(-1));
}

int osal_strnicmp(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) {
            ca = osal_tolower(ca);
            cb = osal_tolower(cb);
            if (ca != cb)
                return ca - cb;
        }
        if (ca == 0)
            return 0;
    }
    return 0;
}
