// The family's JPEG frames: the status block behind the scan data (or the
// status word the chip reports when the block does not come), junk before
// the data, the thumbnail rows, the end marker and the JFIF header; the
// thumbnail row-table check and the read-back of the encoder's tables.
#include "jarvol_soc.h"

#include "jpeg_frame.h"
#include "quilden_soc_frames.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_reglist.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace jarvol;

namespace {

bool is_jpeg(_mi_camera_t *cam)
{
    return mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) != 0;
}

int64_t pixels(_mi_camera_t *cam, int secondary, int context)
{
    return int64_t{cached(cam, var(secondary, context, "IMAGE_WIDTH").text)} *
           cached(cam, var(secondary, context, "IMAGE_HEIGHT").text);
}

bool ends_with(const unsigned char *frame, int64_t length, unsigned code)
{
    return length >= 2 && _atMarker(frame + length - 2, code);
}

struct Frame {
    _mi_sensorControl_t *record;
    _mi_camera_t *cam;
    unsigned char *data;
    int64_t capacity;
    misc_jpegStatus_t st{};
    bool trusted = false;
    unsigned sosi = 0, eosi = 0, eoi = 0, filler = 0;
    int reported = 0; // the chip's status word when the block does not come
    int64_t block = 0; // where the status block starts, or the frame's end

    void untrustedStatus(int64_t length)
    {
        st.data_length = static_cast<int32_t>(length);
        st.has_sizes = 0;
        st.status = 0x80 + 2 * reported;
    }
    // The block within the first `length` bytes: the start of the filler
    // before it, or -1 when there is none.
    int64_t locate(int64_t length)
    {
        int s = _findSOSI(cam, sosi, eosi, eoi, data, static_cast<int>(length), &st);
        if (s <= 0)
            return -1;
        block = s;
        return soc_paddingStart(cam, data, s, length, filler);
    }
};

void setup(Frame &f)
{
    _mi_sensorControl_t *r = f.record;
    misc_jpegStatus_t &st = f.st;
    st = soc_statusLayout(r);
    if (st.long_length)
        st.markers = 0;
    st.has_row_table = r->status_with_markers;
    f.trusted = r->jpeg_stream_option != 0 ||
                (r->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] && mi_loadShared(r->serial_interface) == 0);
    f.sosi = st.markers ? static_cast<unsigned>(r->sosi_code) : 0;
    f.eosi = st.markers ? static_cast<unsigned>(r->eosi_code) : 0;
    f.eoi = static_cast<unsigned>(r->eoi_code);
    f.filler = r->jpeg_stream_option != 0 ? static_cast<unsigned>(r->dummy_pattern) : 0xFFFF;
    if (!f.trusted) {
        st.has_sizes = st.long_length = st.has_row_table = 0;
        f.reported = (chip(f.cam, "JPEG_JP_STATUS") >> 2) & 1;
    }
    if (misc_partId(f.cam) == 62)
        st.has_row_table = 0;
}

// Step by the stream mode: where the data may end (the length searched)
// and where the filler before the block starts; 0 to go on, else the
// answer.
int find_data(Frame &f, int64_t length, int64_t *searched, int64_t *padding)
{
    _mi_sensorControl_t *r = f.record;
    *searched = length;
    *padding = 0;
    f.block = length;
    switch (r->jpeg_stream_option) {
    case 1:
        if (length == 0)
            return 1;
        *padding = f.locate(length);
        return *padding < 0 ? 1 : 0;
    case 2: {
        const int64_t spoof = int64_t{r->spoof_width} * r->spoof_height;
        if (length != 0 && length < spoof)
            return 4;
        // The spoof frame must lie inside the buffer to be searched.
        if (spoof <= 0 || spoof > f.capacity)
            return 1;
        *searched = spoof;
        *padding = f.locate(spoof);
        return *padding < 0 ? 1 : 0;
    }
    case 0: {
        if (length == 0)
            return 1;
        const int secondary = activeCam(r);
        if (length == 2 * pixels(f.cam, secondary, 1) || length == 2 * pixels(f.cam, secondary, 0))
            return 1;
        if (!f.trusted) {
            f.untrustedStatus(length);
            return 0;
        }
        *searched = ends_with(f.data, length, f.eoi) ? length - 2 : length;
        *padding = f.locate(*searched);
        return *padding < 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

int check_data(Frame &f, int64_t searched, int64_t padding)
{
    const int64_t n = f.st.data_length;
    // A length the block claims beyond the frame comes back cut to the
    // frame; data cannot run into the block itself either.
    if (n < 32 || n > searched || n > f.block)
        return 1;
    if (padding > n)
        _chopJunkAtBeginning(f.cam, f.data, static_cast<int>(padding - n), static_cast<int>(n));
    if ((f.st.status & 0x198) != 0x80)
        return 1;
    const _mi_sensor_t *s = f.cam->sensor;
    if (f.st.has_sizes && (static_cast<mi_u32>(f.st.image_width) != s->width ||
                           static_cast<mi_u32>(f.st.image_height) != s->height))
        return 1;
    return 0;
}

// The thumbnail rows leave the scan data, or keep their place with the
// standard start and end codes.
int thumbnail(Frame &f)
{
    _mi_sensorControl_t *r = f.record;
    const bool speedTags = r->jpeg_stream_flag != 0;
    if (f.st.row_count != 0 && (r->thumbnail_marker == 0 || speedTags)) {
        // The relocation writes its own head and end marker behind the data.
        if (int64_t{f.st.data_length} + 9 > f.capacity)
            return 1;
        _relocateThumbnail_JarvolSOC(r, f.data, &f.st);
    } else if (!speedTags && r->status_markers) {
        _fixupSOEI(r, f.data, f.st.data_length);
    }
    return 0;
}

} // namespace

int _insertJpegHeader_JarvolSOC(_mi_sensorControl_t *record, unsigned char *frame, int *length, mi_regList_t *)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !is_jpeg(cam))
        return 16;
    if (!frame || !length)
        return 1;
    Frame f{record, cam, frame, cam->sensor->buffer_size};
    setup(f);
    int64_t total = quilden_frameLength(cam);
    if (record->byte_swap && total >= 2)
        _unswapBytes(frame, static_cast<int>(total - 2));
    unsigned char *start = nullptr;
    int offset = 0;
    const bool header = _headerAtBeginning(cam, frame, static_cast<int>(total), &start, &offset) != 0;
    if (start && !header)
        return 1;
    if (header && !f.trusted)
        f.untrustedStatus(total);
    int64_t searched = 0, padding = 0;
    if (int r = find_data(f, total, &searched, &padding))
        return r;
    if (!header)
        if (int r = check_data(f, searched, padding))
            return r;
    int64_t end = f.st.data_length;
    if (end >= 2 && frame[end - 2] == 0xFF && frame[end - 1] == 0xD9) {
        end -= 2;
    } else {
        if (end + 2 > f.capacity)
            return 1;
        frame[end] = 0xFF;
        frame[end + 1] = 0xD9;
    }
    f.st.data_length = static_cast<int32_t>(end);
    if (thumbnail(f))
        return 1;
    end = f.st.data_length;
    if (header) {
        *length = static_cast<int>(end + 2);
        return 0;
    }
    if (end + 2 + _jpegHeaderLength(record) > f.capacity)
        return 1;
    const int written = _insertJpegHeader_Seq(record, frame + end + 2, (f.st.status >> 9) & 3);
    *length = static_cast<int>(end + 2 + written);
    return 0;
}

int32_t _checkThumbnail_JarvolSOC(_mi_sensorControl_t *record, const unsigned char *frame)
{
    return soc_checkThumbnailRows(record, frame, false, record ? static_cast<unsigned>(record->eoi_code) : 0, true);
}

void _JPEGGetQuantTable_JarvolSOC(_mi_sensorControl_t *record, mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return;
    if (is_jpeg(cam)) {
        _touchJpegQtables_JarvolSOC(record, activeCam(record), record->context_b, 0);
        return;
    }
    soc_readEncoderTables(record, list, "INDIRECT_DISABLE_AUTO_INC", 0,
                          mi_ExistsRegister(cam, "INDIRECT_ADDR") ? "INDIRECT_ADDR" : "INDIRECT_ADDRESS");
}
