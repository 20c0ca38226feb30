// The JPEG headers and tables kept in the sensor-control record: the
// default JFIF headers, the encoder's Huffman code words and quantisation
// tables, and the routes to the JPEG module of the part.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

constexpr int MISC_JFIF_HEADER_LENGTH = 625;
constexpr int MISC_JFIF_MONO_HEADER_LENGTH = 334;

// Reads the encoder's quantisation tables into the record; the writes that
// reach them go into the list when one is given.
void misc_getQuantTable(_mi_sensorControl_t *record, mi_regList_t *list);
// Appends the upload of the record's quantisation tables.
void misc_setQuantTable(_mi_sensorControl_t *record, mi_regList_t *list);
// Appends the upload of the record's Huffman code words.
void misc_setHuffmanTable(_mi_sensorControl_t *record, mi_regList_t *list);
// The default code-word table, 384 words.
const int32_t *misc_getJpegRefHuffmanTable();
// The luminance and chrominance tables (128 bytes) for a qscale; 0.
int misc_getJpegFwScaledQTable(_mi_sensorControl_t *record, int qscale, unsigned char *out);
// The three default pairs (384 bytes); 0.
int misc_getJpegFwDefaultQTables(_mi_sensorControl_t *record, unsigned char *out);

// Rebuilds the record's headers' Huffman segments from its code words.
int misc_ModifyJPEGHeader4Huffman(_mi_sensorControl_t *record);
// Writes the four (colour) and two (mono) DHT segments after each header's
// DQT segment; the size of the last segment written.
int _ModifyHuffmanTable(const int32_t *words, unsigned char *colour, unsigned char *mono);
// One DHT segment from one class's code words; its size with the marker.
int DefineHuffmanTableMarkerDC(unsigned char *out, const int32_t *words, unsigned char classId);
int DefineHuffmanTableMarkerAC(unsigned char *out, const int32_t *words, unsigned char classId);
// Copies the tables behind the first DQT marker of each given header; 64
// when the mono header was written, else 0.
int _CopyQuantTableHeader(const unsigned char *luminance, const unsigned char *chrominance, unsigned char *colour,
                          unsigned char *mono);
