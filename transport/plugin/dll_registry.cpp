// The plug-in transport's registry row and its hooks into the sensor support
// library, filled before main runs.
#include "dll_transport.h"

#include "devicelib/mi_probe.h"

const misc_plugin_entries_t *_dllHooks(const _mi_camera_t *cam)
{
    mi_dll_record_t *rec = _dllRecord(cam);
    return rec && rec->library ? &rec->hooks : nullptr;
}

namespace {

int register_plugins()
{
    misc_setPluginLookup(_dllHooks);
    return mi_RegisterTransport(MI_TRANSPORT_PLUGIN, DLL_Transport_OpenCameras, DLL_Transport_CloseCameras);
}

const int registered = register_plugins();

} // namespace
