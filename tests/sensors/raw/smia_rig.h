// A camera with the fictional SMIA-style description over the fake
// transport: the test picks the part id; frame-size pushes and camera modes
// are recorded, grabs answer from a script, and the modules' waits are
// counted instead of slept.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_families.h"
#include "sensorlib/misc_helpers.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Push {
    mi_u32 width, height;
    int bits, clocks;
    bool operator==(const Push &) const = default;
};

struct ModeSet {
    int mode;
    mi_u32 value;
    bool operator==(const ModeSet &) const = default;
};

struct RigLog {
    std::vector<Push> pushes;
    std::vector<ModeSet> modes;
    std::vector<int> grabs; // results still to answer; empty: 0
    int grabCalls = 0;
    std::vector<mi_u32> timeoutAtGrab;
    mi_u32 grabTimeout = 1000; // a transport's own mode
    std::vector<int> sleeps;
};

inline RigLog gRig;

class SmiaRig : public RegTest {
  protected:
    static constexpr unsigned kCaldrinPart = 27, kIlbrekPart = 25;

    void TearDown() override
    {
        misc_destroySensorControl(&record);
        misc_setSleepHook(nullptr);
        RegTest::TearDown();
    }
    // Loads the description with extra register lines, as the part; a
    // register named in `drop` is left out with its bitfields.
    void describe(unsigned part, const std::string &extra = "", const std::string &drop = "")
    {
        std::ifstream in(data("smia_raw.sdat"));
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        if (!drop.empty())
            s = without_register(s, drop);
        size_t end = s.rfind("[END]");
        s.insert(end, extra);
        load(write("smia.sdat", s));
        cam->sensor->sensor_type = part;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            deviceReg(cam->sensor->regs[i].reg_addr) = cam->sensor->regs[i].default_val;
        cam->updateFrameSize = record_push;
        cam->setMode = record_mode;
        cam->getMode = read_mode;
        cam->grabFrame = scripted_grab;
        gRig = RigLog{};
        misc_setSleepHook([](int ms) { gRig.sleeps.push_back(ms); });
        misc_initSensorControl(cam, &record);
    }
    void set(const char *name, mi_u32 value) { deviceReg(reg(name)->reg_addr) = value; }
    mi_u32 device(const char *name) { return deviceReg(reg(name)->reg_addr); }
    // The hook's two phases as the camera object runs them: test, write, after.
    unsigned test(const char *name, mi_u32 newValue) { return hook(name, old(name), newValue, 1); }
    unsigned apply(const char *name, mi_u32 newValue)
    {
        mi_u32 before = old(name);
        mi_WriteSensorReg(cam, reg(name), newValue);
        return hook(name, before, newValue, 0);
    }
    mi_u32 old(const char *name)
    {
        mi_u32 v = 0;
        mi_ReadSensorReg(cam, reg(name), &v);
        return v;
    }
    std::vector<int> modesSet(int mode) const
    {
        std::vector<int> values;
        for (const ModeSet &m : gRig.modes)
            if (m.mode == mode)
                values.push_back(static_cast<int>(m.value));
        return values;
    }
    int reads(const char *name) { return bus.count(ship(), reg(name)->reg_addr, 'R'); }

    _mi_sensorControl_t record{};

    unsigned hook(const char *name, mi_u32 oldValue, mi_u32 newValue, int testOnly);

  private:
    static std::string without_register(const std::string &text, const std::string &name)
    {
        std::istringstream in(text);
        std::string out, line;
        bool dropping = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] != '\t')
                dropping = line.rfind(name + " =", 0) == 0;
            if (!dropping)
                out += line + "\n";
        }
        return out;
    }
    static int record_push(_mi_camera_t *cam, mi_u32 w, mi_u32 h, int bits, int clocks)
    {
        gRig.pushes.push_back({w, h, bits, clocks});
        if (w)
            cam->sensor->width = w;
        if (h)
            cam->sensor->height = h;
        return MI_CAMERA_SUCCESS;
    }
    static int record_mode(_mi_camera_t *cam, int mode, mi_u32 value)
    {
        if (mode != MI_USE_REG_CACHE)
            gRig.modes.push_back({mode, value});
        if (mode == MI_GRABFRAME_TIMEOUT) {
            gRig.grabTimeout = value;
            return MI_CAMERA_SUCCESS;
        }
        return _SetMode(cam, mode, value);
    }
    static int read_mode(_mi_camera_t *cam, int mode, mi_u32 *value)
    {
        if (mode != MI_GRABFRAME_TIMEOUT)
            return _GetMode(cam, mode, value);
        *value = gRig.grabTimeout;
        return MI_CAMERA_SUCCESS;
    }
    static int scripted_grab(_mi_camera_t *, unsigned char *, mi_u32)
    {
        gRig.timeoutAtGrab.push_back(gRig.grabTimeout);
        int r = 0;
        if (!gRig.grabs.empty()) {
            r = gRig.grabs.front();
            gRig.grabs.erase(gRig.grabs.begin());
        }
        ++gRig.grabCalls;
        return r;
    }
};

// A family's handlers swapped for fakes for the length of one test.
class FakeFamily {
  public:
    FakeFamily(misc_family token, const misc_family_t &fake) : token_(token), saved_(misc_familyHandlers(token))
    {
        misc_registerFamily(token, &fake);
    }
    ~FakeFamily() { misc_registerFamily(token_, saved_); }
    FakeFamily(const FakeFamily &) = delete;
    FakeFamily &operator=(const FakeFamily &) = delete;

  private:
    misc_family token_;
    const misc_family_t *saved_;
};
