// Puts the processor model under a camera of the device library; kept apart
// from the model, which the demonstration board links without the library.
#include "sim_processor.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_sensor.h"

void sim_processor_attach(_mi_camera_t *cam, SimRegisterBus *bus, SimProcessor *sim, int style)
{
    sim->style = style;
    sim->learn(cam->sensor, static_cast<uint32_t>(mi_GetAddrIncrement(cam, cam->sensor->ship_addr, 0)));
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->models[cam->sensor->ship_addr] = sim;
}
