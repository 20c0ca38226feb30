#include "mi_reason.h"

#include <string>

namespace {

thread_local std::string t_reason;

} // namespace

void mi_clearReason()
{
    t_reason.clear();
}

void mi_noteReason(const char *text)
{
    if (t_reason.empty() && text)
        t_reason = text;
}

const char *mi_firstReason()
{
    return t_reason.c_str();
}
