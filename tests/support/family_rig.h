// A family's description over the fake transport and the fake board, the
// chip at the description's defaults: the board records frame-size pushes,
// buffer sizes and camera modes, answers grabs from a script, keeps the grab
// time-out as its own mode and the last frame's length as the test's; waits
// are counted instead of slept.
#pragma once

#include "fake_board.h"
#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include <functional>
#include <string>
#include <vector>

// The board's log and script, and what the family's waits do.
struct RigLog : FakeBoard {
    std::vector<int> sleeps;
    // The sequencer leaves its capture state after this many grabs (0 never).
    int leaveCaptureAfter = 0;
    mi_u32 *seqState = nullptr;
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
    // The board refuses a buffer shorter than its frame: the stills these
    // tests take are frames of the given length.
    void frameBytes(mi_u32 bytes) { cam->sensor->buffer_size = bytes; }
    // Loads the description as the part, the chip at its defaults.
    void attach(mi_u32 part, const std::string &path)
    {
        load(path);
        cam->sensor->sensor_type = part;
        seedChip();
        gRig = RigLog{};
        install_fake_board(cam, &gRig);
        gRig.onGrab = [] {
            if (gRig.grabCalls == gRig.leaveCaptureAfter && gRig.seqState)
                *gRig.seqState = 3;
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
        remove_fake_board(cam);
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
