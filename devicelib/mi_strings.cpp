// String operations shared by the description parsers and the INI readers.
#include "mi_osal.h"

#include <cctype>
#include <cstring>

char *_StringTrim(char *text)
{
    if (!text)
        return text;
    size_t len = strlen(text);
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1])))
        text[--len] = 0;
    size_t lead = 0;
    while (lead < len && isspace(static_cast<unsigned char>(text[lead])))
        ++lead;
    if (lead)
        memmove(text, text + lead, len - lead + 1);
    return text;
}
