// An INI preset run end to end on the fake camera: the input is the preset
// file, whose sections the interpreter runs with the camera's description
// parsed and its registers on the fake bus (LOAD nesting, polls, bitfield
// writes, STATE and OPTION lines). Sleeps are not taken.
#include "fake_transport.h"
#include "fuzz_files.h"
#include "test_camera.h"

#include "camera/sensor_state.h"
#include "camera/winport.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "presets/inifile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The user goes on after the first messages of a run, then stops it: nested
// LOADs may branch up to the depth limit, and a user would not sit through
// a million "Looping LOAD commands" messages either.
int g_messages = 0;
int answer(void *, const char *, unsigned)
{
    return ++g_messages <= 32 ? 1 : 2;
}

struct Camera {
    _mi_camera_t *cam = make_test_camera();
    FakeTransport bus;
    Camera()
    {
        const std::string description = std::string(VISTREL_TEST_DATA) + "/presets/nv1040_cond.sdat";
        if (mi_ParseSensorFile(cam, description.c_str(), nullptr) != MI_PARSE_SUCCESS ||
            _init_reg_cache(cam) != MI_CAMERA_SUCCESS)
            abort();
        install_fake_transport(cam, &bus);
        register_test_camera(cam, MI_TRANSPORT_USB);
    }
};

// Polls end by their TIMEOUT, up to 2^31 reads; with sleeps not taken a
// large one only makes the run slow, so such inputs are left out.
bool shortPolls(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text)
        c = char(osal_toupper(static_cast<unsigned char>(c)));
    for (size_t at = 0; (at = text.find("TIMEOUT", at)) != std::string::npos;) {
        at += 7;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '='))
            ++at;
        const char *start = text.c_str() + at;
        char *end = nullptr;
        const long long n = strtoll(start, &end, 0);
        if (end != start && (n < 0 || n > 1000))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Camera camera; // parsed once; the registers carry over from run to run
    if (!shortPolls(data, size))
        return 0;
    const std::string path = fuzz_write("preset.ini", data, size);
    CSensorState state{};
    state.pCamera = camera.cam;
    state.ErrorMessage = answer;
    g_messages = 0;
    CIniFile ini(&state);
    ini.m_pfnSleep = [](uint32_t) {};
    ini.SetFileName(path.c_str());
    std::vector<char> names(4096);
    const unsigned used = GetPrivateProfileSectionNames(names.data(), unsigned(names.size()), path.c_str());
    int sections = 0;
    for (size_t at = 0; at < used && at < names.size() && names[at] && sections < 4; ++sections) {
        const char *name = names.data() + at;
        ini.LoadSection(name, 0);
        at += strnlen(name, names.size() - at) + 1;
    }
    ini.LoadSection("Demo Initialization", 0);
    return 0;
}
