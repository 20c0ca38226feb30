// Fictional sensors with an on-chip processor, built from register blocks,
// on a camera whose sensor is the simulated processor.
#pragma once

#include "devicelib/mi_farreg.h"
#include "devicelib/mi_mcustyle.h"
#include "devicelib/mi_mcuvar.h"
#include "reg_fixture.h"
#include "simboard/sim_processor.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace mcu {

// Address and data registers of each window style.
inline const char *kWindow16 = "MCU_ADDRESS = {0x098C, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "MCU_DATA_0 = {0x0990, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "MCU_DATA_1 = {0x0992, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
inline const char *kWindow44 = "PHYSICAL_ADDR_ACCESS = {0x098A, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "ACCESS_CTL_STAT = {0x0982, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
// The lines that begin with a tab are bitfields of the register above them, here the top bit,
// 0x8000.
inline const char *kWindow54 = "LOGICAL_ADDRESS_ACCESS = {0x098E, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "\t{ LOGICAL_BYTE_ACCESS, 0x8000, RW, \"\", \"\"}\n"
                               "PHYSICAL_ADDRESS_ACCESS = {0x098A, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "\t{ PHYSICAL_BYTE_ACCESS, 0x8000, RW, \"\", \"\"}\n"
                               "ACCESS_CTL_STAT = {0x0982, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "MCU_VARIABLE_DATA0 = {0x0990, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
inline const char *kAdvanced = "ADVANCED_BASE = {0x0040, CORE, 0xFFFFFFFF, RW, 0, \"\", \"\"}\n";
// Variables of the MCU space DRV3, one block with three widths by mask: 16 bits at 0x10, 8 at 0x12
// and 32 at 0x14. The last sits at an odd offset, 0x45.
inline const char *kVariables = "VAR_3_10 = {0x10, DRV3, 0xFFFF, RW, 0, \"\", \"\"}\n"
                                "VAR_3_12 = {0x12, DRV3, 0xFF, RW, 0, \"\", \"\"}\n"
                                "VAR_3_14 = {0x14, DRV3, 0xFFFFFFFF, RW, 0, \"\", \"\"}\n"
                                "VAR_3_45 = {0x45, DRV3, 0xFFFF, RW, 0, \"\", \"\"}\n";
// Both memory regions are covered, with 16 and 32-bit masks; 0x12345 is odd and does not fit in 16
// bits.
inline const char *kMemory = "MEM_1040 = {0x1040, RAM0, 0xFFFF, RW, 0, \"\", \"\"}\n"
                             "MEM_1044 = {0x1044, RAM0, 0xFFFFFFFF, RW, 0, \"\", \"\"}\n"
                             "MEM_0C10 = {0x0C10, RAM1, 0xFFFF, RW, 0, \"\", \"\"}\n"
                             "MEM_12345 = {0x12345, RAM0, 0xFFFF, RW, 0, \"\", \"\"}\n";
inline const char *kDma = "DMA_SRC = {0x0050, CORE, 0xFFFFFFFF, RW, 0, \"\", \"\"}\n"
                          "DMA_DST = {0x0054, CORE, 0xFFFFFFFF, RW, 0, \"\", \"\"}\n"
                          "DMA_SIZE = {0x0058, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                          "DMA_CTRL = {0x005C, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                          "FW_REVISION_NUMBER = {0x0060, CORE, 0xFFFF, RO, 0, \"\", \"\"}\n";
inline const char *kI2cMaster = "I2C_MASTER_STATUS = {0x3400, CORE, 0xFFFF, RO, 0, \"\", \"\"}\n"
                                "I2C_MASTER_CONTROL = {0x3402, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                                "TXBUFFER_TOTAL_BYTE_COUNT = {0x3404, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                                "TXBUFFER_DATA_REGISTER_0 = {0x3410, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                                "RXBUFFER_DATA_REGISTER_1 = {0x3430, CORE, 0xFFFF, RO, 0, \"\", \"\"}\n"
                                "STANDBY_CONTROL_AND_STATUS = {0x3440, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n";
inline const char *kIndirect = "INDIRECT_ADDRESS = {0x3600, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "INDIRECT_READ = {0x3602, CORE, 0xFFFF, RO, 0, \"\", \"\"}\n"
                               "INDIRECT_WRITE = {0x3604, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                               "IND_20 = {0x20, INDS, 0xFFFF, RW, 0, \"\", \"\"}\n";
// OTHER_FAR is in FAR2SP, the second far space; the others are in the first, among them one
// read-only and one write-only register.
inline const char *kFar = "FAR_ID = {0x00, FAR, 0xFFFF, RO, 0, \"\", \"\"}\n"
                          "FAR_10 = {0x10, FAR, 0xFFFF, RW, 0, \"\", \"\"}\n"
                          "FAR_11 = {0x11, FAR, 0xFFFF, RW, 0, \"\", \"\"}\n"
                          "FAR_GAIN = {0x35, FAR, 0xFFFF, RW, 0, \"\", \"\"}\n"
                          "FAR_WO = {0x36, FAR, 0xFFFF, WO, 0, \"\", \"\"}\n"
                          "OTHER_FAR = {0x01, FAR2SP, 0xFFFF, RW, 0, \"\", \"\"}\n";

// The firmware's eight copy slots.
inline std::string copySlots()
{
    std::string text;
    char line[160];
    for (int k = 0; k < 8; ++k) {
        const char *what[3] = {"ADDRESS", "VALUE_ABOVE_TH", "GPR_CONTROL"};
        for (int w = 0; w < 3; ++w) {
            // Slot k starts at 0x3500 + 8k and its three registers lie 2 apart: slot 2 has 0x3510,
            // 0x3512 and 0x3514, and slot 7 ends at 0x353C.
            snprintf(line, sizeof line, "CAM_ADAPT_GPR_%d_%s = {0x%04X, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n", k,
                     what[w], 0x3500 + k * 8 + w * 2);
            text += line;
        }
    }
    return text;
}

// What description() writes out. The blocks are joined with nothing between them, so each must end
// with a newline. A version of 0 leaves SENSOR_VERSION out, and far1 and far2 go unchanged between
// the quotes of the two far address spaces.
struct Part {
    std::string name;
    std::vector<std::string> blocks;
    int version = 0;
    std::string far1 = "0x48 8 16";
    std::string far2 = "0x52 8 16";
    // This only adds the SDAT_VERSION line; the blocks of a version 2 part have to go through
    // spanned() beforehand.
    int sdatVersion = 1; // 2: every register line gives its address span
};

// Register lines with the span of one address each, for a description of
// version 2.
inline std::string spanned(const std::string &lines)
{
    std::string out;
    size_t from = 0;
    while (from < lines.size()) {
        // Each piece keeps its newline. A last line without one is taken to the end of the text,
        // and the loop then stops.
        size_t end = lines.find('\n', from);
        std::string line = lines.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
        from = end == std::string::npos ? lines.size() : end + 1;
        const size_t space = line.find(',');
        const size_t field = space == std::string::npos ? space : line.find(',', space + 1);
        // The span goes in after the address space, before the second comma: "{0x10, FAR, 0xFFFF,
        // RW" becomes "{0x10, FAR, 1, 0xFFFF, RW". Bitfield lines, which start with a tab, and
        // lines with fewer than two commas pass unchanged.
        if (line.rfind('\t', 0) != 0 && field != std::string::npos)
            line.insert(field, ", 1");
        out += line;
    }
    return out;
}

inline std::string description(const Part &p)
{
    std::string text = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + p.name +
                       "\"\nWIDTH = 640\nHEIGHT = 480\nIMAGE_TYPE = YCBCR\nBITS_PER_CLOCK = 8\n"
                       "CLOCKS_PER_PIXEL = 2\nSHIP_BASE_ADDRESS = 0x90\n[END]\n"
                       "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n";
    if (p.version)
        text += "SENSOR_VERSION = " + std::to_string(p.version) + "\n";
    if (p.sdatVersion > 1)
        text += "SDAT_VERSION = " + std::to_string(p.sdatVersion) + "\n";
    // The address spaces are all declared whatever blocks the part has, so the register blocks
    // above can be combined freely.
    text += "[END]\n[ADDR_SPACE]\nCORE = {0, \"Sensor core\"}\nDRV3 = {MCU, 3, \"Driver 3\"}\n"
            "RAM0 = {MEM, 0, \"Memory\"}\nRAM1 = {MEM, 1, \"Memory region 1\"}\nINDS = {IND, 0, \"Indirect\"}\n"
            "FAR = {FAR1, 0, \"" +
            p.far1 + "\"}\nFAR2SP = {FAR2, 0, \"" + p.far2 + "\"}\n[END]\n[REGISTERS]\n";
    for (const std::string &b : p.blocks)
        text += b;
    return text + "[END]\n";
}

} // namespace mcu

// A RegTest whose bus is answered by a simulated processor. A test calls openPart first, because
// the helpers below use the sensor, the cache and the bus it sets up.
class McuTest : public RegTest {
  protected:
    // Parses the part and puts the simulated processor of `style` under it.
    void openPart(const mcu::Part &p, int style)
    {
        // A failed ASSERT leaves openPart but not the test that called it; the steps after it are
        // then not done.
        ASSERT_EQ(_init_global_context(cam), MI_CAMERA_SUCCESS); // the access state lives there
        ASSERT_EQ(parseText(mcu::description(p)), MI_PARSE_SUCCESS);
        // The cache is made from the parsed sensor, so parsing comes first. The processor is
        // attached last, to the bus that the line before it put under the camera.
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        sim_processor_attach(cam, &bus, &sim, style);
    }
    // The loaded far description that makes far registers cacheable.
    void describeFar1(mi_u32 ship, mi_u32 dataSize)
    {
        // calloc leaves the fields not set here at zero. openPart must have run, as cam->sensor is
        // written to below.
        _mi_sensor_t *far = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        far->ship_addr = ship;
        far->reg_data_size = dataSize;
        cam->sensor->far1_sensor = far;
    }
    // Successful transfers of the log to one sensor address.
    std::vector<mi_u32> written(mi_u32 addr)
    {
        std::vector<mi_u32> values;
        // Values come in log order with repeats kept, so a test can compare a whole sequence of
        // writes. The check on ship() leaves out writes to the same register address of another
        // device on the bus.
        for (const SimBusOp &op : bus.log)
            if (op.op == 'W' && op.addr == addr && op.ship == ship())
                values.push_back(op.value);
        return values;
    }
    int reads(mi_u32 addr) { return bus.count(ship(), addr, 'R'); }
    mi_u32 xdma(int mode)
    {
        mi_u32 v = 0;
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a
        // failure is recorded and v is still returned.
        EXPECT_EQ(_GetMode(cam, mode, &v), MI_CAMERA_SUCCESS);
        return v;
    }
    bool cached(const char *name, mi_u32 *value)
    {
        // Any status but success gives false, so *value counts only when this returns true.
        return mi_GetRegCacheValueReg(cam, reg(name), value) == MI_CAMERA_SUCCESS;
    }

    // openPart passes its address on, so it is a member: it stays alive through the test body and
    // TearDown.
    SimProcessor sim;
};
