/*
 * Runs two field writers side by side, each checking before every write that its field still holds
 * its previous value, and yielding while more than four writes ahead.
 */
#include "field_writers.h"

#include "devicelib/mi_camera.h"

#include <thread>

namespace {

constexpr int kLead = 4;

void run(FieldWriter &w, const FieldWriter &other, int writes)
{
    for (int i = 1; i <= writes; ++i) {
        while (i - other.made.load() > kLead && other.made.load() < writes)
            std::this_thread::yield();
        w.lost += w.read() != w.last;
        // With values 3 the writes go 2, 3, 1, 2.
        w.last = static_cast<unsigned>(i) % w.values + 1;
        w.failed += w.write(w.last) != 0;
        w.made = i;
    }
    w.lost += w.read() != w.last;
}

} // namespace

void run_field_writers(FieldWriter &here, FieldWriter &other, int writes)
{
    std::thread thread([&] {
        run(other, here, writes);
        mi_ExitThread();
    });
    run(here, other, writes);
    thread.join();
}
