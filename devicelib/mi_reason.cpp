#include "mi_reason.h"

#include <string>

namespace {

thread_local std::string t_reason;
thread_local mi_progressListener t_listener = nullptr;
thread_local void *t_listenerContext = nullptr;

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

void mi_setProgressListener(mi_progressListener listener, void *context)
{
    t_listener = listener;
    t_listenerContext = context;
}

void mi_noteProgress(const char *text)
{
    if (t_listener && text)
        t_listener(t_listenerContext, text);
}
