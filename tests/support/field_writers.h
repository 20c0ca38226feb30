// Two writers of different fields of one register. Only its own writer
// changes a field, so before each write the field still holds what that
// writer wrote last; a write that puts another value back undid the last
// write of the other. The writers keep within a few writes of each other,
// so that they overlap throughout whatever their speeds.
#pragma once

#include <atomic>
#include <functional>

struct FieldWriter {
    const char *field;
    unsigned values; // the writes go round 1 .. values
    std::function<int(unsigned value)> write;
    std::function<unsigned()> read; // the field as the register holds it now
    std::atomic<int> made{0};
    std::atomic<int> lost{0};
    std::atomic<int> failed{0};
    unsigned last = 0;
};

// `other` on a thread of its own, which leaves the device library before it
// ends; `here` on the calling thread; `writes` each.
void run_field_writers(FieldWriter &here, FieldWriter &other, int writes);
