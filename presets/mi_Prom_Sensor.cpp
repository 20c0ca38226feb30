// PROM records composed from the sensor's current registers and from XML
// register dumps: lens-shading sets, colour-correction sets and processor
// scratchpad images.
#include "inifile.h"
#include "mi_Prom.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_prom.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Lens-correction switches, tried in order.
const char *const kLcEnable[][2] = {
    {"CAM_PGA_PGA_CONTROL", "CAM_PGA_PGA_ENABLE"},
    {"POLY_SC_ENABLE", "ENABLE"},
    {"COLOR_PIPELINE_CONTROL", "PGA_ENABLE"},
    {"COLOR_PIPELINE_CONTROL", "LENS_SHADING"},
    {"LENS_CORRECTION", "ENABLE"},
    {"LENS_CORRECTION_CONTROL", "ENABLE"},
};

// The lens-shading registers in record order, from their families.
std::vector<std::string> lc_registers()
{
    // The order here becomes the order of the items in the record. Names the sensor does not have
    // do no harm, since SensorSet passes over them.
    std::vector<std::string> names;
    // Runs through all 25 coefficients of one tag before the next: P_GR_P0Q0, P_GR_P0Q1 and so on
    // to P_GR_P4Q4, then P_G1_P0Q0.
    for (const char *tag : {"GR", "G1", "RD", "R", "BL", "B", "GB", "G2"})
        for (int p = 0; p < 5; ++p)
            for (int q = 0; q < 5; ++q)
                names.push_back("P_" + std::string(tag) + "_P" + std::to_string(p) + "Q" + std::to_string(q));
    for (const char *prefix :
         {"PGATABLE", "PGATABLEA", "PGATABLED65", "PGATABLECWF", "PGA_TABLE_A", "PGA_TABLE_CWF", "PGA_TABLE_D65"}) {
        char name[64];
        for (int i = 0; i < 100; ++i) {
            // The index is padded to three digits, as in PGATABLE_DATA_007; without the zeros the
            // look-up by name would ask for a different register.
            snprintf(name, sizeof name, "%s_DATA_%03d", prefix, i);
            names.push_back(name);
        }
        names.push_back(std::string(prefix) + "_CENTER_ROW");
        names.push_back(std::string(prefix) + "_CENTER_COLUMN");
    }
    for (const char *colour : {"RED", "GREEN", "BLUE"}) {
        for (int z = 0; z < 8; ++z)
            names.push_back("SECOND_DERIV_ZONE_" + std::to_string(z) + "_" + colour);
        names.push_back(std::string("FX_") + colour);
        names.push_back(std::string("FY_") + colour);
        names.push_back(std::string("DF_DX_") + colour);
        names.push_back(std::string("DF_DY_") + colour);
    }
    for (const char *tag : {"GR", "RD", "BL", "GB"})
        names.push_back("P_" + std::string(tag) + "_Q5");
    // All four names of one side come before the next side.
    for (const char *side : {"LEFT", "MIDDLE", "RIGHT"})
        for (const char *what : {"REDQ14", "GREEN1Q14", "GREEN2Q14", "BLUEQ14"})
            names.push_back(std::string("PGASETUP_") + side + "_" + what);
    for (const char *name :
         {"ZONE_BOUNDS_X1_X2", "ZONE_BOUNDS_X0_X3", "ZONE_BOUNDS_X4_X5", "ZONE_BOUNDS_Y1_Y2", "ZONE_BOUNDS_Y0_Y3",
          "ZONE_BOUNDS_Y4_Y5", "CENTER_OFFSET", "CORNER_FACTOR_CONTROL", "PGASETUP_LEFT_COLORTEMP",
          "PGASETUP_MIDDLE_COLORTEMP", "PGASETUP_RIGHT_COLORTEMP", "CAM_PGA_L_CONFIG_COLOUR_TEMP",
          "CAM_PGA_M_CONFIG_COLOUR_TEMP", "CAM_PGA_R_CONFIG_COLOUR_TEMP", "CENTER_ROW", "CENTER_COLUMN",
          "POLY_ORIGIN_R", "POLY_ORIGIN_C"})
        names.push_back(name);
    return names;
}

// The colour-correction and white-balance registers in record order.
std::vector<std::string> ccm_registers()
{
    std::vector<std::string> names;
    // The empty prefix gives the plain names, such as AWB_CCM_L_0. Each prefix takes the L matrix,
    // entries 0 to 10, and then the RL matrix.
    for (const char *prefix : {"", "PRI_A_CONFIG_", "PRI_B_CONFIG_", "SEC_A_CONFIG_", "SEC_B_CONFIG_", "CAM_", "CAM1_",
                               "CAM2_", "BIN_ON_CONFIG_", "BIN_OFF_CONFIG_"})
        for (const char *matrix : {"AWB_CCM_L_", "AWB_CCM_RL_"})
            for (int i = 0; i <= 10; ++i)
                names.push_back(std::string(prefix) + matrix + std::to_string(i));
    for (const char *name :
         {"AWB_GAIN_BUFFER_SPEED", "AWB_JUMP_DIVISOR", "AWB_GAIN_MIN", "AWB_GAIN_MAX", "AWB_CCM_POSITION_MIN",
          "AWB_CCM_POSITION_MAX", "AWB_STEADY_BGAIN_OUT_MIN", "AWB_STEADY_BGAIN_OUT_MAX", "AWB_STEADY_BGAIN_IN_MIN",
          "AWB_STEADY_BGAIN_IN_MAX", "AWB_CNT_PXL_TH", "AWB_TG_MIN0", "AWB_TG_MAX0"})
        names.push_back(name);
    // The index is the outer loop here, so the five families are interleaved: entry 0 of each,
    // then entry 1 of each. The AWBTRACKCONFIG loop below goes matrix by matrix instead.
    for (int i = 0; i < 9; ++i)
        for (const char *m : {"AWB_LEFT_CCM_", "AWB_RIGHT_CCM_", "CAM_AWB_CCM_L_", "CAM_AWB_CCM_M_", "CAM_AWB_CCM_R_"})
            names.push_back(m + std::to_string(i));
    for (const char *side : {"L", "M", "R"})
        for (const char *what : {"RG_GAIN", "BG_GAIN", "CTEMP"})
            names.push_back(std::string("CAM_AWB_CCM_") + side + "_" + what);
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 9; ++i)
            names.push_back("AWBTRACKCONFIG_CCMDATA_" + std::to_string(t) + "_MATRIX_" + std::to_string(i));
    return names;
}

bool read_file(const char *path, std::string &text)
{
    // A null path becomes an empty one, which fails to open and gives false. Binary mode takes the
    // bytes as they are.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(osal_tolower(static_cast<unsigned char>(c)));
    return text;
}

// The body of the first element `tag` whose attribute text, lower-cased,
// contains the pattern; the attribute text into `attrs`. npos when none.
size_t find_element(const std::string &text, const char *tag, const char *pattern, std::string &attrs)
{
    // Each hit whose attributes do not match moves the search on by one character, so later
    // elements get their turn.
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        size_t close = text.find('>', at);
        // A tag without its closing bracket ends the search, as no later tag could have one
        // either.
        if (close == std::string::npos)
            return std::string::npos;
        // The attributes keep their own spelling; lower case is used for the comparison alone. The
        // pattern is compared as given, so its letters must be lower case to match. A null pattern
        // accepts the first element.
        attrs = text.substr(at + strlen(tag), close - at - strlen(tag));
        if (lower(attrs).find(pattern ? pattern : "") != std::string::npos)
            return close + 1;
    }
    return std::string::npos;
}

// The file's first element `tag` that matches: its text between body and
// end; 0, -8 without the file, -1 without a match.
int read_element(const char *file, const char *tag, const char *pattern, std::string &text, std::string &attrs,
                 size_t &body, size_t &end)
{
    if (!read_file(file, text))
        return -8;
    body = find_element(text, ("<" + std::string(tag)).c_str(), pattern, attrs);
    if (body == std::string::npos)
        return -1;
    // Without an end tag find gives npos, and the minimum makes the element run to the end of the
    // text.
    end = std::min(text.find("</" + std::string(tag) + ">", body), text.size());
    return 0;
}

// The hexadecimal numbers of text[from, to), with their digit counts.
std::vector<std::pair<unsigned long, size_t>> hex_numbers(const std::string &text, size_t from, size_t to)
{
    // Whatever is not a hexadecimal digit separates numbers. The letters a to f count as digits
    // wherever they stand, so the body should hold numbers and no words.
    std::vector<std::pair<unsigned long, size_t>> out;
    for (size_t at = from; at < to;) {
        if (!osal_isxdigit(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        // The prefix is skipped before counting, so "0x1234" has four digits, the same as "1234".
        if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0)
            at += 2;
        size_t start = at;
        while (at < to && osal_isxdigit(static_cast<unsigned char>(text[at])))
            ++at;
        // Runs of more than 8 digits are left out, so each number kept fits 32 bits. Leading zeros
        // count as digits: "00001234" comes out as 0x1234 with 8.
        if (at > start && at - start <= 8)
            out.emplace_back(strtoul(text.substr(start, at - start).c_str(), nullptr, 16), at - start);
    }
    return out;
}

} // namespace

// Turns a register description into the plain numbers of the other overload, which picks the item
// kind and does the writing.
int CProm::AppendRegToSet(uint8_t *record, int capacity, _mi_reg_data_t *reg, mi_bitfield_t *bitfield, unsigned value)
{
    if (!reg)
        return -1;
    // A register without an address space record is taken as a sensor bus register.
    int type = reg->addr_space_rec ? int(reg->addr_space_rec->type) : MI_REG_ADDR;
    bool mcuSfr = type == MI_MCU_ADDR || type == MI_SFR_ADDR || type == MI_FAR1_MCU_ADDR || type == MI_FAR1_SFR_ADDR ||
                  type == MI_FAR2_MCU_ADDR || type == MI_FAR2_SFR_ADDR;
    // The page is asked for on MCU and SFR registers and on those HasPage reports; the rest get
    // page 0.
    unsigned page = mcuSfr || HasPage(m_pCamera, reg) ? AddrPage(m_pCamera, reg) : 0;
    // MCU and SFR widths come from the mask where it is wider than 8 bits: 0xFFFFFFFF gives 4 and
    // 0xFFFF gives 2. Otherwise the span stands.
    int size = mcuSfr ? (reg->mask > 0xFFFF ? 4 : reg->mask >= 256 ? 2 : int(reg->addr_span)) : int(reg->addr_span);
    // Mask 0 means the whole register and leaves the short item kinds open; a bitfield's mask
    // leads to the long kind.
    return AppendRegToSet(record, capacity, type, page, reg->reg_addr, size, bitfield ? bitfield->mask : 0, value);
}

int CProm::AppendRegToSet(uint8_t *record, int capacity, const char *regName, const char *bitfieldName, unsigned value)
{
    _mi_reg_data_t *reg = m_pCamera ? mi_FindRegister(m_pCamera, regName) : nullptr;
    mi_bitfield_t *bitfield = bitfieldName && *bitfieldName && reg ? _bitfieldLookup(reg, bitfieldName) : nullptr;
    // A bitfield that was asked for but not found is an error. Going on without it would put the
    // value into the record as one for the whole register.
    if (!reg || (bitfieldName && *bitfieldName && !bitfield))
        return -1;
    return AppendRegToSet(record, capacity, reg, bitfield, value);
}

// The value is read when the item is appended, so the record holds the sensor's state at that
// moment. A failed read gives -1 and adds nothing.
int CProm::AppendRegToSetFromSensor(uint8_t *record, int capacity, const char *regName, const char *bitfieldName)
{
    unsigned value = 0;
    if (!m_pCamera || mi_ReadSensorRegStr(m_pCamera, regName, bitfieldName, &value) != MI_CAMERA_SUCCESS)
        return -1;
    return AppendRegToSet(record, capacity, regName, bitfieldName, value);
}

// Common start of the composed sets: it checks the PROM, sizes the buffer by the space left and
// writes header and label. Callers pass the capacity on to each append call, which checks against
// it.
int CProm::StartSet(int type, const char *label, std::vector<uint8_t> &record, int *capacity)
{
    int rc = CheckIdent();
    if (rc < 0)
        return rc;
    int available = BytesAvailable(nullptr);
    *capacity = (available < 0 ? 0 : available) + 4;
    // The length starts at the label alone; each append call raises it.
    record = NewRecord(type, *capacity, kPromLabelBytes);
    SetLabel(record.data(), label);
    return 0;
}

int CProm::ReplaceRecord(const uint8_t *record, const char *label)
{
    // The result of the delete is not looked at, so a label that is not there yet does not stop
    // the append. Type and label together choose the record to go.
    DeleteRecord(record[0], label, 0);
    return AppendRecord(record);
}

// What a record from the sensor holds: the registers of the list that the
// sensor has, framed by the lens-correction switch (off before them, on
// after them), and fixed values written before and after it goes on.
struct CProm::SensorSetPlan {
    std::vector<std::string> names;
    // Points to a register and bitfield name pair, a row of kLcEnable; null means the record has
    // no switch lines.
    const char *const *sw = nullptr;
    // Vectors of pairs rather than maps, because the order counts and a register may come several
    // times with different values.
    std::vector<std::pair<std::string, unsigned>> beforeOn, afterOn;
};

namespace {

// A text shorter than the prefix compares as different, so it needs no length test.
bool starts_with(const std::string &text, const char *prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool ends_with(const std::string &text, const char *suffix)
{
    size_t n = strlen(suffix);
    // The length test must come first: with a short text, size() - n would wrap round and compare
    // would throw.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The lens-shading zones of parts 68 and 76: one per colour-temperature
// setup the description has.
int lc_zones(_mi_camera_t *cam, int part)
{
    static const char *const kZones68[] = {"PGASETUP_LEFT_COLORTEMP", "PGASETUP_MIDDLE_COLORTEMP",
                                           "PGASETUP_RIGHT_COLORTEMP"};
    static const char *const kZones76[] = {"CAM_PGA_L_CONFIG_COLOUR_TEMP", "CAM_PGA_M_CONFIG_COLOUR_TEMP",
                                           "CAM_PGA_R_CONFIG_COLOUR_TEMP"};
    int zones = 0;
    for (const char *name : part == 68 ? kZones68 : kZones76)
        zones += mi_ExistsRegister(cam, name) ? 1 : 0;
    // A description with none of the three names still counts as one zone, so callers can compare
    // with 1.
    return std::max(zones, 1);
}

// Part 68 keeps its zone setup out of the record; part 76 with zones its
// polynomial and centre registers.
bool left_out(int part, int zones, const std::string &name)
{
    // The prefix also covers the PGASETUP colour temperatures that lc_zones counts: they are
    // looked up, yet not recorded.
    if (part == 68)
        return starts_with(name, "PGASETUP_") || ends_with(name, "_Q5");
    // The suffix test takes in the centres of the tables too, such as PGATABLE_CENTER_ROW. "P_"
    // does not match names like PGA_TABLE_A_DATA_000, so the table data stay in.
    if (part == 76 && zones > 1)
        return starts_with(name, "P_") || ends_with(name, "CENTER_ROW") || ends_with(name, "CENTER_COLUMN") ||
               starts_with(name, "POLY_ORIGIN_");
    return false;
}

} // namespace

// Puts the values into the record and does not write them to the sensor. Registers the sensor
// lacks are passed over, and the first append that fails ends the list.
int CProm::AppendFixed(uint8_t *record, int capacity, const std::vector<std::pair<std::string, unsigned>> &items)
{
    for (const auto &[name, value] : items)
        if (mi_ExistsRegister(m_pCamera, name.c_str()))
            if (int rc = AppendRegToSet(record, capacity, name.c_str(), nullptr, value); rc < 0)
                return rc;
    return 0;
}

// Builds the record in this order: switch off, listed registers, beforeOn, switch on, afterOn. The
// sensor's own switch is turned off for the reading and put back afterwards.
int CProm::SensorSet(int type, const char *label, const SensorSetPlan &plan)
{
    // The default is settled here so that the label in the record and the one ReplaceRecord
    // deletes by are the same.
    const char *name = label && *label ? label : "DEFAULT";
    std::vector<uint8_t> record;
    int capacity = 0;
    int rc = StartSet(type, name, record, &capacity);
    if (rc < 0)
        return rc;
    const char *const *sw = plan.sw;
    unsigned on = 0;
    if (sw) {
        // The old setting is kept to decide whether the sensor must be touched at all: if it is
        // off already, neither write below takes place.
        mi_ReadSensorRegStr(m_pCamera, sw[0], sw[1], &on);
        // The record gets its 0 whatever the sensor's setting is, since it is to switch the
        // correction off before loading the registers.
        rc = AppendRegToSet(record.data(), capacity, sw[0], sw[1], 0);
        if (on)
            mi_WriteSensorRegStr(m_pCamera, sw[0], sw[1], 0);
    }
    for (const std::string &reg : plan.names)
        if (rc == 0 && mi_ExistsRegister(m_pCamera, reg.c_str()))
            rc = AppendRegToSetFromSensor(record.data(), capacity, reg.c_str(), nullptr);
    if (rc == 0)
        rc = AppendFixed(record.data(), capacity, plan.beforeOn);
    if (sw) {
        if (rc == 0)
            rc = AppendRegToSet(record.data(), capacity, sw[0], sw[1], 1);
        if (on) // back on whatever happened above
            mi_WriteSensorRegStr(m_pCamera, sw[0], sw[1], on);
    }
    if (rc == 0)
        rc = AppendFixed(record.data(), capacity, plan.afterOn);
    // The stored record is replaced only once the new one is complete; any failure up to here
    // leaves it as it was.
    return rc < 0 ? rc : ReplaceRecord(record.data(), name);
}

int CProm::AppendPgaRegsFromSensor(const char *label)
{
    SensorSetPlan plan;
    // Part 0 stands for no camera or sensor and takes none of the special paths; StartSet then
    // decides whether the work can go on.
    int part = m_pCamera && m_pCamera->sensor ? int(m_pCamera->sensor->sensor_type) : 0;
    // Zones matter for parts 68 and 76 alone; other parts count as one.
    int zones = part == 68 || part == 76 ? lc_zones(m_pCamera, part) : 1;
    for (std::string &name : lc_registers())
        if (!left_out(part, zones, name))
            plan.names.push_back(std::move(name));
    if (part == 68 && mi_ExistsRegister(m_pCamera, "SEQUENCERSETUP_MANUALOBJ")) {
        // Gives three pairs, with 339, 595 and 851 as the object and 255 as the command after
        // each. The order within a pair must stay, as the command follows the object it belongs
        // to.
        for (unsigned j = 0; j < 3; ++j)
            plan.beforeOn.insert(plan.beforeOn.end(),
                                 {{"SEQUENCERSETUP_MANUALOBJ", 256 * j + 339}, {"SEQUENCERSETUP_CMD", 255}});
        // With a single zone the mode and one more object and command pair follow; with several,
        // just the current zone is set.
        if (zones == 1)
            plan.beforeOn.insert(
                plan.beforeOn.end(),
                {{"PGASETUP_MODE", 1}, {"SEQUENCERSETUP_MANUALOBJ", 338}, {"SEQUENCERSETUP_CMD", 255}});
        else
            plan.beforeOn.push_back({"PGAOUTPUT_CURZONE", 4});
    }
    // These two lie on either side of the switch: the first is recorded before it goes on, the
    // second after.
    if (part == 76 && zones > 1) {
        plan.beforeOn.push_back({"CAM_PGA_AUTO_PGA_ENABLE", 1});
        plan.afterOn.push_back({"PGA_CURRENT_ZONE", 255});
    }
    for (const auto &row : kLcEnable)
        if (!plan.sw && mi_ExistsBitfield(m_pCamera, row[0], row[1]))
            plan.sw = row;
    return SensorSet(8, label, plan);
}

int CProm::AppendCcmRegsFromSensor(const char *label)
{
    SensorSetPlan plan;
    // No switch and no fixed values are set, so the record is just the registers the sensor has,
    // as read.
    plan.names = ccm_registers();
    return SensorSet(12, label, plan);
}

// Reads the element's numbers in pairs of address and value and appends them as bus registers on
// page 0. StartSet comes first, so its errors are reported before a missing file's -8.
int CProm::AppendSetFromXml(const char *file, const char *pattern, const char *label, int type)
{
    std::vector<uint8_t> record;
    int capacity = 0;
    int rc = StartSet(type, label, record, &capacity);
    if (rc < 0)
        return rc;
    std::string text, attrs;
    size_t body = 0, end = 0;
    if ((rc = read_element(file, "regs", pattern, text, attrs, body, end)) < 0)
        return rc;
    auto numbers = hex_numbers(text, body, end);
    // A last number without a partner is ignored. An element without numbers still gives a record,
    // with a label and no items.
    for (size_t i = 0; i + 1 < numbers.size() && rc == 0; i += 2) {
        unsigned addr = unsigned(numbers[i].first), value = unsigned(numbers[i + 1].first);
        // The digit count decides, not the size of the value: 0x12345678 at 0x3000 becomes 0x1234
        // at 0x3000 and 0x5678 at 0x3002, and 0x00001234 is split too.
        if (numbers[i + 1].second > 4) {
            rc = AppendRegToSet(record.data(), capacity, MI_REG_ADDR, 0, addr, 1, 0, value >> 16);
            if (rc == 0)
                rc = AppendRegToSet(record.data(), capacity, MI_REG_ADDR, 0, addr + 2, 1, 0, value & 0xFFFF);
        } else {
            rc = AppendRegToSet(record.data(), capacity, MI_REG_ADDR, 0, addr, 1, 0, value);
        }
    }
    return rc < 0 ? rc : AppendRecord(record.data());
}

// The body of this record is not in groups: after the label come a 32-bit address and then 16-bit
// words.
int CProm::AppendScratchpadFromXml(const char *file, const char *pattern, const char *label)
{
    int rc = CheckIdent();
    if (rc < 0)
        return rc;
    std::string text, attrs;
    size_t body = 0, end = 0;
    // A missing file and a missing element both give -1 here, unlike in AppendSetFromXml.
    if (read_element(file, "dump", pattern, text, attrs, body, end) < 0)
        return -1;
    // Lower-casing keeps the length, so the position found also holds in attrs. The first 0x
    // number among the attributes is the start address, and without one 0xA000 is used.
    size_t hex = lower(attrs).find("0x");
    unsigned address = hex == std::string::npos ? 0xA000 : unsigned(strtoul(attrs.c_str() + hex, nullptr, 16));
    auto words = hex_numbers(text, body, end);
    // At 4000 words the length is 13 + 8000 = 8013, well within the 16-bit length field.
    if (words.size() > 4000)
        words.resize(4000);
    // The 13 counts the nine bytes from 3 to 11 and the four of the address. For 2 words the
    // length is 17 and the record ends at byte 20.
    std::vector<uint8_t> record = NewRecord(17, int(13 + 2 * words.size()), int(13 + 2 * words.size()));
    SetLabel(record.data(), label);
    uint8_t *p = record.data() + 12;
    // High byte first: 0xA000 is stored as 00 00 A0 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        *p++ = uint8_t(address >> shift);
    // The low 16 bits of each number are stored, high byte first, so the dump should be written in
    // words of up to four digits.
    for (const auto &w : words) {
        *p++ = uint8_t(w.first >> 8);
        *p++ = uint8_t(w.first);
    }
    // An empty label is replaced by the same default that SetLabel has put into the record, so an
    // earlier default image is the one deleted.
    return ReplaceRecord(record.data(), label && *label ? label : "DEFAULT");
}
