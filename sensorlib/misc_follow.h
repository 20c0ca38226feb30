// What the record computes from the registers (the exposure, the gains) is
// stored by every thread that writes them. The computation that stores last
// must have read the registers after the last write: each writer asks once
// its write has landed, and a computation that finds a newer ask when it has
// stored computes again. No lock is held across the reads, which may wait
// for the register lock a writer holds.
#pragma once

#include "devicelib/mi_shared.h"

#include <cstdint>

// Where a writer may be held, so that a test can let another thread write
// there: between a computation's reads and its store, and between a
// writer's choice of what to write and the write (the gate's read of the
// old value, a follow-up's read of what a register holds now). None is
// held in the program.
enum misc_pause_t { MISC_PAUSE_STORE, MISC_PAUSE_WRITE, MISC_PAUSES };
void misc_setFollowPause(misc_pause_t at, void (*pause)());
void misc_followPause(misc_pause_t at);

template <typename Compute, typename Store>
void misc_followRegisters(mi_shared_t<uint64_t> &asks, Compute compute, Store store)
{
    uint64_t ask = ++asks;
    for (;;) {
        const auto value = compute();
        misc_followPause(MISC_PAUSE_STORE);
        store(value);
        const uint64_t now = asks;
        if (now == ask)
            return;
        ask = now;
    }
}
