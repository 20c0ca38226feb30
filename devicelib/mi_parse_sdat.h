// Sensor description files: the line-oriented text format (".sdat") and the
// entry point that also takes the XML format (".xsdat").
#pragma once

#include "mi_sdat_reader.h"
#include "mi_sensor.h"

// Reads the description at path into sensor (null: the camera's own, made
// when it has none) and the identification rules into the camera's context.
// MI_PARSE_SUCCESS (32) or the code of the first section that failed.
int mi_ParseSensorFile(_mi_camera_t *cam, const char *path, _mi_sensor_t *sensor);

// Reports "<line> in <file>:<line number>" and answers code.
int mi_syntaxerror(int code, const char *line, const char *fileText, int lineNo, const char *srcFile,
                   const char *function, int srcLine);

// ---- shared by the sections of the text parser --------------------------------

struct sdat_parse_t {
    _mi_camera_t *cam;
    _mi_common_context_t *ctx;
    _mi_sensor_t *sensor;
    sdat_reader_t rd;
    bool chipAccepted;
};

#define SDAT_SYNTAX(p, code)                                                                                           \
    mi_syntaxerror((code), (p)->rd.line, (p)->sensor->file_name, (p)->rd.lineNo, __FILE__, __func__, __LINE__)

// Hangs the description on the camera while library calls that read the
// camera's description look at it.
struct sdat_hang_t {
    _mi_camera_t *cam;
    _mi_sensor_t *saved;
};
sdat_hang_t sdat_hang(sdat_parse_t *p);
void sdat_unhang(sdat_hang_t h);
// Whether the description being read is of a part with an on-chip processor.
bool sdat_is_soc(sdat_parse_t *p);
// Whether the frame of the description (its sizes and the context's bits
// and clocks) fits the int and 32-bit fields every later size is kept in;
// both description formats refuse one that does not with 37.
bool sdat_frame_fits(_mi_camera_t *cam, const _mi_sensor_t *sensor);

// Pixel size, buffer size and the image type refined by the pixel bits.
bool finish_image_format(sdat_parse_t *p, mi_u32 pixelBits);
bool any_usable_address(sdat_parse_t *p);
// Reports MI_SENSOR_DOES_NOT_MATCH (8) with the reason and answers it.
int early_reject(const char *why);

int parse_chip_descriptor(sdat_parse_t *p);
int parse_optional(sdat_parse_t *p);
int parse_addr_space(sdat_parse_t *p);
int parse_registers(sdat_parse_t *p);
int parse_subdevices(sdat_parse_t *p);

// Register and bitfield lines of the REGISTERS section, shared with the chip
// description files.
struct reg_line_t {
    char name[256];
    char space[40];
    char rw[5];
    mi_u32 addr, span, mask, defaultVal;
    const char *rest; // display name and detail
};
struct bitfield_line_t {
    char name[256];
    char rw[5];
    mi_u32 mask;
    const char *rest;
};
bool scan_register(const char *line, mi_u32 descVersion, reg_line_t *r);
// hexMask: the mask is hexadecimal digits, with or without "0x".
bool scan_bitfield(const char *line, bitfield_line_t *b, bool hexMask);
// Counts the register lines from the reader's position up to "[END]" (both
// description formats count before they store); a line that is neither a
// register nor a bitfield line goes to `report`.
template <class IsRegister, class IsBitfield, class Report>
mi_u32 count_register_lines(sdat_reader_t *rd, IsRegister isRegister, IsBitfield isBitfield, Report report)
{
    mi_u32 count = 0;
    reg_line_t r{};
    bitfield_line_t b{};
    while (get_line(rd) && !end_section(rd->line)) {
        if (isRegister(&r))
            ++count;
        else if (!isBitfield(&b))
            report();
    }
    return count;
}
// "RO" 0, "WO" 2, anything else 1 (first two characters, case ignored).
mi_u32 _rwType(const char *word);

_mi_addr_space_t *_get_addr_space(_mi_addr_space_list_t *list, const char *name);
// The address type of a type word ("MCU", "FAR2_SFR", ...); 0 (REG) for
// any other word.
mi_u32 space_type(const char *word);
// Records the register as a page-select register when the part id names it
// so; the text form takes the main select registers only with 8-bit
// addresses.
void note_select_reg(_mi_sensor_t *sensor, const _mi_reg_data_t *reg, bool read, bool anyAddrSize);
// The early chip-version check after a register was stored: 8 on a mismatch.
int early_chip_version_check(sdat_parse_t *p, const _mi_reg_data_t *reg);
