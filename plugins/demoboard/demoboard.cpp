// The demonstration board as a transport plug-in: two cameras without
// hardware, the demo data home's raw Bayer sensor and its sensor with an
// on-chip processor, built on the simulated board. A description the user
// opens goes to the camera whose sensor it describes. It uses only what any
// plug-in library gets: its entry points and the service table.
#include "demo_camera.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "transport/plugin/dll_transport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct DemoModel {
    const char *description; // in the sensor-data folder
    int processorStyle;
    uint32_t chipVersion; // what the sensor's chip-version register holds
};

const DemoModel kModels[] = {
    {"NV1890-demo.sdat", 0, 0x4040},
    {"NV1550-demo.sdat", 55, 0x1550},
};

const mi_transport_helpers_t *gHelpers = nullptr;

// Every camera loads its own copy of the library, but the loader shares one
// image between them: the cameras are told apart by their records.
std::mutex gCamerasLock;
std::map<const _mi_camera_t *, std::shared_ptr<DemoCamera>> gCameras;

std::shared_ptr<DemoCamera> camera_of(const _mi_camera_t *cam)
{
    std::lock_guard<std::mutex> lock(gCamerasLock);
    auto it = gCameras.find(cam);
    return it == gCameras.end() ? nullptr : it->second;
}

// The data width of the present transfer, as the device library set it.
uint32_t transfer_bits(_mi_camera_t *cam)
{
    mi_u32 bits = 16;
    if (gHelpers && gHelpers->getMode)
        gHelpers->getMode(cam, MI_REG_DATA_SIZE, &bits);
    return bits == 8 || bits == 32 ? bits : 16;
}

int transfer(_mi_camera_t *cam, char op, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    auto demo = camera_of(cam);
    if (!demo || !value)
        return MI_CAMERA_ERROR;
    return demo->bus().transfer(op, ship, addr, 1, 1, value, transfer_bits(cam));
}

} // namespace

EXPORT void SetHelpersDLL(const mi_transport_helpers_t *helpers)
{
    gHelpers = helpers;
}

namespace {

bool is_folder(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_description(const char *path)
{
    size_t n = strlen(path);
    auto ends = [&](const char *suffix) {
        size_t k = strlen(suffix);
        return n >= k && osal_stricmp(path + n - k, suffix) == 0;
    };
    return ends(".sdat") || ends(".xsdat");
}

// The board's sensor that the description describes, by the chip version it
// expects; null when the board carries no such sensor.
const DemoModel *model_of(const _mi_sensor_t *sensor)
{
    for (mi_u32 i = 0; sensor->regs && i < sensor->num_regs; ++i) {
        if (strcmp(sensor->regs[i].unique_desc, "CHIP_VERSION_REG") != 0)
            continue;
        for (const DemoModel &m : kModels)
            if (m.chipVersion == (sensor->regs[i].default_val & sensor->regs[i].mask))
                return &m;
    }
    return nullptr;
}

// A description the user chose: the one camera whose sensor it describes.
int open_with_file(_mi_camera_t *cam, const char *path, int index, const DemoModel **model)
{
    if (index != 0 || !is_description(path))
        return MI_CAMERA_ERROR;
    int rc = gHelpers->getSensor(cam, path);
    if (rc != MI_CAMERA_SUCCESS || !cam->sensor)
        return rc != MI_CAMERA_SUCCESS ? rc : MI_CAMERA_ERROR;
    *model = model_of(cam->sensor);
    return *model ? MI_CAMERA_SUCCESS : MI_SENSOR_DOES_NOT_MATCH;
}

// The descriptions of the sensor-data folder: camera `index` is the
// index-th sensor whose description there can be used, so that a missing or
// damaged one leaves out its own camera only (the device library names a
// damaged one).
int open_from_folder(_mi_camera_t *cam, const char *folder, int index, const DemoModel **model)
{
    int usable = 0;
    for (const DemoModel &m : kModels) {
        char path[1024];
        struct stat st;
        if (snprintf(path, sizeof path, "%s/%s", folder, m.description) >= int(sizeof path) || stat(path, &st) != 0)
            continue;
        if (gHelpers->getSensor(cam, path) != MI_CAMERA_SUCCESS || !cam->sensor)
            continue;
        if (usable++ == index) {
            *model = &m;
            return MI_CAMERA_SUCCESS;
        }
    }
    return MI_CAMERA_ERROR;
}

} // namespace

EXPORT int OpenCameraDLL(_mi_camera_t *cam, const char *sensorData, int index)
{
    if (!cam || !gHelpers || !gHelpers->getSensor || index < 0)
        return MI_CAMERA_ERROR;
    const char *given = sensorData && *sensorData ? sensorData : ".";
    const DemoModel *model = nullptr;
    int rc = is_folder(given) ? open_from_folder(cam, given, index, &model) : open_with_file(cam, given, index, &model);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    snprintf(cam->product_name, sizeof cam->product_name, "Demo board");
    auto demo = std::make_shared<DemoCamera>(cam->sensor, model->processorStyle);
    std::lock_guard<std::mutex> lock(gCamerasLock);
    gCameras[cam] = demo;
    return MI_CAMERA_SUCCESS;
}

EXPORT void CloseCameraDLL(_mi_camera_t *cam)
{
    std::lock_guard<std::mutex> lock(gCamerasLock);
    gCameras.erase(cam);
}

EXPORT int StartTransportDLL(_mi_camera_t *cam)
{
    return camera_of(cam) ? MI_CAMERA_SUCCESS : MI_CAMERA_ERROR;
}

EXPORT int StopTransportDLL(_mi_camera_t *cam)
{
    return camera_of(cam) ? MI_CAMERA_SUCCESS : MI_CAMERA_ERROR;
}

EXPORT int ReadRegisterDLL(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    return transfer(cam, 'R', ship, addr, value);
}

EXPORT int WriteRegisterDLL(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    return transfer(cam, 'W', ship, addr, &value);
}

EXPORT int GrabFrameDLL(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    auto demo = camera_of(cam);
    if (!demo || !cam->sensor || !buffer)
        return MI_GRAB_FRAME_ERROR;
    // Paced even when the frame cannot be made, so that a failing grab
    // loop does not spin.
    demo->waitForFrame();
    return sim_render(demo->shot(cam->sensor), buffer, size) ? MI_CAMERA_SUCCESS : MI_GRAB_FRAME_ERROR;
}

// The board measures the clock of a sensor whose line timing it models, so
// that the host works its rows out from the clock the sensor runs at; every
// other mode is the device library's.
EXPORT int GetModeDLL(_mi_camera_t *cam, int mode, mi_u32 *value)
{
    if (mode == MI_PIXCLK_FREQ && value) {
        auto demo = camera_of(cam);
        if (const mi_u32 clock = demo ? demo->measuredClock() : 0) {
            *value = clock;
            return MI_CAMERA_SUCCESS;
        }
    }
    return gHelpers && gHelpers->getMode ? gHelpers->getMode(cam, mode, value) : MI_CAMERA_ERROR;
}
