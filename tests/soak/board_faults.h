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
    std::atomic<bool> unplugged{false};
    std::atomic<int> nacks{0};       // the next transfers answer a NACK
    std::atomic<int> timeouts{0};    // the next transfers answer a time-out
    std::atomic<int> failedGrabs{0}; // the next grabs find no frame

    std::atomic<long> frames{0};      // grabs the board answered with a frame
    std::atomic<long> lostGrabs{0};   // grabs that found none
    std::atomic<long> transfers{0};   // register transfers asked for
    std::atomic<long> nacked{0};      // answered with a NACK
    std::atomic<long> timedOut{0};    // answered with a time-out
    std::atomic<long> unanswered{0};  // asked for while unplugged
};

// Puts the faults between the camera and its transport; one camera at a
// time. The camera's own functions are called for every transfer and grab
// the faults let through.
void board_faults_install(_mi_camera_t *camera, BoardFaults *faults);
