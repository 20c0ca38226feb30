// What the record computes from the registers (the exposure, the gains) is
// stored by every thread that writes them. The computation that stores last
// must have read the registers after the last write: each writer asks once
// its write has landed, and a computation that finds a newer ask when it has
// stored computes again. No lock is held across the reads, which may wait
// for the register lock a writer holds.
#pragma once

#include "devicelib/mi_shared.h"

#include <cstdint>

// Runs between a computation's reads and its store, so that a test can let
// another thread write there; none runs in the program.
void misc_setFollowPause(void (*pause)());
void misc_followPause();

template <typename Compute, typename Store>
void misc_followRegisters(mi_shared_t<uint64_t> &asks, Compute compute, Store store)
{
    uint64_t ask = ++asks;
    for (;;) {
        const auto value = compute();
        misc_followPause();
        store(value);
        const uint64_t now = asks;
        if (now == ask)
            return;
        ask = now;
    }
}
