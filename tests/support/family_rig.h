// A family's description over the fake transport, the chip at the
// description's defaults and the camera's hooks recorded: frame-size pushes,
// buffer sizes and camera modes; grabs answer from a script, the grab
// time-out is the rig's own mode, the last frame's length is the test's and
// waits are counted instead of slept.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include <functional>
#include <string>
#include <vector>

struct RigPush {
    mi_u32 width, height;
    int bits, clocks;
    bool operator==(const RigPush &) const = default;
};

struct ModeSet {
    int mode;
    mi_u32 value;
    bool operator==(const ModeSet &) const = default;
};

struct RigLog {
    std::vector<RigPush> pushes;
    std::vector<ModeSet> modes;
    std::vector<int> sleeps;
    std::vector<int> grabs; // answers still to give; empty: 0
    int grabCalls = 0;
    mi_u32 frameLength = 0;
    // The sequencer leaves its capture state after this many grabs (0 never).
    int leaveCaptureAfter = 0;
    mi_u32 *seqState = nullptr;
    mi_u32 grabTimeout = 1000; // a transport's own mode
    std::vector<mi_u32> timeoutAtGrab;
    // Run at each wait: the "firmware" may act while the family waits.
    std::function<void()> onSleep;
};

inline RigLog gRig;

class FamilyRig : public RegTest {
  protected:
    void TearDown() override
    {
        detach();
        misc_setSleepHook(nullptr);
        RegTest::TearDown();
    }
    // Where the chip keeps its registers; by default the fake device's map.
    virtual void seedChip()
    {
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            deviceReg(cam->sensor->regs[i].reg_addr) = cam->sensor->regs[i].default_val;
    }
    // Loads the description as the part, the chip at its defaults.
    void attach(mi_u32 part, const std::string &path)
    {
        load(path);
        cam->sensor->sensor_type = part;
        seedChip();
        gRig = RigLog{};
        cam->updateFrameSize = [](_mi_camera_t *c, mi_u32 w, mi_u32 h, int bits, int clocks) {
            gRig.pushes.push_back({w, h, bits, clocks});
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
                gRig.modes.push_back({mode, value});
            if (mode == MI_GRABFRAME_TIMEOUT) {
                gRig.grabTimeout = value;
                return static_cast<int>(MI_CAMERA_SUCCESS);
            }
            return _SetMode(c, mode, value);
        };
        cam->getMode = [](_mi_camera_t *c, int mode, mi_u32 *value) {
            if (mode != MI_GRABFRAME_TIMEOUT)
                return _GetMode(c, mode, value);
            *value = gRig.grabTimeout;
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
        cam->getFrameData = [](_mi_camera_t *, _mi_frame_data_t *data) {
            data->data[2] = gRig.frameLength;
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
        cam->grabFrame = [](_mi_camera_t *, unsigned char *, mi_u32) {
            gRig.timeoutAtGrab.push_back(gRig.grabTimeout);
            ++gRig.grabCalls;
            if (gRig.grabCalls == gRig.leaveCaptureAfter && gRig.seqState)
                *gRig.seqState = 3;
            int r = 0;
            if (!gRig.grabs.empty()) {
                r = gRig.grabs.front();
                gRig.grabs.erase(gRig.grabs.begin());
            }
            return r;
        };
        if (_mi_reg_data_t *seq = reg("SEQ_STATE"))
            gRig.seqState = &deviceReg(seq->reg_addr);
        misc_setSleepHook([](int ms) {
            gRig.sleeps.push_back(ms);
            if (gRig.onSleep)
                gRig.onSleep();
        });
        misc_initSensorControl(cam, &record);
        attached_ = true;
    }
    // Ends the record, so that a test may attach another description.
    void detach()
    {
        if (attached_)
            misc_destroySensorControl(&record);
        attached_ = false;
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
    // The camera object's two phases; the test phase pushes and stores
    // nothing and answers as the write does.
    unsigned apply(const char *name, mi_u32 newValue)
    {
        _mi_reg_data_t *r = reg(name);
        mi_u32 before = value(name);
        int contextB = record.context_b;
        size_t pushes = gRig.pushes.size();
        unsigned test = misc_regControl(&record, r, before, newValue, r->mask, 1);
        EXPECT_EQ(gRig.pushes.size(), pushes) << name << ": the test phase pushes nothing";
        EXPECT_EQ(record.context_b, contextB) << name << ": the test phase stores nothing";
        mi_WriteSensorRegStr(cam, name, "", newValue);
        unsigned after = misc_regControl(&record, r, before, newValue, r->mask, 0);
        EXPECT_EQ(test, after) << name << ": the test phase answers as the write does";
        return after;
    }
    std::vector<mi_u32> modeValues(int mode) const
    {
        std::vector<mi_u32> v;
        for (const ModeSet &m : gRig.modes)
            if (m.mode == mode)
                v.push_back(m.value);
        return v;
    }

    _mi_sensorControl_t record{};

  private:
    bool attached_ = false;
};

// A family rig whose test starts on a description and part of its own.
class DescribedRig : public FamilyRig {
  protected:
    void SetUp() override
    {
        FamilyRig::SetUp();
        start(part());
    }
    virtual mi_u32 part() const = 0;
    virtual std::string description() = 0;
    void start(mi_u32 part) { attach(part, description()); }
};
