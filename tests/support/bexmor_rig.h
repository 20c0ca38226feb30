// The fictional Bexmor description over the fake transport, as the raw part
// (15) or the part with the processor and the JPEG encoder (16): frame-size
// pushes, buffer sizes and camera modes are recorded, the last frame's
// length is the test's, grabs answer from a script and waits are counted.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include <string>
#include <vector>

struct BexPush {
    mi_u32 width, height;
    int bits, clocks;
    bool operator==(const BexPush &) const = default;
};

struct BexLog {
    std::vector<BexPush> pushes;
    std::vector<std::pair<int, mi_u32>> modes;
    std::vector<int> sleeps;
    std::vector<int> grabs; // answers still to give; empty: 0
    int grabCalls = 0;
    mi_u32 frameLength = 0;
    // The sequencer leaves its capture state after this many grabs (0 never).
    int leaveCaptureAfter = 0;
    mi_u32 *seqState = nullptr;
};

inline BexLog gBex;

class BexmorRig : public RegTest {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        start(part());
    }
    virtual mi_u32 part() const { return 16; }
    // Other raw families of the same register map bring their own description.
    virtual std::string description() { return data("bexmor_socj.sdat"); }
    void TearDown() override
    {
        misc_destroySensorControl(&record);
        misc_setSleepHook(nullptr);
        RegTest::TearDown();
    }
    void start(mi_u32 part)
    {
        load(description());
        cam->sensor->sensor_type = part;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            deviceReg(cam->sensor->regs[i].reg_addr) = cam->sensor->regs[i].default_val;
        gBex = BexLog{};
        cam->updateFrameSize = [](_mi_camera_t *c, mi_u32 w, mi_u32 h, int bits, int clocks) {
            gBex.pushes.push_back({w, h, bits, clocks});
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
                gBex.modes.emplace_back(mode, value);
            return _SetMode(c, mode, value);
        };
        cam->getFrameData = [](_mi_camera_t *, _mi_frame_data_t *data) {
            data->data[2] = gBex.frameLength;
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
        cam->grabFrame = [](_mi_camera_t *, unsigned char *, mi_u32) {
            ++gBex.grabCalls;
            if (gBex.grabCalls == gBex.leaveCaptureAfter && gBex.seqState)
                *gBex.seqState = 3;
            int r = 0;
            if (!gBex.grabs.empty()) {
                r = gBex.grabs.front();
                gBex.grabs.erase(gBex.grabs.begin());
            }
            return r;
        };
        if (_mi_reg_data_t *seq = reg("SEQ_STATE"))
            gBex.seqState = &deviceReg(seq->reg_addr);
        misc_setSleepHook([](int ms) { gBex.sleeps.push_back(ms); });
        misc_initSensorControl(cam, &record);
    }
    // Through the library, as a preset would: the cache follows.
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
    // The camera object's two phases: the test, the write, the after phase.
    unsigned apply(const char *name, mi_u32 newValue)
    {
        _mi_reg_data_t *r = reg(name);
        mi_u32 before = value(name);
        unsigned test = misc_regControl(&record, r, before, newValue, r->mask, 1);
        mi_WriteSensorRegStr(cam, name, "", newValue);
        unsigned after = misc_regControl(&record, r, before, newValue, r->mask, 0);
        EXPECT_EQ(test, after) << name << ": the test phase answers as the write does";
        return after;
    }
    std::vector<mi_u32> modeValues(int mode) const
    {
        std::vector<mi_u32> v;
        for (const auto &m : gBex.modes)
            if (m.first == mode)
                v.push_back(m.second);
        return v;
    }

    _mi_sensorControl_t record{};
};
