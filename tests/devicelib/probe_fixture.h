// A test camera on the fake transport whose bus also has absent devices:
// every transfer to an absent ship address answers a NACK. Attempts are
// counted per address, failed ones included.
#pragma once

#include "devicelib/mi_identify.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"
#include "fake_transport.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

// install() lays counting wrappers over the fake's raw functions, so a transfer passes attempt()
// first and reaches the fake only if its address is not in absent.
struct AbsentBus {
    FakeTransport fake;
    std::set<mi_u32> absent;
    std::map<mi_u32, int> attempts;
    // Optional: when set, it runs on each attempt, after the count and before the absent check, so
    // it can add or remove an address in time for that same attempt.
    std::function<void(mi_u32 ship)> onAttempt;
    _mi_common_context_t inner{}; // the fake's raw functions

    // The wrappers capture nothing, so they find their bus through this one pointer. A second
    // install() redirects the wrappers of the first as well.
    static AbsentBus *&current()
    {
        static AbsentBus *bus;
        return bus;
    }
    // 0 to go on to the fake, or the NACK.
    static int attempt(_mi_camera_t *cam, mi_u32 ship)
    {
        (void)cam;
        AbsentBus *b = current();
        ++b->attempts[ship];
        if (b->onAttempt)
            b->onAttempt(ship);
        return b->absent.count(ship) ? MI_I2C_NACK_ERROR : MI_CAMERA_SUCCESS;
    }
    // Sensor transfers carry no ship address, so they are counted under the sensor's own, or under
    // 0 while the camera has no sensor.
    static mi_u32 sensor_ship(_mi_camera_t *cam) { return cam->sensor ? cam->sensor->ship_addr : 0; }

    void install(_mi_camera_t *cam)
    {
        current() = this;
        install_fake_transport(cam, &fake);
        // The copy must be taken after the fake has put its functions in and before they are
        // replaced below. Taken later, inner would hold the wrappers, and they would call
        // themselves without end.
        inner = *cam->context;
        _mi_common_context_t *ctx = cam->context;
        ctx->rawReadSensorRegisters = [](_mi_camera_t *c, mi_u32 p, mi_u32 a, mi_u32 n, mi_u32 *v) {
            int rc = attempt(c, sensor_ship(c));
            return rc ? rc : current()->inner.rawReadSensorRegisters(c, p, a, n, v);
        };
        ctx->rawWriteSensorRegisters = [](_mi_camera_t *c, mi_u32 p, mi_u32 a, mi_u32 n, mi_u32 *v) {
            int rc = attempt(c, sensor_ship(c));
            return rc ? rc : current()->inner.rawWriteSensorRegisters(c, p, a, n, v);
        };
        ctx->rawReadRegister = [](_mi_camera_t *c, mi_u32 s, mi_u32 a, mi_u32 *v) {
            int rc = attempt(c, s);
            return rc ? rc : current()->inner.rawReadRegister(c, s, a, v);
        };
        ctx->rawWriteRegister = [](_mi_camera_t *c, mi_u32 s, mi_u32 a, mi_u32 v) {
            int rc = attempt(c, s);
            return rc ? rc : current()->inner.rawWriteRegister(c, s, a, v);
        };
        ctx->rawReadRegisters = [](_mi_camera_t *c, mi_u32 s, mi_u32 a, mi_u32 n, mi_u32 *v) {
            int rc = attempt(c, s);
            return rc ? rc : current()->inner.rawReadRegisters(c, s, a, n, v);
        };
        ctx->rawWriteRegisters = [](_mi_camera_t *c, mi_u32 s, mi_u32 a, mi_u32 n, mi_u32 *v) {
            int rc = attempt(c, s);
            return rc ? rc : current()->inner.rawWriteRegisters(c, s, a, n, v);
        };
    }
    // Creates the device if it is new. An address that is also in absent still answers a NACK,
    // whatever is stored here.
    std::map<uint32_t, uint32_t> &device(mi_u32 ship) { return fake.devices[ship]; }
};

class ProbeCameraTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        bus.install(cam);
    }
    void TearDown() override
    {
        // The sensor hangs on the camera, so it goes first. The pointer is cleared because bus
        // dies with this test object.
        _freeSensor(cam);
        free_test_camera(cam);
        AbsentBus::current() = nullptr;
    }
    static std::string data(const std::string &name) { return std::string(VISTREL_TEST_DATA) + "/" + name; }

    _mi_camera_t *cam = nullptr;
    AbsentBus bus;
};
