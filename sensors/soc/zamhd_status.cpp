/*
 * Decodes the status data stored with a frame and works out how long that data must be. One
 * decoder searches for the end code of a fixed layout and reads backwards from it; the other takes
 * the last _statusStructSize bytes and walks them forwards against a record list. That list lives
 * in the control record and has to be built first, since the size, the walk and the later value
 * lookup depend on its order and running totals. A decoder that fails returns null and leaves no
 * result allocated.
 */
#include "zamhd_status.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_sensorreg.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The record keeps the JPEG status flags in one array: segment on,
// resolution, legacy status, start code, end code.
enum { kSegment = 0, kStartCode = 3, kEndCode = 4 };

constexpr int kMaxFaces = 16;

bool segment_on(const _mi_sensorControl_t *r)
{
    return r->jpeg_status_words[kSegment] != 0;
}

mi_u32 big_endian(const uint8_t *p, int bytes)
{
    mi_u32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Bytes per face: 22 is the 11 base words, 58 adds 18 landmark words (22 + 36), and 76 adds 9 more
// words (58 + 18). read_face decides from these numbers how far to read, so both must change
// together.
int32_t face_record_size(const _mi_sensorControl_t *r, bool landmarks)
{
    if (!landmarks)
        return 22;
    return r->sensor && r->sensor->version >= 2 ? 76 : 58;
}

// Reads backwards from the block's end; every step is checked against the
// start of the frame.
struct Cursor {
    const uint8_t *data;
    int64_t at;
    bool back(int bytes, mi_u32 *v)
    {
        // Checked before moving, so a failed step leaves both the position and *v as they were.
        if (at < bytes)
            return false;
        at -= bytes;
        *v = big_endian(data + at, bytes);
        return true;
    }
};

void read_face(const uint8_t *p, int32_t size, misc_statusFace_t *face)
{
    face->valid = 1;
    for (int i = 0; i < 11; ++i) {
        mi_u32 w = big_endian(p + 2 * i, 2);
        face->values[i] = i >= 8 ? static_cast<int16_t>(w) : static_cast<int32_t>(w);
    }
    if (size == 22)
        return;
    for (int i = 0; i < 18; ++i)
        face->landmarks[i] = static_cast<int32_t>(big_endian(p + 22 + 2 * i, 2));
    if (size < 76)
        return;
    for (int i = 0; i < 9; ++i)
        face->extra[i] = static_cast<int32_t>(big_endian(p + 58 + 2 * i, 2));
    // The newer firmware gives landmarks as fractions of the face rectangle.
    int64_t left = face->values[0], top = face->values[1];
    // Both edges belong to the rectangle, hence the + 1. With left 100 and right 299 the width is
    // 200, and a fraction of 13107 gives 100 + 13107 * 200 / 65535 = 140. The products need 64
    // bits, because a 16-bit fraction times a 16-bit width can exceed a signed 32-bit value.
    int64_t w = face->values[2] - left + 1, h = face->values[3] - top + 1;
    for (int i = 0; i < 9; ++i) {
        face->landmarks[2 * i] = static_cast<int32_t>(left + face->landmarks[2 * i] * w / 65535);
        face->landmarks[2 * i + 1] = static_cast<int32_t>(top + face->landmarks[2 * i + 1] * h / 65535);
    }
}

void read_frame_info(const uint8_t *p, misc_statusInfo_t *info)
{
    info->frame_number = p[0];
    info->bracketing_index = static_cast<int8_t>(p[1]);
    info->iso = static_cast<int32_t>(big_endian(p + 2, 2));
    info->temperature = static_cast<int32_t>(big_endian(p + 4, 2));
    info->green_gain = static_cast<int32_t>(big_endian(p + 6, 2));
    info->exposure = static_cast<int32_t>(big_endian(p + 8, 4));
    info->frame_rate = p[12];
    info->scene = p[13];
    info->num_faces = p[14];
    info->blinked = p[15];
    info->blur = static_cast<int32_t>(big_endian(p + 16, 2));
}

// The fixed tail: status, JPEG end, row offsets, the three lengths and the
// flags, read backwards from the end code at `end`.
bool read_tail(const _mi_sensorControl_t *r, Cursor &c, misc_statusInfo_t *info)
{
    mi_u32 status = 0, jpegEnd = 0, header = 0, middle = 0, length = 0, flags = 0;
    // Fields come in reverse of their order in memory. Going forwards the tail is flags (2 bytes),
    // data length (4), middle length (2), header length (2), the offsets (4 each), JPEG end (4)
    // and status (2), directly followed by the end code.
    if (!c.back(2, &status) || !c.back(4, &jpegEnd))
        return false;
    // Counts down because the last offset is met first. Offsets beyond info->word_count are still
    // consumed, otherwise the lengths would be read from the wrong place.
    for (int32_t i = r->status_word_count - 1; i >= 0; --i) {
        mi_u32 offset = 0;
        if (!c.back(4, &offset))
            return false;
        if (i < info->word_count)
            info->words[i] = static_cast<int32_t>(offset);
    }
    if (!c.back(2, &header) || !c.back(2, &middle) || !c.back(4, &length))
        return false;
    int64_t lengthAt = c.at;
    if (!c.back(2, &flags))
        return false;
    if ((status != 0 && status != 0xFFFF) || header > lengthAt || middle > lengthAt || length > lengthAt)
        return false;
    info->status = static_cast<int32_t>(status);
    info->jpeg_end = static_cast<int32_t>(jpegEnd);
    info->header_length = static_cast<int32_t>(header);
    info->middle_length = static_cast<int32_t>(middle);
    info->data_length = static_cast<int32_t>(length);
    info->block_flags = static_cast<int32_t>(flags);
    // Holds 0 or 16, not 0 or 1, so test it for non-zero.
    info->histogram_present = static_cast<int32_t>(flags & 0x10);
    info->face_count = static_cast<int32_t>(flags & 0xF);
    return true;
}

// Faces, histogram, frame information and start code, before the flags.
bool read_optional(const _mi_sensorControl_t *r, Cursor &c, misc_statusInfo_t *info)
{
    mi_u32 flags = static_cast<mi_u32>(info->block_flags), unused = 0;
    int32_t size = face_record_size(r, flags & 0x200);
    int32_t faces = info->face_count;
    if (c.at < int64_t{faces} * size)
        return false;
    // The faces lie first to last, so the cursor jumps back over them all and they are read
    // forwards from there. Two faces of 22 bytes move it by 44.
    c.at -= int64_t{faces} * size;
    for (int32_t i = 0; i < faces; ++i)
        read_face(c.data + c.at + int64_t{i} * size, size, &info->faces[i]);
    if (flags & 0x10) {
        // Called for its bounds check and its move; the number it builds from the 64 bytes is
        // ignored.
        if (!c.back(64, &unused))
            return false;
        for (int i = 0; i < 32; ++i)
            info->histogram[i] = static_cast<int32_t>(big_endian(c.data + c.at + 2 * i, 2));
    }
    if (flags & 0x20) {
        if (!c.back(18, &unused))
            return false;
        read_frame_info(c.data + c.at, info);
        if (info->num_faces > kMaxFaces)
            return false;
    }
    mi_u32 start = 0;
    return !(flags & 0x100) || (c.back(2, &start) && start == 0xFFBC);
}

} // namespace

int32_t _statusStructSize(_mi_sensorControl_t *r)
{
    if (!r || !segment_on(r))
        return 0;
    mi_u32 part = misc_partId(r->camera);
    int32_t sosi = r->jpeg_status_words[kStartCode] ? 1 : 0, eosi = r->jpeg_status_words[kEndCode] ? 1 : 0;
    if (part == 71)
        return r->ss_base_size + 2 * eosi + 18 * r->ss_frame_info + 64 * r->ss_histogram +
               face_record_size(r, r->ss_face_landmarks) * r->ss_faces;
    if (!misc_partIn(part, {103, 110, 111}))
        return 0;
    // The switches act as factors and are expected to be 0 or 1. With all on and two records, type
    // 11 with 2 bytes and type 10 with 4 bytes, this gives 4 (heads) + 2 (start code) + 6 (data) +
    // 6 (addresses) + 2 * (1 + 1 + 2) = 26.
    return r->ss_record_head_e * r->ss_head_bytes + 2 * sosi + r->status_byte_size + r->ss_addr_e * r->ss_addr_bytes +
           2 * (r->ss_status_e + eosi + 2 * r->ss_size_e);
}

void _add_ss_record(_mi_sensorControl_t *r, int32_t type, int32_t length, mi_u32 address)
{
    if (r->ss_record_count >= r->ss_record_capacity) {
        // Room grows 16, 32, 64 and so on. If realloc fails the old array is still valid, and
        // leaving before the totals change keeps them in step with the records actually held.
        int32_t room = r->ss_record_capacity > 0 ? 2 * r->ss_record_capacity : 16;
        void *grown = realloc(r->ss_records, static_cast<size_t>(room) * sizeof(misc_ssRecord_t));
        if (!grown)
            return;
        r->ss_records = static_cast<misc_ssRecord_t *>(grown);
        r->ss_record_capacity = room;
    }
    r->ss_records[r->ss_record_count++] = {type, length, address};
    // _statusStructSize relies on these totals: a record brings a 2-byte head word and an address
    // of 4 bytes for type 10, otherwise 2.
    r->ss_head_bytes += 2;
    r->ss_addr_bytes += type == 10 ? 4 : 2;
    r->status_byte_size += length;
}

namespace {

struct BuiltInList {
    mi_u32 head;
    std::initializer_list<std::pair<int32_t, mi_u32>> records; // (length, address), all type 11
};

// The first firmware of the generation keeps four lists in its ROM.
const BuiltInList kRomLists[] = {
    {0x67EA8,
     {{2, 2}, {6, 408}, {2, 432}, {4, 232}, {2, 976}, {2, 980}, {2, 974}, {2, 410}, {4, 142}, {4, 156}, {260, 668}}},
    {0x67ED8, {{128, 1020}}},
    {0x67EE0, {{1024, 1564}, {32, 1532}}},
    {0x67EEC, {}},
};

const BuiltInList *rom_list(mi_u32 head)
{
    for (const BuiltInList &l : kRomLists)
        if (l.head == head)
            return &l;
    return nullptr;
}

} // namespace

namespace {

// A value of a firmware list: memory below 0xFFFF0000 (one read of `bytes`),
// registers above, read at the low 16 bits as that many bytes' worth of
// registers. A failed read leaves 0, which ends a list.
mi_u32 read_list_value(_mi_camera_t *cam, mi_u32 at, mi_u32 bytes)
{
    mi_u32 v = 0;
    if (at < 0xFFFF0000u) {
        if (mi_ReadSensorRegAddr(cam, MI_SFR_ADDR, 0, at, bytes, &v) != MI_CAMERA_SUCCESS)
            return 0;
        return v;
    }
    mi_u32 dataBits = cam->sensor->reg_data_size ? cam->sensor->reg_data_size : 16;
    // Number of registers to read, at least one: 4 bytes over 16-bit registers give 2, while 2
    // bytes over 32-bit registers would give 0 and are raised to 1.
    mi_u32 span = bytes * 8 / dataBits > 0 ? bytes * 8 / dataBits : 1;
    if (mi_ReadSensorRegAddr(cam, MI_REG_ADDR, 0, at & 0xFFFF, span, &v) != MI_CAMERA_SUCCESS)
        return 0;
    return v;
}

// A list in firmware memory ends at its first word of another type; a
// list that never ends is cut where no real one reaches.
void read_firmware_list(_mi_sensorControl_t *r, mi_u32 head)
{
    constexpr int kMostRecords = 4096;
    mi_u32 cursor = head;
    for (int i = 0; i < kMostRecords; ++i) {
        mi_u32 word = _nextRamWord(r->camera, &cursor);
        // The upper 4 bits are the type and the lower 12 the data length, so 0xB002 is type 11
        // with 2 bytes. The address follows in 2 or 4 bytes according to the type, and the next
        // head word comes right after it.
        mi_u32 type = word >> 12, length = word & 0xFFF;
        if (type != 10 && type != 11)
            return;
        mi_u32 bytes = type == 10 ? 4 : 2;
        mi_u32 address = read_list_value(r->camera, cursor, bytes);
        cursor += bytes;
        _add_ss_record(r, static_cast<int32_t>(type), static_cast<int32_t>(length), address);
    }
}

} // namespace

mi_u32 _nextRamWord(_mi_camera_t *camera, mi_u32 *cursor)
{
    // The cursor advances even when the read fails; the 0 returned then is type 0, which stops
    // read_firmware_list.
    mi_u32 word = read_list_value(camera, *cursor, 2);
    *cursor += 2;
    return word;
}

void _build_status_structure_NEVRAK(_mi_sensorControl_t *r, int context)
{
    _mi_camera_t *cam = r ? r->camera : nullptr;
    mi_u32 part = misc_partId(cam);
    if (!cam || !misc_partIn(part, {103, 110, 111}))
        return;
    const char *control = context == 1 ? "SNAPSHOT_SS:ENABLE" : context == 2 ? "VIDEO_SS:ENABLE" : "PREVIEW_SS:ENABLE";
    mi_u32 enabled = misc_readOr0(cam, control);
    // Drops the old list and its totals together, because _add_ss_record adds to whatever is
    // there.
    free(r->ss_records);
    r->ss_records = nullptr;
    r->ss_record_count = r->ss_record_capacity = r->ss_head_bytes = r->ss_addr_bytes = r->status_byte_size = 0;
    for (int i = 0; i < 4; ++i) {
        std::string name = "SS_HEAD_POINTER_" + std::to_string(i);
        mi_u32 head = misc_readOr0(cam, name.c_str());
        // For this part a head up to 0xFFFFFE, 0 included, is replaced by the built-in list of the
        // same index, so kRomLists needs an entry for each of the four passes.
        if (part == 111 && head <= 0xFFFFFE)
            head = kRomLists[i].head;
        if (!(enabled & (1u << i)) || head == 0)
            continue;
        if (const BuiltInList *list = rom_list(head)) {
            for (const auto &[length, address] : list->records)
                _add_ss_record(r, 11, length, address);
        } else {
            read_firmware_list(r, head);
        }
    }
}

misc_statusInfo_t *_decodeStatusBlock_ZAMHD(_mi_sensorControl_t *r, int32_t, uint8_t *data, int32_t size,
                                            int32_t *blockStart, int32_t *blockLength)
{
    if (!r || !data || !segment_on(r) || size < 3)
        return nullptr;
    int64_t end = -1;
    // Searches from the back, so the last end code in the buffer wins and bytes after it are
    // passed over. Starting at size - 2 leaves room for the second byte of the pair.
    for (int64_t at = size - 2; at >= 1 && end < 0; --at)
        if (data[at] == 0xFF && data[at + 1] == 0xBD)
            end = at;
    if (end < 0)
        return nullptr;
    misc_statusInfo_t *info = misc_newStatusInfo(r);
    if (!info)
        return nullptr;
    Cursor c{data, end};
    // The tail must be read first, since its flags tell read_optional which parts exist. Either
    // failure discards the half-filled result.
    if (!read_tail(r, c, info) || !read_optional(r, c, info)) {
        misc_freeStatusInfo(info);
        return nullptr;
    }
    if (blockStart)
        *blockStart = static_cast<int32_t>(c.at);
    if (blockLength)
        *blockLength = static_cast<int32_t>(end + 2 - c.at);
    return info;
}

namespace {

// The block's own frame checks: start code, end code and size word.
bool nevrak_frame_ok(const _mi_sensorControl_t *r, const uint8_t *block, int64_t size)
{
    int32_t sosi = r->jpeg_status_words[kStartCode] ? 1 : 0, eosi = r->jpeg_status_words[kEndCode] ? 1 : 0;
    if (sosi && (size < 2 || big_endian(block, 2) != 0xFFBC))
        return false;
    if (eosi && (size < 2 || big_endian(block + size - 2, 2) != 0xFFBD))
        return false;
    if (!r->ss_size_e)
        return true;
    // The size word lies before the status word and end code and counts the record bytes only. In
    // a block of 26 bytes with both codes and a status word it sits at 26 - 2 - 2 - 4 = 18 and
    // must be 16, as 16 + 2 + 4 + 2 + 2 = 26.
    int64_t at = size - 2 * eosi - 2 * r->ss_status_e - 4;
    return at >= 0 && big_endian(block + at, 4) + 2 * sosi + 4 + 2 * r->ss_status_e + 2 * eosi == size;
}

// Copies each record's data, checking its head word and address; the first
// mismatch ends the walk.
void nevrak_records(const _mi_sensorControl_t *r, const uint8_t *p, const uint8_t *end, misc_statusInfo_t *info)
{
    for (int32_t i = 0; i < r->ss_record_count; ++i) {
        const misc_ssRecord_t &rec = r->ss_records[i];
        if (rec.type == 0 || rec.length == 0)
            continue;
        int addrBytes = rec.type == 10 ? 4 : 2;
        int64_t need = (r->ss_record_head_e ? 2 : 0) + (r->ss_addr_e ? addrBytes : 0) + int64_t{rec.length};
        if (end - p < need || info->data_size + int64_t{rec.length} > info->byte_count)
            return;
        if (r->ss_record_head_e) {
            mi_u32 head = big_endian(p, 2);
            mi_u32 type = head >> 12, length = head & 0xFFF;
            // The head word in a block counts the address too when addresses are sent: a type 11
            // record of 2 data bytes arrives as 0xB004.
            mi_u32 want = static_cast<mi_u32>(rec.length) + (r->ss_addr_e ? addrBytes : 0);
            if ((type != 10 && type != 11) || type != static_cast<mi_u32>(rec.type) || length != want)
                return;
            p += 2;
        }
        if (r->ss_addr_e) {
            if (big_endian(p, addrBytes) != rec.address)
                return;
            p += addrBytes;
        }
        // Data is packed without heads or addresses. _getStatusBlockValue_NEVRAK depends on this
        // when it sums record lengths to find an offset.
        memcpy(info->bytes + info->data_size, p, static_cast<size_t>(rec.length));
        info->data_size += rec.length;
        p += rec.length;
    }
}

} // namespace

misc_statusInfo_t *_decodeStatusBlock_NEVRAK(_mi_sensorControl_t *r, int32_t, uint8_t *data, int32_t size,
                                             int32_t *blockStart, int32_t *blockLength)
{
    if (!r || !data || !segment_on(r))
        return nullptr;
    int64_t n = size;
    int64_t s = _statusStructSize(r);
    if (n < s || s <= 0)
        return nullptr;
    const uint8_t *block = data + (n - s);
    if (blockStart)
        *blockStart = static_cast<int32_t>(n - s);
    if (blockLength)
        *blockLength = static_cast<int32_t>(s);
    if (!nevrak_frame_ok(r, block, s))
        return nullptr;
    misc_statusInfo_t *info = misc_newStatusInfo(r);
    if (!info)
        return nullptr;
    int32_t eosi = r->jpeg_status_words[kEndCode] ? 1 : 0;
    if (r->ss_status_e && s >= 2 + 2 * eosi)
        info->status = static_cast<int32_t>(big_endian(block + s - 2 * eosi - 2, 2));
    int32_t sosi = r->jpeg_status_words[kStartCode] ? 1 : 0;
    nevrak_records(r, block + 2 * sosi, block + s, info);
    return info;
}

mi_u32 _getStatusBlockValue_NEVRAK(_mi_sensorControl_t *r, const misc_statusInfo_t *info, int kind, mi_u32 address,
                                   int bits)
{
    int32_t wanted = kind == 0 ? 11 : kind == 2 ? 10 : -1;
    if (!r || !info || !info->bytes || bits < 8 || wanted < 0)
        return 0;
    int64_t offset = 0;
    for (int32_t i = 0; i < r->ss_record_count; ++i) {
        const misc_ssRecord_t &rec = r->ss_records[i];
        // Widened to 64 bits so that a record near the top of the address range does not wrap to a
        // small end address.
        bool inside = address >= rec.address && int64_t{address} < int64_t{rec.address} + rec.length;
        if (rec.type == wanted && inside) {
            // With records of 2 bytes at 2 and 6 bytes at 408, address 410 gives 2 + (410 - 408) =
            // 4. The first record of the wanted type that holds the address decides, even if a
            // later one starts exactly there.
            int64_t at = offset + (address - rec.address), bytes = bits / 8;
            // A value running past the data received is not read.
            if (bytes > 4 || at + bytes > info->data_size)
                return 0;
            return big_endian(info->bytes + at, static_cast<int>(bytes));
        }
        offset += rec.length;
    }
    return 0;
}
