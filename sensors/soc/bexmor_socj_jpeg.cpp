// The module's JPEG frames: the end-status word behind the scan data, the
// quality-scaled tables the firmware uses, their read-back through the
// encoder's indirect port, and the frame-buffer size of the JPEG sensors.
#include "bexmor_socj.h"

#include "jpeg_frame.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <cstring>

namespace {

// The top byte is widened to unsigned before the shift, because a byte of 0x80 or more moved up 24
// places would not fit a signed int.
uint32_t le32(const unsigned char *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Where the status word comes from and how far the data may reach; 0 with
// the word, else the inserter's answer.
struct Status {
    int64_t limit;
    uint32_t word;
};

// Each stream option finds the data length in its own way, but all leave one word layout: length
// in bits 0-23, status in bits 24-27, table number in bits 30-31. Without the status segment the
// word is made up here with status 1; table 2 and 50000 bytes give 0x8100C350.
int status_of(_mi_sensorControl_t *sc, unsigned char *frame, int64_t capacity, uint32_t table, Status &out)
{
    _mi_camera_t *cam = sc->camera;
    const bool segment = sc->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] != 0;
    const uint32_t made = (table << 30) + (1u << 24);
    int64_t n = _lastFrameLength(cam);
    switch (sc->jpeg_stream_option) {
    case 1:
        if (n == 0)
            return 1;
        // On a parallel interface the last four bytes of the length are the word itself: 1004
        // bytes received give a limit of 1000. On a serial one the word lies behind the counted
        // bytes, so the next test reserves four more.
        out.limit = n - (mi_loadShared(sc->serial_interface) ? 0 : 4);
        if (out.limit < 0 || out.limit + 4 > capacity)
            return 1;
        out.word = segment ? le32(frame + out.limit) : static_cast<uint32_t>(out.limit) + made;
        return 0;
    case 2: {
        const int64_t spoof = int64_t{sc->spoof_width} * sc->spoof_height;
        // A spoof frame too small for a status word behind 32 bytes of data
        // would read before the buffer.
        if (spoof < 36 || spoof > capacity)
            return 1;
        out.limit = spoof - 4;
        // An unknown length (0) is accepted here, since the spoof size alone fixes where the word
        // lies.
        if (n != 0 && n < spoof - 4)
            return 4;
        out.word = segment ? le32(frame + spoof - 4) : static_cast<uint32_t>(out.limit) + made;
        return 0;
    }
    default:
        break;
    }
    if (n == 0)
        return 1;
    // Two bytes for each pixel of the context A output is the size of an uncompressed frame, so
    // such a length is not taken for JPEG data.
    if (n == int64_t{2} * misc_readOr0(cam, "MODE_OUTPUT_WIDTH_A") * misc_readOr0(cam, "MODE_OUTPUT_HEIGHT_A"))
        return 1;
    // This must come before the padding is stripped and the last byte read, as both rely on the
    // length lying inside the buffer.
    if (n > capacity)
        return 1;
    if (mi_loadShared(sc->serial_interface)) {
        int length = static_cast<int>(n);
        _stripCcpPadding(frame, &length);
        n = length;
    }
    if (segment) {
        if (n < 1)
            return 1;
        out.limit = n - 1;
        // Here the segment is a single byte at the end, which becomes the top byte of the word.
        // With 5001 bytes ending in 0x41, the data are 5000 bytes, the status is 1 and the table
        // number is 1.
        out.word = (static_cast<uint32_t>(frame[n - 1]) << 24) + static_cast<uint32_t>(n - 1);
    } else {
        out.limit = n;
        out.word = static_cast<uint32_t>(n) + made;
    }
    return 0;
}

} // namespace

int _insertJpegHeader_BexmorSOCJ(_mi_sensorControl_t *sc, unsigned char *frame, int *length, mi_regList_t *list)
{
    _mi_camera_t *cam = sc ? sc->camera : nullptr;
    if (!cam || !cam->sensor || !mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)))
        return 16;
    if (!frame || !length)
        return 1;
    uint32_t table = 0;
    // Two bits are kept, because the number is later shifted up by 30.
    if (!sc->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT])
        table = _readRegister(cam, "JPEG_STATUS_0:QTABLE_ID", nullptr, 0) & 3;
    const int64_t capacity = cam->sensor->buffer_size;
    Status st{};
    if (int r = status_of(sc, frame, capacity, table, st))
        return r;
    const int64_t data = st.word & 0xFFFFFF;
    // The length comes from the frame itself, so it is held against the limit before it is used as
    // an index.
    if (data <= 31 || data > st.limit)
        return 1;
    if (((st.word >> 24) & 0xF) != 1) {
        if (sc->jpeg_errcheck) {
            misc_WriteAppendSensorRegStr(cam, "JPEG_CONFIG", "RETRY", 1, list);
            misc_WriteAppendSensorRegStr(cam, "JPEG_CONFIG", "HOST_READY", 1, list);
        }
        return 1;
    }
    // The marker and the header go behind the data, inside the buffer.
    if (data + 2 + _jpegHeaderLength(sc) > capacity)
        return 1;
    // Byte order is restored before the end marker is written, so the swap covers scan data alone.
    if (sc->byte_swap)
        _unswapBytes(frame, static_cast<int>(data));
    frame[data] = 0xFF;
    frame[data + 1] = 0xD9;
    int header = _insertJpegHeader_Seq(sc, frame + data + 2, static_cast<int>(st.word >> 30));
    *length = static_cast<int>(data + 2 + header);
    return 0;
}

int _FwJpegQscale_BexmorSOCJ(_mi_camera_t *, int scale, unsigned char *dest)
{
    // A scale of 32 leaves an entry as it is, and the 16 rounds to nearest: entry 11 at scale 16
    // gives 192 >> 5 = 6. Zero is raised to 1 because a quantizer step divides, and 255 is the
    // most a byte holds.
    auto scaled = [scale](unsigned char t) {
        int v = (scale * t + 16) >> 5;
        return static_cast<unsigned char>(v == 0 ? 1 : std::min(v, 255));
    };
    for (int i = 0; i < 64; ++i) {
        dest[i] = scaled(JPEG_StdQuantTblY_ZZ[i]);
        dest[64 + i] = scaled(JPEG_StdQuantTblC_ZZ[i]);
    }
    return 0;
}

int _touchJpegQtable(_mi_sensorControl_t *sc, int set, int scale)
{
    // The record keeps three sets; a fourth has nowhere to go.
    if (set < 0 || set > 2)
        return 0;
    return _FwJpegQscale_BexmorSOCJ(sc->camera, scale, &sc->jpeg_qtables[set][0][0]);
}

void _JPEGGetQuantTable_BexmorSOCJ(_mi_sensorControl_t *sc, mi_regList_t *list)
{
    _mi_camera_t *cam = sc ? sc->camera : nullptr;
    if (!cam || !cam->sensor || cam->sensor->image_type == MI_JPEG)
        return;
    const char *control = "JPEG_INDIRECT_REG_CTRL";
    // The start address and the increment bit must be set before the loop, which reads one data
    // register 384 times and relies on the address moving on by itself. 384 is three sets of two
    // 64-entry tables.
    misc_WriteAppendSensorRegStr(cam, control, "INDIRECT_REG_ADDR", 128, list);
    misc_WriteAppendSensorRegStr(cam, control, "INDIRECT_REG_WR_EN", 0, list);
    misc_WriteAppendSensorRegStr(cam, control, "INDIRECT_REG_AI_EN", 1, list);
    unsigned char *tables = &sc->jpeg_qtables[0][0][0];
    for (int i = 0; i < 384; ++i)
        tables[i] = _quantFromCode(_readRegister(cam, "JPEG_INDIRECT_REG_DATA", nullptr, 0));
    misc_WriteAppendSensorRegStr(cam, control, "INDIRECT_REG_AI_EN", 0, list);
}

int _updateBufferSize_BexmorSOCJ(_mi_sensorControl_t *sc)
{
    _mi_camera_t *cam = sc ? sc->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    _mi_sensor_t *s = cam->sensor;
    const mi_u32 before = s->buffer_size;
    if (s->image_type != MI_JPEG)
        return static_cast<int>(before);
    auto fit = [](int64_t v) { return static_cast<mi_u32>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    // Two bytes per pixel plus a fixed margin: 1600 x 1200 gives 3840000 + 655360 = 4495360.
    mi_updateBufferSize(cam, fit(int64_t{2} * s->width * s->height + 0xA0000));
    if (sc->jpeg_stream_option == 0)
        return static_cast<int>(s->buffer_size);
    // Width goes in the low 16 bits and height in the high ones.
    mi_setMode(cam, MI_SPOOF_SIZE, static_cast<mi_u32>(sc->spoof_width) + 65536u * static_cast<mi_u32>(sc->spoof_height));
    if (sc->jpeg_stream_option == 2) {
        const mi_u32 spoof = fit(int64_t{sc->spoof_width} * sc->spoof_height);
        mi_updateBufferSize(cam, spoof);
        // A larger earlier size is put back, so a small spoof frame does not shrink the buffer.
        if (before > s->buffer_size)
            s->buffer_size = before;
        if (spoof > s->buffer_size)
            mi_updateBufferSize(cam, spoof);
    }
    return static_cast<int>(s->buffer_size);
}
