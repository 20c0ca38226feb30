// The argument rules of the transport entry points, held by every transport
// and by the fake board the other test programs use in place of one: a
// missing output, a buffer shorter than the frame and a mode nobody knows
// are refused, and nothing is written past the size a caller gives.
#include "fake_board.h"
#include "fake_transport.h"
#include "image_fixtures.h"
#include "temp_folder.h"
#include "test_camera.h"
#include "usb_fixture.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "transport/imagefile/bmp_transport.h"
#include "transport/null/nul_transport.h"
#include "transport/plugin/dll_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string kDescription = std::string(VISTREL_TEST_DATA) + "/nv1230_stream.sdat";

// One opened camera of a transport, closed the way that transport closes it.
struct Opened {
    virtual ~Opened() = default;
    _mi_camera_t *cam = nullptr;
};

struct FakeBoardCamera : Opened {
    FakeBoardCamera()
    {
        cam = make_test_camera();
        if (mi_ParseSensorFile(cam, kDescription.c_str(), nullptr) != MI_PARSE_SUCCESS || _init_reg_cache(cam))
            return;
        install_fake_transport(cam, &bus);
        // Every mode the fake can answer has its answer: a rule about
        // a mode the fake leaves to the library would see only the library.
        board.pixelClock = 74250000;
        install_fake_board(cam, &board);
        mi_updateBufferSize(cam, cam->sensor->width * cam->sensor->height);
    }
    ~FakeBoardCamera() override
    {
        remove_fake_board(cam);
        _freeSensor(cam);
        free_test_camera(cam);
    }
    FakeTransport bus;
    FakeBoard board;
};

struct NullTransportCamera : Opened {
    NullTransportCamera()
    {
        int count = 0;
        if (NUL_Transport_OpenCameras(cams, &count, kDescription.c_str(), "") || count != 1)
            return;
        cam = cams[0];
        _init_global_context(cam);
        _init_reg_cache(cam);
        mi_updateFrameSize(cam, 0, 0, 0, 0);
    }
    ~NullTransportCamera() override { NUL_Transport_CloseCameras(cam ? 1 : 0, cams); }
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
};

// A 24-bit bitmap played as the camera's 8-bit mosaic.
struct ImageFileCamera : Opened {
    ImageFileCamera()
    {
        BmpSpec spec;
        spec.width = 8;
        spec.height = 6;
        spec.pixels.assign(8 * 6 * 3, 0x40);
        std::string path = dir.write("contract.bmp", make_bmp(spec));
        _mi_camera_t *made[1] = {nullptr};
        int count = 0;
        if (BMP_Transport_OpenCameras(made, &count, path.c_str(), "") || count != 1)
            return;
        cam = made[0];
        _init_global_context(cam);
        mi_updateFrameSize(cam, 0, 0, 0, 0);
    }
    ~ImageFileCamera() override
    {
        if (cam)
            BMP_Transport_CloseCameras(1, &cam);
    }
    TempFolder dir;
};

// A board on the simulated bus, opened and started by the USB transport.
struct UsbCamera : Opened {
    UsbCamera()
    {
        sim_bus_install();
        SimBoard &b = sim_bus_add_board(MI_PALLET_3, kNewRelease);
        b.fwVersion = kNewFirmware;
        b.frame.imageBytes = 3000;
        gUsbDevlib.getSensor = [](_mi_camera_t *c, const char *) -> int {
            c->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
            *c->sensor = sensor_16_16();
            return MI_CAMERA_SUCCESS;
        };
        _mi_camera_t *found[MI_MAX_CAMERAS] = {};
        if (_MILIBUSB_OpenCameras(found, &count, "sensors") || count != 1)
            return;
        cam = found[0];
        if (mi_startTransport(cam) || mi_updateFrameSize(cam, 100, 30, 8, 1))
            ADD_FAILURE() << "the board did not start";
    }
    ~UsbCamera() override
    {
        USB_Bulk_CloseCameras(count, &cam);
        sim_bus_uninstall();
    }
    int count = 0;
};

// The first camera of a plug-in library, opened by path as the probe opens
// it. A library that reads no description itself gets one through its
// service table, as a library would ask for it.
struct PluginCamera : Opened {
    PluginCamera(const char *library, const char *sensorData, const char *description)
    {
        count = MI_MAX_CAMERAS;
        if (DLL_Transport_OpenCameras(cams, &count, sensorData, library) || count < 1)
            return;
        if (description && g_transport_helpers.getSensor(cams[0], description) != MI_CAMERA_SUCCESS)
            return;
        if (!cams[0]->sensor || _init_global_context(cams[0]) || _init_reg_cache(cams[0]))
            return;
        cam = cams[0];
        if (mi_startTransport(cam))
            ADD_FAILURE() << "the library did not start";
    }
    ~PluginCamera() override { DLL_Transport_CloseCameras(count, cams); }
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int count = 0;
};

// Only the three entries a library must have: every register function is
// the transport's default.
struct MinimalPluginCamera : PluginCamera {
    MinimalPluginCamera() : PluginCamera(VISTREL_PLUGIN_minimal, "", kDescription.c_str()) {}
};

// Single-register entries of its own, behind the transport's run defaults.
struct DemoBoardPluginCamera : PluginCamera {
    DemoBoardPluginCamera() : PluginCamera(VISTREL_DEMOBOARD, VISTREL_DEMO_DATA "/sensor_data", nullptr) {}
};

struct Transport {
    const char *name;
    std::unique_ptr<Opened> (*open)();
    // The answer to a buffer one byte short of the frame: a board refuses it
    // before any transfer, the image file delivers the whole rows that fit;
    // a plug-in camera answers what its library does, and one without a
    // grab entry cannot grab at all.
    int shortBuffer;
};

template <class T> std::unique_ptr<Opened> make()
{
    return std::make_unique<T>();
}

struct Rule {
    const char *name;
    void (*check)(const Transport &transport, _mi_camera_t *cam);
};

// Every named mode and the pin mode, whether the transport, the library or
// nobody answers it.
void modes_without_a_value(const Transport &, _mi_camera_t *cam)
{
    std::vector<int> modes{64};
    for (const mi_mode_name_t *m = mi_modes_tab; m->name; ++m)
        modes.push_back(m->mode);
    for (int mode : modes)
        EXPECT_NE(mi_getMode(cam, mode, nullptr), MI_CAMERA_SUCCESS) << "mode " << mode;
}

void unknown_modes(const Transport &, _mi_camera_t *cam)
{
    for (int mode : {63, 1000, -1}) {
        mi_u32 v = 0xA5A5;
        EXPECT_NE(mi_getMode(cam, mode, &v), MI_CAMERA_SUCCESS) << "mode " << mode;
        EXPECT_EQ(v, 0xA5A5u) << "mode " << mode;
        EXPECT_NE(mi_setMode(cam, mode, 1), MI_CAMERA_SUCCESS) << "mode " << mode;
    }
}

void grab_without_a_buffer(const Transport &, _mi_camera_t *cam)
{
    EXPECT_NE(mi_grabFrame(cam, nullptr, cam->sensor->buffer_size), MI_CAMERA_SUCCESS);
}

// One byte short of the frame: the transport's own answer, and the bytes
// behind the size given stay as they were.
void grab_into_a_short_buffer(const Transport &transport, _mi_camera_t *cam)
{
    const mi_u32 size = cam->sensor->buffer_size - 1;
    ASSERT_GT(cam->sensor->buffer_size, 0u);
    std::vector<unsigned char> buffer(size + 64, 0xEE);
    EXPECT_EQ(mi_grabFrame(cam, buffer.data(), size), transport.shortBuffer);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + size, buffer.end()), std::vector<unsigned char>(64, 0xEE));
}

void frame_data_without_a_record(const Transport &, _mi_camera_t *cam)
{
    EXPECT_NE(mi_getFrameData(cam, nullptr), MI_CAMERA_SUCCESS);
}

// Through the library's slots, and to the transport's own raw functions,
// which the library's layers reach without checking again.
void register_transfers_without_values(const Transport &, _mi_camera_t *cam)
{
    const mi_u32 ship = cam->sensor->ship_addr;
    EXPECT_NE(mi_readRegister(cam, ship, 0, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(mi_readRegisters(cam, ship, 0, 2, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(mi_writeRegisters(cam, ship, 0, 2, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(mi_readSensorRegisters(cam, 0, 0, 2, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(mi_writeSensorRegisters(cam, 0, 0, 2, nullptr), MI_CAMERA_SUCCESS);
    const _mi_common_context_t &raw = *cam->context;
    EXPECT_NE(raw.rawReadRegister(cam, ship, 0, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(raw.rawReadRegisters(cam, ship, 0, 2, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(raw.rawWriteRegisters(cam, ship, 0, 2, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(raw.rawReadSensorRegisters(cam, 0, 0, 2, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_NE(raw.rawWriteSensorRegisters(cam, 0, 0, 2, nullptr), MI_CAMERA_SUCCESS);
}

class TransportContract : public ::testing::TestWithParam<std::tuple<Transport, Rule>> {};

TEST_P(TransportContract, Holds)
{
    std::unique_ptr<Opened> opened = std::get<0>(GetParam()).open();
    ASSERT_NE(opened->cam, nullptr);
    ASSERT_NE(opened->cam->sensor, nullptr);
    std::get<1>(GetParam()).check(std::get<0>(GetParam()), opened->cam);
}

INSTANTIATE_TEST_SUITE_P(
    EveryTransport, TransportContract,
    ::testing::Combine(::testing::Values(Transport{"FakeBoard", make<FakeBoardCamera>, MI_BUFFER_SIZE_ERROR},
                                         Transport{"NullCamera", make<NullTransportCamera>, MI_CAMERA_ERROR},
                                         Transport{"ImageFile", make<ImageFileCamera>, MI_CAMERA_SUCCESS},
                                         Transport{"Usb", make<UsbCamera>, MI_BUFFER_SIZE_ERROR},
                                         Transport{"MinimalPlugin", make<MinimalPluginCamera>, MI_GRAB_FRAME_ERROR},
                                         Transport{"DemoBoardPlugin", make<DemoBoardPluginCamera>, MI_GRAB_FRAME_ERROR}),
                       ::testing::Values(Rule{"ModesWithoutAValue", modes_without_a_value},
                                         Rule{"UnknownModes", unknown_modes},
                                         Rule{"GrabWithoutABuffer", grab_without_a_buffer},
                                         Rule{"GrabIntoAShortBuffer", grab_into_a_short_buffer},
                                         Rule{"FrameDataWithoutARecord", frame_data_without_a_record},
                                         Rule{"RegisterTransfersWithoutValues", register_transfers_without_values})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
