// The families whose still reads the full array: what a still writes and
// saves when the sensor's bus fails under it, and when the sensor lacks some
// of the registers the still touches.
#include "oldmap_rig.h"
#include "temp_folder.h"

#include "sensorlib/misc_snapshot.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FullWindowFamily {
    const char *name;
    const char *fixture;
    mi_u32 part;
};

// GoogleTest finds this overload by argument lookup and prints the family's name in failure
// messages in place of the struct's raw bytes.
void PrintTo(const FullWindowFamily &c, std::ostream *os)
{
    *os << c.name;
}

class FullWindowStill : public OldMap, public ::testing::WithParamInterface<FullWindowFamily> {
  protected:
    void SetUp() override
    {
        // The fixture and part are chosen before the base SetUp runs, and record is changed only
        // after it. Additions to this method should keep that order.
        use(GetParam().fixture, GetParam().part);
        OldMap::SetUp();
        record.flash_lamp = 1; // no shutter writes: the window alone
    }
    // An entry reads "REG=value", so the prefix "X_ADDR_END=" finds "X_ADDR_END=1279" but neither
    // a longer register name nor a field write such as "RESET_REGISTER:GROUPED_PARAMETER_HOLD=0".
    // With position 0, rfind is a plain starts-with test.
    static bool names(const std::vector<std::string> &entries, const std::string &reg)
    {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string &e) { return e.rfind(reg + "=", 0) == 0; });
    }
};

} // namespace

// The bus answers nothing but NACKs and the cache holds nothing: every read
// of the still fails.
TEST_P(FullWindowStill, FailedReadsWriteNoFullWindowAndSaveNothing)
{
    useCache(1);
    mi_InvalidateRegCache(cam);
    bus.nackForever = true;
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    void *saved = misc_saveSnapshot(&record);
    // The bus works again before the restore, so an empty list at the end comes from having
    // nothing saved and not from a dead bus.
    bus.nackForever = false;

    const std::vector<std::string> written = entries(list);
    for (const char *reg : {"X_ADDR_END", "Y_ADDR_END", "X_ODD_INC", "Y_ODD_INC", "LINE_LENGTH_PCK"})
        EXPECT_FALSE(names(written, reg)) << reg << " written from failed reads";
    EXPECT_EQ(saved, nullptr) << "preview registers saved from failed reads";
    list.count = 0;
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(list.count, 0u);
    // free accepts null, the expected case. The call matters when an expectation above has failed
    // and a block is still held.
    free(saved);
}

INSTANTIATE_TEST_SUITE_P(Families, FullWindowStill,
                         ::testing::Values(FullWindowFamily{"Hesnar", "nv1890_hesnar.sdat", 89},
                                           FullWindowFamily{"Orvask", "nv1650_orvask.sdat", 65},
                                           FullWindowFamily{"Lusten", "nv1840_lusten.sdat", 84}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// The same families on a description without the increments and the fine
// integration time, as a small sensor's may be.
class LeanDescription : public FullWindowStill {
  protected:
    std::string description() override
    {
        std::ifstream in(data(GetParam().fixture));
        std::stringstream text;
        text << in.rdbuf();
        std::istringstream lines(text.str());
        std::string out, line;
        bool dropping = false;
        // The trailing space makes each prefix match the whole register name, so a longer name
        // that merely begins the same way keeps its entry.
        for (const char *reg : {"X_ODD_INC ", "Y_ODD_INC ", "FINE_INTEGRATION_TIME "})
            dropped_.push_back(reg);
        while (std::getline(lines, line)) {
            // A line without a leading tab starts a new entry and decides whether to drop it.
            // Tabbed and empty lines inherit the last decision, so the continuation lines of a
            // dropped register go with it.
            if (!line.empty() && line[0] != '\t')
                dropping = std::any_of(dropped_.begin(), dropped_.end(),
                                       [&](const std::string &r) { return line.rfind(r, 0) == 0; });
            if (!dropping)
                out += line + "\n";
        }
        return folder_.write("lean.sdat", out);
    }
    TempFolder folder_;
    std::vector<std::string> dropped_;
};

} // namespace

TEST_P(LeanDescription, RegistersTheSensorLacksAreNeitherWrittenNorPutBack)
{
    // Proves that the filter took effect. Were the register still described, the rest would
    // exercise the ordinary sensor.
    ASSERT_FALSE(mi_ExistsRegister(cam, "X_ODD_INC"));
    misc_setSnapshotMode(&record, 1, 1.0, 1.0, 0, 0, &list);
    const std::vector<std::string> still = entries(list);
    EXPECT_TRUE(names(still, "X_ADDR_END")) << "the window is still widened";
    list.count = 0;
    void *saved = misc_saveSnapshot(&record);
    ASSERT_NE(saved, nullptr);
    misc_restoreSnapshot(&record, &saved, &list);
    const std::vector<std::string> restored = entries(list);
    for (const char *reg : {"X_ODD_INC", "Y_ODD_INC", "FINE_INTEGRATION_TIME"}) {
        EXPECT_FALSE(names(still, reg)) << reg;
        EXPECT_FALSE(names(restored, reg)) << reg;
    }
    // The positive check keeps the test honest: an empty restore would satisfy the negative checks
    // in the loop as well.
    EXPECT_TRUE(names(restored, "X_ADDR_END"));
}

// A derived fixture needs its own instantiation, and it runs only the tests written for
// LeanDescription, not those of its base.
INSTANTIATE_TEST_SUITE_P(Families, LeanDescription,
                         ::testing::Values(FullWindowFamily{"Hesnar", "nv1890_hesnar.sdat", 89},
                                           FullWindowFamily{"Orvask", "nv1650_orvask.sdat", 65},
                                           FullWindowFamily{"Lusten", "nv1840_lusten.sdat", 84}),
                         [](const auto &info) { return std::string(info.param.name); });
