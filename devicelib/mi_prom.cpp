// Sensor-head PROM loaders over the "MIEE" record store.
#include "mi_prom.h"
#include "mi_datatypes.h"
#include "mi_errors.h"
#include "mi_modes.h"
#include "mi_osal.h"
#include "mi_sensorreg.h"

#include <atomic>
#include <cstring>

namespace {

// Null stands for the default wait through osal_sleep; it is atomic so that one thread can swap
// the function while another is polling.
std::atomic<void (*)(int)> g_promSleep{nullptr};

void prom_sleep_impl(int ms)
{
    // The pointer is loaded once, so the null test and the call use the same function even if it
    // is replaced in between.
    void (*fn)(int) = g_promSleep.load();
    if (fn)
        fn(ms);
    else
        osal_sleep(ms);
}

mi_u32 be16(const uint8_t *p)
{
    return (mi_u32(p[0]) << 8) | p[1];
}

mi_u32 be32(const uint8_t *p)
{
    return (mi_u32(p[0]) << 24) | (mi_u32(p[1]) << 16) | (mi_u32(p[2]) << 8) | p[3];
}

// Turns one item's bytes into fields, high byte first. It does no bounds check: the caller must
// have 18 bytes at p for kind 2 and 4 for kinds 3 and 4.
mi_prom_item_t decode_item(int kind, const uint8_t *p)
{
    mi_prom_item_t it{kind, 0, 0, 0, 0, 0, 0};
    if (kind == 2) {
        it = {kind, p[0], be32(p + 1), be32(p + 5), p[9], be32(p + 10), be32(p + 14)};
    } else if (kind == 3) {
        it.addr = be16(p);
        it.value = be16(p + 2);
    } else {
        // Kind 4 packs its place into one word: bit 15 set means one byte, clear means two, bits
        // 10 to 14 are the page and the low ten bits the address. 0x8C05 gives size 1, page 3,
        // address 5.
        mi_u32 word = be16(p);
        it = {kind, MI_MCU_ADDR, (word >> 10) & 0x1F, word & 0x3FF, (word & 0x8000) ? 1u : 2u, 0, be16(p + 2)};
    }
    return it;
}

// Builds a temporary register record for the far bus and reads two bytes per transfer, with a
// single byte last when count is odd: a count of 3 takes a span of 2, then a span of 1. After a
// failure dest may be partly filled.
int far_read(_mi_camera_t *cam, mi_u32 ship, int offset, int count, uint8_t *dest)
{
    _mi_addr_space_t space{};
    space.type = MI_FAR1_REG_ADDR;
    space.far_ship_addr = ship;
    space.far_addr_size = 16;
    space.far_data_size = 8;
    _mi_reg_data_t reg{};
    reg.addr_space_rec = &space;
    reg.mask = 0xFFFFFFFF;
    reg.rw = MI_RW_READWRITE;
    reg.datatype = MI_UNSIGNED;
    for (int i = 0; i < count; i += 2) {
        reg.reg_addr = mi_u32(offset + i);
        reg.addr_span = count - i >= 2 ? 2 : 1;
        mi_u32 v = 0;
        int rc = mi_ReadSensorReg(cam, &reg, &v);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
        // A span of two arrives joined in one value with the lower address in the high byte, so it
        // is split in that order.
        if (reg.addr_span == 2) {
            dest[i] = uint8_t(v >> 8);
            dest[i + 1] = uint8_t(v);
        } else {
            dest[i] = uint8_t(v);
        }
    }
    return MI_CAMERA_SUCCESS;
}

int direct_read(_mi_camera_t *cam, mi_u32 ship, int offset, int count, uint8_t *dest)
{
    mi_setMode(cam, MI_REG_ADDR_SIZE, 16);
    mi_setMode(cam, MI_REG_DATA_SIZE, 8);
    // The register read delivers one mi_u32 per PROM byte, so the values are collected here and
    // narrowed afterwards; dest stays untouched when the read fails.
    std::vector<mi_u32> vals(size_t(count), 0);
    int rc = mi_readRegisters(cam, ship, mi_u32(offset), mi_u32(count), vals.data());
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    for (int i = 0; i < count; ++i)
        dest[i] = uint8_t(vals[size_t(i)]);
    return MI_CAMERA_SUCCESS;
}

bool label_matches(const uint8_t *field, const char *label)
{
    // A null label accepts the first record of the wanted type.
    if (!label)
        return true;
    // A field without its terminating zero is not a label this store wrote.
    if (strlen(label) > size_t(kPromLabelBytes) || !memchr(field, 0, kPromLabelBytes))
        return false;
    return osal_strnicmp(reinterpret_cast<const char *>(field), label, kPromLabelBytes) == 0;
}

// Finds the record: its header position into *pos and its length into
// *len. MI_INI_SUCCESS when found.
int find_record(_mi_camera_t *cam, mi_u32 ship, int type, const char *label, int *pos, int *len)
{
    uint8_t head[5];
    int rc = mi_PromReadBytes(cam, ship, 0, 5, head);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    if (memcmp(head, "MIEE", 4) != 0)
        return MI_INI_LOAD_ERROR;
    // Records start after the four signature bytes and one more byte that is not examined here.
    // Each has a type byte, a two-byte length and that many bytes of content.
    int at = 5;
    for (int n = 0; n < kPromMaxRecords; ++n) {
        if (at + 3 > kPromSize)
            return MI_INI_LOAD_ERROR;
        uint8_t h[3];
        if ((rc = mi_PromReadBytes(cam, ship, at, 3, h)) != MI_CAMERA_SUCCESS)
            return rc;
        if (h[0] == PROM_END)
            return MI_INI_LOAD_ERROR;
        int length = int(be16(h + 1));
        // Checked before the content is read, so a position and length handed to a caller lie
        // wholly inside the PROM.
        if (at + 3 + length > kPromSize)
            return MI_INI_LOAD_ERROR;
        // Records too short to hold a label are stepped over, which lets callers subtract
        // kPromLabelBytes from the length without going negative.
        if (h[0] == type && length >= kPromLabelBytes) {
            uint8_t name[kPromLabelBytes];
            if ((rc = mi_PromReadBytes(cam, ship, at + 3, kPromLabelBytes, name)) != MI_CAMERA_SUCCESS)
                return rc;
            if (label_matches(name, label)) {
                *pos = at;
                *len = length;
                return MI_INI_SUCCESS;
            }
        }
        // The length excludes the three header bytes: a record at 5 with length 20 is followed by
        // one at 28.
        at += 3 + length;
    }
    return MI_INI_LOAD_ERROR;
}

// Replaces only the bits under the mask and keeps the rest of the register. The mask must not be
// zero; apply_item sends such items to a plain write.
int write_masked(_mi_camera_t *cam, const mi_prom_item_t &it)
{
    mi_u32 previous = 1;
    mi_getMode(cam, MI_USE_REG_CACHE, &previous);
    mi_setMode(cam, MI_USE_REG_CACHE, cam->sensor && cam->sensor->reg_addr_size == 8 ? 1 : 0);
    mi_u32 old = 0;
    int rc = mi_ReadSensorRegAddr(cam, it.addrType, it.page, it.addr, it.size, &old);
    // The cache mode is put back before the result is looked at, so a failed read does not leave
    // it changed.
    mi_setMode(cam, MI_USE_REG_CACHE, previous);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The item's value is counted from the mask's lowest set bit. With old 0x1234, mask 0xF0 and
    // value 5 the shift is 4 and the result 0x1254; value bits beyond the mask are dropped.
    int shift = 0;
    while (shift < 31 && !((it.mask >> shift) & 1))
        ++shift;
    mi_u32 value = (old & ~it.mask) | ((it.value << shift) & it.mask);
    return mi_WriteSensorRegAddr(cam, it.addrType, it.page, it.addr, it.size, value);
}

int apply_item(_mi_camera_t *cam, const mi_prom_item_t &it)
{
    // The sensor's register sizes decide what the raw words mean. With 8-bit addresses 0x0135 is
    // page 1, address 0x35; with 8-bit data 0xABCD becomes two writes, 0xAB then 0xCD.
    if (it.kind == 3) {
        bool addr8 = cam->sensor && cam->sensor->reg_addr_size == 8;
        bool data8 = cam->sensor && cam->sensor->reg_data_size == 8;
        mi_u32 page = addr8 ? it.addr >> 8 : 0;
        mi_u32 addr = addr8 ? it.addr & 0xFF : it.addr;
        mi_u32 vals[2] = {data8 ? it.value >> 8 : it.value, it.value & 0xFF};
        return mi_writeSensorRegisters(cam, page, addr, data8 ? 2 : 1, vals);
    }
    if (it.kind == 4)
        return mi_WriteSensorRegAddr(cam, MI_MCU_ADDR, it.page, it.addr, it.size, it.value);
    if (it.kind == 2)
        return it.mask ? write_masked(cam, it)
                       : mi_WriteSensorRegAddr(cam, it.addrType, it.page, it.addr, it.size, it.value);
    // Items of other kinds are skipped without failing the set.
    return MI_CAMERA_SUCCESS;
}

int load_set(_mi_camera_t *cam, mi_u32 ship, int type, const char *label)
{
    int pos = 0, len = 0;
    int rc = find_record(cam, ship, type, label, &pos, &len);
    if (rc != MI_INI_SUCCESS)
        return rc;
    std::vector<uint8_t> record(size_t(len) + 3);
    if ((rc = mi_PromReadBytes(cam, ship, pos, len + 3, record.data())) != MI_CAMERA_SUCCESS)
        return rc;
    std::vector<mi_prom_item_t> items;
    // The whole set is checked before the first write.
    if (!mi_PromDecodeGroups(record.data() + 3 + kPromLabelBytes, size_t(len - kPromLabelBytes), items))
        return MI_INI_LOAD_ERROR;
    // Items are applied in stored order and the first failure ends the load; the writes before it
    // stay in the sensor.
    for (const mi_prom_item_t &it : items)
        if ((rc = apply_item(cam, it)) != MI_CAMERA_SUCCESS)
            return rc;
    return MI_INI_SUCCESS;
}

// Programs one copy and waits for it to finish. DMA_CTRL is written last, once source, destination
// and size are in place.
int dma_chunk(_mi_camera_t *cam, mi_u32 source, mi_u32 dest, mi_u32 size)
{
    const struct {
        const char *name;
        mi_u32 value;
    } writes[] = {{"DMA_SRC", source}, {"DMA_DST", dest}, {"DMA_SIZE", size}, {"DMA_CTRL", 0x2132}};
    for (const auto &w : writes) {
        int rc = mi_WriteSensorRegStr(cam, w.name, nullptr, w.value);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
    }
    mi_u32 previous = 1;
    mi_getMode(cam, MI_USE_REG_CACHE, &previous);
    // The poll must see the register itself, as a cached DMA_CTRL would keep showing the value
    // just written.
    mi_setMode(cam, MI_USE_REG_CACHE, 0);
    int result = MI_CAMERA_TIMEOUT;
    for (int poll = 0; poll < 1000; ++poll) {
        mi_u32 ctrl = 3;
        int rc = mi_ReadSensorRegStr(cam, "DMA_CTRL", nullptr, &ctrl);
        if (rc != MI_CAMERA_SUCCESS) {
            result = rc;
            break;
        }
        // Both low bits clear means done. Otherwise up to 1000 polls with 5 ms waits give about
        // five seconds before the timeout is returned.
        if ((ctrl & 3) == 0) {
            result = MI_CAMERA_SUCCESS;
            break;
        }
        mi_PromSleep(5);
    }
    mi_setMode(cam, MI_USE_REG_CACHE, previous);
    return result;
}

} // namespace

// Items are appended as groups are read, so after false the vector may hold those of earlier
// groups and must not be applied.
bool mi_PromDecodeGroups(const uint8_t *groups, size_t len, std::vector<mi_prom_item_t> &items)
{
    size_t at = 0;
    while (at < len) {
        if (len - at < 3)
            return false;
        int kind = groups[at];
        size_t glen = be16(groups + at + 1);
        at += 3;
        // Compared with the bytes left rather than by adding to the position, so a large length
        // cannot wrap.
        if (glen > len - at)
            return false;
        size_t itemSize = kind == 2 ? 18 : 4;
        if (kind >= 2 && kind <= 4) {
            // A kind 3 group of 8 bytes gives two items, one of 6 bytes is refused and an empty
            // one gives none.
            if (glen % itemSize)
                return false;
            for (size_t i = 0; i < glen; i += itemSize)
                items.push_back(decode_item(kind, groups + at + i));
        } else {
            items.push_back({kind, 0, 0, 0, 0, 0, 0});
        }
        at += glen;
    }
    return true;
}

bool mi_PromFarAccess(const _mi_camera_t *cam)
{
    mi_u32 t = cam && cam->sensor ? cam->sensor->sensor_type : 0;
    return t == 71 || t == 103 || t == 111;
}

int mi_PromReadBytes(_mi_camera_t *cam, mi_u32 ship, int offset, int count, uint8_t *dest)
{
    // The subtraction comes after offset is known to be in range, so the test cannot overflow: at
    // offset 8170 a count of 6 passes and 7 is refused.
    if (!cam || !dest || offset < 0 || count < 0 || offset > kPromSize || count > kPromSize - offset)
        return MI_CAMERA_ERROR;
    if (count == 0)
        return MI_CAMERA_SUCCESS;
    return mi_PromFarAccess(cam) ? far_read(cam, ship, offset, count, dest) : direct_read(cam, ship, offset, count, dest);
}

int mi_LoadPromLensCalibration(_mi_camera_t *cam, mi_u32 ship, const char *label)
{
    return load_set(cam, ship, PROM_PGA, label);
}

int mi_LoadPromColorCorrection(_mi_camera_t *cam, mi_u32 ship, const char *label)
{
    return load_set(cam, ship, PROM_CCM, label);
}

int mi_LoadPromScratchpad(_mi_camera_t *cam, mi_u32 ship, const char *label, mi_u32 loadAddress)
{
    int pos = 0, len = 0;
    int rc = find_record(cam, ship, PROM_SCRATCHPAD, label, &pos, &len);
    if (rc != MI_INI_SUCCESS)
        return rc;
    // The content must hold the label and a four-byte load address; a record with nothing after
    // them copies nothing and still succeeds.
    if (len < kPromLabelBytes + 4)
        return MI_INI_LOAD_ERROR;
    uint8_t addr[4];
    if ((rc = mi_PromReadBytes(cam, ship, pos + 12, 4, addr)) != MI_CAMERA_SUCCESS)
        return rc;
    // The record is taken only if it was stored for the address the caller expects.
    if (be32(addr) != loadAddress)
        return MI_INI_LOAD_ERROR;
    mi_u32 base = 0;
    mi_u32 dataBits = cam->sensor && cam->sensor->reg_data_size ? cam->sensor->reg_data_size : 16;
    mi_u32 span = dataBits >= 16 ? 1 : 16 / dataBits; // two bytes of the sensor's registers
    if ((rc = mi_ReadSensorRegAddr(cam, MI_REG_ADDR, 0, 0xF02C, span, &base)) != MI_CAMERA_SUCCESS)
        return rc;
    // The load address counts from 0xA000, so 0xA100 lands 0x100 above the base just read.
    const mi_u32 dest = base + loadAddress - 0xA000;
    const mi_u32 data = mi_u32(pos) + 16;
    // The length less 9 label bytes and 4 address bytes; 5000 bytes go as chunks of 4096 and 904.
    const mi_u32 total = mi_u32(len) - 13;
    for (mi_u32 done = 0; done < total; done += 4096) {
        mi_u32 chunk = total - done < 4096 ? total - done : 4096;
        // The PROM offset stays below 8176 and so never runs into the ship address above bit 16:
        // ship 0xA8 and offset 0x100 give 0x3A80100.
        rc = dma_chunk(cam, (ship << 16) | 0x3000000 | (data + done), dest + done, chunk);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
    }
    return MI_INI_SUCCESS;
}

void mi_PromSetSleep(void (*sleepMs)(int ms))
{
    g_promSleep.store(sleepMs);
}

void mi_PromSleep(int ms)
{
    prom_sleep_impl(ms);
}
