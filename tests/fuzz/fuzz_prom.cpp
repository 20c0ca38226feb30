// A sensor head's PROM image as outside input: the bytes are the EEPROM on
// the fake bus; the loaders and the record store search, read and decode it.
// Nothing may be read outside the memory.
#include "fake_transport.h"
#include "simboard/sim_eeprom.h"
#include "test_camera.h"

#include "devicelib/mi_prom.h"
#include "presets/mi_Prom.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FakeTransport bus;
    SimEeprom eeprom;
    eeprom.load(std::vector<uint8_t>(data, data + size));
    mi_PromSetSleep([](int) {});
    _mi_camera_t *cam = make_test_camera();
    install_fake_transport(cam, &bus);
    bus.models[kPromShip] = &eeprom;

    mi_LoadPromLensCalibration(cam, kPromShip, nullptr);
    mi_LoadPromColorCorrection(cam, kPromShip, "DEFAULT");
    mi_LoadPromScratchpad(cam, kPromShip, nullptr, 0xA000);
    CProm prom(cam);
    std::vector<uint8_t> record(kPromSize);
    for (int type : {8, 9, 12, 13, 17, 18, -1}) {
        for (int n = 0; n < 3; ++n) {
            if (prom.ReadRecord(type, nullptr, n, record.data(), kPromSize) <= 0)
                break;
            // The decoders trust a record that ReadRecord bounded: sets only.
            if (type == -1)
                continue;
            char text[kPromSize];
            for (int i = 0; CProm::GetStateFromSet(record.data(), i, text, kPromSize) == 0 && i < 64; ++i) {
            }
            for (int i = 0; prom.GetRegFromSet(record.data(), i, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr) == 0 && i < 64; ++i) {
            }
        }
    }
    prom.BytesAvailable(nullptr);
    prom.DeleteRecord(8, "a", 0);
    free_test_camera(cam);
    mi_PromSetSleep(nullptr);
    if (eeprom.outside)
        abort();
    return 0;
}
