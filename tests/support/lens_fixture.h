// Fictional sensor descriptions with lens-shading register sets, built per
// register family, and a rig that loads one over the fake transport so that
// written register lists land in the simulated register file.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Register lines with addresses handed out in order.
class LensRegisters {
  public:
    // A register and its bitfields {name, mask}.
    using Fields = std::vector<std::pair<std::string, unsigned>>;
    // Appends one register line and its indented bitfield lines, and returns the object so that
    // calls can be chained. The order of calls fixes the addresses. Each line must fit in 199
    // characters, since snprintf cuts longer ones short.
    LensRegisters &add(const std::string &name, const Fields &fields = {})
    {
        char line[200];
        snprintf(line, sizeof line, "%s = {0x%04X, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n", name.c_str(),
                 m_next);
        // Registers are 16 bits wide, so addresses go up by two: 0x3000, 0x3002, 0x3004.
        m_next += 2;
        m_text += line;
        for (const auto &f : fields) {
            snprintf(line, sizeof line, "\t{ %s, 0x%04X, RW, \"\", \"\"}\n", f.first.c_str(), f.second);
            m_text += line;
        }
        return *this;
    }
    const std::string &text() const { return m_text; }

  private:
    unsigned m_next = 0x3000;
    std::string m_text;
};

inline bool lensPartIn(int part, std::initializer_list<int> parts)
{
    for (int p : parts)
        if (p == part)
            return true;
    return false;
}

// The zoned set of a part: curves, zones, corners, controls and enable bit.
inline std::string zonedRegisters(int part)
{
    LensRegisters r;
    // Every xy part is also absolute; 25 and 27 are absolute without being xy. The two flags
    // select different register groups below.
    bool xy = lensPartIn(part, {22, 40, 73, 85}), absolute = xy || part == 25 || part == 27;
    const char *colour[4] = {"RED", "GREEN", "BLUE", "GREEN2"};
    const char *word[4] = {"R", "G1", "B", "G2"};
    // Part 16 has no GREEN2 registers, so its per-colour loops stop after BLUE.
    int colours = part == 16 ? 3 : 4;
    // The colour is the outer loop, so FX_RED, FY_RED, DF_DX_RED and DF_DY_RED take 0x3000 to
    // 0x3006 and FX_GREEN follows at 0x3008.
    for (int c = 0; c < colours; ++c)
        for (const char *kind : {"FX_", "FY_", "DF_DX_", "DF_DY_"})
            r.add(std::string(kind) + colour[c]);
    // One register per zone and colour holds both directions, X in the low byte and Y in the high
    // byte: 32 registers, or 24 for part 16.
    for (int z = 0; z < 8; ++z)
        for (int c = 0; c < colours; ++c)
            r.add("SECOND_DERIV_ZONE_" + std::to_string(z) + "_" + colour[c], {{"X", 0x00FF}, {"Y", 0xFF00}});
    r.add("GLOBAL_OFFSET_FXY_FUNCTION").add("X2_FACTORS", {{"X_ZONES", 0x00FF}, {"Y_ZONES", 0xFF00}});
    // These six fields fill bits 0 to 9 for every part. The additions below start at bit 10 and
    // differ by part; the masks that reuse bits 10 and 11 belong to parts that exclude one
    // another.
    LensRegisters::Fields lcc = {{"X_DOUBLED", 0x1},         {"Y_DOUBLED", 0x2}, {"DIVISOR_DERIV_1_X", 0x1C},
                                 {"DIVISOR_DERIV_1_Y", 0xE0}, {"SHIFT_COL", 0x100}, {"SHIFT_ROW", 0x200}};
    if (absolute) {
        lcc.insert(lcc.end(), {{"CORNER_FACTOR_EXP_X", 0xC00}, {"CORNER_FACTOR_EXP_Y", 0x3000}, {"AUTO_CORNER", 0x4000}});
        r.add("CORNER_FACTOR_CONTROL", {{"ZERO_THRESHOLD", 0x00FF}, {"NEG_PEDESTAL", 0x0100}});
    }
    // The xy parts carry their enable bit here, in bit 15, which is why the last chain of this
    // function adds no separate enable register for them.
    if (xy)
        lcc.push_back({"ENABLE", 0x8000});
    if (part == 16)
        lcc.push_back({"SIGN", 0x400});
    if (part == 23)
        lcc.insert(lcc.end(), {{"CORNER_2XFACTOR", 0x400}, {"CORNER_4XFACTOR", 0x800}});
    r.add("LENS_CORRECTION_CONTROL", lcc);
    // Another name for r, so the registers below continue the same address sequence.
    LensRegisters &z = r;
    // Both layouts use six boundary registers and one centre register. The xy parts pair X and Y
    // of the same number, as in ZONE_X1Y1, while the others pair two bounds of the same axis.
    if (xy) {
        for (int n = 1; n <= 6; ++n) {
            std::string xn = "ZONE_X" + std::to_string(n), yn = "ZONE_Y" + std::to_string(n);
            z.add("ZONE_X" + std::to_string(n) + "Y" + std::to_string(n), {{xn, 0x00FF}, {yn, 0xFF00}});
        }
        z.add("ZONE_CXCY", {{"ZONE_X_CENTER", 0x00FF}, {"ZONE_Y_CENTER", 0xFF00}});
    } else {
        z.add("ZONE_BOUNDS_X1_X2", {{"X1", 0x00FF}, {"X2", 0xFF00}}).add("ZONE_BOUNDS_X0_X3", {{"X0", 0x00FF}, {"X3", 0xFF00}});
        z.add("ZONE_BOUNDS_X4_X5", {{"X4", 0x00FF}, {"X5", 0xFF00}}).add("ZONE_BOUNDS_Y1_Y2", {{"Y1", 0x00FF}, {"Y2", 0xFF00}});
        z.add("ZONE_BOUNDS_Y0_Y3", {{"Y0", 0x00FF}, {"Y3", 0xFF00}}).add("ZONE_BOUNDS_Y4_Y5", {{"Y4", 0x00FF}, {"Y5", 0xFF00}});
        z.add("CENTER_OFFSET", {{"X", 0x00FF}, {"Y", 0xFF00}});
    }
    if (part == 16)
        z.add("K_FACTOR_IN_K_FX_FY");
    // Part 16 skips this loop, having a single factor for all colours. The others get four factors
    // per colour: part 26 by Q number, xy parts as four bytes in two registers, the rest by
    // corner.
    for (int c = 0; c < 4 && part != 16; ++c) {
        std::string w = word[c];
        if (part == 26)
            for (int q = 0; q < 4; ++q)
                z.add("LENS_K_FACTOR_" + w + "_Q" + std::to_string(q));
        else if (xy) {
            // The bitfield names carry the colour too, so CF_34_G1 holds CF_3_G1 in its low byte
            // and CF_4_G1 in its high byte.
            std::string f1 = "CF_1_" + w, f2 = "CF_2_" + w, f3 = "CF_3_" + w, f4 = "CF_4_" + w;
            z.add("CF_34_" + w, {{f3, 0x00FF}, {f4, 0xFF00}});
            z.add("CF_12_" + w, {{f1, 0x00FF}, {f2, 0xFF00}});
        } else
            for (const char *q : {"TL", "TR", "BL", "BR"})
                z.add("K_FACTOR_IN_K_FX_FY_" + w + "_" + q);
    }
    // Outside the xy parts, the enable bit is always mask 0x0001, but its register and bitfield
    // names depend on the part.
    if (part == 26)
        z.add("COLORPIPE_CONTROL", {{"LENS_CORRECTION_ENABLE", 0x0001}});
    else if (part == 25 || part == 27)
        z.add("LENS_CORRECTION", {{"ENABLE", 0x0001}});
    else if (!xy)
        z.add("COLOR_PIPELINE_CONTROL", {{"LENS_SHADING", 0x0001}});
    return r.text();
}

// The polynomial set of a part: generic names for part 0, the short channel
// names for the listed parts; with radial terms, L/M/R sets or illuminant tables.
inline std::string polyRegisters(int part, bool radial, bool lmr, bool tables)
{
    LensRegisters r;
    bool shortNames = lensPartIn(part, {44, 46, 54, 55, 56, 61, 62, 66, 72, 75, 76, 79, 95, 99, 104, 115});
    const char *a[4] = {"RD", "GR", "BL", "GB"}, *b[4] = {"R", "G1", "B", "G2"};
    // Part 68 names its centre after the CWF table, so the table loop further down leaves that
    // pair out.
    if (part == 68) {
        r.add("PGATABLECWF_CENTERCOLUMN").add("PGATABLECWF_CENTERROW");
    } else if (shortNames) {
        r.add("CENTER_COLUMN").add("CENTER_ROW");
    } else {
        r.add("POLY_ORIGIN_C").add("POLY_ORIGIN_R");
    }
    // Four colours with 5 x 5 coefficients make 100 registers, from P_R_P0Q0 with short names or
    // P_RD_P0Q0 without. Part 68 has none of them.
    if (part != 68)
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i <= 4; ++i)
                for (int j = 0; j <= 4; ++j)
                    r.add(std::string("P_") + (shortNames ? b[c] : a[c]) + "_P" + std::to_string(i) + "Q" +
                          std::to_string(j));
    // The radial terms use the longer colour names for every part, so P_R_P0Q0 can stand beside
    // P_RD_Q5.
    if (radial)
        for (const char *w : a)
            r.add(std::string("P_") + w + "_Q5");
    const char *lmrWords[3] = {"LEFT", "MIDDLE", "RIGHT"}, *colours[4] = {"RED", "GREENRED", "BLUE", "GREENBLUE"};
    // The lmr and tables flags have no effect on parts other than 68. Here each of the three sets
    // adds a colour temperature and four colour registers, 15 in all.
    if (lmr && part == 68)
        for (const char *s : lmrWords) {
            r.add(std::string("PGASETUP_") + s + "_COLORTEMP");
            for (const char *c : colours)
                r.add(std::string("PGASETUP_") + s + "_" + c + "Q14");
        }
    if (tables && part == 68) {
        for (const char *t : {"A", "CWF", "D65"}) {
            // The entry number is padded to three digits, so each table runs from DATA_000 to
            // DATA_099.
            for (int e = 0; e < 100; ++e) {
                char name[64];
                snprintf(name, sizeof name, "PGATABLE%s_DATA_%03d", t, e);
                r.add(name);
            }
            if (std::string(t) != "CWF")
                r.add(std::string("PGATABLE") + t + "_CENTERCOLUMN").add(std::string("PGATABLE") + t + "_CENTERROW");
        }
        r.add("sequencerSetup_manualobj").add("sequencerSetup_cmd").add("pgaSetup_mode").add("PGAOUTPUT_CURZONE");
    }
    // This list is wider than shortNames: 38, 39, 47, 74 and 106 have PGA_ENABLE with the generic
    // coefficient names. Part 68 gets the same register without a bitfield.
    if (lensPartIn(part, {38, 39, 44, 46, 47, 54, 55, 56, 61, 62, 66, 72, 74, 75, 76, 79, 95, 99, 104, 106, 115}))
        r.add("COLOR_PIPELINE_CONTROL", {{"PGA_ENABLE", 0x0001}});
    else if (part == 68)
        r.add("COLOR_PIPELINE_CONTROL");
    else
        r.add("POLY_SC_ENABLE");
    return r.text();
}

// The part's name in the description: NV1 followed by ten times the part id.
inline std::string lensPartName(int part)
{
    // The number is a sum, so part 7 gives NV1070 and part 104 carries over to NV2040.
    return part == 0 ? "NV0000" : "NV" + std::to_string(1000 + 10 * part);
}

// Wraps register lines in a complete description. They go in unchanged, so they must already have
// the form that LensRegisters writes, whose address step matches the 16-bit data size stated here.
inline std::string lensDescription(int part, const std::string &registers, int width, int height,
                                   const char *imageType = "BAYER")
{
    std::string name = lensPartName(part);
    return "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + name + "\"\nWIDTH = " + std::to_string(width) +
           "\nHEIGHT = " + std::to_string(height) + "\nIMAGE_TYPE = " + imageType +
           "\nBITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
           "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\nPART_NUMBER = \"" +
           name + "\"\n[END]\n[REGISTERS]\n" + registers + "[END]\n";
}

// Test base that loads a generated description and keeps a sensor control record for it. A test
// calls describe before set or apply, since it loads the sensor that they work on.
class LensRig : public RegTest {
  protected:
    void TearDown() override
    {
        // The record was set up from cam after the base had loaded it, so it is released before
        // the base tears down.
        misc_destroySensorControl(&record);
        RegTest::TearDown();
    }
    void describe(int part, const std::string &registers, int width = 640, int height = 480, unsigned version = 1)
    {
        load(write("lens.sdat", lensDescription(part, registers, width, height)));
        // The version is set after loading and before the record is initialised, so that
        // initialisation runs with it in place.
        cam->sensor->version = version;
        // Drops the record of an earlier describe, so a test may switch parts midway. On the first
        // call the record is still zeroed.
        misc_destroySensorControl(&record);
        misc_initSensorControl(cam, &record);
    }
    void set(const char *reg, const char *bitfield, unsigned value)
    {
        misc_WriteAppendSensorRegStr(cam, reg, bitfield, value, nullptr);
    }
    // The list as the sensor would take it: every entry written.
    void apply(mi_regList_t &list) { SetRegList(cam, &list); }

    _mi_sensorControl_t record{};
};
