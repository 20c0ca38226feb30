// The PROM record store: cache, device transfers, search and editing.
#include "mi_Prom.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_prom.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <algorithm>
#include <cstring>

namespace {

// Label field size in bytes, terminator included, so a label has at most eight characters.
constexpr int kLabel = 9;

bool labelled(int type)
{
    // These types start their payload with a label. Type 17 belongs here too, though LabelMatches
    // asks for a longer payload there.
    return type == 8 || type == 9 || type == 12 || type == 13 || type == 17 || type == 18;
}

bool textual(int type)
{
    // For these types the whole payload is one text, bounded by the record length instead of
    // kLabel.
    return type == 10 || type == 11 || type == 15 || type == 16;
}

int device_result(int rc)
{
    // Library codes are folded into the store's own: a missing acknowledge stays distinguishable
    // as -6, any other failure becomes -1.
    if (rc == MI_CAMERA_SUCCESS)
        return 0;
    return rc == MI_I2C_NACK_ERROR ? -6 : -1;
}

// Searched linearly by RecordTypeName, so the order of rows is free. A type without a row, such as
// 6, has no name.
const struct {
    int type;
    const char *name;
} kTypeNames[] = {
    {1, "EE_IDENT"},    {2, "SENSOR_DATA"},      {3, "REG_DATA"},   {4, "VAR_DATA"},
    {5, "SFR_DATA"},    {7, "CUSTOMER_DATA"},    {8, "PGA"},        {9, "SWPGA"},
    {10, "Sensor ID"},  {11, "Headboard ID"},    {12, "CCM"},       {13, "SWCCM"},
    {18, "SWSTEREO"},   {14, "Defect Map"},      {15, "Lens Type"}, {16, "Time Stamp"},
    {17, "Scratchpad"}, {255, "END_OF_RECORDS"},
};

} // namespace

CProm::CProm(_mi_camera_t *camera)
{
    Attach(camera);
}

CProm::CProm(int index, const char *folder)
{
    _mi_camera_t *cameras[MI_MAX_CAMERAS] = {};
    int count = 0;
    if (mi_OpenCameras(cameras, &count, folder) != MI_CAMERA_SUCCESS)
        count = 0;
    // The list is kept even when the wanted camera fails below, because the destructor needs it to
    // close every camera opened here.
    m_Opened.assign(cameras, cameras + std::clamp(count, 0, int(MI_MAX_CAMERAS)));
    if (index < 0 || index >= int(m_Opened.size()) || mi_startTransport(m_Opened[size_t(index)]) != MI_CAMERA_SUCCESS) {
        Detach();
        return;
    }
    // Attach also picks the access path for this camera and sets m_bAttached, which is why the
    // flag is cleared only afterwards.
    Attach(m_Opened[size_t(index)]);
    m_bAttached = false; // the cameras are the store's own
}

CProm::~CProm()
{
    // An empty list means the camera came from the caller, who keeps ownership; its transport is
    // left running.
    if (m_Opened.empty())
        return;
    if (m_pCamera)
        mi_stopTransport(m_pCamera);
    mi_CloseCameras2(m_Opened.data(), int(m_Opened.size()));
}

void CProm::Attach(_mi_camera_t *camera)
{
    // The cache and its status bytes are left alone, so contents held from a previous camera can
    // be flushed to this one.
    m_pCamera = camera;
    m_bAttached = camera != nullptr;
    m_bFar = DefaultFar();
}

void CProm::Detach()
{
    // Only bytes that were read become dirty. NotRead bytes stay so, and a Flush on the next
    // camera skips them; a full copy needs the whole range read before detaching.
    for (uint8_t &s : m_Status)
        if (s == uint8_t(CacheStatus::Clean))
            s = uint8_t(CacheStatus::Dirty);
    m_pCamera = nullptr;
    m_bAttached = false;
}

bool CProm::DefaultFar() const
{
    return mi_PromFarAccess(m_pCamera);
}

void CProm::EnsureCache()
{
    // Allocation happens once, at first use; changing m_nSize later does not resize the cache. The
    // minimum of 8 leaves room for the five ident bytes and the first end marker.
    if (m_Cache.empty()) {
        size_t n = size_t(std::max(m_nSize, 8));
        m_Cache.assign(n, 0xFF);
        m_Status.assign(n, uint8_t(CacheStatus::NotRead));
    }
}

void CProm::Stat(CacheStatus status, int pos, int count, const uint8_t *data)
{
    EnsureCache();
    for (int i = 0; i < count; ++i) {
        int at = pos + i;
        // Bytes outside the cache are dropped silently, so callers that must report a bad range
        // check it first.
        if (at < 0 || size_t(at) >= m_Cache.size())
            continue;
        // Null data changes the status alone and keeps the cached bytes.
        if (data)
            m_Cache[size_t(at)] = data[i];
        m_Status[size_t(at)] = uint8_t(status);
    }
}

int CProm::FetchMissing(int pos, int count)
{
    int end = pos + count;
    // The caller has already bounded the range. Each stretch of NotRead bytes costs one transfer:
    // for bytes 10 to 15 with 12 and 13 cached, 10-11 and 14-15 are fetched. Dirty bytes are
    // passed over, so unsaved edits survive a read.
    for (int i = pos; i < end;) {
        if (m_Status[size_t(i)] != uint8_t(CacheStatus::NotRead)) {
            ++i;
            continue;
        }
        int run = i;
        while (run < end && m_Status[size_t(run)] == uint8_t(CacheStatus::NotRead))
            ++run;
        int rc = _read(i, run - i, nullptr);
        if (rc < 0)
            return rc;
        i = run;
    }
    return 0;
}

int CProm::Read(int pos, int count, uint8_t *buffer)
{
    EnsureCache();
    int size = int(m_Cache.size());
    if (pos < 0 || pos >= size || count < 0)
        return -1;
    // A range running past the end is shortened, not refused: with 8176 bytes, Read(8170, 10, ...)
    // returns 6. Callers needing every byte compare the result.
    count = std::min(count, size - pos);
    int rc = FetchMissing(pos, count);
    if (rc < 0)
        return rc;
    // A null buffer just loads the cache, which is how Header and LabelMatches prepare for direct
    // access to it.
    if (buffer)
        memcpy(buffer, m_Cache.data() + pos, size_t(count));
    return count;
}

int CProm::Write(int pos, int count, const uint8_t *data)
{
    EnsureCache();
    // Subtracting count from the size, instead of adding it to pos, keeps the test free of integer
    // overflow. Unlike Read, a range that does not fit is refused whole.
    if (!data || pos < 0 || count < 0 || pos > int(m_Cache.size()) - count)
        return -1;
    // Nothing reaches the device until Flush.
    Dirty(pos, count, data);
    return 0;
}

int CProm::Flush()
{
    // Without a camera this answers 0 and the dirty bytes stay dirty for a later Flush.
    if (!m_pCamera || m_Cache.empty())
        return 0;
    int size = int(m_Cache.size());
    for (int i = 0; i < size;) {
        if (m_Status[size_t(i)] != uint8_t(CacheStatus::Dirty)) {
            ++i;
            continue;
        }
        int run = i;
        while (run < size && m_Status[size_t(run)] == uint8_t(CacheStatus::Dirty))
            ++run;
        std::vector<uint8_t> bytes(m_Cache.begin() + i, m_Cache.begin() + run);
        int rc = _write(i, run - i, bytes.data());
        // Runs already written are clean by now, while this one and those after it remain dirty,
        // so calling Flush again resumes here.
        if (rc < 0)
            return rc;
        i = run;
    }
    return 0;
}

int CProm::Verify(int pos, int count)
{
    EnsureCache();
    int size = int(m_Cache.size());
    if (count < 0) {
        pos = 0;
        count = size;
    }
    if (pos < 0 || pos >= size)
        return -1;
    int end = std::min(size, pos + count);
    // _read overwrites the cache with the device's bytes, so the expected contents must be saved
    // first. After a -10 the cache holds what the device returned.
    std::vector<uint8_t> copy = m_Cache;
    for (int i = pos; i < end;) {
        // Only clean bytes claim to equal the device. Dirty and NotRead bytes are skipped, so a
        // range without clean bytes verifies as 0.
        if (m_Status[size_t(i)] != uint8_t(CacheStatus::Clean)) {
            ++i;
            continue;
        }
        int run = i;
        while (run < end && m_Status[size_t(run)] == uint8_t(CacheStatus::Clean))
            ++run;
        int rc = _read(i, run - i, nullptr);
        if (rc < 0)
            return rc;
        if (memcmp(copy.data() + i, m_Cache.data() + i, size_t(run - i)) != 0)
            return -10;
        i = run;
    }
    return 0;
}

int CProm::CheckIdent()
{
    uint8_t head[5];
    int rc = Read(0, 5, head);
    if (rc < 0)
        return rc;
    // The fifth byte, the version, is read but not judged.
    return memcmp(head, "MIEE", 4) == 0 ? 0 : -2;
}

int CProm::Format(int version)
{
    // Four letters, the version (-1 selects 1) and an end marker at position 5 make an empty
    // record chain. Bytes behind the marker keep their old contents, and the device changes only
    // on Flush.
    const uint8_t head[6] = {'M', 'I', 'E', 'E', uint8_t(version == -1 ? 1 : version), 0xFF};
    Dirty(0, 6, head);
    return 0;
}

// Type and length of the record at pos; -4 when there is no whole header
// inside the memory or the record runs past it. The end marker has no length.
int CProm::Header(int pos, int *type, int *length)
{
    if (pos < 5 || pos >= m_nSize)
        return -4;
    // The type is read alone first because an end marker may occupy the very last byte, where a
    // three-byte header would not fit.
    int rc = Read(pos, 1, nullptr);
    if (rc < 0)
        return rc;
    *type = Byte(pos);
    *length = 0;
    if (*type == 0xFF)
        return 0;
    if (pos + 3 > m_nSize)
        return -4;
    // The length is stored high byte first and excludes the header: bytes 0x01, 0x20 give 288.
    if ((rc = Read(pos, 3, nullptr)) < 0)
        return rc;
    *length = (Byte(pos + 1) << 8) | Byte(pos + 2);
    return pos + 3 + *length > m_nSize ? -4 : 0;
}

// 1 when the record's label equals `label` (case ignored); a label not
// terminated inside its field never matches.
int CProm::LabelMatches(int pos, int type, int length, const char *label)
{
    int need = type == 17 ? 13 : kLabel;
    if (length < need)
        return 0;
    int rc = Read(pos + 3, need, nullptr);
    if (rc < 0)
        return rc;
    // The terminator must be found before comparing, or the string compare could run past the
    // field. It has to lie within the first nine bytes for type 17 as well.
    const char *field = reinterpret_cast<const char *>(m_Cache.data() + pos + 3);
    if (!memchr(field, 0, kLabel))
        return 0;
    return osal_stricmp(field, label) == 0 ? 1 : 0;
}

int CProm::FindRecord(int type, const char *label, int start)
{
    int rc = CheckIdent();
    if (rc < 0)
        return rc;
    // Type 1 stands for the ident block at position 0, which has no record header.
    if (type == 1)
        return 0;
    // Every step advances by at least the three header bytes and Header rejects positions past the
    // memory, so even a damaged chain ends the loop. A record at 5 with length 10 leads to 18.
    for (int pos = std::max(start, 5);;) {
        int t = 0, length = 0;
        if ((rc = Header(pos, &t, &length)) < 0)
            return rc;
        if (t == type) {
            // Without a label, or for a type that has none, the first record of the type is the
            // answer. Type 255 finds the end marker, which the editing methods use as the append
            // position.
            if (t == 0xFF || !label || !labelled(t))
                return pos;
            if ((rc = LabelMatches(pos, t, length, label)) < 0)
                return rc;
            if (rc == 1)
                return pos;
        }
        if (t == 0xFF)
            return -4;
        pos += length + 3;
    }
}

int CProm::NextRecord(int pos)
{
    int rc = CheckIdent();
    if (rc < 0)
        return rc;
    if (pos == 0)
        return 5;
    int t = 0, length = 0;
    if ((rc = Header(pos, &t, &length)) < 0)
        return rc;
    // The result may be the position of the end marker itself; stepping on from there gives -4.
    if (t == 0xFF || pos + length + 3 >= m_nSize)
        return -4;
    return pos + length + 3;
}

int CProm::ReadRecordAddr(int pos, uint8_t *buffer, int size)
{
    int total = 5;
    if (pos != 0) {
        int t = 0, length = 0;
        int rc = Header(pos, &t, &length);
        if (rc < 0 || t == 0xFF)
            return -1;
        total = length + 3;
        // At least one byte must remain behind the record, the place of the next header or end
        // marker.
        if (pos + total >= m_nSize)
            return -1;
    }
    // A null buffer asks for the size: a record of length 10 answers 13, header included.
    if (!buffer)
        return total;
    if (size < total)
        return -7;
    int rc = Read(pos, total, buffer);
    return rc < 0 ? rc : total;
}

int CProm::ReadRecord(int type, const char *label, int n, uint8_t *buffer, int size)
{
    int pos = 0;
    // Type -1 counts through the whole chain from the ident block: n = 0 is the block itself, n =
    // 1 the record at position 5. Otherwise n counts matching records from zero.
    if (type == -1) {
        for (int i = 0; i < n && pos >= 0; ++i)
            pos = NextRecord(pos);
    } else {
        pos = FindRecord(type, label, 5);
        for (int i = 0; i < n && pos >= 0; ++i) {
            int next = NextRecord(pos);
            pos = next < 0 ? next : FindRecord(type, label, next);
        }
    }
    return pos < 0 ? pos : ReadRecordAddr(pos, buffer, size);
}

const char *CProm::ReadRecordLabel(int pos)
{
    int t = 0, length = 0;
    if (Header(pos, &t, &length) < 0 || t == 0xFF)
        return nullptr;
    int field = labelled(t) ? std::min(length, kLabel) : textual(t) ? length : 0;
    if (field == 0 || Read(pos + 3, field, nullptr) < 0)
        return nullptr;
    // The pointer leads into the cache, so later edits can change the text under it; keep a copy
    // if it must last.
    const char *text = reinterpret_cast<const char *>(m_Cache.data() + pos + 3);
    return memchr(text, 0, size_t(field)) ? text : nullptr;
}

int CProm::AppendRecord(const uint8_t *record)
{
    if (!record)
        return -1;
    int end = FindRecord(255);
    if (end < 0)
        return end;
    int total = RecordLength(record) + 3;
    // The new end marker lands at end + total and must still fit. With 8176 bytes and the marker
    // at 8000, a total of 175 is accepted and 176 gives -3.
    if (end + total >= m_nSize)
        return -3;
    const uint8_t marker = 0xFF;
    // The record overwrites the old end marker, and a new one is set directly behind it. The
    // caller's buffer must really hold the length its header states.
    Dirty(end, total, record);
    Dirty(end + total, 1, &marker);
    return 0;
}

int CProm::DeleteRecordAddr(int pos)
{
    if (pos < 5)
        return -1;
    int t = 0, length = 0;
    int rc = Header(pos, &t, &length);
    if (rc < 0 || t == 0xFF)
        return -1;
    int next = pos + length + 3;
    if (next >= m_nSize)
        return -1;
    int end = FindRecord(255);
    if (end < 0)
        return end; // without an end marker nothing is moved
    if (end < next)
        return -1;
    // The tail includes the end marker and goes through a separate buffer because source and
    // target can overlap. Deleting a record at 5 with length 10 while the marker is at 40 moves 23
    // bytes from 18 to 5, leaving the marker at 27.
    std::vector<uint8_t> tail(size_t(end - next + 1));
    if ((rc = Read(next, int(tail.size()), tail.data())) < 0)
        return rc;
    Dirty(pos, int(tail.size()), tail.data());
    return 0;
}

int CProm::DeleteRecord(int type, const char *label, int n)
{
    // Counts matches from zero, stepping as ReadRecord does for a given type.
    int pos = FindRecord(type, label, 5);
    for (int i = 0; i < n && pos >= 0; ++i) {
        int next = NextRecord(pos);
        pos = next < 0 ? next : FindRecord(type, label, next);
    }
    return pos < 0 ? pos : DeleteRecordAddr(pos);
}

int CProm::BytesAvailable(int *used)
{
    int end = FindRecord(255);
    // A memory without the ident counts as unused instead of failing.
    if (end == -2) {
        if (used)
            *used = 0;
        return m_nSize - 5;
    }
    if (end < 0)
        return end;
    if (used)
        *used = end - 5;
    // This is the largest total AppendRecord accepts, three header bytes included, with the
    // marker's byte already taken off. With 8176 bytes and the marker at 5 it is 8170.
    return m_nSize - end - 1;
}

const char *CProm::RecordTypeName(int type)
{
    for (const auto &row : kTypeNames)
        if (row.type == type)
            return row.name;
    return nullptr;
}

// ---- device transfers -------------------------------------------------------------

int CProm::_read(int pos, int count, uint8_t *buffer)
{
    if (!m_pCamera)
        return -1;
    if (count < 1)
        return 0;
    EnsureCache();
    if (pos < 0 || pos > int(m_Cache.size()) - count)
        return -1;
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    // This goes to the device whatever the cache status, and on success replaces dirty bytes too.
    // The temporary buffer keeps the cache untouched if the transfer fails.
    int rc = DeviceTransfer(false, pos, count, bytes.data());
    if (rc < 0)
        return rc;
    Clean(pos, count, bytes.data());
    if (buffer)
        memcpy(buffer, bytes.data(), bytes.size());
    return 0;
}

int CProm::_write(int pos, int count, const uint8_t *data)
{
    if (!m_pCamera)
        return -1;
    if (count < 1)
        return 0;
    EnsureCache();
    if (!data || pos < 0 || pos > int(m_Cache.size()) - count)
        return -1;
    std::vector<uint8_t> bytes(data, data + count);
    int rc = DeviceTransfer(true, pos, count, bytes.data());
    if (rc < 0)
        return rc;
    // Only a successful transfer marks the bytes clean; after a failure their status is unchanged,
    // so Flush will try them again.
    Clean(pos, count, bytes.data());
    return 0;
}

int CProm::DeviceTransfer(bool write, int pos, int count, uint8_t *bytes)
{
    // Near access addresses the PROM directly. Far access depends on which registers the camera
    // has: the EEPROM I/O set is tried first, then DMA_CTRL, and with neither the transfer is
    // refused.
    if (!m_bFar) {
        if (write)
            return DirectWrite(pos, count, bytes);
        mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, mi_u32(m_nAddrBits));
        return device_result(mi_PromReadBytes(m_pCamera, m_nDevice, pos, count, bytes));
    }
    if (mi_ExistsRegister(m_pCamera, "IO_EEPROM_I2C_ADDR")) {
        // Writing through the head's EEPROM I/O registers cannot complete a
        // write; refuse before the first command rather than half-write.
        return write ? -1 : IoEepromRead(pos, count, bytes);
    }
    if (!mi_ExistsRegister(m_pCamera, "DMA_CTRL"))
        return -1;
    if (write)
        return FarWrite(pos, count, bytes);
    return device_result(mi_PromReadBytes(m_pCamera, m_nDevice, pos, count, bytes));
}

int CProm::IoEepromRead(int pos, int count, uint8_t *bytes)
{
    mi_setMode(m_pCamera, MI_USE_REG_CACHE, 0);
    int rc = mi_WriteSensorRegStr(m_pCamera, "IO_EEPROM_I2C_ADDR", nullptr, m_nDevice);
    // Bytes go in pairs with a single one at the end of an odd count: five bytes take steps of 2,
    // 2 and 1.
    for (int i = 0; i < count && rc == MI_CAMERA_SUCCESS; i += 2) {
        bool two = count - i >= 2;
        rc = mi_WriteSensorRegStr(m_pCamera, "IO_EEPROM_ADDR", nullptr, mi_u32(pos + i));
        if (rc == MI_CAMERA_SUCCESS)
            rc = mi_WriteSensorRegStr(m_pCamera, "IO_EEPROM_COMMAND", nullptr, two ? 0x210 : 0x10);
        // Starting with bit 0x10 set makes the loop poll at least once.
        mi_u32 status = 0x10;
        for (int poll = 0; rc == MI_CAMERA_SUCCESS && poll < 25 && (status & 0x10); ++poll) {
            mi_PromSleep(2);
            rc = mi_ReadSensorRegStr(m_pCamera, "IO_EEPROM_STATUS", nullptr, &status);
        }
        if (rc != MI_CAMERA_SUCCESS)
            break;
        // Success needs bit 0x4 set and bit 0x10 clear; running out of the 25 polls with 0x10
        // still set also fails.
        if (!(status & 0x4) || (status & 0x10))
            return -1;
        mi_u32 data = 0;
        rc = mi_ReadSensorRegStr(m_pCamera, "IO_EEPROM_DATA", nullptr, &data);
        if (two) {
            // The high byte belongs to the lower address: 0x1234 stores 0x12 at i and 0x34 at i +
            // 1.
            bytes[i] = uint8_t(data >> 8);
            bytes[i + 1] = uint8_t(data);
        } else {
            bytes[i] = uint8_t(data);
        }
    }
    return device_result(rc);
}

int CProm::FarWrite(int pos, int count, const uint8_t *bytes)
{
    for (int i = 0; i < count; i += 2) {
        bool two = count - i >= 2;
        // Same byte order as IoEepromRead: 0x12 followed by 0x34 is sent as 0x1234 with a span of
        // 2.
        mi_u32 value = two ? (mi_u32(bytes[i]) << 8) | bytes[i + 1] : bytes[i];
        _mi_addr_space_t space{};
        space.type = MI_FAR1_REG_ADDR;
        space.far_ship_addr = m_nDevice;
        space.far_addr_size = 16;
        space.far_data_size = 8;
        _mi_reg_data_t reg{};
        // reg only points at space, so both must live until the write returns.
        reg.addr_space_rec = &space;
        reg.reg_addr = mi_u32(pos + i);
        reg.addr_span = two ? 2 : 1;
        reg.mask = 0xFFFFFFFF;
        reg.rw = MI_RW_READWRITE;
        int rc = mi_WriteSensorReg(m_pCamera, &reg, value);
        // Pairs sent before the failure are already in the device.
        if (rc != MI_CAMERA_SUCCESS)
            return device_result(rc);
    }
    return 0;
}

int CProm::DirectWrite(int pos, int count, const uint8_t *bytes)
{
    mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, mi_u32(m_nAddrBits));
    mi_setMode(m_pCamera, MI_REG_DATA_SIZE, 8);
    for (int i = 0; i < count;) {
        // A pair starts only on an even address. Four bytes from position 5 go out as 5, then 6-7,
        // then 8.
        int n = ((pos + i) & 1) || count - i < 2 ? 1 : 2;
        mi_u32 vals[2] = {bytes[i], n == 2 ? bytes[i + 1] : 0u};
        int rc = mi_writeRegisters(m_pCamera, m_nDevice, mi_u32(pos + i), mi_u32(n), vals);
        if (rc != MI_CAMERA_SUCCESS)
            return device_result(rc);
        // An EEPROM is busy with its internal write cycle after each write and needs this pause
        // before it takes the next one.
        mi_PromSleep(20);
        i += n;
    }
    return 0;
}
