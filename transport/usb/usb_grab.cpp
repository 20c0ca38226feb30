// One frame from the board: bulk reads into the caller's buffer, the
// end-of-frame marker and the per-frame data it carries.
#include "usb_bulk.h"
#include "usb_rxboard.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_shared.h"

#include <cstring>

namespace {

const char kSource[] = "transport/usb_bulk.c";
constexpr uint64_t kDrainLimit = 33554432;

// One grab's sizes: the image area starts after the pad.
struct grab_t {
    unsigned char *image;
    mi_u32 room;     // bytes of the caller's buffer after the pad
    mi_u32 read;     // R
    mi_u32 expected; // E
    mi_u32 markerAt; // Q
    mi_u32 received;
    bool lastReadOk;
};

mi_u32 be16(const unsigned char *p)
{
    return (static_cast<mi_u32>(p[0]) << 8) | p[1];
}

mi_u32 le32(const unsigned char *p)
{
    return p[0] | (static_cast<mi_u32>(p[1]) << 8) | (static_cast<mi_u32>(p[2]) << 16) |
           (static_cast<mi_u32>(p[3]) << 24);
}

void take_full_report(usb_bulk_context_t *bc, const unsigned char *pkt)
{
    usb_eof_report_t &rep = bc->report;
    rep.frameTime = le32(pkt + 16);
    rep.frameSize = le32(pkt + 20);
    rep.frameLines = le32(pkt + 24);
    rep.lineSize = le32(pkt + 28);
    rep.gpio = pkt[32];
    rep.frameStatus = pkt[48];
    rep.eolPadBytes = pkt[64];
}

// The image byte count the packet at q announces.
int64_t marker_position(usb_bulk_context_t *bc, const unsigned char *pkt, mi_u32 q)
{
    bool newBoard = bc->productId == MI_PALLET_3;
    mi_u32 n = (!newBoard && bc->markerPacketSize == 512) ? be16(pkt + 510) : be16(pkt + 254);
    bc->report.byteCount = n;
    int64_t pos = static_cast<int64_t>(q) + n - bc->packetSize;
    if (newBoard) {
        if (!(n && q))
            pos = q;
        if (!bc->hdmiMode)
            pos -= bc->report.eolPadBytes;
    } else if (!(n && q)) {
        pos = q == 0 ? 0 : q;
    }
    return pos < 0 ? 0 : pos;
}

// Nothing the board announces may point past what arrived or the buffer.
mi_u32 bounded_image_bytes(int64_t pos, const grab_t &g)
{
    mi_u32 limit = g.received < g.room ? g.received : g.room;
    if (pos <= limit)
        return static_cast<mi_u32>(pos);
    mi_Errorlog(MI_TOO_MUCH_DATA_ERROR, -1, "end-of-frame byte count beyond the frame", kSource, __func__, __LINE__);
    return limit;
}

// Marker test at q over the image area.
bool _USB_Bulk_EOFMarker(_mi_camera_t *cam, grab_t &g, mi_u32 q)
{
    usb_bulk_context_t *bc = usb_board(cam);
    mi_u32 l = bc->markerSize;
    if (l == 0)
        return false;
    if (static_cast<uint64_t>(q) + bc->markerPacketSize > g.room || memcmp(g.image + q, bc->marker, l) != 0) {
        bc->report = usb_eof_report_t{};
        return false;
    }
    const unsigned char *pkt = g.image + q;
    bc->report.frameCount = be16(pkt + 14);
    if (bc->productId == MI_PALLET_3)
        take_full_report(bc, pkt);
    mi_u32 bytes = bounded_image_bytes(marker_position(bc, pkt, q), g);
    bc->markerPosition = bytes;
    bc->frame.imageBytes = bytes;
    return true;
}

mi_u32 round_up(mi_u32 v, mi_u32 p)
{
    return static_cast<mi_u32>((static_cast<uint64_t>(v) + p - 1) / p * p);
}

int read_frame(usb_bulk_context_t *bc, grab_t &g)
{
    mi_u32 t = bc->maxTransfer ? bc->maxTransfer : 1048576;
    mi_u32 remaining = g.read;
    while (remaining > 0) {
        bool last = remaining <= t;
        mi_u32 piece = last ? round_up(remaining, bc->packetSize) : t;
        if (piece > g.room - g.received)
            piece = g.room - g.received;
        int got = 0;
        g.lastReadOk = _MILIBUSB_GrabFrame(bc, g.image + g.received, static_cast<int>(piece), &got);
        g.received += static_cast<mi_u32>(got);
        if (!g.lastReadOk)
            return MI_GRAB_FRAME_ERROR;
        if (last || static_cast<mi_u32>(got) < piece) {
            if (g.received == g.expected)
                return MI_CAMERA_SUCCESS;
            return g.received < g.expected ? MI_NOT_ENOUGH_DATA_ERROR : MI_EOF_MARKER_ERROR;
        }
        remaining = remaining > static_cast<mi_u32>(got) ? remaining - static_cast<mi_u32>(got) : 0;
    }
    return g.received < g.expected ? MI_NOT_ENOUGH_DATA_ERROR : MI_CAMERA_SUCCESS;
}

bool scan_packet_boundaries(_mi_camera_t *cam, grab_t &g)
{
    usb_bulk_context_t *bc = usb_board(cam);
    for (mi_u32 q = 0; q < g.expected; q += bc->packetSize)
        if (_USB_Bulk_EOFMarker(cam, g, q))
            return true;
    return false;
}

bool accept_short_frame(_mi_camera_t *cam)
{
    const usb_bulk_context_t *bc = usb_board(cam);
    const _mi_sensor_t &s = *cam->sensor;
    uint64_t pixels = static_cast<uint64_t>(mi_loadShared(s.width)) * mi_loadShared(s.height);
    mi_u32 bytes = bc->frame.imageBytes;
    const mi_u32 type = mi_loadShared(s.image_type);
    if (type == MI_YUV420 || type == MI_M420)
        return bytes == pixels * 3 / 2;
    if (type == MI_BAYER_6)
        return bytes == pixels * 3 / 4;
    return mi_IsBayerImageType(static_cast<int>(type)) &&
           (s.sensor_type == 103 || s.sensor_type == 110 || s.sensor_type == 111);
}

// HDMI output sends each line at half width: the lines are spread out again
// to their full width, from the last to the first so none is overwritten
// before it moved. Placement 1 centres a line, 2 puts it first, 3 last.
bool widen_lines(_mi_camera_t *cam, grab_t &g, mi_u32 placement)
{
    const _mi_sensor_t &s = *cam->sensor;
    const mi_u32 width = mi_loadShared(s.width), height = mi_loadShared(s.height);
    uint64_t in = (static_cast<uint64_t>(mi_loadShared(s.pixel_bytes)) * width / 2 + 15) / 16 * 16;
    uint64_t out = static_cast<uint64_t>(width) * 2;
    // Lines that would not fit the new spacing, the caller's buffer or what
    // arrived are left as they are.
    if (in == 0 || in > out || static_cast<uint64_t>(height) * out > g.room ||
        static_cast<uint64_t>(height) * in > g.received)
        return false;
    uint64_t lead = placement == 1 ? (out - in) / 2 : placement == 3 ? out - in : 0;
    for (mi_u32 y = height; y-- > 0;) {
        unsigned char *dst = g.image + y * out;
        memmove(dst + lead, g.image + y * in, in);
        memset(dst, 0, lead);
        memset(dst + lead + in, 0, out - lead - in);
    }
    usb_board(cam)->frame.imageBytes *= 2;
    return true;
}

int settle_short_frame(_mi_camera_t *cam, grab_t &g)
{
    usb_bulk_context_t *bc = usb_board(cam);
    mi_u32 m = bc->markerPacketSize;
    if (bc->pixelPack && g.received >= m && _USB_Bulk_EOFMarker(cam, g, g.received - m))
        return MI_CAMERA_SUCCESS;
    mi_u32 placement = bc->hdmiPlacement;
    if (placement >= 1 && placement <= 3 && cam->sensor) {
        _USB_Bulk_EOFMarker(cam, g, g.markerAt / 4);
        if (widen_lines(cam, g, placement))
            return MI_CAMERA_SUCCESS;
    }
    if (bc->markerSize) {
        mi_u32 at = g.received > m ? g.received - m : g.markerAt;
        if (!_USB_Bulk_EOFMarker(cam, g, at)) {
            bc->frame.imageBytes = 0;
            scan_packet_boundaries(cam, g);
        }
    }
    if (accept_short_frame(cam))
        return MI_CAMERA_SUCCESS;
    return bc->frame.imageBytes > mi_loadShared(bc->frame.expectedImageSize) ? MI_TOO_MUCH_DATA_ERROR
                                                                              : MI_NOT_ENOUGH_DATA_ERROR;
}

int check_marker(_mi_camera_t *cam, grab_t &g, int result)
{
    usb_bulk_context_t *bc = usb_board(cam);
    bc->frame.received = g.received;
    bc->frame.prevFrameCount = bc->report.frameCount;
    if (bc->markerSize && _USB_Bulk_EOFMarker(cam, g, g.markerAt))
        return (result == MI_NOT_ENOUGH_DATA_ERROR || result == MI_EOF_MARKER_ERROR) ? MI_CAMERA_SUCCESS : result;
    if (result == MI_EOF_MARKER_ERROR && bc->markerSize && g.lastReadOk)
        usb_drain(bc, kDrainLimit, 1);
    if (result == MI_NOT_ENOUGH_DATA_ERROR)
        return settle_short_frame(cam, g);
    return result;
}

// Sizes of the grab, or a result when the buffer cannot take a frame.
int plan_grab(_mi_camera_t *cam, usb_bulk_context_t *bc, unsigned char *buffer, mi_u32 bufferSize, grab_t &g)
{
    mi_u32 p = bc->packetSize, m = bc->markerPacketSize, d = bc->pad;
    mi_u32 whole = bufferSize / p * p;
    if (whole <= d || whole - d < p || bufferSize - d < m)
        return MI_BUFFER_SIZE_ERROR;
    g = grab_t{buffer + d, bufferSize - d, whole - d, 0, 0, 0, true};
    if (bc->markerSize == 0) {
        g.expected = g.read;
        return MI_CAMERA_SUCCESS;
    }
    g.expected = g.read - p + m;
    mi_u32 s = mi_loadShared(bc->frame.expectedImageSize);
    uint64_t q = s ? static_cast<uint64_t>(p) * ((static_cast<uint64_t>(s) + p - 1) / p)
                   : static_cast<uint64_t>(mi_loadShared(cam->sensor->buffer_size)) - d - p;
    g.markerAt = q + m <= g.room ? static_cast<mi_u32>(q) : g.room - m;
    memset(g.image + g.markerAt, 0, bc->markerSize);
    memset(g.image + g.markerAt + m - 2, 0, 2);
    return MI_CAMERA_SUCCESS;
}

// The repairs walk up to the frame-buffer size from the image, which starts
// after the pad: they are held to what the caller's buffer has left.
// Bounded by the image area actually held; the sensor record is shared with
// other threads and is never changed here.
void repair_frame(_mi_camera_t *cam, const grab_t &g)
{
    const size_t size = mi_loadShared(cam->sensor->buffer_size);
    size_t limit = size < g.room ? size : g.room;
    if (cam->context->lsbAligned)
        _repackLsbAligned8In(cam, g.image, limit);
    _unSwizzleBufferIn(cam, g.image, limit);
}

// A live receiver that lost a frame may have been switched by hand or lost
// its lines: its operation mode is chosen and programmed again.
void reselect_after_failure(_mi_camera_t *cam, usb_bulk_context_t *bc, int r)
{
    mi_u32 t = bc->rxBoardType;
    if (bc->rxOperationMode != USB_OP_LIVE || !usb_rx_has_frame_memory(t))
        return;
    if (r == MI_GRAB_FRAME_ERROR && t != USB_RX_PALLET3) {
        bc->rxOperationMode = USB_OP_UNSET;
        _updateHdmiOperationMode(cam);
    } else if (r == MI_NOT_ENOUGH_DATA_ERROR &&
               !mi_IsJpegImageType(static_cast<int>(mi_loadShared(cam->sensor->image_type)))) {
        _updateHdmiOperationMode(cam);
    }
}

int grab(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc)
        return MI_CAMERA_ERROR;
    if (cam->context->outputPort != 0)
        USB_Bulk_SetMode(cam, MI_OUTPUT_PORT, 0);
    if (!cam->sensor)
        return MI_SENSOR_NOT_INITIALIZED;
    if (!buffer || bufferSize < mi_loadShared(cam->sensor->buffer_size))
        return MI_BUFFER_SIZE_ERROR;
    if (_MILIBUSB_CheckDriverOpen(bc))
        return MI_CAMERA_ERROR;
    // A capture in the receiver's memory plays back through the grabs.
    if (_memCaptureGrabFrame(cam))
        return MI_CAMERA_ERROR;
    if (cam->product_id == MI_PALLET_1A && bc->firmware == 0x10040003u && mi_loadShared(cam->sensor->pixel_bits) == 10)
        USB_Bulk_UpdateFrameSize(cam, 0, 0, 10, 0);
    grab_t g{};
    if (int r = plan_grab(cam, bc, buffer, bufferSize, g))
        return r;
    bc->frame.expected = g.expected;
    int r = read_frame(bc, g);
    mi_u32 cap = g.expected > bc->markerPacketSize ? g.expected - bc->markerPacketSize : 0;
    bc->frame.imageBytes = g.received < cap ? g.received : cap;
    r = check_marker(cam, g, r);
    repair_frame(cam, g);
    reselect_after_failure(cam, bc, r);
    return r;
}

} // namespace

void usb_drain(usb_bulk_context_t *bc, uint64_t limit, int shortReads)
{
    constexpr mi_u32 kPiece = 4096;
    unsigned char scratch[kPiece];
    for (uint64_t total = 0; total < limit && shortReads > 0; total += kPiece) {
        mi_u32 piece = limit - total < kPiece ? static_cast<mi_u32>(limit - total) : kPiece;
        int got = 0;
        if (!_MILIBUSB_GrabFrame(bc, scratch, static_cast<int>(piece), &got))
            return;
        if (got < static_cast<int>(piece))
            --shortReads;
    }
}

int USB_Bulk_GrabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize)
{
    return mi_Errorlog(grab(cam, buffer, bufferSize), -1, "", kSource, __func__, __LINE__);
}

int USB_Bulk_GetFrameData(_mi_camera_t *cam, _mi_frame_data_t *data)
{
    const usb_bulk_context_t *bc = usb_board(cam);
    if (!data || !bc)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
    const usb_eof_report_t &rep = bc->report;
    memset(data, 0, sizeof *data);
    const mi_u32 words[10] = {rep.frameCount,  bc->frame.expected, bc->frame.received, 0,
                              rep.frameTime,   rep.frameLines,     rep.lineSize,       rep.gpio,
                              rep.frameStatus, rep.eolPadBytes};
    memcpy(data->data, words, sizeof words);
    data->data[404] = bc->frame.imageBytes;
    return MI_CAMERA_SUCCESS;
}
