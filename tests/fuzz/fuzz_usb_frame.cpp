// The USB frame road on the simulated board: the end-of-frame marker, the
// byte counts and the bulk stream itself come from the input.
//   byte 0: width - 1; byte 1: height - 1 (mod 64)
//   byte 2: bits 0-1 where the marker comes (normal, early, late, missing),
//           bit 2 an older board, bit 3 the rest of the input is the bulk
//           stream of the first frame
//   bytes 3-4: the byte count field as sent (0xFFFF: the true one)
//   bytes 5-6: a bulk time-out after this many bytes (0xFFFF: none)
//   byte 7: bits 0-2 the sensor's bits a pixel (8, 10, 12, 14, 16), bits
//           3-4 how an HDMI receiver places a half-width line (0: none)
#include "simboard/sim_board.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_modes.h"
#include "transport/usb/usb_bulk.h"

#include <vector>

namespace {

constexpr size_t kHeader = 8;
constexpr int kDepths[8] = {8, 10, 12, 14, 16, 8, 8, 8};

int64_t field(const uint8_t *p)
{
    uint32_t v = p[0] | (p[1] << 8);
    return v == 0xFFFF ? -1 : v;
}

void set_up_board(const uint8_t *data, size_t size)
{
    bool old = data[2] & 4;
    SimBoard &b = sim_bus_add_board(old ? MI_PALLET_2X : MI_PALLET_3, old ? 0x002A : 0x0100);
    b.fwVersion = 0x0020;
    uint32_t width = data[0] + 1u, height = data[1] % 64 + 1u;
    b.frame.imageBytes = width * height * (kDepths[data[7] & 7] > 8 ? 2 : 1);
    b.frame.eof = static_cast<SimEof>(data[2] & 3);
    b.frame.byteCountOverride = field(data + 3);
    b.frame.failAfterBytes = static_cast<int>(field(data + 5));
    if (data[2] & 8)
        b.stream.assign(data + kHeader, data + size);
}

// Two grabs, each followed by the frame data it left: the second meets
// what the first left of the stream (drained or not).
void grab_twice(_mi_camera_t *cam, const uint8_t *data)
{
    if (mi_startTransport(cam) != MI_CAMERA_SUCCESS ||
        mi_updateFrameSize(cam, data[0] + 1u, data[1] % 64 + 1u, kDepths[data[7] & 7], 1) != MI_CAMERA_SUCCESS ||
        !cam->sensor)
        return;
    usb_board(cam)->hdmiPlacement = (data[7] >> 3) & 3;
    std::vector<unsigned char> frame(cam->sensor->buffer_size + 1);
    for (int i = 0; i < 2; ++i) {
        mi_grabFrame(cam, frame.data(), cam->sensor->buffer_size);
        _mi_frame_data_t facts;
        mi_getFrameData(cam, &facts);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader)
        return 0;
    sim_bus_install();
    set_up_board(data, size);
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int count = 0;
    _MILIBUSB_OpenCameras(cams, &count, "sensors");
    if (count == 1)
        grab_twice(cams[0], data);
    USB_Bulk_CloseCameras(count, cams);
    sim_bus_uninstall();
    return 0;
}
