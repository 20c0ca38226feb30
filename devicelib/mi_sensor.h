// The register model: one parsed sensor description, its registers,
// bitfields and address spaces, and the board chips that share the records.
#pragma once

#include "mi_camera.h"
#include "mi_shared.h"

#include <cstdint>

// Part ids. Sensor modules dispatch on the number; the names that map to it
// live in sensor_names.
enum mi_sensor_types {
    MI_UNKNOWN_SENSOR = 0,
    MI_FIRST_SENSOR_TYPE = 1,
    MI_LAST_SENSOR_TYPE = 119,
};

enum mi_rw_types {
    MI_RW_READONLY = 0,
    MI_RW_READWRITE = 1,
    MI_RW_WRITEONLY = 2,
};

enum mi_addr_type {
    MI_REG_ADDR = 0,
    MI_MCU_ADDR = 1,
    MI_SFR_ADDR = 2,
    MI_IND_ADDR = 3,
    MI_FAR1_REG_ADDR = 4,
    MI_FAR1_MCU_ADDR = 5,
    MI_FAR1_SFR_ADDR = 6,
    MI_FAR2_REG_ADDR = 7,
    MI_FAR2_MCU_ADDR = 8,
    MI_FAR2_SFR_ADDR = 9,
};

struct mi_bitfield_t {
    char name[256];
    mi_u32 mask;
    mi_u32 rw;
    char display_name[256];
    char detail[256];
    mi_u32 datatype;
    mi_u32 minimum;
    mi_u32 maximum;
    mi_u32 confidential;
};

struct _mi_addr_space_t {
    char name[256];
    char description[256];
    mi_u32 value;
    mi_u32 type;
    mi_u32 far_ship_addr;
    mi_u32 far_addr_size;
    mi_u32 far_data_size;
};

struct _mi_addr_space_list_t {
    mi_u32 read_select_reg;
    mi_u32 write_select_reg;
    mi_u32 num_spaces;
    _mi_addr_space_t *spaces;
    mi_u32 far1_select_reg;
    mi_u32 far2_select_reg;
};

struct _mi_reg_data_t {
    char unique_desc[256];
    mi_u32 reg_addr;
    mi_u32 addr_space;
    mi_u32 mask;
    mi_u32 default_val;
    mi_u32 rw;
    char display_name[256];
    char detail[256];
    mi_u32 num_bitfields;
    mi_bitfield_t *bitfields;
    mi_u32 addr_span; // bus registers, not bytes
    _mi_addr_space_t *addr_space_rec;
    mi_u32 datatype;
    mi_u32 minimum;
    mi_u32 maximum;
    mi_u32 volat;
    mi_u32 confidential;
};

// {register name, bitfield name or null, text}: three owned texts.
struct mi_long_desc_t {
    char *reg_name;
    char *bitfield_name;
    char *text;
};

// The frame's geometry (width, height, pixel bytes and bits, buffer size)
// changes under the camera's register lock while the stream threads read it
// word by word; whoever sizes a buffer from more than one of its words reads
// them together under the same lock (mi_getFrameGeometry).
struct _mi_sensor_t {
    char sensor_name[256];
    mi_u32 sensor_type;
    mi_u32 full_width, full_height;
    mi_shared_t<mi_u32> width, height;
    mi_u32 zoom;
    mi_shared_t<mi_u32> pixel_bytes;
    mi_shared_t<mi_u32> pixel_bits;
    mi_shared_t<mi_u32> buffer_size;
    mi_u32 image_type;
    mi_u32 ship_addr;
    mi_u32 reg_addr_size;
    mi_u32 reg_data_size;
    mi_u32 num_regs;
    _mi_reg_data_t *regs;
    _mi_addr_space_list_t *addr_spaces;
    char file_name[256];
    mi_u32 version;
    char part_number[256];
    char version_name[256];
    _mi_sensor_t *far1_sensor;
    _mi_sensor_t *far2_sensor;
    mi_u32 num_long_descs;
    mi_long_desc_t *long_descs;
    char product_variant[256];
};

// The frame's geometry read whole; all 0 without a sensor.
struct mi_frame_geometry_t {
    mi_u32 width, height, pixel_bytes, pixel_bits, buffer_size;
};
mi_frame_geometry_t mi_getFrameGeometry(_mi_camera_t *cam);

struct _mi_chip_t {
    char chip_name[256];
    mi_u32 base_addr;
    mi_u32 addr_size;
    mi_u32 data_size;
    mi_u32 num_regs;
    _mi_reg_data_t *regs;
    mi_u32 base_addrs[8];
    mi_u32 num_base_addrs;
};

// {id, keyword}: a row of a keyword table; also the part-id table.
struct mi_field_t {
    int id;
    const char *name;
};

extern const mi_field_t sensor_names[];
extern const int sensor_names_count; // rows including the end row {0, ""}

int _sensorTypeFromName(const char *name);
int get_field(const char *text, const mi_field_t *table, int count);
int _regId(const _mi_reg_data_t *regs, int count, const char *name);

// The long-description entries and their texts; the table is left empty.
void _freeLongDescs(_mi_sensor_t *sensor);
void _freeSensorRegs(_mi_sensor_t *sensor);
void mi_DestructSensor(_mi_sensor_t *sensor);
void _freeSensor(_mi_camera_t *cam);
