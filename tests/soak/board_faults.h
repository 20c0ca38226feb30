// The faults a demonstration board shows under load, put between the device
// library and the board's plug-in: register transfers answered with a NACK
// or a time-out as the board's serial bus answers them, a grab that finds no
// frame, and the board unplugged for a while (every grab and every transfer
// fails until it is back). It also counts what went through.
#pragma once

#include "devicelib/mi_camera.h"

#include <atomic>

// Threads: the faults are set from the soak's main thread and consumed by
// whichever thread grabs or addresses the board; all fields are atomic.
struct BoardFaults {
    void unplug()
    {
        ++unplugs;
        unplugged = true;
    }

    std::atomic<bool> unplugged{false};
    std::atomic<int> nacks{0};       // the next transfers answer a NACK
    std::atomic<int> timeouts{0};    // the next transfers answer a time-out
    std::atomic<int> failedGrabs{0}; // the next grabs find no frame

    std::atomic<long> unplugs{0};      // times the board was unplugged
    std::atomic<long> frames{0};       // grabs the board answered with a frame
    std::atomic<long> lostGrabs{0};    // grabs that found none
    std::atomic<long> droppedGrabs{0}; // of them, those the faults answered
    std::atomic<long> transfers{0};   // register transfers asked for
    std::atomic<long> nacked{0};      // answered with a NACK
    std::atomic<long> timedOut{0};    // answered with a time-out
    std::atomic<long> unanswered{0};  // asked for while unplugged
    // Transfers the faults made fail: timed out, or NACKed past the device
    // library's retries.
    std::atomic<long> failedTransfers{0};
};

// Where the faults stood at one moment; two marks bound a span of time.
struct FaultMark {
    bool unplugged = false;
    long unplugs = 0;
    long droppedGrabs = 0;
    long failedTransfers = 0;
};

FaultMark fault_mark(const BoardFaults &faults);

// Whether the faults put over the span can fail a register transfer: the
// board unplugged at any moment of it, or a transfer made to fail (timed out,
// or NACKed past the library's retries). A NACK the retries absorb is no
// excuse, nor is a grab answered with no frame.
bool transfer_fault_over(const FaultMark &start, const FaultMark &end);

// Whether the faults put over the span can fail a still: those that can fail
// a transfer (a still whose registers cannot be saved or set is not taken),
// or a grab answered with no frame (a still's take ends at its first grab
// error).
bool still_fault_over(const FaultMark &start, const FaultMark &end);

// Puts the faults between the camera and its transport; one camera at a
// time. The camera's own functions are called for every transfer and grab
// the faults let through.
void board_faults_install(_mi_camera_t *camera, BoardFaults *faults);
