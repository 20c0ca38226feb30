// XML sensor descriptions (".xsdat") and the parse state they share with the
// long-description files.
#pragma once

#include "mi_parse_sdat.h"
#include "mi_xml_reader.h"

// One parse; zero-filled at the start. The current register, bitfield and
// long-description entry are those the next detail, bitfield or text goes to.
struct _xml_parse_state_t {
    void *parser;
    _mi_camera_t *cam;
    _mi_sensor_t *sensor;
    _mi_reg_data_t *reg;
    mi_bitfield_t *bitfield;
    int longDesc; // index of the current entry, -1 none
    mi_id_alternative_t *alt;
    mi_u32 spaceCap, regCap, bitfieldCap, longDescCap;
    int regDepth, bitfieldDepth, detailDepth, longDescDepth;
    int result;
    // The text parser's view of the same parse, for the checks both forms
    // share.
    sdat_parse_t sp;
    size_t textLen, textCap;  // of the current entry's text
};

// Reads the XML description at path into sensor (already reset by the
// caller) and the identification rules into the camera's context; the
// state's result (32 on success).
int _parseXmlSensorFile(_mi_camera_t *cam, _mi_sensor_t *sensor, const char *path);

// Handlers both documents use.
int _characters(void *user, const char *text, int len);
void _errorHandler(void *user, int code, const char *message, int line, int column);
void xml_init_state(_xml_parse_state_t *s, _mi_camera_t *cam, _mi_sensor_t *sensor);
void xml_syntax(_xml_parse_state_t *s, int code, const char *text);
// A long_desc start: an entry for the current register or bitfield.
void xml_start_long_desc(_xml_parse_state_t *s);
void xml_end_long_desc(_xml_parse_state_t *s);

// One attribute, its value trimmed.
struct xml_attr_t {
    const char *name;
    char value[XML_MAX_ATTRIBUTE + 1];
};
// The next attribute of the list; false after the last.
bool xml_next_attr(const char **attrs, int *i, xml_attr_t *a);
bool xml_is(const xml_attr_t &a, const char *name);
// Reports a value that does not read and makes the result 7.
void xml_bad_value(_xml_parse_state_t *s, const xml_attr_t &a);
void xml_number(_xml_parse_state_t *s, const xml_attr_t &a, mi_u32 *out);

// Identification elements: 1 when the element was one of them.
int xml_identification_element(_xml_parse_state_t *s, const char *name, const char **attrs);
