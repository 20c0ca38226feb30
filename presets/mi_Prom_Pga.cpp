// PROM record buffers: headers, labels, register items in their groups and
// software-setting texts, composed and decoded within each record's bounds.
#include "mi_Prom.h"

#include "devicelib/mi_prom.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <cstring>

namespace {

// A record is a type byte, a 16-bit length and a body that starts with the label. The length
// counts from byte 3, so a record ends at 3 + length.
constexpr int kLabelEnd = 3 + kPromLabelBytes; // first byte after a set's label

// High byte first; bits above the low 16 are dropped, which put32 relies on for its second half.
void put16(uint8_t *p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t *p, unsigned v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

int get16(const uint8_t *p)
{
    return (p[0] << 8) | p[1];
}

bool mcu_or_sfr(int type)
{
    return type == MI_MCU_ADDR || type == MI_SFR_ADDR || type == MI_FAR1_MCU_ADDR || type == MI_FAR1_SFR_ADDR ||
           type == MI_FAR2_MCU_ADDR || type == MI_FAR2_SFR_ADDR;
}

} // namespace

// Group headers inside a set have this same three-byte layout, so AppendRegToSet uses this for
// them too.
void CProm::InitRecord(uint8_t *record, int type, int length)
{
    record[0] = uint8_t(type);
    put16(record + 1, unsigned(length));
}

std::vector<uint8_t> CProm::NewRecord(int type, int bufferSize, int length)
{
    // Four bytes more than asked for are allocated, and what is not written later stays 0xFF.
    std::vector<uint8_t> record(size_t(bufferSize) + 4, 0xFF);
    InitRecord(record.data(), type, length);
    return record;
}

int CProm::RecordLength(const uint8_t *record)
{
    return get16(record + 1);
}

void CProm::SetLabel(uint8_t *record, const char *label)
{
    // Clearing the whole field first pads short labels with zeros. At most kPromLabelBytes - 1
    // characters are copied, so the last byte stays a terminator.
    memset(record + 3, 0, kPromLabelBytes);
    const char *text = label && *label ? label : "DEFAULT";
    memcpy(record + 3, text, std::min(strlen(text), size_t(kPromLabelBytes - 1)));
}

// With a null buffer the result is the length of the text, without its terminator; otherwise 0
// means it was copied. An index past the last text gives -1.
int CProm::GetStateFromSet(const uint8_t *record, int index, char *buffer, int size)
{
    int end = 3 + RecordLength(record);
    int at = kLabelEnd;
    for (int i = 0; at < end; ++i) {
        // The search stops at the record's end, so a text without a terminator gives -1 instead of
        // running into the bytes behind it.
        const void *nul = memchr(record + at, 0, size_t(end - at));
        if (!nul)
            return -1;
        int length = int(static_cast<const uint8_t *>(nul) - (record + at));
        if (i == index) {
            if (!buffer)
                return length;
            // The terminator needs room as well: a text of 5 characters takes a size of 6.
            if (length >= size)
                return -1;
            memcpy(buffer, record + at, size_t(length) + 1);
            return 0;
        }
        at += length + 1;
    }
    return -1;
}

// The index counts items through all groups in stored order, not within one group. Output pointers
// may be null for values the caller does not want.
int CProm::GetRegFromSet(const uint8_t *record, int index, unsigned *addrType, unsigned *page, unsigned *address,
                         unsigned *size, unsigned *mask, unsigned *value)
{
    int length = RecordLength(record);
    std::vector<mi_prom_item_t> items;
    if (length < kPromLabelBytes ||
        !mi_PromDecodeGroups(record + kLabelEnd, size_t(length - kPromLabelBytes), items))
        return -1;
    int n = 0;
    for (mi_prom_item_t it : items) {
        if (it.kind < 2 || it.kind > 4)
            return -1;
        if (n++ != index)
            continue;
        // Kind 3 items have no page or size of their own; both follow from the sensor. With 8-bit
        // register addresses a stored 0x0245 is page 2, address 0x45, and 8-bit data makes the
        // size two registers.
        if (it.kind == 3) {
            const _mi_sensor_t *s = m_pCamera ? m_pCamera->sensor : nullptr;
            bool wide = !s || s->reg_addr_size > 8;
            it.page = wide ? 0 : it.addr >> 8;
            it.addr = wide ? it.addr : it.addr & 0xFF;
            it.size = s && s->reg_data_size ? 16 / s->reg_data_size : 1;
        }
        const unsigned out[6] = {it.addrType, it.page, it.addr, it.size, it.mask, it.value};
        unsigned *dest[6] = {addrType, page, address, size, mask, value};
        for (int i = 0; i < 6; ++i)
            if (dest[i])
                *dest[i] = out[i];
        return 0;
    }
    return -1;
}

// The item's size in bytes (bus registers for REG) when the caller gave none.
int CProm::ItemSize(int addrType, unsigned page, unsigned address, int size)
{
    if (size)
        return size;
    _mi_reg_data_t *reg = m_pCamera && m_pCamera->sensor ? mi_FindRegisterAddr(m_pCamera, address, page, addrType)
                                                         : nullptr;
    if (mcu_or_sfr(addrType)) {
        if (!reg)
            return addrType == MI_MCU_ADDR ? 2 : 0;
        // The mask shows the width of the variable: 0xFF gives 1 byte, 0x3FF gives 2, and anything
        // above 0xFFFF gives 4.
        return reg->mask > 0xFFFF ? 4 : reg->mask < 256 ? 1 : 2;
    }
    return reg ? int(reg->addr_span) : 0;
}

int CProm::AppendRegToSet(uint8_t *record, int capacity, int addrType, unsigned page, unsigned address, int size,
                          unsigned mask, unsigned value)
{
    size = ItemSize(addrType, page, address, size);
    const _mi_sensor_t *s = m_pCamera ? m_pCamera->sensor : nullptr;
    int dataBits = s && s->reg_data_size ? int(s->reg_data_size) : 16;
    int kind = 2;
    // The short kinds hold one 16-bit value and no mask. For REG, size times data width must be
    // 16: two registers of 8 bits qualify, one does not and becomes kind 2. An unknown size of 0
    // is taken as fitting.
    if (addrType == MI_REG_ADDR && !mask && (size == 0 || size * dataBits == 16))
        kind = 3;
    else if (addrType == MI_MCU_ADDR && !mask && (size == 1 || size == 2))
        kind = 4;
    // Kind 2 spells everything out: type 1, page 4, address 4, size 1, mask 4 and value 4 bytes
    // make 18. The short kinds are two 16-bit words.
    int itemSize = kind == 2 ? 18 : 4;

    int length = RecordLength(record);
    int end = 3 + length;
    int last = -1;
    // Steps from group to group to find the last one. Only that one may grow, which keeps the
    // items in the order they were appended.
    for (int at = kLabelEnd; at + 3 <= end; at += 3 + get16(record + at + 1))
        last = at;
    bool newGroup = last < 0 || record[last] != kind;
    // The first short item of a group costs 3 + 4 bytes, the next of the same kind just 4. The
    // test comes before any write, so on -3 the record is unchanged.
    int grown = end + (newGroup ? 3 : 0) + itemSize;
    if (grown > capacity)
        return -3; // the item and its group header must fit the buffer
    if (newGroup) {
        last = end;
        InitRecord(record + last, kind, 0);
        end += 3;
    }
    uint8_t *item = record + end;
    if (kind == 3) {
        bool addr8 = s && s->reg_addr_size == 8;
        put16(item, addr8 ? ((page & 0xFF) << 8) | (address & 0xFF) : address);
        put16(item + 2, value);
    } else if (kind == 4) {
        // Bit 15 marks a one-byte variable, bits 10 to 14 hold the page and the rest the address:
        // size 1, page 2, address 5 gives 0x8805.
        put16(item, (size == 1 ? 0x8000u : 0u) | ((page & 0x1F) << 10) | (address & 0x3FF));
        put16(item + 2, value);
    } else {
        item[0] = uint8_t(addrType);
        put32(item + 1, page);
        put32(item + 5, address);
        item[9] = uint8_t(size);
        put32(item + 10, mask);
        put32(item + 14, value);
    }
    // Both lengths must grow together: the group's by the item, the record's by the item and any
    // new header. Otherwise the next append or decode would lose its place.
    put16(record + last + 1, unsigned(get16(record + last + 1) + itemSize));
    put16(record + 1, unsigned(grown - 3));
    return 0;
}

int CProm::AppendStateToSet(uint8_t *record, int capacity, const char *text)
{
    int length = RecordLength(record);
    int n = int(strlen(text));
    // Leaves at least four bytes of the capacity unused behind the terminator: with a capacity of
    // 100, length + n may reach 92.
    if (length + n + 3 >= capacity - 4)
        return -3;
    memcpy(record + 3 + length, text, size_t(n) + 1);
    put16(record + 1, unsigned(length + n + 1));
    return 0;
}
