// Text sensor descriptions through the parser's entry point, once as a named
// file and once as a probe candidate, whose registers are read early from a
// fake bus.
#include "fake_transport.h"
#include "fuzz_files.h"
#include "test_camera.h"

#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_sensor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write("fuzz.sdat", data, size);
    FakeTransport bus;
    _mi_camera_t *cam = make_test_camera();
    install_fake_transport(cam, &bus);
    mi_ParseSensorFile(cam, path.c_str(), nullptr);
    cam->context->probeParse = 1;
    cam->context->probeAddrSize = 8;
    mi_ParseSensorFile(cam, path.c_str(), nullptr);
    cam->context->probeParse = 0;
    _freeSensor(cam);
    free_test_camera(cam);
    return 0;
}
