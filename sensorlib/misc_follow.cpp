/*
 * Holds one atomic callback per pause point; misc_followPause runs it if set, otherwise returns at
 * once.
 */
#include "misc_follow.h"

#include <atomic>

namespace {

std::atomic<void (*)()> g_pause[MISC_PAUSES]{};

} // namespace

void misc_setFollowPause(misc_pause_t at, void (*pause)())
{
    g_pause[at].store(pause);
}

void misc_followPause(misc_pause_t at)
{
    if (void (*pause)() = g_pause[at].load())
        pause();
}
