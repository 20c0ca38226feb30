#include "misc_follow.h"

#include <atomic>

namespace {

std::atomic<void (*)()> g_pause{nullptr};

} // namespace

void misc_setFollowPause(void (*pause)())
{
    g_pause.store(pause);
}

void misc_followPause()
{
    if (void (*pause)() = g_pause.load())
        pause();
}
