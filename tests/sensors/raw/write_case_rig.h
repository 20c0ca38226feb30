// One description and part id per test on the shared raw rig, with the two
// phases of a write kept apart: a family may answer the test phase
// differently from the write itself.
#pragma once

#include "oldmap_rig.h"

#include <string>
#include <utility>
#include <vector>

struct Answers {
    unsigned test, after;
    bool operator==(const Answers &) const = default;
};

inline void PrintTo(const Answers &a, std::ostream *os)
{
    *os << std::hex << "{test 0x" << a.test << ", after 0x" << a.after << "}";
}

// A description of the demo data home, or of the test data with a name
// that has no folder.
inline std::string familyDescription(const std::string &name)
{
    return name.find('/') == std::string::npos ? std::string(VISTREL_TEST_DATA) + "/" + name
                                               : std::string(VISTREL_DEMO_DATA) + "/" + name;
}

struct FamilyCase;

class WriteCaseRig : public OldMap {
  protected:
    void choose(std::string fixture, mi_u32 part)
    {
        fixture_ = std::move(fixture);
        part_ = part;
    }
    mi_u32 part() const override { return part_; }
    std::string description() override { return familyDescription(fixture_); }
    // The test phase, the write, the after phase.
    Answers write2(const char *name, mi_u32 newValue, mi_u32 mask = ~0u)
    {
        _mi_reg_data_t *r = reg(name);
        EXPECT_NE(r, nullptr) << name;
        if (!r)
            return {};
        mi_u32 before = value(name);
        mask &= r->mask;
        unsigned test = misc_regControl(&record, r, before, newValue, mask, 1);
        mi_WriteSensorRegStr(cam, name, "", (before & ~mask) | (newValue & mask));
        unsigned after = misc_regControl(&record, r, before, newValue, mask, 0);
        return {test, after};
    }
    // Sets the case's registers, writes, and checks both answers and the
    // one push (or none).
    void run(const FamilyCase &c);

  private:
    std::string fixture_;
    mi_u32 part_ = 0;
};

// A write and what it gives: both answers and the last frame-size push
// (all 0: none).
struct FamilyCase {
    const char *name;
    const char *fixture; // see familyDescription
    mi_u32 part;
    std::vector<std::pair<const char *, mi_u32>> before; // set through the library
    const char *reg;
    mi_u32 value;
    Answers answers;
    RigPush last;
};

inline void PrintTo(const FamilyCase &c, std::ostream *os)
{
    *os << c.name;
}

inline std::string caseName(const ::testing::TestParamInfo<FamilyCase> &info)
{
    return info.param.name;
}

inline void WriteCaseRig::run(const FamilyCase &c)
{
    for (const auto &[name, v] : c.before)
        set(name, v);
    gRig.pushes.clear();
    EXPECT_EQ(write2(c.reg, c.value), c.answers);
    if (c.last == RigPush{}) {
        EXPECT_TRUE(gRig.pushes.empty());
    } else {
        ASSERT_EQ(gRig.pushes.size(), 1u);
        EXPECT_EQ(gRig.pushes.back(), c.last);
    }
}

// Each family's file instantiates its table of writes.
class FamilyWrite : public WriteCaseRig, public ::testing::WithParamInterface<FamilyCase> {
  protected:
    void SetUp() override
    {
        choose(GetParam().fixture, GetParam().part);
        WriteCaseRig::SetUp();
    }
};

// A rig whose test picks the description and part before it starts.
class FamilyLater : public WriteCaseRig {
  protected:
    void SetUp() override {}
    void on(const char *fixture, mi_u32 part)
    {
        choose(fixture, part);
        WriteCaseRig::SetUp();
    }
};
