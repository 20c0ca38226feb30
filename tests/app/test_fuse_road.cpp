// A sensor with fuse registers behind the window: its "FuseID" option and
// the serial number its DNG snapshots carry.
#include "live_rig.h"

#include "checker.h"
#include "fake_transport.h"
#include "temp_folder.h"

#include "colorpipe/dng_metadata.h"
#include "scripting/vistrel_bridge.h"

#include <string>
#include <vector>

namespace {

// Gives the live image camera a set of fuse registers, then reads the ID back as an option and
// from a DNG file. SetUp changes the sensor type, puts a fake transport in place of the image one
// and fills four registers. TearDown has to restore the type and the saved context before the base
// class's own teardown, which closes the camera through the image transport.
class FuseRoad : public LiveView {
  protected:
    void SetUp() override
    {
        LiveView::SetUp();
        cam = window->camera()->m_pCamera;
        ASSERT_NE(cam, nullptr);
        part = cam->sensor->sensor_type;
        cam->sensor->sensor_type = 27; // a SMIA-style part
        saved = *cam->context; // the image transport's own, for its close
        install_fake_transport(cam, &bus);
        auto &regs = bus.devices[cam->sensor->ship_addr];
        // The ID puts the word at the highest address first: A294, 3079, 8281, then E240 from
        // here, giving A29430798281E240.
        regs[0x31F4] = 0xE240;
        regs[0x31F6] = 0x8281;
        regs[0x31F8] = 0x3079;
        regs[0x31FA] = 0xA294;
    }
    void TearDown() override
    {
        cam->sensor->sensor_type = part;
        *cam->context = saved;
        LiveView::TearDown();
    }
    _mi_camera_t *cam = nullptr;
    mi_u32 part = 0;
    FakeTransport bus;
    _mi_common_context_t saved{};
};

TEST_F(FuseRoad, TheOptionAndTheDngSerialAreTheFuseId)
{
    std::string fuse;
    g_vistrelBridge.com_GetOptionStr("FuseID", fuse, "x");
    EXPECT_EQ(fuse, "A29430798281E240");

    dng_MetaData meta{};
    CStdStr<char> model, serial;
    CreateDngMetadata(meta, window->camera()->m_pColorPipe, cam, model, serial, 0, 0);
    EXPECT_STREQ(meta.serialNumber, "A29430798281E240");
    TempFolder dir;
    const std::string path = dir.path() + "/fuse.dng";
    // 8 by 4 pixels of two bytes each, 64 bytes, to match the size passed below.
    std::vector<unsigned char> raw(8 * 4 * 2, 0x10);
    ASSERT_EQ(CreateDngFile(path.c_str(), raw.data(), 8, 4, 10, meta), 0);
    CheckerRun exif = run_checker("exiftool", {"-s", "-s", "-a", "-CameraSerialNumber", path});
    REQUIRE_CHECKER(exif, "exiftool");
    EXPECT_NE(exif.output.find("CameraSerialNumber: A29430798281E240"), std::string::npos) << exif.output;
}

} // namespace
