// The routes of the last raw and processor families: each dispatcher hands
// their part ids to the family whose record answers the role.
#include "sensors/soc/ivrandsoc.h"

#include "sensorlib/misc_families.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the route table: each id in parts, asked for under role, must lead to family, and
// answers is then run on that family's record. The name becomes part of the test's name, so it has
// to be unique in the table and hold only letters, digits or underscores.
struct RouteCase {
    const char *name;
    misc_role role;
    std::vector<mi_u32> parts;
    misc_family family;
    bool (*answers)(const misc_family_t &); // the record has the role's handler
};

// googletest finds this by argument type and prints the row's name instead of a dump of its bytes.
void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.name;
}

bool hook(const misc_family_t &f)
{
    return f.regControl != nullptr;
}
bool mayStream(const misc_family_t &f)
{
    return f.play_capable != nullptr;
}
bool phase(const misc_family_t &f)
{
    return f.getBayerPattern != nullptr;
}
bool stills(const misc_family_t &f)
{
    return f.takeSnapshot && f.saveSnapshot && f.restoreSnapshot && f.setSnapshotMode && f.setFlashLamp;
}
// Compares with the exact functions, since a non-null check would also pass for a record holding
// another family's pair.
bool matrix(const misc_family_t &f)
{
    return f.setBaseMatrix == _setBaseMatrix_IvrandSOC && f.getBaseMatrix == _getBaseMatrix_IvrandSOC;
}
// Fills the slot in rows that expect MISC_NO_FAMILY; the test moves on before calling it.
bool none(const misc_family_t &)
{
    return true;
}

class FamilyRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(FamilyRoutes, ReachTheFamilyThatAnswers)
{
    const RouteCase &c = GetParam();
    for (mi_u32 part : c.parts) {
        EXPECT_EQ(misc_routeFamily(c.role, part), c.family) << part;
        if (c.family == MISC_NO_FAMILY)
            continue;
        const misc_family_t *f = misc_familyHandlers(c.family);
        // A fatal check, because the next line dereferences f.
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(c.answers(*f)) << part;
    }
}

// One part may go to different families by role: 10 reaches MISC_IvrandSOC for register control
// but MISC_Ivrand for the Bayer pattern, and 28 reaches MISC_DorvikST or MISC_Dorvik.
INSTANTIATE_TEST_SUITE_P(
    Parts, FamilyRoutes,
    ::testing::Values(RouteCase{"ZennikHook", MISC_ROLE_REG_CONTROL, {81, 94}, MISC_Zennik, hook},
                      RouteCase{"ZennikMayStream", MISC_ROLE_PLAY_CAPABLE, {83, 94}, MISC_Zennik, mayStream},
                      RouteCase{"NoMayStreamFor81", MISC_ROLE_PLAY_CAPABLE, {81}, MISC_NO_FAMILY, none},
                      RouteCase{"Gavrik", MISC_ROLE_REG_CONTROL, {58}, MISC_GAVRIK, hook},
                      RouteCase{"Jorven", MISC_ROLE_PLAY_CAPABLE, {113}, MISC_JORVEN, mayStream},
                      RouteCase{"Dorvik", MISC_ROLE_REG_CONTROL, {13}, MISC_Dorvik, hook},
                      RouteCase{"DorvikST", MISC_ROLE_PLAY_CAPABLE, {28}, MISC_DorvikST, mayStream},
                      RouteCase{"DorvikPhase", MISC_ROLE_BAYER_PATTERN, {13, 28}, MISC_Dorvik, phase},
                      RouteCase{"Falsen", MISC_ROLE_REG_CONTROL, {49, 53}, MISC_Falsen, hook},
                      RouteCase{"FalsenPhase", MISC_ROLE_BAYER_PATTERN, {49, 53}, MISC_Falsen, phase},
                      RouteCase{"IvrandSocHook", MISC_ROLE_REG_CONTROL, {10}, MISC_IvrandSOC, hook},
                      RouteCase{"IvrandSocPhase", MISC_ROLE_BAYER_PATTERN, {10}, MISC_Ivrand, phase},
                      RouteCase{"IvrandSocStills", MISC_ROLE_TAKE_SNAPSHOT, {10}, MISC_IvrandSOC, stills},
                      RouteCase{"IvrandSocMatrix", MISC_ROLE_SNAPSHOT_WB, {10}, MISC_IvrandSOC, matrix}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
