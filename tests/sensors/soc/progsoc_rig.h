// The fictional NV1140 description over the fake transport with a chip
// model: a write of "PROGRAM_ADVANCE" runs the selected program at once,
// so the chip clears the register and switches "CONTEXT_CONTROL" to the
// program's contexts. Pushes, camera modes, sleeps and grabs are recorded.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include <map>
#include <string>
#include <vector>

struct ProgPush {
    mi_u32 width, height;
    int bits, clocks;
    bool operator==(const ProgPush &) const = default;
};

struct ProgLog {
    std::vector<ProgPush> pushes;
    std::vector<std::pair<int, mi_u32>> modes;
    std::vector<int> sleeps;
    std::vector<int> grabs; // answers still to give; empty: 0
    int grabCalls = 0;
    int advances = 0;
    bool chipAdvances = true;
};

inline ProgLog gProg;

struct ProgramChip : SimDeviceModel {
    std::map<uint32_t, uint32_t> regs;
    int read(uint32_t addr, uint32_t, uint32_t *value) override
    {
        *value = regs[addr];
        return MI_CAMERA_SUCCESS;
    }
    int write(uint32_t addr, uint32_t, uint32_t value) override
    {
        regs[addr] = value;
        if (addr == kAdvance && (value & 1)) {
            ++gProg.advances;
            if (gProg.chipAdvances) {
                regs[addr] = 0;
                regs[kContext] = regs[kFirstConfig + regs[kSelect]] & 7;
            }
        }
        return MI_CAMERA_SUCCESS;
    }
    uint32_t step(uint32_t) const override { return 1; }
    static constexpr uint32_t kContext = 0x32, kSelect = 0x33, kAdvance = 0x34, kFirstConfig = 0x35;
};

class ProgSocRig : public RegTest {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        load(description());
        cam->sensor->sensor_type = part();
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            chip.regs[cam->sensor->regs[i].reg_addr] = cam->sensor->regs[i].default_val;
        bus.models[ship()] = &chip;
        gProg = ProgLog{};
        cam->updateFrameSize = [](_mi_camera_t *c, mi_u32 w, mi_u32 h, int bits, int clocks) {
            gProg.pushes.push_back({w, h, bits, clocks});
            if (w)
                c->sensor->width = w;
            if (h)
                c->sensor->height = h;
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
        cam->updateBufferSize = [](_mi_camera_t *c, mi_u32 size) {
            c->sensor->buffer_size = size;
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
        cam->setMode = [](_mi_camera_t *c, int mode, mi_u32 value) {
            if (mode != MI_USE_REG_CACHE)
                gProg.modes.emplace_back(mode, value);
            return _SetMode(c, mode, value);
        };
        cam->grabFrame = [](_mi_camera_t *, unsigned char *, mi_u32) {
            ++gProg.grabCalls;
            int r = 0;
            if (!gProg.grabs.empty()) {
                r = gProg.grabs.front();
                gProg.grabs.erase(gProg.grabs.begin());
            }
            return r;
        };
        misc_setSleepHook([](int ms) { gProg.sleeps.push_back(ms); });
        misc_initSensorControl(cam, &record);
    }
    virtual mi_u32 part() const { return 14; }
    virtual std::string description() { return data(part() == 24 ? "nv1240_video.sdat" : "nv1140_progsoc.sdat"); }
    void TearDown() override
    {
        misc_destroySensorControl(&record);
        misc_setSleepHook(nullptr);
        bus.models.erase(ship());
        RegTest::TearDown();
    }
    void set(const char *name, mi_u32 value) { ASSERT_EQ(mi_WriteSensorRegStr(cam, name, "", value), 0); }
    void setField(const char *name, const char *field, mi_u32 value)
    {
        ASSERT_EQ(mi_WriteSensorRegStr(cam, name, field, value), 0);
    }
    mi_u32 value(const char *name)
    {
        mi_u32 v = 0;
        mi_ReadSensorRegStr(cam, name, "", &v);
        return v;
    }
    // The camera object's two phases; the test phase pushes and stores
    // nothing and answers as the write does.
    unsigned apply(const char *name, mi_u32 newValue)
    {
        _mi_reg_data_t *r = reg(name);
        mi_u32 before = value(name);
        int contextB = record.context_b;
        size_t pushes = gProg.pushes.size();
        unsigned test = misc_regControl(&record, r, before, newValue, r->mask, 1);
        EXPECT_EQ(gProg.pushes.size(), pushes) << name << ": the test phase pushes nothing";
        EXPECT_EQ(record.context_b, contextB) << name << ": the test phase stores nothing";
        mi_WriteSensorRegStr(cam, name, "", newValue);
        unsigned after = misc_regControl(&record, r, before, newValue, r->mask, 0);
        EXPECT_EQ(test, after) << name << ": the test phase answers as the write does";
        return after;
    }
    std::vector<mi_u32> modeValues(int mode) const
    {
        std::vector<mi_u32> v;
        for (const auto &m : gProg.modes)
            if (m.first == mode)
                v.push_back(m.second);
        return v;
    }

    ProgramChip chip;
    _mi_sensorControl_t record{};
};
