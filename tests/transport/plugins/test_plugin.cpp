// A transport plug-in for the tests, built three ways: PLUGIN_FULL exports
// every optional entry point, PLUGIN_NO_STOP lacks StopTransportDLL, and the
// plain build has only the three entries a library must have. It tells the
// test what it was asked through an observer whose address the test puts in
// VISTREL_PLUGIN_OBSERVER: that survives every load and unload of the copy.
#include "devicelib/mi_camera.h"
#include "transport/plugin/dll_transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

typedef void (*observer_fn)(const char *event, _mi_camera_t *cam, intptr_t value);

void tell(const char *event, _mi_camera_t *cam, intptr_t value)
{
    const char *address = getenv("VISTREL_PLUGIN_OBSERVER");
    if (address)
        reinterpret_cast<observer_fn>(strtoull(address, nullptr, 16))(event, cam, value);
}

} // namespace

// Cameras 0 and 1 exist; asking for 2 fails.
EXPORT int OpenCameraDLL(_mi_camera_t *cam, const char *, int index)
{
    tell("open", cam, index);
    if (index > 1)
        return MI_CAMERA_ERROR;
    snprintf(cam->product_name, sizeof cam->product_name, "Plug-in camera %d", index);
    return MI_CAMERA_SUCCESS;
}

EXPORT int StartTransportDLL(_mi_camera_t *cam)
{
    tell("start", cam, 0);
    return MI_CAMERA_SUCCESS;
}

#ifndef PLUGIN_NO_STOP
EXPORT int StopTransportDLL(_mi_camera_t *cam)
{
    tell("stop", cam, 0);
    return MI_CAMERA_SUCCESS;
}
#endif

#ifdef PLUGIN_FULL

namespace {

const mi_transport_helpers_t *helpers = nullptr;
mi_u32 regs[256];

} // namespace

EXPORT void SetHelpersDLL(const mi_transport_helpers_t *table)
{
    helpers = table;
    tell("helpers", nullptr, reinterpret_cast<intptr_t>(table));
}

EXPORT int ReadRegisterDLL(_mi_camera_t *, mi_u32, mi_u32 addr, mi_u32 *val)
{
    *val = regs[addr & 0xFF];
    return MI_CAMERA_SUCCESS;
}

EXPORT int WriteRegisterDLL(_mi_camera_t *, mi_u32, mi_u32 addr, mi_u32 val)
{
    regs[addr & 0xFF] = val;
    return MI_CAMERA_SUCCESS;
}

EXPORT int GrabFrameDLL(_mi_camera_t *, unsigned char *buffer, mi_u32 size)
{
    memset(buffer, 0x5A, size);
    return MI_CAMERA_SUCCESS;
}

EXPORT int SendCommandDLL(_mi_camera_t *cam, intptr_t a, intptr_t, intptr_t data, intptr_t, intptr_t, intptr_t,
                          intptr_t)
{
    tell("command", cam, a);
    tell("data", cam, data);
    return MI_CAMERA_SUCCESS;
}

// Runs on: the system keeps only what fits.
EXPORT const char *GetDeviceNameDLL(_mi_camera_t *)
{
    static char name[400];
    memset(name, 'n', sizeof name - 1);
    return name;
}

EXPORT int PlayCapableDLL(_mi_camera_t *cam)
{
    tell("playcapable", cam, 0);
    return 0;
}

EXPORT int IsViewfinderDLL(_mi_camera_t *)
{
    return 1;
}

EXPORT void CloseCameraDLL(_mi_camera_t *cam)
{
    tell("close", cam, 0);
}

#endif
