// A fake raw transport: the six raw register functions of a camera's context
// over the simulated board's serial bus (register maps per device address,
// device models, a traffic log, NACK and time-out injection). The
// sensor-register functions select the page
// first, as a real transport does, and note any transfer that finds another
// page selected than the one it was asked for.
#pragma once

#include "devicelib/mi_camera.h"
#include "simboard/sim_bus.h"

#include <functional>

struct FakeTransport : SimRegisterBus {
    int wrongPage = 0; // sensor transfers that found another page selected
    bool yieldBetweenSelectAndTransfer = false;
    // Runs after the page select of a sensor transfer, before the transfer.
    std::function<void()> betweenSelectAndTransfer;
};

// Puts the fake's raw functions into the camera's context and the library's
// locking slot functions into its table, as a transport's open does.
void install_fake_transport(_mi_camera_t *cam, FakeTransport *fake);
FakeTransport *fake_of(_mi_camera_t *cam);
