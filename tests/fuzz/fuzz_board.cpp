// Board configuration files and the chip description files they name. The
// first byte picks the reader; the rest is the file. A board file is also
// written under the chip file's name, so a board file that names "chip.txt"
// has its own bytes read as a chip description.
#include "fake_transport.h"
#include "fuzz_files.h"
#include "test_camera.h"

#include "devicelib/mi_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FakeTransport bus;
    _mi_camera_t *cam = make_test_camera();
    install_fake_transport(cam, &bus);
    if (data[0] & 1) {
        std::string path = fuzz_write("chip.txt", data + 1, size - 1);
        _mi_chip_t chip{};
        mi_ParseChipFile(cam, path.c_str(), &chip);
        _checkChipMatch(cam, &chip);
        _freeChipRegs(&chip);
    } else {
        fuzz_write("MI_100E.cfg", data + 1, size - 1);
        fuzz_write("chip.txt", data + 1, size - 1);
        _initBoardData(cam, 0x100E, fuzz_folder().c_str());
        _freeBoardData(cam);
    }
    free_test_camera(cam);
    return 0;
}
