// A closed exposure loop: a simulated SMIA-style sensor (part 33) on the
// fake transport whose every frame is a flat S12 scene with a level
// proportional to the exposure times the analog gain its registers hold,
// clipped at 4095. Its window is the whole output. Register lists are
// applied between frames, as the display thread does.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_reglist.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

class SmiaLoopRig : public RegTest {
  protected:
    static constexpr unsigned kCoarse = 0x3012, kFine = 0x3014, kLineLength = 0x300C, kFrameLength = 0x300A;
    static constexpr unsigned kGreenR = 0x3056, kRed = 0x305A, kBlue = 0x3058, kGreenB = 0x305C;
    static constexpr int kWidth = 320, kHeight = 240;
    static constexpr double kMasterClock = 96e6;

    void SetUp() override
    {
        RegTest::SetUp();
        std::string regs = line("COARSE_INTEGRATION_TIME", kCoarse, 300) + line("FINE_INTEGRATION_TIME", kFine, 0) +
                           line("FINE_INTEGRATION_TIME_MIN", 0x1008, 0) + line("LINE_LENGTH_PCK", kLineLength, 3200) +
                           line("FRAME_LENGTH_LINES", kFrameLength, 990) + line("X_ADDR_START", 0x3004, 0) +
                           line("X_ADDR_END", 0x3008, kWidth - 1) + line("GREEN1_GAIN", kGreenR, 0) +
                           line("RED_GAIN", kRed, 0) + line("BLUE_GAIN", kBlue, 0) + line("GREEN2_GAIN", kGreenB, 0);
        std::string text = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1330\"\nWIDTH = " + std::to_string(kWidth) +
                           "\nHEIGHT = " + std::to_string(kHeight) +
                           "\nIMAGE_TYPE = BAYER\nBITS_PER_CLOCK = 12\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x20\n"
                           "[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n[REGISTERS]\n" +
                           regs + "[END]\n";
        load(write("loop.sdat", text));
        for (auto [addr, value] :
             {std::pair{kCoarse, 300u}, {kLineLength, 3200u}, {kFrameLength, 990u}, {0x3008u, unsigned(kWidth - 1)}})
            deviceReg(addr) = value;
        misc_initSensorControl(cam, &record);
        // Unity colour ratios, so that the green gain alone sets the level.
        record.red_ratio = record.blue_ratio = 1.0;
        record.min_gain = 1.0;
        for (unsigned addr : {kGreenR, kRed, kBlue, kGreenB})
            deviceReg(addr) = mi_u32(misc_calcGainValueReg(&record, 1.0));
        record.red_gain = record.green1_gain = record.green2_gain = record.blue_gain = sensorGain();
        misc_CreateRegList(&list, 16);
        frame.assign(size_t(pitch()) * kHeight, 0);
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        misc_destroySensorControl(&record);
        RegTest::TearDown();
    }
    static int pitch() { return (kWidth + 7) & ~7; }

    // The exposure and gain the sensor's registers hold now.
    double sensorExposure()
    {
        return (double(deviceReg(kCoarse)) * deviceReg(kLineLength) + deviceReg(kFine)) / kMasterClock;
    }
    double sensorGain() { return misc_calcGainRegValue(&record, int32_t(deviceReg(kGreenR))); }

    // The next frame of a scene whose level is `scene` x exposure x gain.
    short *grab(double scene)
    {
        double level = std::min(4095.0, scene * sensorExposure() * sensorGain());
        std::fill(frame.begin(), frame.end(), short(level));
        return frame.data();
    }
    // Writes the queued registers between frames; the number written.
    unsigned applyList()
    {
        unsigned n = list.count;
        SetRegList(cam, &list);
        list.count = 0;
        return n;
    }

    _mi_sensorControl_t record{};
    mi_regList_t list{};
    std::vector<short> frame;

  private:
    static std::string line(const char *name, unsigned addr, unsigned defaultValue)
    {
        char text[160];
        snprintf(text, sizeof text, "%s = {0x%04X, CORE, 0xFFFF, RW, 0x%04X, \"\", \"\"}\n", name, addr, defaultValue);
        return text;
    }
};
