// A write of any register the exposure of the rows in force is counted from
// refreshes the record, on every part: each part of the device library's
// name table is described with the registers its exposure computation asks
// for (learnt by watching the lookups, in both the all-clear and the all-set
// state, until nothing new is asked), then every bitfield of every described
// register is set and cleared in turn, and after each write the record holds
// what a computation from scratch gives.
#include "sensor_rig.h"

#include "lookup_watch.h"

#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_regcontrol.h"

#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::vector<std::string> every_part()
{
    std::vector<std::string> parts;
    std::set<int> seen;
    for (int i = 0; i < sensor_names_count; ++i)
        if (sensor_names[i].id > 0 && seen.insert(sensor_names[i].id).second)
            parts.push_back(sensor_names[i].name);
    return parts;
}

struct Described {
    std::string name;
    std::vector<std::string> fields;
};

constexpr unsigned kFirstAddress = 0x3100;
constexpr mi_u32 kRows = 100;

class RowTimeFollows : public SensorRig, public ::testing::WithParamInterface<std::string> {
  protected:
    // Adds what was asked; true when anything was new. Far registers live
    // in another address space and are left out.
    bool learn()
    {
        bool grew = false;
        for (const auto &[reg, field] : askedNames()) {
            if (reg.empty() || reg.find('.') != std::string::npos)
                continue;
            Described *d = find(reg);
            if (!d) {
                regs.push_back({reg, {}});
                d = &regs.back();
                grew = true;
            }
            if (!field.empty() && !has_field(*d, field)) {
                d->fields.push_back(field);
                grew = true;
            }
        }
        return grew;
    }
    Described *find(const std::string &name)
    {
        for (Described &d : regs)
            if (strcasecmp(d.name.c_str(), name.c_str()) == 0)
                return &d;
        return nullptr;
    }
    static bool has_field(const Described &d, const std::string &field)
    {
        for (const std::string &f : d.fields)
            if (strcasecmp(f.c_str(), field.c_str()) == 0)
                return true;
        return false;
    }
    // Each bitfield a group of bits of its own, as wide as the register allows.
    std::string text() const
    {
        std::string t;
        for (size_t i = 0; i < regs.size(); ++i) {
            t += reg_line(regs[i].name, kFirstAddress + 2 * static_cast<unsigned>(i));
            const size_t n = regs[i].fields.size();
            const unsigned width = n <= 5 ? 3 : n <= 8 ? 2 : 1;
            for (size_t k = 0; k < n && k < 16; ++k)
                t += field_line(regs[i].fields[k], ((1u << width) - 1) << (width * k));
        }
        return t;
    }
    // The description as learnt so far, every register all clear or all
    // set, the integration rows at kRows.
    void settle(bool set)
    {
        for (size_t i = 0; i < regs.size(); ++i)
            dev(kFirstAddress + 2 * static_cast<unsigned>(i)) = set ? 0xFFFF : 0;
        describe(GetParam(), text());
        if (_mi_reg_data_t *rows = record.integ_reg[0] ? reg(record.integ_reg) : nullptr)
            dev(rows->reg_addr) = kRows;
        mi_InvalidateRegCache(cam);
    }
    // A device register, also before the description is loaded.
    mi_u32 &dev(mi_u32 addr) { return bus.devices[0x20][addr]; }
    void discover()
    {
        regs = {{"INTEG_TIME_REG", {}}};
        for (int round = 0; round < 16; ++round) {
            bool grew = false;
            for (bool set : {false, true}) {
                settle(set);
                watchLookups(true);
                misc_getExposure(&record);
                watchLookups(false);
                grew = learn() || grew;
            }
            if (!grew)
                return;
        }
        FAIL() << "the names asked did not settle";
    }
    bool rows_register(const _mi_reg_data_t *r) const
    {
        return strcasecmp(r->unique_desc, record.integ_reg) == 0 ||
               strcasecmp(r->unique_desc, record.integ_upper_reg) == 0;
    }
    // The register's bitfields, and its bits in none of them.
    static std::vector<std::pair<std::string, mi_u32>> groups(const _mi_reg_data_t *r)
    {
        std::vector<std::pair<std::string, mi_u32>> g;
        mi_u32 rest = r->mask;
        for (mi_u32 i = 0; i < r->num_bitfields; ++i) {
            g.emplace_back(r->bitfields[i].name, r->bitfields[i].mask);
            rest &= ~r->bitfields[i].mask;
        }
        if (rest)
            g.emplace_back("", rest);
        return g;
    }

    std::vector<Described> regs;
};

TEST_P(RowTimeFollows, EveryWriteLeavesTheRecordAtTheFreshTime)
{
    discover();
    ASSERT_FALSE(HasFatalFailure());
    settle(false);
    double shown = misc_getExposure(&record);
    int moved = 0;
    bool rowTime = false;
    for (bool set : {true, false})
        for (const Described &d : regs) {
            _mi_reg_data_t *r = reg(d.name.c_str());
            ASSERT_NE(r, nullptr) << d.name;
            if (rows_register(r))
                continue;
            for (const auto &[field, mask] : groups(r)) {
                mi_u32 before = 0;
                ASSERT_EQ(mi_ReadSensorReg(cam, r, &before), MI_CAMERA_SUCCESS);
                const mi_u32 after = set ? before | mask : before & ~mask;
                if (after == before)
                    continue;
                ASSERT_EQ(mi_WriteSensorReg(cam, r, after), MI_CAMERA_SUCCESS);
                misc_regControl(&record, r, before, after, mask, 0);
                const double followed = record.exposure;
                const double fresh = misc_getExposure(&record);
                EXPECT_DOUBLE_EQ(followed, fresh) << d.name << ":" << field << (set ? " set" : " cleared");
                moved += fresh != shown;
                shown = fresh;
                rowTime = rowTime || misc_computeRowTime(&record, 0, 640) > 1;
            }
        }
    if (rowTime) {
        EXPECT_GT(moved, 0) << "no write moved the time";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, RowTimeFollows, ::testing::ValuesIn(every_part()),
                         [](const auto &info) { return info.param; });

} // namespace
