// A co-processor with two sensor heads on the simulated board: the preset
// sections of still capture and of the sensor modes follow the head that
// streams, read from the co-processor's "SENSOR_SELECT" register.
#include "../camera/stream_rig.h"
#include "app_rig.h"

#include "presets/inifile.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Ran = std::vector<std::string>;

const std::string kTwoHeads = std::string(VISTREL_TEST_DATA) + "/nv2030_twocam.sdat";
constexpr uint32_t kSensorSelect = 0x3A;

struct HeadCase {
    const char *name;
    uint32_t select; // "SENSOR_SELECT" as the co-processor holds it
    int cameras;     // heads the far-sensor detection found
    const char *suffix;
};

void PrintTo(const HeadCase &c, std::ostream *os)
{
    *os << c.name;
}

class TwoHeads : public StreamRig, public ::testing::WithParamInterface<HeadCase> {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        app_rig::application();
        sensor().regs[kSensorSelect] = GetParam().select;
        ASSERT_EQ(CApBase::DeviceProbe(kTwoHeads.c_str()), 0);
        window = VistrelX::instance();
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
        ASSERT_EQ(window->camera()->m_pCamera->sensor->sensor_type, 103u);
        window->camera()->m_pSensorControl->num_cameras = GetParam().cameras;
        window->onStop();
        writeSections();
        apbase_callbacks_t &cb = window->camera()->m_Callbacks;
        cb.LogComment = [](void *ctx, const char *text) {
            static_cast<TwoHeads *>(ctx)->ran.push_back(text);
            return 0;
        };
        cb.context[AP_CB_LOG_COMMENT] = this;
    }
    void TearDown() override
    {
        delete window;
        StreamRig::TearDown();
    }
    // A default preset file whose every section logs its own name.
    void writeSections()
    {
        std::string text;
        for (const char *base : {"Pre Still Capture", "Post Still Capture", "Viewfinder ON", "Video ON"})
            for (const char *suffix : {"", " SEC"})
                text += std::string("[") + base + suffix + "]\nLOG=\"" + base + suffix + "\"\n";
        const QString path = presets.filePath("nv2030.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text.c_str()), static_cast<qint64>(text.size()));
        file.close();
        ASSERT_NE(window->defaultIniFile(), nullptr);
        window->defaultIniFile()->SetFileName(path.toUtf8().constData());
    }
    std::string section(const char *base) const { return std::string(base) + GetParam().suffix; }

    VistrelX *window = nullptr;
    QTemporaryDir presets;
    Ran ran;
};

} // namespace

TEST_P(TwoHeads, SnapshotRunsTheStillSectionsOfTheStreamingHead)
{
    window->onSnapshot();
    window->onSnapshot();
    EXPECT_EQ(ran, (Ran{section("Pre Still Capture"), section("Post Still Capture")}));
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(CAPTURE_MODE), 0);
}

TEST_P(TwoHeads, SensorModesLoadTheSectionsOfTheStreamingHead)
{
    window->onSensorModeSelect(window->action(195));
    window->onSensorModeSelect(window->action(193));
    EXPECT_EQ(ran, (Ran{section("Video ON"), section("Viewfinder ON")}));
}

// Nothing selected (0) is no second head; one head found means the register
// is not asked at all.
INSTANTIATE_TEST_SUITE_P(Heads, TwoHeads,
                         ::testing::Values(HeadCase{"FirstHead", 1, 2, ""}, HeadCase{"SecondHead", 2, 2, " SEC"},
                                           HeadCase{"NoneSelected", 0, 2, ""},
                                           HeadCase{"SecondSelectedOneHeadFound", 2, 1, ""}),
                         [](const auto &info) { return std::string(info.param.name); });
