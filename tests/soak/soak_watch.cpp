/*
 * Times the window's thread and the frames it shows. A 50 ms timer on that thread stamps each beat
 * and counts frames, while a second thread looks at the stamp and raises a flag once it is too
 * old; the next beat turns the flag into words. The two threads share only atomics, so stalls
 * needs no lock.
 */
#include "soak_watch.h"

#include "app/vistrelx.h"
#include "camera/apbase.h"
#include "camera/display.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace {

long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SoakWatch::Clock::now().time_since_epoch()).count();
}

} // namespace

SoakWatch::SoakWatch(VistrelX *window) : window_(window)
{
    // Stamped before the watchdog starts, which would otherwise measure from 0 and could flag a
    // stall at once.
    lastBeatMs_ = now_ms();
    connect(&beatTimer_, &QTimer::timeout, this, [this] { beat(); });
    beatTimer_.start(50);
    watchdog_ = std::thread([this] { watchdog(); });
}

SoakWatch::~SoakWatch()
{
    // The flag must fall before the join, which then waits out at most the watchdog's current
    // sleep and check.
    running_ = false;
    watchdog_.join();
}

double SoakWatch::residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // Both counts are in pages: 25600 resident pages of 4096 bytes make 100 MB. An unreadable file
    // gives 0.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void SoakWatch::beat()
{
    const long long now = now_ms();
    const long long gap = now - lastBeatMs_.exchange(now);
    longestBeatGap_ = std::max(longestBeatGap_.load(), gap);
    if (windowStalled_.exchange(false))
        stalls.push_back("the window's thread did not answer for " + std::to_string(gap / 1000.0) + " s");
    countShown();
}

// A window whose thread is stuck never beats again to say so itself.
void SoakWatch::watchdog()
{
    while (running_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (now_ms() - lastBeatMs_.load() > std::chrono::milliseconds(kStall).count())
            windowStalled_ = true;
    }
}

// The display's frame counter starts again with every stream start.
void SoakWatch::countShown()
{
    CApBase *camera = window_->camera();
    const int counter = camera && camera->m_pDisplay ? camera->m_pDisplay->m_DisplayFrames.Frames() : 0;
    const Clock::time_point now = Clock::now();
    if (counter != lastCounter_) {
        // From 10 to 13 adds 3; from 13 down to 2 is a restart and adds 2.
        shown_ += counter > lastCounter_ ? counter - lastCounter_ : counter;
        lastCounter_ = counter;
        lastFrame_ = now;
        frameStallNoted_ = false;
    }
    if (!flowing_)
        return;
    // Time before the flow was asked for does not count: a last frame 10 s old and a flow begun 1
    // s ago give a gap of 1 s.
    const auto since = std::max(flowStart_, lastFrame_);
    const double gap = std::chrono::duration<double>(now - since).count();
    longestFrameGap_ = std::max(longestFrameGap_, gap);
    if (gap > std::chrono::duration<double>(kStall).count() && !frameStallNoted_) {
        frameStallNoted_ = true;
        stalls.push_back("no frame shown for " + std::to_string(gap) + " s while the stream should flow");
    }
}

void SoakWatch::expectFrames(bool flowing)
{
    const Clock::time_point now = Clock::now();
    // The time since the last call goes to the state set then, so this must run before flowing_
    // changes.
    if (flowing_)
        streamingSeconds_ += std::chrono::duration<double>(now - lastTick_).count();
    if (flowing && !flowing_) {
        flowStart_ = now;
        frameStallNoted_ = false;
    }
    flowing_ = flowing;
    lastTick_ = now;
}
