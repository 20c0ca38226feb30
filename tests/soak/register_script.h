// A script writing the sensor's registers as fast as the bus takes them,
// every other write through the camera object (as the console and the
// control pages write) and the others through the device library (as a
// midlib script writes), on a thread of its own. Before it writes a
// register again it reads the chip past the cache, so that a write undone
// by anything but a still is seen while the run goes on.
#pragma once

#include "board_faults.h"
#include "snapshot_driver.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CApBase;

enum class WriteEnd { Held, Excused, Refused };

// How a write counts: held; refused under a fault put on the board over its
// span; or refused with no fault to excuse it.
WriteEnd write_end(int result, const FaultMark &start, const FaultMark &end);

enum class ReadBack { Kept, Excused, Undone };

// How the chip's value of a register counts against the last write that
// held: the same; otherwise excused only by a still, whose end puts back
// what it saved: one that ran while the write was made, or one begun since
// that, as the chip is read, runs or still has its put-back to write.
// Otherwise the write was undone.
ReadBack read_back(bool same, const StillMark &writeStart, const StillMark &writeEnd, const StillMark &readStart,
                   const StillMark &readEnd);

class RegisterScript {
  public:
    // `faults` and `stills` are read on the script's thread around each
    // write and each read.
    RegisterScript(CApBase *camera, std::function<FaultMark()> faults, std::function<StillMark()> stills);
    ~RegisterScript();
    RegisterScript(const RegisterScript &) = delete;
    RegisterScript &operator=(const RegisterScript &) = delete;

    void stop();
    // Reads every register written back once more; after stop().
    void checkAll();
    // Refused writes no fault excuses and writes undone, in words.
    std::vector<std::string> problems();

    std::atomic<long> writes{0};
    std::atomic<long> refusedUnderFaults{0};
    std::atomic<long> readBacks{0};
    std::atomic<long> putBackByAStill{0}; // read back otherwise, excused by a still

  private:
    // The faults are marked from the write's end on, so that a read-back
    // undone can say what the board went through up to it.
    struct Written {
        unsigned value;
        StillMark start, end;
        FaultMark faults;
    };
    void run();
    void write(const char *reg, const char *field, unsigned value, bool throughCamera);
    void check(const char *reg, const char *field);
    void problem(std::string text);

    CApBase *camera_;
    std::function<FaultMark()> faults_;
    std::function<StillMark()> stills_;
    std::atomic<bool> running_{true};
    std::map<std::string, Written> last_; // the script's thread only, until it is joined
    std::mutex lock_;                     // guards problems_
    std::vector<std::string> problems_;
    std::thread thread_;
};
