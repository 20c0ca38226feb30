// A write of any register the exposure of the rows in force is counted from
// refreshes the record, with the part's family answering the writes as in
// the program. A hook may move what the computation takes from the camera
// rather than from a register: a skip write narrows the output a row is
// counted at.
//
// Every part of the device library's name table is described with the
// registers its exposure computation asks for and those its family's hook
// asks for while it follows a write of any described register (learnt by
// watching the lookups, in both the all-clear and the all-set state, until
// nothing new is asked). The families' own descriptions are walked too, as
// the parts they serve, from their defaults: a realistic window, skip off.
// Every bitfield of every register is set and then cleared in turn, and
// after each write the record holds what a computation from scratch gives.
// The write is followed either as the camera object's gate follows its
// write, or as the device library's follow-up follows a user's write that
// passed no gate (a preset's burst, a script's list); the latter leaves the
// record and the output size as the gate's following of the same write
// does.
#include "tests/support/description_lines.h"
#include "tests/support/family_rig.h"
#include "tests/support/lookup_watch.h"

#include "devicelib/mi_ascii.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_regcontrol.h"

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Part {
    std::string label;
    mi_u32 id;
    // A family's description in the test data; null: the description is
    // learnt.
    const char *description = nullptr;
};

void PrintTo(const Part &p, std::ostream *os)
{
    *os << p.label;
}

std::vector<Part> every_part()
{
    std::vector<Part> parts;
    for (const mi_field_t &part : one_name_per_part())
        parts.push_back({part.name, static_cast<mi_u32>(part.id)});
    return parts;
}

// The families whose hook moves the output size on a skip, zoom or window
// write, on their own descriptions.
const Part kFamilies[] = {
    {"Lomrik17", 17, "nv1030_window.sdat"}, {"Sulvar7", 7, "nv1070_oldmap.sdat"},
    {"Abrolt9", 9, "nv1070_oldmap.sdat"},   {"Gorvat12", 12, "nv1120_oldmap.sdat"},
    {"Nuvrel22", 22, "nv1120_oldmap.sdat"}, {"Nuvrel40", 40, "nv1120_oldmap.sdat"},
    {"Nuvrel73", 73, "nv1120_oldmap.sdat"}, {"Nuvrel85", 85, "nv1120_oldmap.sdat"},
};

// A family's description; one that has no register for the integration
// rows gets the older map's, so that the time follows the row.
std::string family_text(const char *name)
{
    std::ifstream in(std::string(VISTREL_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    for (const char *rows : {"INTEG_TIME_REG", "COARSE_INTEGRATION_TIME"})
        if (s.find(rows) != std::string::npos)
            return s;
    return s.insert(s.rfind("[END]"), reg_line("INTEG_TIME_REG", 0x09, 0x0100));
}

struct Described {
    std::string name;
    std::vector<std::string> fields;
};

constexpr unsigned kFirstAddress = 0x3100;
constexpr mi_u32 kRows = 100;

// How a write is followed: by the gate's hook call, or by the device
// library's follow-up of a user's write.
enum class Way { Gate, FollowUp };

class RowTimeFollows : public FamilyRig, public ::testing::WithParamInterface<std::tuple<Part, Way>> {
  protected:
    const Part &part() const { return std::get<0>(GetParam()); }
    void TearDown() override
    {
        if (cam)
            mi_ClearRegisterFollowUp(cam, &record);
        FamilyRig::TearDown();
    }
    // As the camera object follows what passed no gate.
    static void followUp(void *context, const mi_reg_written_t *writes, mi_u32 count)
    {
        auto *record = static_cast<_mi_sensorControl_t *>(context);
        std::vector<misc_regWrite_t> followed = misc_writesOf(record, writes, count);
        misc_regsWritten(record, followed.data(), static_cast<mi_u32>(followed.size()));
    }
    // The record and the output size a followed write leaves.
    struct Outcome {
        double exposure;
        mi_u32 width, height;
        bool operator==(const Outcome &) const = default;
    };
    Outcome outcome() const { return {record.exposure, cam->sensor->width, cam->sensor->height}; }
    void follow(_mi_reg_data_t *r, mi_u32 before, mi_u32 after, mi_u32 mask)
    {
        if (std::get<1>(GetParam()) == Way::Gate) {
            ASSERT_EQ(mi_WriteSensorReg(cam, r, after), MI_CAMERA_SUCCESS);
            misc_regControl(&record, r, before, after, mask, 0);
            return;
        }
        {
            const mi_user_writes_scope_t users;
            ASSERT_EQ(mi_WriteSensorReg(cam, r, after), MI_CAMERA_SUCCESS);
        }
        // The gate's following of the same write finds nothing left to do.
        const Outcome followed = outcome();
        const std::string name = r->unique_desc;
        misc_regControl(&record, r, before, after, mask, 0);
        const Outcome gate = outcome();
        EXPECT_EQ(followed.width, gate.width) << name << " the output width";
        EXPECT_EQ(followed.height, gate.height) << name << " the output height";
        EXPECT_DOUBLE_EQ(followed.exposure, gate.exposure) << name << " the exposure";
    }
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
            if (osal_stricmp(d.name.c_str(), name.c_str()) == 0)
                return &d;
        return nullptr;
    }
    static bool has_field(const Described &d, const std::string &field)
    {
        for (const std::string &f : d.fields)
            if (osal_stricmp(f.c_str(), field.c_str()) == 0)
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
    void seedChip() override
    {
        if (part().description) {
            FamilyRig::seedChip();
            return;
        }
        for (size_t i = 0; i < regs.size(); ++i)
            deviceReg(kFirstAddress + 2 * static_cast<unsigned>(i)) = allSet ? 0xFFFF : 0;
    }
    // The description (a family's, or as learnt so far with every register
    // all clear or all set), the integration rows at kRows.
    void settle(bool set)
    {
        mi_ClearRegisterFollowUp(cam, &record);
        detach();
        allSet = set;
        const Part &p = part();
        attach(p.id, write("t.sdat", p.description ? family_text(p.description) : description_text(p.label, text())));
        if (_mi_reg_data_t *rows = record.integ_reg[0] ? reg(record.integ_reg) : nullptr)
            deviceReg(rows->reg_addr) = kRows;
        mi_InvalidateRegCache(cam);
        if (std::get<1>(GetParam()) == Way::FollowUp)
            mi_SetRegisterFollowUp(cam, followUp, &record);
    }
    // The family's hook told of a write of each described register, from
    // the opposite of the value it holds.
    void writeEach()
    {
        for (const Described &d : regs) {
            _mi_reg_data_t *r = reg(d.name.c_str());
            mi_u32 now = 0;
            if (r && mi_ReadSensorReg(cam, r, &now) == MI_CAMERA_SUCCESS)
                misc_regControl(&record, r, ~now & r->mask, now, r->mask, 0);
        }
    }
    void discover()
    {
        regs = {{"INTEG_TIME_REG", {}}};
        for (int round = 0; round < 16; ++round) {
            bool grew = false;
            for (bool set : {false, true}) {
                settle(set);
                watchLookups(true);
                misc_getExposure(&record);
                writeEach();
                watchLookups(false);
                grew = learn() || grew;
            }
            if (!grew)
                return;
        }
        FAIL() << "the names asked did not settle";
    }
    // The sensor core's registers a user may write, in the description's order.
    std::vector<std::string> writable() const
    {
        std::vector<std::string> names;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i) {
            const _mi_reg_data_t &r = cam->sensor->regs[i];
            const bool core = !r.addr_space_rec || r.addr_space_rec->type == MI_REG_ADDR;
            if (core && r.rw == MI_RW_READWRITE)
                names.push_back(r.unique_desc);
        }
        return names;
    }
    bool rows_register(const _mi_reg_data_t *r) const
    {
        return osal_stricmp(r->unique_desc, record.integ_reg) == 0 ||
               osal_stricmp(r->unique_desc, record.integ_upper_reg) == 0;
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
    bool allSet = false;
};

TEST_P(RowTimeFollows, EveryWriteLeavesTheRecordAtTheFreshTime)
{
    if (!part().description) {
        discover();
        ASSERT_FALSE(HasFatalFailure());
    }
    settle(false);
    const std::vector<std::string> names = writable();
    double shown = misc_getExposure(&record);
    int moved = 0;
    bool rowTime = false;
    for (bool set : {true, false})
        for (const std::string &name : names) {
            const _mi_reg_data_t *first = reg(name.c_str());
            ASSERT_NE(first, nullptr) << name;
            if (rows_register(first))
                continue;
            for (const auto &[field, mask] : groups(first)) {
                // Looked up for each write: a hook may load descriptions
                // that move the register array.
                _mi_reg_data_t *r = reg(name.c_str());
                ASSERT_NE(r, nullptr) << name;
                mi_u32 before = 0;
                ASSERT_EQ(mi_ReadSensorReg(cam, r, &before), MI_CAMERA_SUCCESS);
                const mi_u32 after = set ? before | mask : before & ~mask;
                if (after == before)
                    continue;
                follow(r, before, after, mask);
                ASSERT_FALSE(HasFatalFailure());
                const double followed = record.exposure;
                const double fresh = misc_getExposure(&record);
                EXPECT_DOUBLE_EQ(followed, fresh) << name << ":" << field << (set ? " set" : " cleared");
                moved += fresh != shown;
                shown = fresh;
                rowTime = rowTime || misc_computeRowTime(&record, 0, 640) > 1;
            }
        }
    if (rowTime) {
        EXPECT_GT(moved, 0) << "no write moved the time";
    }
}

std::string label(const ::testing::TestParamInfo<std::tuple<Part, Way>> &info)
{
    return std::get<0>(info.param).label + (std::get<1>(info.param) == Way::Gate ? "_Gate" : "_FollowUp");
}

const Way kWays[] = {Way::Gate, Way::FollowUp};

INSTANTIATE_TEST_SUITE_P(Parts, RowTimeFollows, ::testing::Combine(::testing::ValuesIn(every_part()), ::testing::ValuesIn(kWays)),
                         label);
INSTANTIATE_TEST_SUITE_P(Families, RowTimeFollows, ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kWays)),
                         label);

} // namespace
