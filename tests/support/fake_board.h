// The camera slots of a demonstration board for tests: what the board
// answers (its own modes, scripted grabs, frame data, frame-size pushes) is
// the test's, but the arguments are held to the rules the real transports
// keep: a missing output or a buffer shorter than the frame is refused, and
// the modes the board does not handle go to the library's own.
#pragma once

#include "devicelib/mi_camera.h"

#include <functional>
#include <optional>
#include <vector>

struct RigPush {
    mi_u32 width, height;
    int bits, clocks;
    bool operator==(const RigPush &) const = default;
};

struct ModeSet {
    int mode;
    mi_u32 value;
    bool operator==(const ModeSet &) const = default;
};

struct FakeBoard {
    std::vector<RigPush> pushes; // frame-size updates, in order
    std::vector<ModeSet> modes;  // every mode set but the register-cache switch
    std::vector<int> grabs;      // answers still to give; empty: 0
    int grabCalls = 0;           // grabs the board took (refused ones are not)
    mi_u32 frameLength = 0;      // the last frame's length in the frame data
    mi_u32 grabTimeout = 1000;   // the board's own grab time-out mode
    std::vector<mi_u32> timeoutAtGrab;
    // The pixel clock the board measures; none: the board cannot measure it.
    std::optional<mi_u32> pixelClock;
    // Runs at each grab the board takes, before it answers.
    std::function<void()> onGrab;
};

// Fills the camera's slots for grabs, frame data, frame and buffer sizes and
// modes with the board's; the register slots stay as they are.
void install_fake_board(_mi_camera_t *cam, FakeBoard *board);
void remove_fake_board(_mi_camera_t *cam);
