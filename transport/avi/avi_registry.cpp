// The AVI transport's registry row, filled before main runs.
#include "avi_transport.h"

#include "devicelib/mi_probe.h"

namespace {

const int registered =
    mi_RegisterTransport(MI_TRANSPORT_AVI_FILE, AVI_Transport_OpenCameras, AVI_Transport_CloseCameras);

} // namespace
