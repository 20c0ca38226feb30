// Snapshots with automatic saving, taken as a user pressing Snapshot takes
// them: a still starts when none runs and is ended once its files are
// saved. Each one ends saved (every file whole and readable, at the
// sensor's size) or with the window's failure message; one that ends with
// neither is a lost snapshot, and one that fails with no fault put on the
// board over its span is a failed one.
#pragma once

#include "board_faults.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class VistrelX;
class CCapture;

enum class StillEnd { Saved, Excused, Failed, Lost };

// Where the stills stood at one moment, as the soak saw them: one between
// its start (before its registers are saved) and the first poll that finds
// it ended (after its own put-back was written), the stills started so far,
// and whether a put-back the board refused still waits to be written.
struct StillMark {
    bool active = false;
    long started = 0;
    bool putBackDue = false;
};

// Whether a still ran at any moment of the span between two marks.
bool still_over(const StillMark &start, const StillMark &end);

// How a still that ended counts: saved; told to the user and excused by a
// fault over its span; told with no fault to excuse it; or ended untold.
StillEnd still_end(bool saved, bool told, const FaultMark &start, const FaultMark &end);

class SnapshotDriver {
  public:
    using Clock = std::chrono::steady_clock;

    SnapshotDriver(VistrelX *window, std::string folder, int width, int height);

    // Once a second: ends a saved still, starts the next when allowed.
    void tick(bool mayStart);
    // Often: notes where the still is and how it ended.
    void poll();
    // A still saved and still on the screen.
    bool holding() const;
    void endHeld();
    bool idle() const { return !active_; }
    // Any thread; the put-back is not the driver's to know.
    StillMark mark() const { return {active_.load(), started.load(), false}; }
    // What the window was told to show the user; any thread.
    void noteMessage(const char *text);

    std::atomic<long> started{0};
    long saved = 0, failed = 0, files = 0;
    std::vector<std::string> problems; // lost and unexcused snapshots, bad files, stuck stills
    // Where the board's faults stand, read as a still starts and ends.
    std::function<FaultMark()> faults = [] { return FaultMark{}; };
    std::vector<std::string> failures; // the excused ones
    std::vector<std::string> messages();

  private:
    int state() const;
    CCapture &capture() const;
    void start();
    void finish();
    void verify();
    bool fileIsWhole(const std::string &name);

    VistrelX *window_;
    std::string folder_;
    int width_, height_;
    // Threads: the driver runs on the window's thread; the script's thread
    // reads the stills' span through mark().
    std::atomic<bool> active_{false};
    bool verified_ = false;
    int savesAtStart_ = 0;
    long messagesAtStart_ = 0;
    FaultMark faultsAtStart_;
    int lastState_ = 0;
    Clock::time_point stateSince_ = Clock::now();
    bool stuckNoted_ = false;
    std::atomic<long> messageCount_{0};
    std::mutex messageLock_; // guards messages_
    std::vector<std::string> messages_;
};
