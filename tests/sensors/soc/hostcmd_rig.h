// A host-command family's description on the fake bus: the chip holds its
// defaults, frame-size pushes and waits are recorded (a wait costs no time
// and may let the "firmware" act), and writes reach the family's hook
// through the dispatcher, after the write landed or as a test.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_stream.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"

#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

struct HostPush {
    mi_u32 width, height;
    int bits, clocks;
    bool operator==(const HostPush &) const = default;
};

class HostCmdRig : public RegTest {
  protected:
    void openPart(const std::string &path, mi_u32 part)
    {
        load(path);
        cam->sensor->sensor_type = part;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            deviceReg(cam->sensor->regs[i].reg_addr) = cam->sensor->regs[i].default_val;
        pushes().clear();
        sleeps().clear();
        onSleep() = nullptr;
        cam->updateFrameSize = [](_mi_camera_t *c, mi_u32 w, mi_u32 h, int bits, int clocks) {
            pushes().push_back({w, h, bits, clocks});
            if (w)
                c->sensor->width = w;
            if (h)
                c->sensor->height = h;
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
        modes().clear();
        cam->setMode = [](_mi_camera_t *c, int which, mi_u32 value) {
            if (which != MI_USE_REG_CACHE)
                modes().emplace_back(which, value);
            return _SetMode(c, which, value);
        };
        misc_setSleepHook([](int ms) {
            sleeps().push_back(ms);
            if (onSleep())
                onSleep()();
        });
        misc_initSensorControl(cam, &record);
        opened = true;
    }
    void TearDown() override
    {
        if (opened)
            misc_destroySensorControl(&record);
        misc_setSleepHook(nullptr);
        RegTest::TearDown();
    }
    // On the chip and in the cache, as a preset's write leaves it.
    void set(const char *name, const char *field, mi_u32 value)
    {
        ASSERT_EQ(mi_WriteSensorRegStr(cam, name, field, value), MI_CAMERA_SUCCESS) << name << ":" << field;
    }
    void set(const char *name, mi_u32 value) { set(name, "", value); }
    // The write lands, then the hook follows (test-only: the hook alone).
    unsigned write(const char *name, mi_u32 newValue, int testOnly = 0)
    {
        _mi_reg_data_t *r = reg(name);
        EXPECT_NE(r, nullptr) << name;
        if (!r)
            return 0;
        mi_u32 oldValue = 0;
        mi_ReadSensorRegStr(cam, name, "", &oldValue);
        if (!testOnly)
            set(name, newValue);
        return misc_regControl(&record, r, oldValue, newValue, r->mask, testOnly);
    }
    mi_u32 mode(int which)
    {
        mi_u32 v = 0;
        mi_getMode(cam, which, &v);
        return v;
    }
    int slept() const { return std::accumulate(sleeps().begin(), sleeps().end(), 0); }
    // The last port format pushed (bits and clocks, no size).
    HostPush lastFormat() const
    {
        for (auto it = pushes().rbegin(); it != pushes().rend(); ++it)
            if (!it->width && !it->height)
                return *it;
        return {};
    }
    // The last value the hook gave a camera mode; -1 when it gave none.
    int64_t lastMode(int which) const
    {
        for (auto it = modes().rbegin(); it != modes().rend(); ++it)
            if (it->first == which)
                return it->second;
        return -1;
    }
    HostPush lastSize() const
    {
        for (auto it = pushes().rbegin(); it != pushes().rend(); ++it)
            if (it->width || it->height)
                return *it;
        return {};
    }

    static std::vector<HostPush> &pushes()
    {
        static std::vector<HostPush> p;
        return p;
    }
    static std::vector<std::pair<int, mi_u32>> &modes()
    {
        static std::vector<std::pair<int, mi_u32>> m;
        return m;
    }
    static std::vector<int> &sleeps()
    {
        static std::vector<int> s;
        return s;
    }
    static std::function<void()> &onSleep()
    {
        static std::function<void()> f;
        return f;
    }

    _mi_sensorControl_t record{};
    bool opened = false;
};
