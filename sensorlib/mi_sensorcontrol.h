// The per-camera working record of the sensor support library and its life
// cycle. The camera object owns the record's storage and serialises its use;
// the record borrows the camera and its sensor description and owns only the
// rows of its two user gain tables.
#pragma once

#include "devicelib/mi_sensor.h"
#include "devicelib/mi_shared.h"

#include <cstdint>

// Streams a frame may carry: main image, post-view, thumbnail.
constexpr int MISC_STREAMS = 3;
constexpr int MISC_NAME_SIZE = 256;

struct _mi_sensorControl_t;

// The knee table of a companding sensor: between knee inputs k and k + 1 the
// linear output rises from knee output k with slope k.
struct misc_decompand_t {
    int32_t in_bits;
    mi_u32 out_bits;
    int32_t in_use;
    mi_u32 knee_in[8];
    int32_t knee_out[8];
    int32_t slope[7];
};

// One row of a user gain table, kept in ascending gain order.
struct misc_gainTableRow_t {
    double gain;
    int32_t code;
};

// The gain model's conversions, chosen per sensor family; a slot may be empty.
struct misc_gain_functions_t {
    int32_t (*stepToReg)(_mi_sensorControl_t *record, int32_t step);
    int32_t (*valueToStep)(_mi_sensorControl_t *record, double gain);
    double (*regToValue)(_mi_sensorControl_t *record, mi_u32 code);
    int32_t (*globalStepToReg)(_mi_sensorControl_t *record, int32_t step);
    int32_t (*globalValueToStep)(_mi_sensorControl_t *record, double gain);
    double (*globalRegToValue)(_mi_sensorControl_t *record, mi_u32 code);
};

// The I2C write checksum's operations, installed for the sensors that check
// the writes they receive.
struct misc_checksum_functions_t {
    int (*reset)(_mi_sensorControl_t *record);
    int (*calculate)(_mi_sensorControl_t *record, mi_u32 address, mi_u32 value);
    mi_u32 (*get)(_mi_sensorControl_t *record);
};

// Focal planes of an array imager: the grid and, per plane, what the lens
// shading correction reads.
struct misc_focalPlane_t {
    uint8_t present;
    uint8_t skip;
    uint16_t v_scale;
    uint16_t h_scale;
    uint16_t orientation; // bit 0 mirror, bit 1 flip
};

// One firmware variable a status structure carries: type 10 names it by a
// 32-bit address, type 11 by a 16-bit one; its length in bytes.
struct misc_ssRecord_t {
    int32_t type;
    int32_t length;
    mi_u32 address;
};

struct misc_focalPlanes_t {
    uint16_t columns;
    uint16_t rows;
    uint16_t plane_width;
    uint16_t plane_height;
    uint16_t readout_mode; // bits 0 and 1 mirror and flip the grid
    misc_focalPlane_t planes[16];
};

// One focal plane of an array imager's frame: what its header line says and
// where its rows start. orient[2] bit 1: the plane is read out upside down.
struct misc_ai_plane_t {
    uint8_t present;
    uint8_t skip;
    uint8_t byte_c;
    uint8_t byte_d;
    uint16_t width;
    uint16_t height;
    uint16_t field_a;
    uint16_t field_b;
    uint16_t line_base;
    uint16_t line_step;
    uint8_t orient[4];
};

// The array imager's frame information: the planes in index order, then the
// frame's grid and read-out facts.
struct misc_ai_frame_info {
    misc_ai_plane_t planes[16];
    uint16_t columns;
    uint16_t rows;
    uint16_t plane_width;
    uint16_t plane_height;
    int32_t lines_in_frame;
    int32_t slot_run;       // samples of one plane per chunk; 0 is taken as 1
    int32_t header_present; // 1: frames begin with the header line
    int32_t value_e;
    int32_t flip_mirror; // bit 0 mirror, bit 1 flip
};

// The places of the debug-console words in the record.
enum { MISC_CONSOLE_SIZE = 0, MISC_CONSOLE_WRITE_POS = 1, MISC_CONSOLE_READ_POS = 2 };

struct _mi_sensorControl_t {
    // Identity.
    _mi_camera_t *camera;
    _mi_sensor_t *sensor;
    int32_t smia_version;

    // Gain model, fine field and doubling stages.
    int32_t gain_steps;
    int32_t gain_double_count;
    int32_t gain_double_mask[6];
    int32_t digital_gain_mask;
    mi_shared_t<double> gain_step;

    // Integration time registers and limits.
    char integ_reg[MISC_NAME_SIZE];
    char integ_upper_reg[MISC_NAME_SIZE];
    char fine_integ_reg[MISC_NAME_SIZE];
    char fw_integ_var[MISC_NAME_SIZE];
    char fw_fine_integ_var[MISC_NAME_SIZE];
    int32_t min_integ_rows;
    int32_t max_integ_rows;
    int32_t min_integ_rows_hdr;
    int32_t max_integ_rows_hdr;
    int32_t max_fine_integ;
    int32_t min_frame_length;
    int32_t max_frame_length;

    // Clocks (Hz) and exposure (seconds).
    mi_shared_t<int32_t> pixel_clock;
    mi_shared_t<int32_t> master_clock;
    int32_t input_clock;
    mi_shared_t<double> exposure;

    // Gain model, registers, limits, tables and current gains.
    char red_gain_reg[MISC_NAME_SIZE];
    char green1_gain_reg[MISC_NAME_SIZE];
    char green2_gain_reg[MISC_NAME_SIZE];
    char blue_gain_reg[MISC_NAME_SIZE];
    char all_gain_reg[MISC_NAME_SIZE];
    mi_shared_t<double> red_ratio;
    mi_shared_t<double> blue_ratio;
    mi_shared_t<double> default_red_ratio;
    mi_shared_t<double> default_blue_ratio;
    mi_shared_t<double> min_gain;
    double max_gain;
    mi_shared_t<double> green_gain_limit;
    mi_shared_t<int32_t> gain_table_select;
    misc_gainTableRow_t *gain_table_rows;
    int32_t gain_table_count;
    int32_t gain_table_capacity;
    mi_shared_t<double> red_gain;
    mi_shared_t<double> green1_gain;
    mi_shared_t<double> green2_gain;
    mi_shared_t<double> blue_gain;
    char global_gain_reg[MISC_NAME_SIZE];
    double min_global_gain;
    double max_global_gain;
    mi_shared_t<double> global_gain_limit;
    int32_t global_table_select;
    misc_gainTableRow_t *global_table_rows;
    int32_t global_table_count;
    int32_t global_table_capacity;
    mi_shared_t<double> global_gain;

    // Cameras behind a co-processor and the register context.
    int32_t num_cameras;
    mi_shared_t<int32_t> context_b;

    // Module state words; their modules fix what they mean.
    int32_t update_hold;
    mi_shared_t<int32_t> half_press_state;
    mi_shared_t<int32_t> auto_shutter_flags[3]; // smile, blink, face count
    int32_t mode_index;
    mi_shared_t<int32_t> embedded_data_on;
    int32_t embedded_stats_on;
    mi_shared_t<int32_t> altm_active;
    // 1 while the sensor runs its high-dynamic-range mode.
    mi_shared_t<int32_t> hdr_mode;

    // Output streams.
    mi_shared_t<int32_t> stream_mask;
    mi_shared_t<int32_t> stream_width[MISC_STREAMS];
    mi_shared_t<int32_t> stream_height[MISC_STREAMS];
    char stream_name[MISC_STREAMS][MISC_NAME_SIZE];
    int32_t postview_type; // image type of the post-view stream
    mi_shared_t<int32_t> blink_detect;  // the co-processor's no-blink trigger as last set

    // Colour-pipe facts.
    mi_shared_t<int32_t> bayer_pattern;
    mi_shared_t<int32_t> orientation;
    mi_shared_t<int32_t> interlaced;
    int32_t ccir656;
    mi_shared_t<int32_t> column_repeat;
    int32_t first_field_even_ntsc;
    int32_t first_field_even_pal;
    mi_shared_t<int32_t> true_black_scale;
    mi_shared_t<int32_t> true_black_level;
    mi_shared_t<int32_t> true_black_enable;
    mi_shared_t<int32_t> array_words[8];
    mi_shared_t<int32_t> optical_black[8];
    mi_shared_t<uint8_t> ycbcr_offsets[4];
    mi_shared_t<int32_t> luma_clip_lo;
    mi_shared_t<int32_t> luma_clip_hi;
    mi_shared_t<int32_t> chroma_offset;
    mi_shared_t<int32_t> srgb_color_standard;
    mi_shared_t<int32_t> thumbnail_type;
    mi_shared_t<int32_t> thumbnail_chroma_offset;
    mi_shared_t<int32_t> alt_byte_swap;
    mi_shared_t<int32_t> alt_redblue_swap;
    mi_shared_t<int32_t> jpeg_stream_flag;
    int32_t jpeg_stream_word;
    // 1 when the pixels arrive over a serial (CCP, MIPI, WexLan) port.
    mi_shared_t<int32_t> serial_interface;
    mi_shared_t<int32_t> ccp_data_format;
    mi_shared_t<int32_t> compress;
    misc_decompand_t decompand;
    mi_shared_t<int32_t> redblue_swap;
    mi_shared_t<int32_t> gb_b_swap;
    mi_shared_t<int32_t> byte_swap;
    mi_shared_t<int32_t> jpeg_status_words[5];
    // The active area, inclusive: left, top, right, bottom.
    int32_t active_area_rect[4];
    // The optical-black rectangle of the mode-table sensors, inclusive: first
    // column, first row, last column, last row.
    int32_t optical_black_rect[4];
    misc_ai_frame_info ai_frame_info;
    // The row-permuting descrambler: its mode word, the rows it repairs and
    // its column ranges.
    int32_t gavrik_mode;
    int32_t gavrik_rows[9];
    int32_t gavrik_inner[14];
    int32_t gavrik_outer[4];
    // Digital video stabilisation: enable and the crop margins.
    mi_shared_t<int32_t> dvs_enable;
    mi_shared_t<int32_t> dvs_margin_x;
    mi_shared_t<int32_t> dvs_margin_y;
    // The co-processor's anti-shake, tone-mapping and metering settings, and
    // the output-format bits a firmware still forced on (valid flag, the
    // post-view and status-structure bits before), which its end puts back.
    mi_shared_t<int32_t> anti_shake;
    mi_shared_t<int32_t> atm_enable;
    mi_shared_t<int32_t> ae_metering;
    int32_t saved_fmt_valid;
    int32_t saved_pv_fmt;
    int32_t saved_ss_fmt;
    // The JPEG frames of one part carry frame-start packets.
    int32_t jpeg_fsp;

    // Still capture.
    mi_shared_t<int32_t> sensor_still_mode;
    mi_shared_t<int32_t> flash_lamp;
    mi_shared_t<int32_t> still_global_reset;
    mi_shared_t<int32_t> global_reset_bulb;
    mi_shared_t<int32_t> continuous_grr;
    mi_shared_t<int32_t> still_capture_timeout; // seconds
    mi_shared_t<int32_t> snapshot_grab_delay_ms;
    int32_t snapshot_grab_timeout_ms;
    int32_t seq_cmd_snapshot;
    int32_t seq_cmd_preview;
    int32_t snapshot_words[2];
    int32_t array_geometry[14];
    mi_shared_t<int32_t> trigger_width; // microseconds

    // JPEG headers and tables.
    uint8_t jpeg_qtables[3][2][64];
    int32_t jpeg_huffman_table[384];
    uint8_t jfif_header[1024];
    int32_t jfif_header_length;
    uint8_t jfif_mono_header[1024];
    int32_t jfif_mono_header_length;

    // JPEG stream description.
    mi_shared_t<int32_t> jpeg_errcheck;
    mi_shared_t<int32_t> spoof_width;
    mi_shared_t<int32_t> spoof_height;
    mi_shared_t<int32_t> jpeg_format;
    mi_shared_t<int32_t> jpeg_restart_interval;
    mi_shared_t<int32_t> jpeg_stream_option;
    mi_shared_t<int32_t> status_markers;
    mi_shared_t<int32_t> thumbnail_marker;
    mi_shared_t<int32_t> thumbnail_marker_copy;
    mi_shared_t<int32_t> thumbnail_size_header;
    mi_shared_t<int32_t> jpeg_stream_option2;
    mi_shared_t<int32_t> jpeg_stream_option3;
    mi_shared_t<int32_t> status_with_markers;
    mi_shared_t<int32_t> exif_thumbnail_pointer;
    mi_shared_t<int32_t> sosi_code;
    mi_shared_t<int32_t> eosi_code;
    mi_shared_t<int32_t> eoi_code;
    mi_shared_t<int32_t> dummy_pattern;
    mi_shared_t<int32_t> thumbnail_data_start_code;
    mi_shared_t<int32_t> thumbnail_data_end_code;

    // I2C write checksum state.
    int32_t crc_width;
    mi_u32 crc_mask;
    mi_u32 crc_value;
    mi_u32 crc_init;
    mi_u32 crc_table[256];
    uint8_t crc_enabled;
    uint8_t crc_flag;

    // Status-block sizes the co-processor modules keep for their decoders.
    mi_shared_t<int32_t> status_word_count;
    int32_t status_byte_size;
    // The status structure's optional parts, and the firmware variables it
    // carries on the generation that sends a list of them (its data bytes
    // are status_byte_size; each record costs a head word and an address).
    mi_shared_t<int32_t> ss_frame_info;
    mi_shared_t<int32_t> ss_histogram;
    mi_shared_t<int32_t> ss_faces;
    mi_shared_t<int32_t> ss_face_landmarks;
    mi_shared_t<int32_t> ss_base_size;
    mi_shared_t<int32_t> ss_size_e;
    mi_shared_t<int32_t> ss_status_e;
    mi_shared_t<int32_t> ss_record_head_e;
    mi_shared_t<int32_t> ss_addr_e;
    int32_t ss_record_count;
    int32_t ss_record_capacity;
    int32_t ss_head_bytes;
    int32_t ss_addr_bytes;
    misc_ssRecord_t *ss_records;
    misc_focalPlanes_t focal_planes;
    int32_t image_file_words[4];
    // Debug-console ring: its size, the firmware write position taken so
    // far and the read position last written (MISC_CONSOLE_* below).
    int32_t console_words[3];
    int32_t console_start;
    // Copy of the pipeline state that turns on the fine-correction re-write
    // after a grouped hold on the one family that needs it.
    mi_shared_t<int32_t> ghr_workaround;

    // Asks, counted, for the exposure and the gains to be computed from the
    // registers again: each writing thread asks once its write has landed,
    // and a computation that finds a newer ask when it stores computes again
    // (misc_followRegisters).
    mi_shared_t<uint64_t> exposure_asks;
    mi_shared_t<uint64_t> gain_asks;

    // Model operations.
    misc_gain_functions_t gain_functions;
    misc_checksum_functions_t checksum_functions;
};

// Fills a record for a camera whose sensor description is loaded.
void misc_initSensorControl(_mi_camera_t *camera, _mi_sensorControl_t *record);
// Releases what the record owns; a null record is accepted. The record
// itself stays with its owner.
void misc_destroySensorControl(_mi_sensorControl_t *record);

// The initialisers of the record's groups, in the order the record's start
// calls them.
void _initSensorControl_Gains(_mi_sensorControl_t *record);
void _initSensorControl_Integ(_mi_sensorControl_t *record);
void _initSensorControl_Lens1(_mi_sensorControl_t *record);
void _initSensorControl_Lens2(_mi_sensorControl_t *record);
void _initSensorControl_Lens3(_mi_sensorControl_t *record);
int _initSensorControl_Jpeg(_mi_sensorControl_t *record);
void _init_I2C_checksum(_mi_sensorControl_t *record);
