// Far-sensor descriptions merged into a parsed main description, then the
// same text as the camera's description read again while it stays open.
// The input's first byte picks the connection and the far address.
#include "fuzz_files.h"
#include "test_camera.h"

#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_sensor.h"

namespace {

const char kMain[] = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1080\"\nWIDTH = 640\nHEIGHT = 480\nSHIP_BASE_ADDRESS = 0xBA\n"
                     "[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 8\n[END]\n"
                     "[ADDR_SPACE]\nCORE = {0, \"Sensor core\"}\nCAM = {MCU, 7, \"Camera\"}\n[END]\n"
                     "[REGISTERS]\nCHIP_VERSION_REG = {0x00, CORE, 0xFFFF, RO, 0x1580, \"Chip Version\", \"\"}\n"
                     "MODE = {0x10, CAM, 0xFF, RW, 0, \"Mode\", \"\"}\n[END]\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string main = fuzz_write("main.sdat", reinterpret_cast<const uint8_t *>(kMain), sizeof kMain - 1);
    const std::string far = fuzz_write("far.sdat", data + 1, size - 1);
    _mi_camera_t *cam = make_test_camera();
    if (mi_ParseSensorFile(cam, main.c_str(), nullptr) == MI_PARSE_SUCCESS) {
        const int connection = data[0] & 1 ? MI_FAR2_REG_ADDR : MI_FAR1_REG_ADDR;
        mi_ParseFarSensorFile(cam, data[0] & 2 ? "S2" : "S1", connection, data[0] >> 2, "far.sdat", nullptr);
        mi_RefreshSensorFile(cam, far.c_str());
    }
    _freeSensor(cam);
    free_test_camera(cam);
    return 0;
}
