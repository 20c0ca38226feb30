// A colour pipeline created on a camera without hardware, with a recorder of
// every state change the pipeline reports.
#pragma once

#include "test_camera.h"

#include "colorpipe/colorpipe.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <utility>
#include <vector>

using StateReport = std::pair<int, int>;

struct StateRecorder {
    std::vector<StateReport> reports;
    static void Changed(void *context, TState state, int value)
    {
        static_cast<StateRecorder *>(context)->reports.emplace_back(state, value);
    }
};

class PipeRig {
  public:
    explicit PipeRig(mi_u32 partId = 9, int width = 640, int height = 480)
    {
        sensor.sensor_type = partId;
        sensor.width = sensor.full_width = static_cast<mi_u32>(width);
        sensor.height = sensor.full_height = static_cast<mi_u32>(height);
        sensor.image_type = MI_BAYER_10;
        sensor.pixel_bytes = 2;
        sensor.pixel_bits = 10;
        cam = make_test_camera();
        cam->sensor = &sensor;
        record.camera = cam;
        record.sensor = &sensor;
        record.gain_step = 0.125;
        // the sensor's own black level, as a new record of a 10-bit sensor holds it
        record.true_black_scale = 1024;
        record.true_black_level = 42;
        pipe.m_pfnStateChanged = StateRecorder::Changed;
        pipe.m_pStateContext = &log;
    }
    ~PipeRig()
    {
        pipe.Destroy();
        misc_destroySensorControl(&record);
        cam->sensor = nullptr;
        free_test_camera(cam);
    }
    PipeRig(const PipeRig &) = delete;
    PipeRig &operator=(const PipeRig &) = delete;

    // Created, with the reports of the creation's first update forgotten.
    PipeRig &created()
    {
        pipe.Create(&record);
        log.reports.clear();
        return *this;
    }
    std::vector<StateReport> &reports() { return log.reports; }

    _mi_sensor_t sensor{};
    _mi_camera_t *cam = nullptr;
    _mi_sensorControl_t record{};
    StateRecorder log;
    CColorPipe pipe;
};
