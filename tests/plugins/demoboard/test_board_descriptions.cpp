// Which description each camera of the demonstration board takes: one the
// user opens (wherever it lies and whatever its name), or those of the data
// home, where a damaged one leaves out its own camera only and is named.
#include "devicelib/mi_errors.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_reason.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_strings.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kProbeBoard[] = VISTREL_DEMOBOARD;
const std::string kShippedDescriptions = VISTREL_DEMO_DATA "/sensor_data";

struct Probe {
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    int result = -1;
    explicit Probe(const std::string &sensorData)
    {
        mi_clearReason();
        result = mi_OpenCameras2(cams, &n, sensorData.c_str(), MI_TRANSPORT_PLUGIN, kProbeBoard);
    }
    ~Probe() { mi_CloseCameras(); }
};

bool grabs(_mi_camera_t *cam)
{
    std::vector<unsigned char> frame(cam->sensor->buffer_size);
    return mi_grabFrame(cam, frame.data(), static_cast<mi_u32>(frame.size())) == MI_CAMERA_SUCCESS;
}

struct GivenCase {
    const char *description;
    const char *sensor;
};

void PrintTo(const GivenCase &c, std::ostream *os)
{
    *os << c.sensor;
}

class GivenDescription : public ::testing::TestWithParam<GivenCase> {};

} // namespace

TEST_P(GivenDescription, OpensTheBoardsCameraOfThatSensorWithIt)
{
    const GivenCase &c = GetParam();
    TempFolder elsewhere;
    const std::string copy = elsewhere.write("my copy.sdat", file_text(kShippedDescriptions + "/" + c.description));
    Probe probe(copy);
    ASSERT_EQ(probe.result, MI_CAMERA_SUCCESS);
    ASSERT_EQ(probe.n, 1) << "the board's camera that carries this sensor";
    EXPECT_STREQ(probe.cams[0]->sensor->sensor_name, c.sensor);
    EXPECT_EQ(std::string(probe.cams[0]->sensor->file_name), copy);
    EXPECT_TRUE(grabs(probe.cams[0]));
}

INSTANTIATE_TEST_SUITE_P(Demo, GivenDescription,
                         ::testing::Values(GivenCase{"NV1890-demo.sdat", "NV1890"},
                                           GivenCase{"NV1550-demo.sdat", "NV1550"}));

TEST(GivenDescriptionOfAnotherSensor, FindsNoCameraOnTheBoard)
{
    Probe probe(kShippedDescriptions + "/NV1140-demo.sdat");
    EXPECT_EQ(probe.result, MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_EQ(probe.n, 0);
}

namespace {

struct Damage {
    const char *name;
    bool cut; // cut in the middle of a register line, else bytes of no text
};

void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.name;
}

class DamagedHome : public ::testing::TestWithParam<Damage> {};

// The description cut halfway through the third line after its register
// header; sets *line to that line's number.
std::string cut_mid_line(const std::string &text, int *line)
{
    size_t at = text.find("[REGISTERS]");
    *line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 3;
    for (int i = 0; i < 3; ++i)
        at = text.find('\n', at) + 1;
    return text.substr(0, at + (text.find('\n', at) - at) / 2);
}

std::string no_text()
{
    std::string bytes(2000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) % 256);
    return bytes;
}

} // namespace

TEST_P(DamagedHome, LeavesOutOnlyItsCameraAndNamesTheFileAndLine)
{
    TempFolder home;
    ASSERT_EQ(mkdir((home.path() + "/sensor_data").c_str(), 0755), 0);
    home.write("sensor_data/NV1550-demo.sdat", file_text(kShippedDescriptions + "/NV1550-demo.sdat"));
    int line = 0;
    const std::string raw = file_text(kShippedDescriptions + "/NV1890-demo.sdat");
    const std::string damaged =
        home.write("sensor_data/NV1890-demo.sdat", GetParam().cut ? cut_mid_line(raw, &line) : no_text());
    Probe probe(home.path() + "/sensor_data");
    ASSERT_EQ(probe.result, MI_CAMERA_SUCCESS);
    ASSERT_EQ(probe.n, 1);
    EXPECT_STREQ(probe.cams[0]->sensor->sensor_name, "NV1550");
    ASSERT_EQ(mi_problemCount(), 1) << "named once";
    const std::string told = mi_problem(0);
    EXPECT_NE(told.find("\"" + damaged + "\""), std::string::npos) << told;
    // Bytes of no text have no line to blame; the reason is still given.
    const std::string where = line ? "cannot be used: line " + std::to_string(line) + ":" : "cannot be used: ";
    ASSERT_NE(told.find(where), std::string::npos) << told;
    EXPECT_GT(told.size(), told.find(where) + where.size()) << told;
}

INSTANTIATE_TEST_SUITE_P(Demo, DamagedHome, ::testing::Values(Damage{"CutMidLine", true}, Damage{"NoText", false}),
                         [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });
