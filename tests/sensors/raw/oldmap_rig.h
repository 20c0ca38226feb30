// Sensors of the older register map on the shared raw rig: a description
// and part id per test, and a table of single writes with the answer of the
// hook and the frame size last pushed.
#pragma once

#include "bexmor_rig.h"

#include "sensorlib/misc_reglist.h"

#include <string>
#include <utility>
#include <vector>

class OldMap : public BexmorRig {
  protected:
    void SetUp() override
    {
        BexmorRig::SetUp();
        ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        BexmorRig::TearDown();
    }
    mi_u32 part() const override { return part_; }
    std::string description() override { return data(fixture_); }
    void use(const char *fixture, mi_u32 part)
    {
        fixture_ = fixture;
        part_ = part;
    }
    // Entries of a register list as "REG=value" or "REG:FIELD=value".
    static std::vector<std::string> entries(const mi_regList_t &list)
    {
        std::vector<std::string> out;
        for (mi_u32 i = 0; i < list.count; ++i) {
            std::string name = list.items[i].reg_name;
            if (list.items[i].bitfield_name[0])
                name += std::string(":") + list.items[i].bitfield_name;
            out.push_back(name + "=" + std::to_string(list.items[i].value));
        }
        return out;
    }

    mi_regList_t list{}; // for the still steps

  private:
    const char *fixture_ = "nv1030_window.sdat";
    mi_u32 part_ = 3;
};

struct WindowCase {
    const char *name;
    const char *fixture;
    mi_u32 part;
    std::vector<std::pair<const char *, mi_u32>> before; // set through the library
    const char *reg;
    mi_u32 value;
    unsigned flags;
    RigPush last; // all 0: no push
};

class OldMapWindow : public OldMap, public ::testing::WithParamInterface<WindowCase> {
  protected:
    void SetUp() override
    {
        use(GetParam().fixture, GetParam().part);
        OldMap::SetUp();
    }
};
