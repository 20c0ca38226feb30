// The ways a user writes a register by its bus address, for tests that
// give one an address the bus cannot carry: a script, preset lines and the
// device library. A rig offers script(addr, value), preset(line), cam(),
// ship() and bits() (the bus's address size).
#pragma once

#include "devicelib/mi_access.h"
#include "devicelib/mi_errors.h"
#include "scripting/cpython.h"
#include "scripting/pyhelpers.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

inline std::string hex(mi_u32 v)
{
    char text[16];
    snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// What the script saw of its write through the host: the write's error as a
// result code; -1 when the script did not run.
inline int script_write_by_address(CPython *host, mi_u32 addr, mi_u32 value)
{
    const std::string code = "try:\n    reg.reg(" + hex(addr) + ").value = " + hex(value) +
                             "\n    outcome = 'written'\nexcept IOError:\n    outcome = 'refused'\n";
    if (!host || host->RunSimpleString(code.c_str(), nullptr) != 0)
        return -1;
    HostLock lock;
    const std::string outcome = _getMainVariableStr("outcome");
    return outcome == "written" ? MI_CAMERA_SUCCESS : outcome == "refused" ? MI_CAMERA_ERROR : -1;
}

template <typename Rig> struct WriteByAddress {
    const char *name;
    // What the caller is answered: refused, and written.
    int refused, written;
    std::function<int(Rig &, mi_u32 addr, mi_u32 value)> write;
};

// A preset line answers success whatever its write did; the refusal is the
// device's.
template <typename Rig> std::vector<WriteByAddress<Rig>> writes_by_address()
{
    return {
        {"ScriptRegisterByAddress", MI_CAMERA_ERROR, MI_CAMERA_SUCCESS,
         [](Rig &t, mi_u32 addr, mi_u32 value) { return t.script(addr, value); }},
        {"PresetReg", MI_INI_SUCCESS, MI_INI_SUCCESS,
         [](Rig &t, mi_u32 addr, mi_u32 value) { return t.preset("REG=" + hex(addr) + "," + hex(value)); }},
        {"PresetRegBurst", MI_INI_SUCCESS, MI_INI_SUCCESS,
         [](Rig &t, mi_u32 addr, mi_u32 value) { return t.preset("REG_BURST=" + hex(addr) + "," + hex(value)); }},
        {"PresetSerialRegister", MI_INI_SUCCESS, MI_INI_SUCCESS,
         [](Rig &t, mi_u32 addr, mi_u32 value) {
             return t.preset("SERIAL_REG=" + hex(t.ship()) + "," + hex(addr) + "," + hex(value) + "," +
                             std::to_string(t.bits()) + ":16");
         }},
        {"DeviceLibrary", MI_CAMERA_ERROR, MI_CAMERA_SUCCESS,
         [](Rig &t, mi_u32 addr, mi_u32 value) { return mi_writeSensorRegisters(t.cam(), 0, addr, 1, &value); }},
    };
}
