/*
 * Keeps a first refusal reason, a list of distinct problems and a progress listener for each
 * thread separately, so no lock is needed and one thread never sees another's notes. Clearing
 * empties the reason and the problems together but leaves the listener set.
 */
#include "mi_reason.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

thread_local std::string t_reason;
thread_local mi_progressListener t_listener = nullptr;
thread_local void *t_listenerContext = nullptr;
thread_local std::vector<std::string> t_problems;

} // namespace

void mi_clearReason()
{
    t_reason.clear();
    t_problems.clear();
}

void mi_noteReason(const char *text)
{
    if (t_reason.empty() && text)
        t_reason = text;
}

const char *mi_firstReason()
{
    // The pointer holds only until this thread's reason next changes.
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

void mi_noteProblem(const char *text)
{
    if (text && *text && std::find(t_problems.begin(), t_problems.end(), text) == t_problems.end())
        t_problems.emplace_back(text);
}

int mi_problemCount()
{
    return static_cast<int>(t_problems.size());
}

const char *mi_problem(int i)
{
    return i >= 0 && i < mi_problemCount() ? t_problems[static_cast<size_t>(i)].c_str() : "";
}

mi_ReasonScope::mi_ReasonScope() : saved_(t_reason)
{
    t_reason.clear();
}

mi_ReasonScope::~mi_ReasonScope()
{
    // Without an earlier reason, a note made inside the scope stays as the thread's reason.
    if (!saved_.empty())
        t_reason = saved_;
}
