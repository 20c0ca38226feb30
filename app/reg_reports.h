// Reports of sensor registers written on other threads, on their way to the
// main thread. A register whose report still waits there is not queued
// again: the report handled carries the last value written, so a burst of
// writes costs the main thread one refresh of the register, not one a write.
#pragma once

#include <map>
#include <mutex>
#include <tuple>

// Threads: posted from any thread, taken on the main thread; the waiting
// reports are guarded by m_Mutex.
class RegReports {
  public:
    struct Report {
        int addrType;
        unsigned space, address, dataBits, value;
        int spaceMask;
    };

    // True when no report of the register was waiting: the caller queues it.
    bool Post(const Report &report);
    // Takes out the register's waiting report; false when none waits.
    bool Take(int addrType, unsigned space, unsigned address, Report &report);

  private:
    using Key = std::tuple<int, unsigned, unsigned>;
    std::mutex m_Mutex;
    std::map<Key, Report> m_Waiting;
};
