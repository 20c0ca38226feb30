// The dispatchers' routes to the host-command families and the
// co-processor, and the handlers those families register for them.
#include "sensorlib/misc_families.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row: a part number, a role, and the family the dispatcher must name for the pair.
// MISC_NO_FAMILY is a real expectation, not a gap: the part must not be routed for that role.
struct RouteCase {
    const char *name;
    mi_u32 part;
    misc_role role;
    misc_family family;
};

// Maps a role to the handler slot that has to be filled for it. The slot is only tested for being
// set and its handler is not called. A role without a case falls to default and answers false, so
// a route row for a new role fails until its slot is added here.
bool serves(const misc_family_t *f, misc_role role)
{
    switch (role) {
    case MISC_ROLE_REG_CONTROL:
        return f->regControl;
    case MISC_ROLE_PLAY_CAPABLE:
        return f->play_capable;
    case MISC_ROLE_CMD_CONTROL:
        return f->cmdControl;
    case MISC_ROLE_FIRMWARE_RUNNING:
        return f->isFirmwareRunning;
    case MISC_ROLE_BAYER_PATTERN:
        return f->getBayerPattern;
    case MISC_ROLE_JPEG_HEADER:
        return f->insertJpegHeader;
    case MISC_ROLE_DATA_BLOCK:
        return f->getDataBlock;
    case MISC_ROLE_FAR_SENSORS:
        return f->detectFarSensors;
    case MISC_ROLE_BUFFER_SIZE:
        return f->updateBufferSize;
    default:
        return false;
    }
}

class HostCmdRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(HostCmdRoute, PartReachesItsFamilysHandler)
{
    const RouteCase &c = GetParam();
    // A wrong route stops the case here, before the handlers of some other family are looked up
    // and judged.
    ASSERT_EQ(misc_routeFamily(c.role, c.part), c.family);
    // For a row without a family the route itself was the whole check; there is no handler table
    // to look into.
    if (c.family == MISC_NO_FAMILY)
        return;
    const misc_family_t *f = misc_familyHandlers(c.family);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(serves(f, c.role));
}

// A part may be served by different families depending on the role: part 76 goes to
// MISC_FendrilSOC for its hook, JPEG header, data block and commands, but to MISC_BexmorSOCJ for
// the buffer size. Parts 54 and 66 each have one role that must stay unrouted. The name becomes
// the test's suffix, so it has to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Routes, HostCmdRoute,
    ::testing::Values(RouteCase{"Haltor54Hook", 54, MISC_ROLE_REG_CONTROL, MISC_HaltorSOC},
                      RouteCase{"Haltor54Stream", 54, MISC_ROLE_PLAY_CAPABLE, MISC_HaltorSOC},
                      RouteCase{"Haltor54Command", 54, MISC_ROLE_CMD_CONTROL, MISC_HaltorSOC},
                      RouteCase{"Haltor54NoFirmwareTest", 54, MISC_ROLE_FIRMWARE_RUNNING, MISC_NO_FAMILY},
                      RouteCase{"Karnup61Hook", 61, MISC_ROLE_REG_CONTROL, MISC_KarnupSOC},
                      RouteCase{"Karnup72Firmware", 72, MISC_ROLE_FIRMWARE_RUNNING, MISC_KarnupSOC},
                      RouteCase{"Karnup75Stream", 75, MISC_ROLE_PLAY_CAPABLE, MISC_KarnupSOC},
                      RouteCase{"Karnup104Command", 104, MISC_ROLE_CMD_CONTROL, MISC_KarnupSOC},
                      RouteCase{"Karnup115Phase", 115, MISC_ROLE_BAYER_PATTERN, MISC_KarnupSOC},
                      RouteCase{"Nesdor66Hook", 66, MISC_ROLE_REG_CONTROL, MISC_NesdorSOC},
                      RouteCase{"Nesdor79Firmware", 79, MISC_ROLE_FIRMWARE_RUNNING, MISC_NesdorSOC},
                      RouteCase{"Nesdor79Phase", 79, MISC_ROLE_BAYER_PATTERN, MISC_NesdorSOC},
                      RouteCase{"Nesdor66NoCommand", 66, MISC_ROLE_CMD_CONTROL, MISC_NO_FAMILY},
                      RouteCase{"Fendril76Hook", 76, MISC_ROLE_REG_CONTROL, MISC_FendrilSOC},
                      RouteCase{"Fendril76Jpeg", 76, MISC_ROLE_JPEG_HEADER, MISC_FendrilSOC},
                      RouteCase{"Fendril76Block", 76, MISC_ROLE_DATA_BLOCK, MISC_FendrilSOC},
                      RouteCase{"ImageFileBlock", 36, MISC_ROLE_DATA_BLOCK, MISC_FendrilSOC},
                      RouteCase{"Fendril76Command", 76, MISC_ROLE_CMD_CONTROL, MISC_FendrilSOC},
                      RouteCase{"Fendril76Buffer", 76, MISC_ROLE_BUFFER_SIZE, MISC_BexmorSOCJ},
                      RouteCase{"Mordax95Hook", 95, MISC_ROLE_REG_CONTROL, MISC_MORDAX},
                      RouteCase{"Mordax99Firmware", 99, MISC_ROLE_FIRMWARE_RUNNING, MISC_MORDAX},
                      RouteCase{"Mordax99Command", 99, MISC_ROLE_CMD_CONTROL, MISC_MORDAX},
                      RouteCase{"Mordax95Far", 95, MISC_ROLE_FAR_SENSORS, MISC_MORDAX},
                      RouteCase{"Mordax95Phase", 95, MISC_ROLE_BAYER_PATTERN, MISC_MORDAX}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
