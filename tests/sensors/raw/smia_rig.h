// A camera with the fictional SMIA-style description over the fake
// transport: the test picks the part id; frame-size pushes and camera modes
// are recorded, grabs answer from a script, and the modules' waits are
// counted instead of slept.
#pragma once

#include "tests/support/family_rig.h"
#include "tests/support/fake_family.h"

#include "sensorlib/misc_families.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class SmiaRig : public FamilyRig {
  protected:
    static constexpr unsigned kCaldrinPart = 27, kIlbrekPart = 25;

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
        attach(part, write("smia.sdat", s));
    }
    // The chip's own register, without the camera object.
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
    int reads(const char *name) { return bus.count(ship(), reg(name)->reg_addr, 'R'); }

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
};

