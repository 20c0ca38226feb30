// The per-camera working record of the sensor support library and its life
// cycle. The camera object owns the record's storage; the record borrows the
// camera and its sensor description.
#pragma once

#include "devicelib/mi_sensor.h"

// Streams a frame may carry: main image, post-view, thumbnail.
constexpr int MISC_STREAMS = 3;

struct _mi_sensorControl_t {
    _mi_camera_t *camera;
    _mi_sensor_t *sensor;
    int smia_version;
    double gain_step;
    int pixel_clock;
    int master_clock;
    int input_clock;
    double exposure;
    double red_ratio;
    double blue_ratio;
    double default_red_ratio;
    double default_blue_ratio;
    double min_gain;
    double green_gain_limit;
    int gain_table_select;
    double red_gain;
    double green1_gain;
    double green2_gain;
    double blue_gain;
    double global_gain_limit;
    double global_gain;
    int num_cameras;
    int half_press_state;
    int stream_mask;
    int stream_width[MISC_STREAMS];
    int stream_height[MISC_STREAMS];
    int orientation;
    int interlaced;
    int column_repeat;
    int true_black_scale;
    int true_black_level;
    int true_black_enable;
    int array_words[8];
    int optical_black[8];
    int luma_clip_lo;
    int luma_clip_hi;
    int srgb_color_standard;
    int thumbnail_type;
    int alt_byte_swap;
    int alt_redblue_swap;
    int ccp_data_format;
    int compress;
    int redblue_swap;
    int gb_b_swap;
    int byte_swap;
    int sensor_still_mode;
    int flash_lamp;
    int still_global_reset;
    int global_reset_bulb;
    int continuous_grr;
    int still_capture_timeout;
    int snapshot_grab_delay_ms;
    int trigger_width;
    int ghr_workaround;
};

// Fills a zero-filled record for a camera whose sensor description is loaded.
void misc_initSensorControl(_mi_camera_t *camera, _mi_sensorControl_t *record);
// Releases what the record holds; the record itself stays with its owner.
void misc_destroySensorControl(_mi_sensorControl_t *record);
