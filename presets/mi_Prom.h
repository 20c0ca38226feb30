// The sensor head's PROM as a record store: a byte cache over the device
// with per-byte status, record search by type and label, and the writing
// side (format, append, delete, flush). PROM bytes are outside input: every
// header, record, label and text is bounded by the memory and its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct _mi_camera_t;
struct _mi_reg_data_t;
struct mi_bitfield_t;

// Threads: used by one thread at a time, for one operation; every transfer
// goes through the device library, which serialises register access.
class CProm {
  public:
    enum class CacheStatus : uint8_t { NotRead = 0, Clean = 1, Dirty = 2 };

    explicit CProm(_mi_camera_t *camera);
    // Opens the cameras itself (from the sensor-data folder when null),
    // takes camera `index` and starts its transport; without that camera
    // the store has no camera and every transfer answers -1.
    CProm(int index, const char *folder);
    // Stops and closes the cameras it opened itself.
    ~CProm();
    CProm(const CProm &) = delete;
    CProm &operator=(const CProm &) = delete;

    void Attach(_mi_camera_t *camera);
    // Every clean byte turns dirty, so a later Flush on another camera copies the memory.
    void Detach();
    bool DefaultFar() const;

    // Results: a position, length or 0; -1 no camera, bad range or failed
    // transfer; -2 not "MIEE"; -3 no room; -4 not found; -6 no acknowledge;
    // -7 buffer too small; -10 verification found a difference.
    int Read(int pos, int count, uint8_t *buffer);
    int Write(int pos, int count, const uint8_t *data);
    int Flush();
    int Verify(int pos, int count);
    int CheckIdent();
    int Format(int version);
    int FindRecord(int type, const char *label = nullptr, int start = 5);
    int NextRecord(int pos);
    int ReadRecordAddr(int pos, uint8_t *buffer, int size);
    int ReadRecord(int type, const char *label, int n, uint8_t *buffer, int size);
    // The label or text of the record in the cache; null for other types
    // or when it is not terminated inside its field.
    const char *ReadRecordLabel(int pos);
    int AppendRecord(const uint8_t *record);
    int DeleteRecordAddr(int pos);
    int DeleteRecord(int type, const char *label, int n);
    int BytesAvailable(int *used);
    static const char *RecordTypeName(int type);

    void Stat(CacheStatus status, int pos, int count, const uint8_t *data);
    void Dirty(int pos, int count, const uint8_t *data) { Stat(CacheStatus::Dirty, pos, count, data); }
    void Clean(int pos, int count, const uint8_t *data) { Stat(CacheStatus::Clean, pos, count, data); }
    int _read(int pos, int count, uint8_t *buffer);
    int _write(int pos, int count, const uint8_t *data);

    // ---- record buffers and their contents --------------------------------------
    static void InitRecord(uint8_t *record, int type, int length);
    // bufferSize + 4 bytes of 0xFF with the header written.
    static std::vector<uint8_t> NewRecord(int type, int bufferSize, int length);
    static int RecordLength(const uint8_t *record);
    static void SetLabel(uint8_t *record, const char *label);
    // The index-th text of a software-setting record: its length without a
    // buffer, a copy and 0 with one; -1 when there are fewer texts or the
    // text does not fit `size`.
    static int GetStateFromSet(const uint8_t *record, int index, char *buffer, int size);
    int GetRegFromSet(const uint8_t *record, int index, unsigned *addrType, unsigned *page, unsigned *address,
                      unsigned *size, unsigned *mask, unsigned *value);
    // Builders; capacity is the record buffer's size less 4.
    int AppendRegToSet(uint8_t *record, int capacity, int addrType, unsigned page, unsigned address, int size,
                       unsigned mask, unsigned value);
    static int AppendStateToSet(uint8_t *record, int capacity, const char *text);
    // -1 without the register (or the named bitfield).
    int AppendRegToSet(uint8_t *record, int capacity, _mi_reg_data_t *reg, mi_bitfield_t *bitfield, unsigned value);
    int AppendRegToSet(uint8_t *record, int capacity, const char *regName, const char *bitfieldName, unsigned value);
    int AppendRegToSetFromSensor(uint8_t *record, int capacity, const char *regName, const char *bitfieldName);
    // Records from the sensor's current registers, replacing one of the same
    // label; the lens-correction switch is back as it was on every way out.
    int AppendPgaRegsFromSensor(const char *label);
    int AppendCcmRegsFromSensor(const char *label);
    // From XML register dumps scanned as text: -8 (-1 for the scratchpad)
    // without the file, -1 when no element matches.
    int AppendSetFromXml(const char *file, const char *pattern, const char *label, int type);
    int AppendScratchpadFromXml(const char *file, const char *pattern, const char *label);

    _mi_camera_t *m_pCamera = nullptr;
    unsigned m_nDevice = 0xA8;
    int m_nSize = 8176;
    bool m_bFar = false;
    int m_nAddrBits = 16;
    bool m_bAttached = false;

    // A new labelled record with room for every free byte; the ident check's error.
    int StartSet(int type, const char *label, std::vector<uint8_t> &record, int *capacity);

  private:
    struct SensorSetPlan;
    int SensorSet(int type, const char *label, const SensorSetPlan &plan);
    int AppendFixed(uint8_t *record, int capacity, const std::vector<std::pair<std::string, unsigned>> &items);
    int ReplaceRecord(const uint8_t *record, const char *label);
    void EnsureCache();
    int FetchMissing(int pos, int count);
    int Byte(int pos) const { return m_Cache[size_t(pos)]; }
    int Header(int pos, int *type, int *length);
    int LabelMatches(int pos, int type, int length, const char *label);
    int DeviceTransfer(bool write, int pos, int count, uint8_t *bytes);
    int IoEepromRead(int pos, int count, uint8_t *bytes);
    int FarWrite(int pos, int count, const uint8_t *bytes);
    int DirectWrite(int pos, int count, const uint8_t *bytes);
    int ItemSize(int addrType, unsigned page, unsigned address, int size);

    std::vector<uint8_t> m_Cache;
    std::vector<uint8_t> m_Status;
    std::vector<_mi_camera_t *> m_Opened; // by the store itself, closed with it
};

// One preset line appended to a record under construction: what the append
// answers, 0 for a line the record type does not take.
int LcIniCommand(CProm &prom, const char *line, uint8_t *record, int capacity);
// A record of the type built from a preset section and appended (not yet
// flushed): AppendRecord's result; -8 without the file, -1 without the
// section; the ident check's error first.
int AppendSetFromIni(CProm &prom, const char *file, const char *section, const char *label, int type);
