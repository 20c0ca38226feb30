// The null camera's registry row, filled before main runs.
#include "nul_transport.h"

#include "devicelib/mi_probe.h"

namespace {

const int registered = mi_RegisterTransport(MI_TRANSPORT_NULL, NUL_Transport_OpenCameras, NUL_Transport_CloseCameras);

} // namespace
