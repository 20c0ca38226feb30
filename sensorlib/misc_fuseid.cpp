// The report driver, the 64-bit fuse layout and the decoders that read the
// fuse words from registers or one-time-programmable memory.
#include "misc_fuseid_p.h"

#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The code letter ends the lot number, and fabs is indexed by a two-bit fuse field, so a row needs
// exactly four entries.
struct site_t {
    char code;
    const char *name;
    const char *fabs[4];
};

} // namespace

// The fab sites by the row the fuses give; the rows the factory has not
// assigned keep a placeholder.
const site_t g_SiteData[16] = {
    {'0', "Harwick Vale", {"1", "2", "3", "4"}},     {'1', "Ostmere", {"1", "2", "3", "4"}},
    {'2', "Calden Ridge", {"5", "6", "7", "8"}},     {'3', "Brannoch", {"A", "B", "C", "D"}},
    {'4', "Tessaly Point", {"1", "2", "3", "4"}},    {'5', "Unassigned", {"?", "?", "?", "?"}},
    {'6', "Lirowan", {"10", "11", "12", "14"}},      {'7', "Unassigned", {"?", "?", "?", "?"}},
    {'8', "Kessel Down", {"2", "4", "6", "8"}},      {'9', "Unassigned", {"?", "?", "?", "?"}},
    {'B', "Marrowgate", {"1", "2", "3", "4"}},       {'C', "Sunholt", {"S1", "S2", "S3", "S4"}},
    {'D', "Unassigned", {"?", "?", "?", "?"}},       {'F', "Vell Harbour", {"1", "2", "3", "4"}},
    {'G', "Unassigned", {"?", "?", "?", "?"}},       {'H', "Unassigned", {"?", "?", "?", "?"}},
};

namespace {

// Null means the system clock gives the year. It is atomic so that setting the hook cannot race
// with a decode on another thread.
std::atomic<int (*)()> gYearHook{nullptr};

int clock_year()
{
    time_t now = time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Takes bits lo to hi inclusive, shifted down to bit 0: bits_of(0xB0, 4, 7) is 11. The range must
// be narrower than 64 bits, since a shift by 64 is undefined, and the result keeps only 32 bits.
uint32_t bits_of(uint64_t v, int lo, int hi)
{
    return static_cast<uint32_t>((v >> lo) & ((uint64_t{1} << (hi - lo + 1)) - 1));
}

// The coordinates are sign and magnitude, not two's complement: a magnitude of 5 with the sign bit
// set gives -5.
int32_t signed_coord(uint64_t v, int lo, int hi, int sign)
{
    int32_t c = static_cast<int32_t>(bits_of(v, lo, hi));
    return bits_of(v, sign, sign) ? -c : c;
}

// The sensor description on the bus: the main one or a far sensor.
const _mi_sensor_t *sensor_on(_mi_camera_t *cam, uint32_t bus)
{
    // A far bus can yield null when that sensor has no description; any other bus value falls back
    // to the main sensor.
    const _mi_sensor_t *s = cam->sensor;
    if (s && bus == MI_FAR1_REG_ADDR)
        return s->far1_sensor;
    if (s && bus == MI_FAR2_REG_ADDR)
        return s->far2_sensor;
    return s;
}

uint32_t data_bits_of(_mi_camera_t *cam, uint32_t type)
{
    // A missing description or a zero size counts as 16 bits, which also keeps the division in
    // span_of from dividing by zero.
    const _mi_sensor_t *s = sensor_on(cam, type);
    return s && s->reg_data_size ? s->reg_data_size : 16;
}

mi_u32 part_on(_mi_camera_t *cam, uint32_t bus)
{
    const _mi_sensor_t *s = sensor_on(cam, bus);
    return s ? s->sensor_type : 0;
}

uint32_t span_of(_mi_camera_t *cam, uint32_t type, uint32_t bits)
{
    // The number of registers that hold the value: 32 bits on a 16-bit sensor take 2, while 16
    // bits on a 16-bit or wider one take 1.
    uint32_t d = data_bits_of(cam, type);
    return bits > d ? bits / d : 1;
}

} // namespace

// Appends as much as fits and leaves *pos on the terminator, so calls can be chained and overflow
// only cuts the text. With size 10 and *pos 7, "abcd" has room for 2 characters: "ab" is stored,
// the terminator lands at 9 and later calls add nothing.
void fuse_append(char *buffer, int size, int *pos, const char *text)
{
    if (!buffer || size <= 0)
        return;
    int at = *pos < 0 ? 0 : (*pos >= size ? size - 1 : *pos);
    int room = size - 1 - at;
    int n = static_cast<int>(strlen(text));
    if (n > room)
        n = room;
    memcpy(buffer + at, text, static_cast<size_t>(n));
    buffer[at + n] = '\0';
    *pos = at + n;
}

bool fuse_read(_mi_camera_t *cam, uint32_t type, uint32_t page, uint32_t addr, uint32_t bits, uint32_t *value)
{
    *value = 0;
    return mi_ReadSensorRegAddr(cam, type, page, addr, span_of(cam, type, bits), value) == MI_CAMERA_SUCCESS;
}

bool fuse_write(_mi_camera_t *cam, uint32_t type, uint32_t page, uint32_t addr, uint32_t bits, uint32_t value)
{
    return mi_WriteSensorRegAddr(cam, type, page, addr, span_of(cam, type, bits), value) == MI_CAMERA_SUCCESS;
}

// Adds one field to all three texts, so that the names and values lists stay in the same order.
// Revision 3 becomes "Revision, " in names, "3, " in values and a "Revision: 3" line in the
// report.
void writeFuseStr(const char *name, const char *value, char *names, int *names_pos, char *values, int *values_pos,
                  char *report, int *report_pos)
{
    char text[kFuseReportSize];
    snprintf(text, sizeof text, "%s, ", name);
    fuse_append(names, kFuseListSize, names_pos, text);
    snprintf(text, sizeof text, "%s, ", value);
    fuse_append(values, kFuseListSize, values_pos, text);
    snprintf(text, sizeof text, "%s: %s\r\n", name, value);
    fuse_append(report, kFuseReportSize, report_pos, text);
}

void writeFuseInt(const char *name, int32_t value, char *names, int *names_pos, char *values, int *values_pos,
                  char *report, int *report_pos)
{
    // Sixteen characters hold the longest 32-bit number, -2147483648, with its terminator.
    char number[16];
    snprintf(number, sizeof number, "%d", value);
    writeFuseStr(name, number, names, names_pos, values, values_pos, report, report_pos);
}

void misc_setFuseYearHook(int (*year)())
{
    gYearHook.store(year);
}

// The fuses keep only the year modulo 4, so this picks the latest matching year that is not after
// the current one. In 2021, designator 1 gives 2020 + 1 = 2021, while designator 3 gives 2023,
// which is in the future and becomes 2019. The result lies between the current year and three
// years before it.
int32_t compute_year(uint32_t designator)
{
    int (*hook)() = gYearHook.load();
    const int y = hook ? hook() : clock_year();
    int year = y / 4 * 4 + static_cast<int>(designator & 3);
    return year > y ? year - 4 : year;
}

namespace {

// Part 62 keeps its real revision in a register: the fuses of its later
// steppings were not reprogrammed.
int32_t part62_revision(_mi_camera_t *cam, int32_t fuse, int32_t customer)
{
    if (misc_partId(cam) != 62 || !mi_ExistsRegister(cam, "CHIP_REVISION_NUMBER"))
        return fuse;
    mi_u32 chip = _readRegister(cam, "CHIP_REVISION_NUMBER", "", 0);
    // Chip revision 3 reports 2 only when the customer fuse is 2, otherwise 1. Chip revisions 1
    // and 2 report 0, and any other value leaves the fuse's own revision in place.
    if (chip == 3)
        return customer == 2 ? 2 : 1;
    return chip == 1 || chip == 2 ? 0 : fuse;
}

// Stands in for the fields that cannot be decoded. The wide layout has a fab and a wafer size
// where the narrow one has a year designator, so the two need separate name lists.
void encrypted_fields(bool wide, fuse_texts_t *t)
{
    static const char *const narrow[] = {"Wafer Number", "XCoord", "YCoord", "Internal Revision", "Non Full Spec",
                                         "Year Designator"};
    static const char *const site[] = {"Fab",    "Wafer Size",        "Wafer Number", "XCoord",
                                       "YCoord", "Internal Revision", "Non Full Spec"};
    fuse_str(t, "Lot Number", "encrypted");
    if (wide)
        for (const char *name : site)
            fuse_str(t, name, "encrypted");
    else
        for (const char *name : narrow)
            fuse_str(t, name, "encrypted");
    fuse_str(t, "Parity Error", "encrypted");
}

} // namespace

void _getFuseID_generic64(_mi_camera_t *camera, uint64_t v, int32_t customer, fuse_texts_t *t)
{
    // Bit 43 selects the layout. Several bit ranges below change meaning with it, so it has to be
    // known before any lot, site or parity field is taken.
    const bool wide = bits_of(v, 43, 43);
    char text[64];
    snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
    fuse_str(t, "FuseID", text);
    fuse_int(t, "Revision", part62_revision(camera, static_cast<int32_t>(bits_of(v, 53, 56)), customer));
    fuse_int(t, "Silicon Option", static_cast<int32_t>(bits_of(v, 57, 59)));
    // Bit 49 marks the remaining fields as encrypted. The raw id, the revision and the silicon
    // option have been written by now, so they are reported either way.
    if (bits_of(v, 49, 49)) {
        encrypted_fields(wide, t);
        return;
    }
    const int32_t x = signed_coord(v, 29, 34, 35), y = signed_coord(v, 36, 41, 42);
    if (wide) {
        // Bit 63 is the high bit of the row and bits 0 to 2 the low ones: bit 63 set with low bits
        // 2 gives row 8 + 2 = 10, code B. Four bits cannot index past the 16 rows.
        const site_t &site = g_SiteData[bits_of(v, 63, 63) * 8 + bits_of(v, 0, 2)];
        // The number is padded to six digits and followed by the site's code, so lot 1234 from row
        // 10 reads "001234B".
        snprintf(text, sizeof text, "%06d%c", static_cast<int>(bits_of(v, 3, 22)), site.code);
        fuse_str(t, "Lot Number", text);
        snprintf(text, sizeof text, "%s, Fab %s", site.name, site.fabs[bits_of(v, 51, 52)]);
        fuse_str(t, "Fab", text);
        fuse_str(t, "Wafer Size", bits_of(v, 28, 28) ? "300 mm" : "200 mm");
        fuse_int(t, "Wafer Number", static_cast<int32_t>(bits_of(v, 23, 27)));
    } else {
        snprintf(text, sizeof text, "%d", static_cast<int>(bits_of(v, 0, 22)));
        fuse_str(t, "Lot Number", text);
        fuse_int(t, "Wafer Number", static_cast<int32_t>(bits_of(v, 23, 28)));
    }
    fuse_int(t, "XCoord", x);
    fuse_int(t, "YCoord", y);
    fuse_int(t, "Internal Revision", static_cast<int32_t>(wide ? bits_of(v, 44, 48) : bits_of(v, 44, 49)));
    fuse_int(t, "Non Full Spec", static_cast<int32_t>(bits_of(v, 50, 50)));
    // Only the narrow layout has a year here; in the wide one bits 51 and 52 choose the fab.
    if (!wide)
        fuse_int(t, "Year Designator", compute_year(bits_of(v, 51, 52)));
    // The wide layout's parity stops at bit 62 because bit 63 already belongs to the site row.
    fuse_int(t, "Parity", static_cast<int32_t>(wide ? bits_of(v, 60, 62) : bits_of(v, 60, 63)));
}

void _getFuseID_generic(_mi_camera_t *camera, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, int32_t customer,
                        fuse_texts_t *t)
{
    // The first word is the lowest. Each is masked to 16 bits so that stray upper bits cannot
    // spill into its neighbour: 0x1111, 0x2222, 0x3333, 0x4444 become 0x4444333322221111.
    uint64_t v = (uint64_t{w3 & 0xFFFF} << 48) | (uint64_t{w2 & 0xFFFF} << 32) | (uint64_t{w1 & 0xFFFF} << 16) |
                 (w0 & 0xFFFF);
    _getFuseID_generic64(camera, v, customer, t);
}

namespace {

// Reads consecutive fuse words; false at the first that fails.
bool read_words(_mi_camera_t *cam, uint32_t type, uint32_t page, std::initializer_list<uint32_t> addrs,
                uint32_t *words)
{
    // The words array needs one slot per address. After a failure the later slots are still unset,
    // so callers must not decode them.
    for (uint32_t addr : addrs)
        if (!fuse_read(cam, type, page, addr, 16, words++))
            return false;
    return true;
}

} // namespace

int _getFuseID_8bit(_mi_camera_t *camera, uint32_t bus, fuse_texts_t *t)
{
    uint32_t w[4];
    {
        FuseSavedReg select(camera, bus, 0, 0xF9);
        // The write to 0xF9 has to succeed before the four data registers are read; the short
        // circuit skips the reads otherwise. Returning here leaves the texts untouched, which lets
        // report_fuses add its own error line.
        if (!select.set(0x80) ||
            !read_words(camera, bus, 0, {0xFA, 0xFB, 0xFC, 0xFD}, w))
            return 0;
    }
    _getFuseID_generic(camera, w[0], w[1], w[2], w[3], 0, t);
    return 1;
}

int _getFuseID_Dorvik(_mi_camera_t *camera, fuse_texts_t *t)
{
    uint32_t w[4];
    // Part 28 has its fuse words on bus 3 from 0x268; the other parts sent here use bus 0 from
    // 0x68.
    const bool ok = misc_partId(camera) == 28 ? read_words(camera, 3, 0, {0x268, 0x269, 0x26A, 0x26B}, w)
                                              : read_words(camera, 0, 0, {0x68, 0x69, 0x6A, 0x6B}, w);
    if (!ok)
        return 0;
    _getFuseID_generic(camera, w[0], w[1], w[2], w[3], 0, t);
    return 1;
}

namespace {

// Which of the SMIA-style parts keep a customer revision and need the fuse
// block woken before it is read.
struct smia_flags_t {
    bool customer, clear0018, set301A;
};

smia_flags_t smia_flags(mi_u32 part)
{
    // Parts outside 33 to 118 get all three flags false. The lists below fill the struct by
    // position, so their order must follow the order of its members.
    if (part < 33 || part > 118)
        return {};
    return {misc_partIn(part, {33, 39, 42, 43, 44, 46, 47, 48, 50, 51, 52, 54, 55, 56, 57, 59, 60, 61, 62, 63,
                               64, 65, 66, 67, 68, 69, 70, 72, 74, 75, 76, 77, 78, 79, 82, 87, 88, 89, 90, 91,
                               92, 93, 96, 97, 98, 100, 101, 102, 104, 108, 112, 115, 116, 117}),
            misc_partIn(part, {38, 39, 44, 46, 47, 54, 55, 56, 62, 74, 106}),
            misc_partIn(part, {38,  41,  42,  43,  44,  46,  47,  50,  51,  52,  54,  55,  56,  57, 59,
                               60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  72,  74,  75, 76,
                               77,  78,  79,  81,  82,  84,  87,  88,  89,  90,  91,  92,  93,  96, 97,
                               98,  100, 101, 102, 104, 105, 106, 108, 112, 115, 116, 117, 118})};
}

} // namespace

int _getFuseID_smia(_mi_camera_t *camera, uint32_t bus, fuse_texts_t *t)
{
    // The flags come from the part on the requested bus, so a far sensor is handled by its own
    // type and not by the main sensor's.
    const mi_u32 part = part_on(camera, bus);
    const smia_flags_t f = smia_flags(part);
    uint32_t w[4], customer = 0;
    {
        // Both guards exist before either register is changed, and they are destroyed in reverse
        // order at the end of the block, r301A first.
        FuseSavedReg r0018(camera, bus, 0, 0x0018), r301A(camera, bus, 0, 0x301A);
        if (f.clear0018) {
            // Clears bit 0 of 0x0018 and waits, before bit 5 of 0x301A is set and given its own
            // wait. The fuse words are read only after both steps.
            if (!r0018.set(r0018.value() & ~1u))
                return 0;
            misc_sleep(50);
        }
        if (f.set301A) {
            if (!r301A.set(r301A.value() | 0x20u))
                return 0;
            misc_sleep(5);
        }
        // The customer word is read only for parts flagged as having one, so its absence on other
        // parts is not a failure.
        if (!read_words(camera, bus, 0, {0x31F4, 0x31F6, 0x31F8, 0x31FA}, w) ||
            (f.customer && !fuse_read(camera, bus, 0, 0x31FE, 16, &customer)))
            return 0;
    }
    _getFuseID_generic(camera, w[0], w[1], w[2], w[3], static_cast<int32_t>(customer), t);
    // Follows the same mapping as part62_revision: chip 1 or 2 gives 0, and chip 3 keeps a 2 and
    // turns anything else into 1.
    if (part == 62 && mi_ExistsRegister(camera, "CHIP_REVISION_NUMBER")) {
        mi_u32 chip = _readRegister(camera, "CHIP_REVISION_NUMBER", "", 0);
        if (chip == 1 || chip == 2)
            customer = 0;
        else if (chip == 3 && customer != 2)
            customer = 1;
    }
    if (f.customer)
        fuse_int(t, "Customer Revision", static_cast<int32_t>(customer & 0x7F));
    // The length of the report serves as the success value. It is above zero because the generic
    // decoder has just appended its lines, and callers test only for nonzero.
    return t->report_pos;
}

int _getFuseID_zam(_mi_camera_t *camera, fuse_texts_t *t)
{
    uint32_t lo = 0, hi = 0;
    // Each 32-bit half may span several registers; fuse_read works out the count from the sensor's
    // data width.
    if (!fuse_read(camera, 0, 0, 0x24, 32, &lo) || !fuse_read(camera, 0, 0, 0x28, 32, &hi))
        return 0;
    char text[64];
    snprintf(text, sizeof text, "%016llX", (static_cast<unsigned long long>(hi) << 32) | lo);
    fuse_str(t, "FuseID", text);
    fuse_int(t, "Revision", static_cast<int32_t>(bits_of(hi, 18, 21)));
    const uint32_t lot = bits_of(lo, 0, 26);
    auto digit = [](uint32_t d) { return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10)); };
    // The lot packs two base-36 digits above five decimal ones, 3600000 being 36 times 100000. For
    // 41112345 the first digit is 11, or B, the rest is 1512345, whose 15 gives F, and the
    // remainder is 12345: "BF12345". The top five bits of lo follow as a two-digit number.
    snprintf(text, sizeof text, "%c%c%05u-%02u-%s", digit(lot / 3600000), digit(lot % 3600000 / 100000),
             lot % 100000, bits_of(lo, 27, 31), "**");
    fuse_str(t, "Lot Number", text);
    // Only X has a sign bit; Y is a plain seven-bit number.
    fuse_int(t, "XCoord", signed_coord(hi, 0, 5, 6));
    fuse_int(t, "YCoord", static_cast<int32_t>(bits_of(hi, 7, 13)));
    fuse_int(t, "Internal Revision", static_cast<int32_t>(bits_of(hi, 14, 17)));
    fuse_str(t, "Face-detect", bits_of(hi, 24, 24) ? "Enabled" : "Disabled");
    fuse_str(t, "EDOF", bits_of(hi, 25, 25) ? "Enabled" : "Disabled");
    fuse_int(t, "Regulator VDD trim", static_cast<int32_t>(bits_of(hi, 26, 28)));
    const uint32_t stored = bits_of(hi, 29, 31);
    // Each bit is 1 when its group has an even number of ones; the groups are the low half of lo,
    // its high half and the low 13 bits of hi. With lo 1 and hi 0 the first group is odd and the
    // others even, so the computed value is 6 and a stored 6 prints "6 (OK)".
    const uint32_t computed = (~__builtin_parity(lo & 0xFFFF) & 1) | ((~__builtin_parity(lo >> 16) & 1) << 1) |
                              ((~__builtin_parity(hi & 0x1FFF) & 1) << 2);
    snprintf(text, sizeof text, "%u (%s)", stored, stored == computed ? "OK" : "Error");
    fuse_str(t, "Parity", text);
    return 1;
}

namespace {

// Eight OTPM words, highest address first, as 32 hex digits.
void otpm_words(_mi_camera_t *cam, char *result)
{
    _mi_reg_data_t *data0 = mi_FindRegister(cam, "OTPM_DATA_0");
    // A sensor without the register definition falls back to 0x3800, while a definition with
    // address 0 gives an empty string.
    const uint32_t base = data0 ? data0->reg_addr : 0x3800;
    if (!base) {
        result[0] = '\0';
        return;
    }
    char *at = result;
    // Word addresses are 2 apart, so from 0x3800 the first word read is 0x380E and the last
    // 0x3800. The read's result is not checked, so a failed word does not stop the rest.
    for (int i = 7; i >= 0; --i) {
        uint32_t w = 0;
        fuse_read(cam, 0, 0, base + 2 * static_cast<uint32_t>(i), 16, &w);
        // Each write puts four digits and a terminator, which the next word overwrites. The result
        // therefore needs 33 bytes.
        snprintf(at, 5, "%04X", w & 0xFFFF);
        at += 4;
    }
}

} // namespace

int _getFuseID_norvane(_mi_camera_t *camera, uint32_t bus, fuse_texts_t *t)
{
    char result[40];
    // Starts as 32 zeros, so a record that never completes or reports no success still gives a
    // full-length id, and the function still returns 1.
    memset(result, '0', 32);
    result[32] = '\0';
    {
        FuseSavedReg r301A(camera, bus, 0, 0x301A);
        if (!r301A.set(r301A.value() & ~4u))
            return 0;
        misc_sleep(100);
        // The record type and the single-record mode are set before the start bit, which must come
        // last because it begins the read that uses them.
        mi_WriteSensorRegStr(camera, "OTPM_RECORD", "OTPM_RECORD_RECORD_TYPE", 1);
        mi_WriteSensorRegStr(camera, "OTPM_CONTROL", "OTPM_CONTROL_SINGLE_RECORD_ONLY", 1);
        mi_WriteSensorRegStr(camera, "OTPM_CONTROL", "OTPM_CONTROL_AUTO_RD_START_NEXT", 0);
        mi_WriteSensorRegStr(camera, "OTPM_CONTROL", "OTPM_CONTROL_AUTO_RD_START", 1);
        bool done = false, success = false;
        // Polls at most ten times with a sleep between tries. The success bit is looked at only
        // once the end bit is seen.
        for (int i = 0; i < 10 && !done; ++i) {
            done = _readRegister(camera, "OTPM_CONTROL", "OTPM_CONTROL_AUTO_RD_END", 0) != 0;
            if (done)
                success = _readRegister(camera, "OTPM_CONTROL", "OTPM_CONTROL_AUTO_RD_SUCCESS", 0) != 0;
            else
                misc_sleep(5);
        }
        if (done && success)
            otpm_words(camera, result);
    }
    fuse_str(t, "FuseID", result);
    return 1;
}

int _getFuseID_MORDAX(_mi_camera_t *camera, fuse_texts_t *t)
{
    if (!mi_ExistsRegister(camera, "OTPM_CONTROL") || !mi_ExistsRegister(camera, "OTPM_RECORD") ||
        !mi_ExistsRegister(camera, "OTPM_DATA_0")) {
        // Returning 1 after this message keeps report_fuses from adding a second error line.
        fuse_report(t, "No OPTM registers defined.\r\n");
        return 1;
    }
    mi_WriteSensorRegStr(camera, "OTPM_RECORD", "OTPM_RECORD_TYPE", 1);
    mi_WriteSensorRegStr(camera, "OTPM_CONTROL", "OTPM_AUTO_RD_START", 1);
    // At most 100 polls with no sleep between them, so a sensor that never finishes cannot hang
    // the call.
    for (int i = 0; i < 100 && !_readRegister(camera, "OTPM_CONTROL", "OTPM_AUTO_RD_END", 0); ++i) {
    }
    // A failed read is noted in the report, but the data registers are still read and shown as the
    // id.
    if (!_readRegister(camera, "OTPM_CONTROL", "OTPM_AUTO_RD_SUCCESS", 0))
        fuse_report(t, "Read OPTM failed.\r\n");
    // Six words of four digits and one terminator take 25 of the 32 bytes. They run from the
    // lowest register up, the reverse of otpm_words.
    char text[32], *at = text;
    for (const char *name : {"OTPM_DATA_0", "OTPM_DATA_1", "OTPM_DATA_2", "OTPM_DATA_3", "OTPM_DATA_4",
                             "OTPM_DATA_5"}) {
        snprintf(at, 5, "%04X", _readRegister(camera, name, "", 0) & 0xFFFF);
        at += 4;
    }
    fuse_str(t, "FuseID", text);
    return 1;
}

namespace {

enum fuse_decoder { FUSE_NONE, FUSE_IVRAND, FUSE_SULVAR, FUSE_TARNEX, FUSE_8BIT, FUSE_DORVIK, FUSE_ZAM, FUSE_MORDAX,
                    FUSE_NORVANE, FUSE_SMIA };

// A part between 3 and 118 that no row lists goes to the SMIA decoder, part 33 for example. An
// unsupported part in that range must therefore be listed under FUSE_NONE; those outside it are
// refused at once.
fuse_decoder decoder_of(mi_u32 part)
{
    static const struct {
        fuse_decoder decoder;
        std::initializer_list<mi_u32> parts;
    } table[] = {
        {FUSE_IVRAND, {3, 10, 14, 17, 24}},
        {FUSE_SULVAR, {7}},
        {FUSE_TARNEX, {8}},
        {FUSE_8BIT, {9, 12, 15, 16, 20, 22, 40, 73, 85}},
        {FUSE_DORVIK, {13, 28, 49, 53}},
        {FUSE_ZAM, {71, 103, 110, 111}},
        {FUSE_MORDAX, {95, 99}},
        {FUSE_NORVANE, {107, 116}},
        {FUSE_NONE, {4, 5, 6, 11, 18, 19, 21, 26, 29, 30, 31, 32, 35, 36, 86, 114}},
    };
    if (part < 3 || part > 118)
        return FUSE_NONE;
    for (const auto &row : table)
        if (misc_partIn(part, row.parts))
            return row.decoder;
    return FUSE_SMIA;
}

// Only the 8-bit, Norvane and SMIA decoders are told the bus; the others take just the camera.
int run_decoder(_mi_camera_t *cam, fuse_decoder d, uint32_t bus, fuse_texts_t *t)
{
    switch (d) {
    case FUSE_IVRAND: return _getFuseID_Ivrand_Jostel(cam, t);
    case FUSE_SULVAR: return _getFuseID_Sulvar(cam, t);
    case FUSE_TARNEX: return _getFuseID_Tarnex(cam, t);
    case FUSE_8BIT: return _getFuseID_8bit(cam, bus, t);
    case FUSE_DORVIK: return _getFuseID_Dorvik(cam, t);
    case FUSE_ZAM: return _getFuseID_zam(cam, t);
    case FUSE_MORDAX: return _getFuseID_MORDAX(cam, t);
    case FUSE_NORVANE: return _getFuseID_norvane(cam, bus, t);
    case FUSE_SMIA: return _getFuseID_smia(cam, bus, t);
    case FUSE_NONE: break;
    }
    return 0;
}

int32_t report_fuses(_mi_camera_t *camera, const _mi_sensor_t *sensor, uint32_t bus, int32_t header,
                     fuse_texts_t *t)
{
    // Reached when a far sensor was asked for and the main sensor has no description of it.
    if (!sensor) {
        fuse_report(t, "ERROR: Sensor not supported\r\n");
        return 0;
    }
    // Lives until the function returns, so it covers all the register reads the decoder makes.
    FuseModeScope deviceReads(camera, MI_USE_REG_CACHE, 0);
    if (header) {
        char line[600];
        snprintf(line, sizeof line, "Sensor: %s %s\r\n", sensor->sensor_name, sensor->version_name);
        fuse_report(t, line);
        fuse_append(t->names, kFuseListSize, &t->names_pos, line);
    }
    const fuse_decoder d = decoder_of(sensor->sensor_type);
    if (d == FUSE_NONE) {
        fuse_report(t, "ERROR: Device not supported\r\n");
        return 0;
    }
    // Any nonzero result counts as success, since the SMIA decoder returns a length and not 1.
    if (run_decoder(camera, d, bus, t))
        return 1;
    // A decoder that could not read its fuses has written nothing of them.
    fuse_report(t, d == FUSE_SULVAR ? "Could not grab a frame\r\n" : "ERROR: Could not read the fuses\r\n");
    return 0;
}

} // namespace

// A which of 1 or 2 selects a far sensor and anything else the main one. Both out and report may
// be null; when given, each must hold kFuseReportSize characters.
int32_t misc_getFuseIDInfo(_mi_camera_t *camera, int32_t which, char *out, char *report, int32_t header)
{
    char names[kFuseListSize] = "", values[kFuseListSize] = "", scratch[kFuseReportSize] = "";
    // Without a caller's report the scratch buffer takes its place, so the decoders can always
    // append and the SMIA decoder's length still works.
    fuse_texts_t t{names, 0, values, 0, report ? report : scratch, 0};
    t.report[0] = '\0';
    // Emptied before the first return, so a caller without a sensor gets an empty string and not
    // old contents.
    if (out)
        out[0] = '\0';
    if (!camera || !camera->sensor) {
        fuse_report(&t, "ERROR: Sensor not supported\r\n");
        return 0;
    }
    const _mi_sensor_t *sensor = camera->sensor;
    uint32_t bus = MI_REG_ADDR;
    if (which == 1) {
        sensor = sensor->far1_sensor;
        bus = MI_FAR1_REG_ADDR;
    } else if (which == 2) {
        sensor = sensor->far2_sensor;
        bus = MI_FAR2_REG_ADDR;
    }
    const int32_t ran = report_fuses(camera, sensor, bus, header, &t);
    // Filled whether or not the decoder succeeded. With a header, the names list, which begins
    // with the sensor line, comes before the values; otherwise only the values are given.
    if (out) {
        int pos = 0;
        if (header)
            fuse_append(out, kFuseReportSize, &pos, names);
        fuse_append(out, kFuseReportSize, &pos, values);
    }
    return ran;
}
