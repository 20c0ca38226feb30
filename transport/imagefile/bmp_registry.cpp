// The image-file camera's registry row, filled before main runs.
#include "bmp_transport.h"

#include "devicelib/mi_probe.h"

namespace {

const int registered =
    mi_RegisterTransport(MI_TRANSPORT_IMAGE_FILE, BMP_Transport_OpenCameras, BMP_Transport_CloseCameras);

} // namespace
