// A started interpreter whose current camera is a fictional sensor on the
// fake transport, with two board chips, and a sensor state whose register
// slots record what scripts ask of the host.
#pragma once

#include "host_rig.h"

#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "fake_transport.h"
#include "test_camera.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The registers cover special cases for scripts: bit fields whose names differ in case alone (dup,
// DUP), a write-only and a read-only register, and two that SetUp alters after parsing, FGAIN and
// IND_REG.
inline const char *kMidlibSensor = R"(; Fictional 16-bit sensor for the script module.
[CHIP_DESCRIPTOR]
SENSORNAME = "NV1010"
WIDTH = 8
HEIGHT = 4
IMAGE_TYPE = BAYER
BITS_PER_CLOCK = 10
CLOCKS_PER_PIXEL = 1
SHIP_BASE_ADDRESS = 0x30
[END]

[OPTIONAL]
REG_ADDR_SIZE = 16
REG_DATA_SIZE = 16
[END]

[REGISTERS]
GAIN = {0x3010, CORE, 0xFFFF, RW, 0x0010, "Gain", ""}
CTRL = {0x3012, CORE, 0xFFFF, RW, 0x000F, "Control", ""}
	{ MODE, 0x00F0, RW, "Mode", ""}
	{ dup, 0x0003, RW, "Low", ""}
	{ DUP, 0x000C, RW, "High", ""}
WONLY = {0x3020, CORE, 0xFFFF, WO, 0, "Write only", ""}
RONLY = {0x3022, CORE, 0xFFFF, RO, 0, "Read only", ""}
FGAIN = {0x3024, CORE, 0xFFFF, RW, 0, "Fine gain", ""}
IND_REG = {0x3026, CORE, 0xFFFF, RW, 0, "Indirect", ""}
[END]
)";

// What the host's register slots were asked, in order.
struct HostCalls {
    std::vector<std::string> calls;
    std::vector<std::string> traces;
    int begins = 0, ends = 0;
    unsigned answer = 0x1234;
};
// Global because the slots are plain function pointers, whose lambdas can capture nothing. SetUp
// clears it, so that no test sees the calls of another.
inline HostCalls g_hostCalls;

class MidlibRig : public HostRig {
  protected:
    // The order matters: the register lookups need the parsed description, and the camera goes to
    // the host last, when it is complete.
    void SetUp() override
    {
        HostRig::SetUp();
        // mkdtemp fills in the X's in place, so this must be a writable array; dir keeps its own
        // copy of the name.
        char tmpl[] = "/tmp/vistrel_midlib_XXXXXX";
        dir = mkdtemp(tmpl);
        cam = make_test_camera();
        ASSERT_EQ(mi_ParseSensorFile(cam, write("nv.sdat", kMidlibSensor).c_str(), nullptr), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        // Eight of the sixteen bits are the fraction, so the largest value is 65535 / 256, about
        // 255.996.
        mi_FindRegister(cam, "FGAIN")->datatype = static_cast<mi_u32>(mi_DataTypeFromString("ufixed8"));
        indSpace.type = MI_IND_ADDR;
        // The register keeps a pointer, so the address space is a member of the rig and not a
        // local.
        mi_FindRegister(cam, "IND_REG")->addr_space_rec = &indSpace;
        addChips();
        device(0x3010) = 0x10;
        // Differs from the default 0x000F, so a value read from the device can be told from the
        // described one. MODE is 3 here, dup 0 and DUP 1.
        device(0x3012) = 0x1234;
        bus.devices[0x64][0x10] = 0x55;
        g_hostCalls = HostCalls{};
        cameras[0] = cam;
        host.set_pCameras(cameras, 1, 0);
    }
    // The host lets go of the camera before it is freed. The chips are members of the rig, so they
    // are taken off the camera before the freeing calls see it.
    void TearDown() override
    {
        host.set_pCameras(nullptr, 0, 0);
        cam->chip = nullptr;
        cam->num_chips = 0;
        _freeSensor(cam);
        free_test_camera(cam);
        std::filesystem::remove_all(dir);
    }

    // The first chip has one register, which SetUp gives a value on the bus at 0x64; the second
    // has none. Fields not set here stay zero from the members' initializers.
    void addChips()
    {
        snprintf(chips[0].chip_name, sizeof chips[0].chip_name, "FostrelBoard");
        chips[0].base_addr = 0x64;
        chips[0].addr_size = 8;
        chips[0].data_size = 16;
        snprintf(chipRegs[0].unique_desc, sizeof chipRegs[0].unique_desc, "FPGA_CTRL");
        chipRegs[0].reg_addr = 0x10;
        chipRegs[0].mask = 0xFFFF;
        chipRegs[0].rw = MI_RW_READWRITE;
        chipRegs[0].addr_span = 1;
        chips[0].regs = chipRegs;
        chips[0].num_regs = 1;
        snprintf(chips[1].chip_name, sizeof chips[1].chip_name, "KIRVAN");
        chips[1].base_addr = 0x70;
        cam->chip = chips;
        cam->num_chips = 2;
        cam->product_id = 4110;
    }

    // Routes register access through the recording slots.
    void useHost()
    {
        state.pCamera = cam;
        state.GetRegister = [](void *, const char *name, int cached) {
            g_hostCalls.calls.push_back(std::string("get ") + name + (cached ? " cached" : " uncached"));
            return g_hostCalls.answer;
        };
        state.SetRegister = [](void *, const char *name, unsigned value) {
            g_hostCalls.calls.push_back(std::string("set ") + name + " " + std::to_string(value));
            return 0;
        };
        // Address, width and count are recorded; the values written are not.
        state.SetRegBurstAddr = [](void *, int, unsigned, unsigned address, int bits, unsigned *, int count) {
            g_hostCalls.calls.push_back("burst " + std::to_string(address) + " " + std::to_string(bits) + " " +
                                        std::to_string(count));
            return 0;
        };
        state.LogDebugTrace = [](void *, const char *text) {
            if (text)
                g_hostCalls.traces.push_back(text);
            return 1;
        };
        state.BeginAccessRegs = [](void *) { return ++g_hostCalls.begins; };
        state.EndAccessRegs = [](void *) { return ++g_hostCalls.ends; };
    }

    std::string write(const std::string &name, const std::string &content) const
    {
        std::string path = dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    mi_u32 &device(mi_u32 addr) { return bus.devices[0x30][addr]; }
    // 0 when the script ran; its standard error otherwise.
    std::string run(const std::string &code)
    {
        // Text on stream 1 counts as a failure even when the code is 0, so a printed warning fails
        // a test too. Success is the empty string.
        int rc = host.RunSimpleString(code.c_str(), nullptr);
        std::string err = output.Joined(1);
        // Dropped so that the next run answers for its own output alone.
        output.writes.clear();
        return rc == 0 && err.empty() ? "" : "rc " + std::to_string(rc) + ": " + err;
    }

    std::string dir;
    _mi_camera_t *cam = nullptr;
    _mi_camera_t *cameras[3] = {};
    FakeTransport bus;
    _mi_addr_space_t indSpace{};
    _mi_chip_t chips[2]{};
    _mi_reg_data_t chipRegs[1]{};
};

// A named line of script, for tables of cases.
struct ScriptCase {
    const char *name;
    const char *code;
    // gtest prints a parameter through this instead of dumping its bytes.
    friend void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }
};
