// A camera on the fake transport with a parsed fixture description, a host
// block whose slots record what the interpreter asks of the host, and a
// private folder for the preset files a test writes.
#pragma once

#include "fake_transport.h"
#include "temp_folder.h"
#include "test_camera.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "presets/inifile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One write that reached a host write slot.
struct SlotWrite {
    int space;
    unsigned page;
    unsigned address;
    int width;
    unsigned value;
    std::string name; // of a write by name; empty for one by address
    bool operator==(const SlotWrite &) const = default;
};

inline void PrintTo(const SlotWrite &w, std::ostream *os)
{
    *os << "{space " << w.space << ", page " << w.page << ", 0x" << std::hex << w.address << std::dec << ", width "
        << w.width << ", 0x" << std::hex << w.value << std::dec << ", '" << w.name << "'}";
}

class PresetTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        state.pHostContext = this;
        state.pCamera = cam;
        state.ErrorMessage = OnError;
        state.BeginAccessRegs = OnBegin;
        state.EndAccessRegs = OnEnd;
        ini = std::make_unique<CIniFile>(&state);
    }
    void TearDown() override
    {
        ini.reset();
        clear_test_registry();
        _freeSensor(cam);
        free_test_camera(cam);
    }

    static std::string data(const std::string &name) { return std::string(VISTREL_TEST_DATA) + "/" + name; }
    // Parses a fixture description and puts the fake transport under it.
    void load(const std::string &fixture)
    {
        ASSERT_EQ(mi_ParseSensorFile(cam, data(fixture).c_str(), nullptr), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        register_test_camera(cam, MI_TRANSPORT_USB);
    }
    // Write slots that record instead of writing.
    void recordWrites()
    {
        state.SetRegisterAddr = OnWriteAddr;
        state.SetRegister = OnWriteName;
    }
    std::string preset(const std::string &text, const std::string &name = "p.ini")
    {
        return folder.write(name, text);
    }
    // Runs one section of a preset written from the text.
    int run(const std::string &text, const char *section = "Main")
    {
        ini->SetFileName(preset(text).c_str());
        return ini->LoadSection(section, 0);
    }
    mi_u32 &deviceReg(mi_u32 addr) { return bus.devices[cam->sensor->ship_addr][addr]; }

    static PresetTest *self(void *host) { return static_cast<PresetTest *>(host); }
    static int OnError(void *host, const char *text, unsigned flags)
    {
        self(host)->messages.push_back(text);
        self(host)->flags = flags;
        return self(host)->answer;
    }
    static int OnBegin(void *host) { return ++self(host)->begins, 0; }
    static int OnEnd(void *host) { return ++self(host)->ends, 0; }
    static int OnWriteAddr(void *host, int space, unsigned page, unsigned address, int width, unsigned value)
    {
        self(host)->writes.push_back({space, page, address, width, value, ""});
        return self(host)->writeResult;
    }
    static int OnWriteName(void *host, const char *name, unsigned value)
    {
        self(host)->writes.push_back({-1, 0, 0, 0, value, name});
        return self(host)->writeResult;
    }

    _mi_camera_t *cam = nullptr;
    FakeTransport bus;
    CSensorState state{};
    std::unique_ptr<CIniFile> ini;
    TempFolder folder;

    std::vector<std::string> messages;
    unsigned flags = 0;
    int answer = 1; // OK
    int begins = 0, ends = 0;
    std::vector<SlotWrite> writes;
    int writeResult = 0;
};

// The written register values of the sensor in order, as (address, value).
inline std::vector<std::pair<uint32_t, uint32_t>> sensor_writes(const FakeTransport &bus, uint32_t ship)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const SimBusOp &op : bus.log)
        if (op.op == 'W' && op.ship == ship)
            out.emplace_back(op.addr, op.value);
    return out;
}
