// How the vistrel module reaches the main window without knowing a widget:
// a table of plain functions that the application fills at start-up. An
// empty entry behaves as "no main window".
#pragma once

class CColorPipe;

constexpr long kBridgeFailed = static_cast<long>(0x80004005L);

struct VistrelBridge {
    // 0, or kBridgeFailed without a main window.
    long (*com_Command)(long id, long param) = nullptr;
    // A flag not 0 pushes a stop request, 0 withdraws one.
    void (*g_Stop)(int flag) = nullptr;
    void (*g_BeginAccessRegs)() = nullptr;
    void (*g_EndAccessRegs)() = nullptr;
    // The colour pipeline of the main window's current camera; null without one.
    CColorPipe *(*currentPipe)() = nullptr;
};

// Filled by the application; read by the module under the interpreter lock.
extern VistrelBridge g_vistrelBridge;
