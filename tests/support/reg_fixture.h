// A parsed sensor description on a camera whose raw register functions are
// the fake transport, with its register cache made as the probe makes it.
#pragma once

#include "devicelib/mi_access.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "fake_transport.h"
#include "sdat_fixture.h"

class RegTest : public SdatTest {
  protected:
    void TearDown() override
    {
        clear_test_registry();
        SdatTest::TearDown();
    }
    void load(const std::string &path)
    {
        ASSERT_EQ(parse(path), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
    }
    void open(const char *fixture) { load(data(fixture)); }
    void useCache(mi_u32 value) { ASSERT_EQ(mi_setMode(cam, MI_USE_REG_CACHE, value), MI_CAMERA_SUCCESS); }
    mi_u32 ship() const { return cam->sensor->ship_addr; }
    mi_u32 &deviceReg(mi_u32 addr) { return bus.devices[ship()][addr]; }
    _mi_reg_data_t *reg(const char *name) { return mi_FindRegister(cam, name); }
    // Registers the camera so that every thread gets its own entry.
    void perThreadSettings()
    {
        register_test_camera(cam, MI_TRANSPORT_USB);
        mi_EnterThread();
    }

    FakeTransport bus;
};
