// The two-output sequencer families' JPEG frames: an uncompressed thumbnail
// frame passed on with its sizes, the status block behind the data (or the
// table set the chip reports when it is not trusted), junk, the end marker,
// the thumbnail rows and the JFIF header; the row-table check; the
// quantisation tables; and the still grab loop of the sequencer families.
#include "quilden_soc_frames.h"

#include "bexmor_socj.h"
#include "jpeg_frame.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace {

bool is_jpeg(_mi_camera_t *cam)
{
    return mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) != 0;
}

// 0, silently, for a register the description lacks.
mi_u32 cached(_mi_camera_t *cam, const char *name)
{
    return mi_ExistsRegister(cam, name) ? _readRegister(cam, name, nullptr, 1) : 0;
}

mi_u32 chip(_mi_camera_t *cam, const char *name)
{
    return _readRegister(cam, name, nullptr, 0);
}

bool ends_with(const unsigned char *frame, int64_t length, unsigned code)
{
    return length >= 2 && _atMarker(frame + length - 2, code);
}

void put_le16(unsigned char *p, int32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

struct Frame {
    _mi_sensorControl_t *record;
    _mi_camera_t *cam;
    unsigned char *data;
    int64_t capacity;
    const quilden_frameRules_t &rules;
    misc_jpegStatus_t st{};
    bool trusted = false;
    bool header = false;
    int64_t headerEnd = 0;
    unsigned sosi = 0, eosi = 0, eoi = 0, filler = 0;
    int32_t table = 0; // the chip's table set when the block is not trusted

    bool rawSize(int64_t length) const
    {
        for (int i = 0; i < rules.rawSizeCount; ++i)
            if (length == rules.rawSizes[i] || length == rules.rawSizes[i] + 2048)
                return true;
        return false;
    }
    void reported(int64_t dataLength)
    {
        st.data_length = static_cast<int32_t>(dataLength);
        st.status = table * 512 + 0x80;
    }
    // The block within the first `length` bytes: the start of the filler
    // before it, or -1 when there is none.
    int64_t locate(int64_t length)
    {
        int s = _findSOSI(cam, sosi, eosi, eoi, data, static_cast<int>(length), &st);
        if (s <= 0)
            return -1;
        return soc_paddingStart(cam, data, s, length, filler);
    }
    // The filler's start before `end` stands for the data's end.
    void untrustedSpoof(int64_t end)
    {
        const int64_t p = soc_paddingStart(cam, data, end, end, filler);
        reported(p != 0 ? p : end);
    }
};

void setup(Frame &f)
{
    _mi_sensorControl_t *r = f.record;
    misc_jpegStatus_t &st = f.st;
    st = soc_statusLayout(r);
    st.has_row_table = r->status_markers && r->status_with_markers;
    st.has_extra_word = r->exif_thumbnail_pointer;
    f.sosi = st.markers ? static_cast<unsigned>(r->sosi_code) : 0;
    f.eosi = st.markers ? static_cast<unsigned>(r->eosi_code) : 0;
    f.eoi = static_cast<unsigned>(r->eoi_code);
    f.filler = r->jpeg_stream_option != 0 ? static_cast<unsigned>(r->dummy_pattern) : 0xFFFF;
    f.trusted = r->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] != 0;
    if (!f.trusted)
        st.has_sizes = st.long_length = st.has_row_table = st.has_extra_word = 0;
}

// Step by the stream mode: where the data may end (the length searched)
// and where the filler before the block starts; 0 to go on, else the
// answer.
int find_data(Frame &f, int64_t length, int64_t *searched, int64_t *padding)
{
    _mi_sensorControl_t *r = f.record;
    *searched = length;
    *padding = 0;
    switch (r->jpeg_stream_option) {
    case 1:
        if (length == 0)
            return 1;
        if (f.trusted) {
            *padding = f.locate(length);
            return *padding < 0 ? 1 : 0;
        }
        if (f.rawSize(length))
            return 1;
        f.untrustedSpoof(length);
        return 0;
    case 2: {
        const int64_t spoof = int64_t{r->spoof_width} * r->spoof_height;
        if (length != 0 && length < spoof)
            return 4;
        // The spoof frame must lie inside the buffer to be searched.
        if (spoof <= 0 || spoof > f.capacity)
            return 1;
        *searched = spoof;
        if (f.trusted) {
            *padding = f.locate(spoof);
            return *padding < 0 ? 1 : 0;
        }
        f.untrustedSpoof(spoof);
        return 0;
    }
    case 0:
        if (length == 0 || f.rawSize(length))
            return 1;
        if (!f.trusted) {
            f.st.has_sizes = 0;
            f.reported(length);
            return 0;
        }
        *searched = ends_with(f.data, length, f.eoi) ? length - 2 : length;
        *padding = f.locate(*searched);
        return *padding < 0 ? 1 : 0;
    default:
        return 0;
    }
}

// The records of the thumbnail rows the data carries: 64 bits, so that
// sizes from a hostile block cannot wrap.
int64_t thumbnail_rows_bytes(const Frame &f)
{
    const _mi_sensorControl_t *r = f.record;
    const int64_t width = f.st.has_sizes ? f.st.tn_width : r->stream_width[1].load();
    const int64_t height = f.st.has_sizes ? f.st.tn_height : r->stream_height[1].load();
    const int64_t row = 2 * width + (r->thumbnail_size_header ? 4 : 0) + (r->thumbnail_marker ? 2 : 0) +
                        (r->jpeg_stream_option2 ? 2 : 0) + (r->thumbnail_marker_copy ? 2 : 0);
    return height * row;
}

int check_data(Frame &f, int64_t searched, int64_t padding)
{
    const int64_t n = f.st.data_length;
    if (n < 32 || n > searched)
        return 1;
    if (padding > n)
        _chopJunkAtBeginning(f.cam, f.data, static_cast<int>(padding - n), static_cast<int>(n));
    if ((f.st.status & 0x18A) != 0x80)
        return 1;
    const _mi_sensor_t *s = f.cam->sensor;
    if (f.st.has_sizes &&
        (static_cast<mi_u32>(f.st.image_width) != s->width || static_cast<mi_u32>(f.st.image_height) != s->height))
        return 1;
    return 0;
}

// The thumbnail rows leave the scan data, or keep their place with the
// standard start and end codes.
int thumbnail(Frame &f)
{
    _mi_sensorControl_t *r = f.record;
    const bool speedTags = r->jpeg_stream_flag != 0;
    const int64_t from = std::min<int64_t>(f.headerEnd, f.st.data_length);
    if (f.st.row_count != 0 && !(r->thumbnail_marker && r->jpeg_stream_option3 && !speedTags)) {
        // The relocation writes its own head and end marker behind the data.
        if (int64_t{f.st.data_length} + 9 > f.capacity)
            return 1;
        _relocateThumbnail_JarvolSOC(r, f.data, &f.st);
    } else if (!speedTags) {
        _fixupSOEI(r, f.data + from, static_cast<int>(f.st.data_length - from));
    }
    return 0;
}

int finish(Frame &f, int *length)
{
    int64_t end = f.st.data_length;
    if (end >= 2 && f.data[end - 2] == 0xFF && f.data[end - 1] == 0xD9) {
        end -= 2;
    } else {
        if (end + 2 > f.capacity)
            return 1;
        f.data[end] = 0xFF;
        f.data[end + 1] = 0xD9;
    }
    f.st.data_length = static_cast<int32_t>(end);
    if (thumbnail(f))
        return 1;
    end = f.st.data_length;
    if (f.header) {
        // The frame keeps its own header; a second end marker tells the
        // readers that nothing follows.
        if (end + 4 > f.capacity)
            return 1;
        static const unsigned char kEnds[4] = {0xFF, 0xD9, 0xFF, 0xD9};
        std::memcpy(f.data + end, kEnds, 4);
        *length = static_cast<int>(end + 4);
        return 0;
    }
    if (end + 2 + _jpegHeaderLength(f.record) > f.capacity)
        return 1;
    const int written = _insertJpegHeader_Seq(f.record, f.data + end + 2, (f.st.status >> 9) & 3);
    *length = static_cast<int>(end + 2 + written);
    return 0;
}

// A frame of exactly the thumbnail's two bytes per pixel is the thumbnail
// itself: its sizes follow an end marker and a private marker.
int uncompressed_thumbnail(Frame &f, int64_t length, int *out)
{
    const _mi_sensorControl_t *r = f.record;
    const int64_t bytes = 2 * int64_t{r->stream_width[1]} * r->stream_height[1];
    if (bytes <= 0 || length != bytes)
        return -1;
    if (length + 8 > f.capacity)
        return 1;
    static const unsigned char kMark[4] = {0xFF, 0xD9, 0xFF, 0xBA};
    std::memcpy(f.data + length, kMark, 4);
    put_le16(f.data + length + 4, r->stream_width[1]);
    put_le16(f.data + length + 6, r->stream_height[1]);
    *out = static_cast<int>(length);
    return 0;
}

} // namespace

misc_jpegStatus_t soc_statusLayout(const _mi_sensorControl_t *record)
{
    misc_jpegStatus_t st{};
    st.markers = record->jpeg_status_words[MISC_JPEG_SOSI_EOSI];
    st.has_sizes = record->jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION];
    st.long_length = record->jpeg_status_words[MISC_JPEG_LEGACY_STATUS];
    return st;
}

int64_t quilden_frameLength(_mi_camera_t *camera)
{
    return std::min<int64_t>({_lastFrameLength(camera), camera->sensor->buffer_size, INT32_MAX});
}

int soc_paddingStart(_mi_camera_t *camera, const unsigned char *frame, int64_t position, int64_t length,
                     unsigned pattern)
{
    const unsigned char hi = static_cast<unsigned char>(pattern >> 8), lo = static_cast<unsigned char>(pattern);
    int64_t q = position & ~int64_t{7};
    bool whole = q >= 0;
    for (int64_t i = q; whole && i < position; ++i)
        whole = frame[i] == ((i & 1) ? lo : hi);
    if (whole) {
        const unsigned char pairs[8] = {hi, lo, hi, lo, hi, lo, hi, lo};
        uint64_t word;
        std::memcpy(&word, pairs, 8);
        // Megabytes of it go by a cache line at a time; the words then find
        // the last one that differs.
        const __m128i filler = _mm_set1_epi64x(static_cast<long long>(word));
        for (; q >= 64; q -= 64) {
            const auto *p = reinterpret_cast<const __m128i *>(frame + q - 64);
            const __m128i a = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), filler),
                                            _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), filler));
            const __m128i b = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p + 2), filler),
                                            _mm_cmpeq_epi8(_mm_loadu_si128(p + 3), filler));
            if (_mm_movemask_epi8(_mm_and_si128(a, b)) != 0xFFFF)
                break;
        }
        for (; q >= 8; q -= 8) {
            uint64_t v;
            std::memcpy(&v, frame + q - 8, 8);
            if (v != word)
                break;
        }
        // Every byte from q on is filler: the walk may start there.
        position = q;
    }
    return _findPaddingStart(camera, static_cast<int>(position), frame, static_cast<int>(length), pattern);
}

int quilden_rebuildFrame(_mi_sensorControl_t *record, unsigned char *frame, int *length,
                         const quilden_frameRules_t &rules)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !is_jpeg(cam))
        return 16;
    if (!frame || !length)
        return 1;
    Frame f{record, cam, frame, cam->sensor->buffer_size, rules};
    const int64_t total = quilden_frameLength(cam);
    if (record->byte_swap && total >= 2)
        _unswapBytes(frame, static_cast<int>(total - 2));
    if (int r = uncompressed_thumbnail(f, total, length); r >= 0)
        return r;
    setup(f);
    unsigned char *start = nullptr;
    int offset = 0;
    f.header = _headerAtBeginning(cam, frame, static_cast<int>(total), &start, &offset) != 0;
    if (f.header) {
        f.headerEnd = offset;
        if (!f.trusted) {
            f.st.data_length = static_cast<int32_t>(total);
            f.st.status = 0x80;
            f.st.has_sizes = 0;
        }
    } else if (!f.trusted) {
        f.table = static_cast<int32_t>(chip(cam, "JPEG_QTABLE_SEL"));
    }
    int64_t searched = 0, padding = 0;
    if (int r = find_data(f, total, &searched, &padding))
        return r;
    if (rules.rowsInData && f.trusted && record->status_markers && record->jpeg_stream_option <= 2) {
        const int64_t grown = int64_t{f.st.data_length} + thumbnail_rows_bytes(f);
        if (grown < 32 || grown > searched)
            return 1;
        f.st.data_length = static_cast<int32_t>(grown);
    }
    if (!f.header) {
        if (int r = check_data(f, searched, padding))
            return r;
    } else if (f.st.data_length < 0 || f.st.data_length > searched) {
        // A block may claim more than the frame holds.
        return 1;
    }
    return finish(f, length);
}

int _insertJpegHeader_QuildenSOC(_mi_sensorControl_t *record, int, unsigned char *frame, int *length)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 16;
    quilden_frameRules_t rules{};
    for (int n = 0; n < 2; ++n) {
        char w[64], h[64];
        std::snprintf(w, sizeof w, "CAM_OUTPUT_%d_IMAGE_WIDTH", n);
        std::snprintf(h, sizeof h, "CAM_OUTPUT_%d_IMAGE_HEIGHT", n);
        rules.rawSizes[rules.rawSizeCount++] = 2 * int64_t{cached(cam, w)} * cached(cam, h);
    }
    return quilden_rebuildFrame(record, frame, length, rules);
}

namespace {

// The row-table entries a block without its size words holds: those between
// the table's start and the data-length word. `end` is where the block ends,
// before its end marker.
int table_room(const misc_jpegStatus_t &st, int64_t end)
{
    const int64_t u = st.nibble_coded ? 2 : 1;
    const int64_t words = end - (st.has_extra_word ? 2 * u : 0) - 6 * u;
    return words > st.row_table_pos ? static_cast<int>((words - st.row_table_pos) / (4 * u)) : 0;
}

} // namespace

int32_t soc_checkThumbnailRows(_mi_sensorControl_t *record, const unsigned char *frame, bool withExtraWord,
                               unsigned endCode, bool markersAlways)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !frame || !is_jpeg(cam) || !record->status_with_markers || !record->status_markers)
        return 0;
    misc_jpegStatus_t st = soc_statusLayout(record);
    st.has_row_table = 1;
    st.has_extra_word = withExtraWord ? record->exif_thumbnail_pointer.load() : 0;
    int64_t length = quilden_frameLength(cam);
    if (ends_with(frame, length, endCode))
        length -= 2;
    const int block = _findSOSI(cam, static_cast<unsigned>(record->sosi_code), static_cast<unsigned>(record->eosi_code),
                                static_cast<unsigned>(record->eoi_code), frame, static_cast<int>(length), &st);
    if (block <= 0)
        return 1;
    const int rows = st.has_sizes ? st.tn_height : record->stream_height[1].load();
    if (rows <= 0)
        return 0;
    // Only the size words give the block's row count; without them its
    // table is as long as the room it takes. Rows the block has no entries
    // for cannot be checked: the table is bad.
    const bool endMarker = record->eosi_code && st.markers;
    const int entries = st.has_sizes ? st.row_count : table_room(st, endMarker ? length - 2 : length);
    if (rows > entries)
        return 1;
    const bool markers = markersAlways || record->thumbnail_marker;
    const unsigned code = static_cast<unsigned>(record->thumbnail_data_start_code);
    for (int i = 0; i < rows; ++i) {
        const int64_t at = _rowTableEntry(&st, frame, i);
        if (at < 0 || at > block)
            return 1;
        if (markers && (at + 2 > block || !_atMarker(frame + at, code)))
            return 1;
    }
    return 0;
}

int32_t _checkThumbnail_QuildenSOC(_mi_sensorControl_t *record, const unsigned char *frame)
{
    return soc_checkThumbnailRows(record, frame, true, 0xFFD9, false);
}

void quilden_touchQtable(_mi_sensorControl_t *record, int set, const char *scaleRegister, int useDefault)
{
    _mi_camera_t *cam = record->camera;
    if (!mi_ExistsRegister(cam, scaleRegister))
        return;
    const mi_u32 scale = useDefault ? _getRegDefault(cam, scaleRegister) : cached(cam, scaleRegister);
    _touchJpegQtable(record, set, static_cast<int>(scale));
}

void soc_readEncoderTables(_mi_sensorControl_t *record, mi_regList_t *list, const char *autoIncrement,
                           mi_u32 autoIncValue, const char *addressRegister)
{
    _mi_camera_t *cam = record->camera;
    soc_writeListed(cam, autoIncrement, autoIncValue, list);
    misc_WriteAppendSensorRegStr(cam, addressRegister, "", 0x8000, list);
    for (int set = 0; set < 2; ++set)
        for (int component = 0; component < 2; ++component) {
            uint16_t multipliers[64];
            for (uint16_t &m : multipliers)
                m = static_cast<uint16_t>(chip(cam, "INDIRECT_DATA"));
            _quantFromMultipliers(multipliers, record->jpeg_qtables[set][component]);
        }
}

void _touchJpegQtables_QuildenSOC(_mi_sensorControl_t *record, int output, int useDefaults)
{
    if (!record || !record->camera || !record->camera->sensor)
        return;
    for (int i = 0; i < 2; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "CAM_OUTPUT_%d_JPEG_QSCALE_%d", output, i);
        quilden_touchQtable(record, i, name, useDefaults);
    }
}

void _JPEGGetQuantTable_QuildenSOC(_mi_sensorControl_t *record, mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return;
    if (is_jpeg(cam)) {
        _touchJpegQtables_QuildenSOC(record, cached(cam, "CAM_CONTEXT") ? 1 : 0, 0);
        return;
    }
    soc_readEncoderTables(record, list, "INDIRECT_RAM_ACCESS_CTRL:INDIRECT_ENABLE_AUTO_INC", 1,
                          mi_ExistsRegister(cam, "INDIRECT_ADDR") ? "INDIRECT_ADDR" : "INDIRECT_ADDRESS");
}

namespace {

// The firmware's own copy of the tables, word 32 t + j holding the
// quantisers of raster positions 2 j and 2 j + 1 of table t.
void upload_status_words(_mi_sensorControl_t *record, mi_u32 set)
{
    // The record keeps three sets; a set beyond them is not written.
    if (set > 2)
        return;
    for (int t = 0; t < 2; ++t)
        for (int j = 0; j < 32; ++j) {
            char name[64];
            std::snprintf(name, sizeof name, "STAT_DATA_WORD_%d", 32 * t + j);
            const mi_u32 word = chip(record->camera, name);
            record->jpeg_qtables[set][t][rect_to_zigzag[2 * j]] = static_cast<unsigned char>(word >> 8);
            record->jpeg_qtables[set][t][rect_to_zigzag[2 * j + 1]] = static_cast<unsigned char>(word);
        }
}

} // namespace

unsigned _jpegHwUpdate_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32, mi_u32 newValue, mi_u32,
                                  int testOnly)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !reg || testOnly)
        return 0;
    const mi_u32 q0 = _bitValue(newValue, _get_bitfieldmask(reg, "JPEG_HW_UPDATE_UPLOAD_ENCODER_QTABLES_0"));
    const mi_u32 q1 = _bitValue(newValue, _get_bitfieldmask(reg, "JPEG_HW_UPDATE_UPLOAD_ENCODER_QTABLES_1"));
    if (q0 || q1) {
        if (cached(cam, "JPEG_QTABLE_BUFFER_ADDRESS") != 0) {
            upload_status_words(record, q1);
        } else {
            if (q0)
                quilden_touchQtable(record, 0, "JPEG_QSCALE_0", 0);
            if (q1)
                quilden_touchQtable(record, 1, "JPEG_QSCALE_1", 0);
        }
    }
    if (_bitValue(newValue, _get_bitfieldmask(reg, "JPEG_HW_UPDATE_SWAP_QTABLES_0_AND_1")))
        std::swap(record->jpeg_qtables[0], record->jpeg_qtables[1]);
    mi_InvalidateRegCacheReg(cam, reg);
    return 0;
}

void soc_writeListed(_mi_camera_t *camera, const char *name, mi_u32 value, mi_regList_t *list)
{
    char reg[MISC_NAME_SIZE], field[MISC_NAME_SIZE];
    if (misc_splitRegisterBitfield(name, reg, field))
        misc_WriteAppendSensorRegStr(camera, reg, field, value, list);
    else
        misc_WriteAppendSensorRegStr(camera, name, "", value, list);
}

int soc_awaitCaptureState(_mi_sensorControl_t *record, const char *variable, mi_u32 state)
{
    // A description without the state variable has no sequenced still to
    // wait for.
    if (record->still_capture_timeout <= 0 || !mi_ExistsRegister(record->camera, variable))
        return 0;
    const int64_t polls = int64_t{record->still_capture_timeout} * 100;
    for (int64_t i = 0; i < polls; ++i) {
        if (chip(record->camera, variable) == state)
            return 0;
        misc_sleep(10);
    }
    return 1;
}

namespace {

bool left_capture_state(_mi_sensorControl_t *record, int, void *context)
{
    const auto *loop = static_cast<const soc_stillLoop_t *>(context);
    return mi_ExistsRegister(record->camera, loop->stateVariable) &&
           chip(record->camera, loop->stateVariable) != loop->captureState;
}

} // namespace

int soc_takeSequencedStills(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw, const soc_stillLoop_t &loop)
{
    // A counter from the caller indexes the buffers: one below 0 cannot.
    if (!loop.keepTaken || *taken < 0)
        *taken = 0;
    const int r = misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw,
                                       left_capture_state, const_cast<soc_stillLoop_t *>(&loop), list, count + 30);
    if (loop.finish)
        loop.finish(record, list);
    return r;
}
