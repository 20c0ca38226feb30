// The 500 ms refresh: commands follow the camera and the play state.
#include "live_rig.h"

#include "sensorlib/mi_sensorcontrol.h"

#include <QAction>
#include <QActionGroup>

#include <ostream>

namespace {

// Each of these ids must resolve to an action of the window, since the test below dereferences the
// lookup unchecked.
const int kCameraCommands[] = {150, 196, 151, 33434, 152, 153, 154, 155, 156, 157, 170, 171, 172, 173,
                               174, 179, 184, 180, 183, 158, 159, 160, 161, 162, 163, 193, 194, 195,
                               164, 189, 186, 187, 192, 188, 191, 166, 167, 168, 169, 33305, 33347, 33433,
                               33304, 178, 182, 185, 57634, 33358, 33359, 57636, 33303, 33353};
// A subset of the list above: these stay off even with a camera running.
const int kNeverEnabled[] = {154, 155, 156, 157, 170, 171, 172, 173, 174, 180, 183, 185, 166, 169, 33347, 33433,
                             33358, 33359};

} // namespace

TEST_F(WindowTest, WithoutCameraEveryCameraCommandIsOffEachTick)
{
    window->onUpdateUi();
    // Turned on by hand between two refreshes, so the off state checked below must come from the
    // second one; a refresh that acted only on a change of camera would fail here.
    for (int id : kCameraCommands) {
        window->action(id)->setEnabled(true);
    }
    window->onUpdateUi();
    for (int id : kCameraCommands)
        EXPECT_FALSE(window->action(id)->isEnabled()) << id;
    EXPECT_FALSE(window->action(290)->isEnabled()) << "the mouse-selection group";
}

TEST_F(LiveView, CameraCommandsFollowThePlayStateAndNeverEnabledStayOff)
{
    window->onUpdateUi();
    window->onStop();
    // The check marks are read only after a refresh: stopped gives 160 checked and 158 clear,
    // playing the reverse.
    window->onUpdateUi();
    EXPECT_TRUE(window->action(160)->isChecked());
    EXPECT_FALSE(window->action(158)->isChecked());
    window->onPlay();
    window->onUpdateUi();
    EXPECT_TRUE(window->action(158)->isChecked());
    EXPECT_FALSE(window->action(160)->isChecked());
    for (int id : {158, 159, 160, 167, 193, 189, 187})
        EXPECT_TRUE(window->action(id)->isEnabled()) << id;
    EXPECT_TRUE(window->action(193)->isChecked()) << "preview mode";
    for (int id : kNeverEnabled)
        EXPECT_FALSE(window->action(id)->isEnabled()) << id;
}

namespace {

struct OfferCase {
    unsigned part;
    int command;
    bool enabled;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case with it instead of
// dumping the struct's bytes.
void PrintTo(const OfferCase &c, std::ostream *os)
{
    *os << "part " << c.part << " command " << c.command;
}

class SensorOffers : public LiveView, public ::testing::WithParamInterface<OfferCase> {};

} // namespace

TEST_P(SensorOffers, CommandIsOnOnlyForThePartsThatHaveIt)
{
    _mi_sensor_t *sensor = window->camera()->m_pCamera->sensor;
    const mi_u32 part = sensor->sensor_type;
    // The part number is swapped for one refresh only and put back before the check; the action
    // keeps the state that refresh gave it. With {55, 186, true}, the refresh sees part 55 and
    // must leave 186 enabled.
    sensor->sensor_type = GetParam().part;
    window->onUpdateUi();
    sensor->sensor_type = part;
    EXPECT_EQ(window->action(GetParam().command)->isEnabled(), GetParam().enabled);
}

// 186 and 192 are tried both ways, 188 only on and 191 only off.
INSTANTIATE_TEST_SUITE_P(Parts, SensorOffers,
                         ::testing::Values(OfferCase{55, 186, true}, OfferCase{3, 186, false},
                                           OfferCase{103, 192, true}, OfferCase{104, 192, false},
                                           OfferCase{44, 188, true}, OfferCase{3, 191, false}));
