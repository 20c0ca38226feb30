// Frames of the on-chip JPEG encoders as the board delivers them: every
// family's rebuild and thumbnail check on the same hostile bytes, with the
// record's stream options taken from the input. Each must answer; none may
// read or write past the sensor's buffer.
//   byte 0: the family; byte 1: bits 0-1 the stream option, bit 2 byte swap,
//           bits 3-7 the status-word flags; bytes 2-3: spoof width and
//           height (in 16s); the rest is the frame.
#include "sensors/soc/bexmor_socj.h"
#include "sensors/soc/fendrilsoc.h"
#include "sensors/soc/jarvol_soc.h"
#include "sensors/soc/kestov2.h"
#include "sensors/soc/quilden_soc_frames.h"
#include "sensors/soc/solvek_soc.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <memory>

namespace {

constexpr size_t kHeader = 4;
thread_local uint32_t s_length = 0;

int rebuild(int family, _mi_sensorControl_t *record, unsigned char *frame, int *length)
{
    switch (family) {
    case 0:
        return _insertJpegHeader_BexmorSOCJ(record, frame, length, nullptr);
    case 1:
        return _insertJpegHeader_JarvolSOC(record, frame, length, nullptr);
    case 2:
        return _insertJpegHeader_KESTOV2(record, frame, length, nullptr);
    case 3:
        return _insertJpegHeader_FendrilSOC(record, frame, length, nullptr);
    case 4:
        return _insertJpegHeader_QuildenSOC(record, -1, frame, length);
    default:
        return _insertJpegHeader_SolvekSOC(record, -1, frame, length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader)
        return 0;
    static const int kParts[] = {16, 46, 60, 103, 55, 68};
    const int family = data[0] % 6;
    const uint8_t flags = data[1];
    // The buffer is exactly as long as the frame and the size reported, so
    // a write past the frame is a write past the buffer.
    const size_t frameBytes = size - kHeader;
    std::unique_ptr<unsigned char[]> frame(new unsigned char[frameBytes ? frameBytes : 1]);
    std::memcpy(frame.get(), data + kHeader, frameBytes);
    s_length = uint32_t(frameBytes);

    _mi_sensor_t sensor{};
    _mi_camera_t camera{};
    _mi_sensorControl_t record{};
    sensor.sensor_type = kParts[family];
    sensor.width = 64;
    sensor.height = 48;
    sensor.image_type = MI_JPEG;
    sensor.buffer_size = unsigned(frameBytes);
    camera.sensor = &sensor;
    camera.getFrameData = [](_mi_camera_t *, _mi_frame_data_t *d) {
        d->data[2] = s_length;
        return 0;
    };
    record.camera = &camera;
    record.sensor = &sensor;
    _initSensorControl_Jpeg(&record);
    record.jpeg_stream_option = flags & 3;
    record.byte_swap = (flags >> 2) & 1;
    for (int i = 0; i < 5; ++i)
        record.jpeg_status_words[i] = (flags >> (3 + i)) & 1;
    record.status_markers = record.status_with_markers = (flags >> 4) & 1;
    record.spoof_width = 16 * data[2];
    record.spoof_height = 16 * data[3];
    record.stream_width[1] = 16;
    record.stream_height[1] = 8;
    record.sosi_code = 0xFFBC;
    record.eosi_code = 0xFFBD;
    record.eoi_code = 0xFFD9;
    record.dummy_pattern = 0xFFFF;

    int length = 0;
    rebuild(family, &record, frame.get(), &length);
    std::memcpy(frame.get(), data + kHeader, frameBytes);
    _checkThumbnail_QuildenSOC(&record, frame.get());
    _checkThumbnail_JarvolSOC(&record, frame.get());
    return 0;
}
