// A host-command family's description on the fake bus: the chip holds its
// defaults, frame-size pushes and waits are recorded (a wait costs no time
// and may let the "firmware" act), and writes reach the family's hook
// through the dispatcher, after the write landed or as a test.
#pragma once

#include "tests/support/family_rig.h"

#include "sensorlib/misc_stream.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"

#include <functional>
#include <numeric>
#include <string>
#include <vector>

class HostCmdRig : public FamilyRig {
  protected:
    void openPart(const std::string &path, mi_u32 part) { attach(part, path); }
    // On the chip and in the cache, as a preset's write leaves it.
    using FamilyRig::set;
    void set(const char *name, const char *field, mi_u32 value)
    {
        ASSERT_EQ(mi_WriteSensorRegStr(cam, name, field, value), MI_CAMERA_SUCCESS) << name << ":" << field;
    }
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
    RigPush lastFormat() const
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
            if (it->mode == which)
                return it->value;
        return -1;
    }
    RigPush lastSize() const
    {
        for (auto it = pushes().rbegin(); it != pushes().rend(); ++it)
            if (it->width || it->height)
                return *it;
        return {};
    }

    static std::vector<RigPush> &pushes() { return gRig.pushes; }
    static std::vector<ModeSet> &modes() { return gRig.modes; }
    static std::vector<int> &sleeps() { return gRig.sleeps; }
    static std::function<void()> &onSleep() { return gRig.onSleep; }
};
