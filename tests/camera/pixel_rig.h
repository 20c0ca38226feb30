// A display bound to a camera without hardware whose sensor description the
// test writes: a few pixels of a chosen image type, for the pixel paths of
// the display (averaging, cursor readout, selection drawing).
#pragma once

#include "test_camera.h"

#include "camera/display.h"
#include "camera/mouse.h"
#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

class PixelRig {
  public:
    PixelRig(int type, int pixelBytes, int width = 4, int height = 2, mi_u32 partId = 0)
    {
        sensor_.sensor_type = partId;
        sensor_.width = static_cast<mi_u32>(width);
        sensor_.height = static_cast<mi_u32>(height);
        sensor_.image_type = static_cast<mi_u32>(type);
        sensor_.pixel_bytes = static_cast<mi_u32>(pixelBytes);
        sensor_.buffer_size = static_cast<mi_u32>(width * height * pixelBytes);
        cam_ = make_test_camera();
        cam_->sensor = &sensor_;
        control_.camera = cam_;
        control_.sensor = &sensor_;
        state_ = new_SensorState(cam_, &control_);
        display_ = std::make_unique<CDisplay>();
        display_->Create(state_, nullptr);
        display_->Alloc(0);
    }
    ~PixelRig()
    {
        display_.reset();
        delete_SensorState(state_);
        cam_->sensor = nullptr;
        free_test_camera(cam_);
    }
    PixelRig(const PixelRig &) = delete;
    PixelRig &operator=(const PixelRig &) = delete;

    CDisplay &display() { return *display_; }
    _mi_sensorControl_t &control() { return control_; }
    CColorPipe &pipe() { return *display_->m_pColorPipe; }
    CCapture &capture() { return *display_->m_pCapture; }
    unsigned char *frame() { return display_->m_pDisplayBuffer; }
    unsigned frame_bytes() const { return sensor_.buffer_size; }
    int pixels() const { return static_cast<int>(sensor_.width * sensor_.height); }
    // Every pixel of the display buffer set to the little-endian word.
    void fill(uint64_t word)
    {
        int bytes = static_cast<int>(sensor_.pixel_bytes);
        for (int i = 0; i < pixels(); ++i)
            for (int b = 0; b < bytes; ++b)
                frame()[i * bytes + b] = static_cast<unsigned char>(word >> (8 * b));
    }

  private:
    _mi_sensor_t sensor_{};
    _mi_sensorControl_t control_{};
    _mi_camera_t *cam_ = nullptr;
    CSensorState *state_ = nullptr;
    std::unique_ptr<CDisplay> display_;
};
