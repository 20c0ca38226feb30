// Rebuilding the frames of on-chip JPEG encoders. A grab delivers the
// encoder's scan data, then padding and an end-status word or a status
// block, often inside a frame of fixed size; these functions find the data
// and turn the buffer, in place, into data + FF D9 + JFIF header, which the
// image-processing library's readers take. Every JPEG family shares them.
#pragma once

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

#include <cstdint>

// The record's JPEG stream description keeps its own names: the mode is
// `jpeg_stream_option` (0 no spoof frame, 1 spoof frame whose height is
// ignored, 2 spoof frame of spoof_width x spoof_height bytes), the swap of
// chroma and luma bytes `byte_swap`; the status-segment layout flags sit in
// `jpeg_status_words` at these places.
enum {
    MISC_JPEG_STATUS_SEGMENT = 0, // 1: parallel port, the status rides in the frame
    MISC_JPEG_STATUS_RESOLUTION = 1,
    MISC_JPEG_LEGACY_STATUS = 2,
    MISC_JPEG_SOSI_EOSI = 3,
    MISC_JPEG_SOSI_EOSI_COPY = 4,
};
// The thumbnail layout flags, by their places in the stream description:
// enabled (status_markers), row marker (thumbnail_marker), row trailer
// (thumbnail_marker_copy), size header (thumbnail_size_header), extra row
// word (jpeg_stream_option2), legalised data (jpeg_stream_option3), row
// index table (status_with_markers), EXIF thumbnail pointer
// (exif_thumbnail_pointer).

// The working record of the status-block functions; the caller clears it
// and sets the first five.
struct misc_jpegStatus_t {
    int32_t markers;
    int32_t has_sizes;
    int32_t long_length;
    int32_t has_row_table;
    int32_t has_extra_word;
    int32_t nibble_coded;
    int32_t row_table_pos;
    int32_t row_count;
    int32_t tn_width;
    int32_t tn_height;
    int32_t extra_word;
    int32_t image_width;
    int32_t image_height;
    int32_t data_length;
    int32_t status;
};

// ITU-T T.81 Annex K tables K.1 and K.2 in zig-zag order.
extern const unsigned char JPEG_StdQuantTblY_ZZ[64];
extern const unsigned char JPEG_StdQuantTblC_ZZ[64];
// 2^27 / (s_r * s_c), the AAN DCT's scale factors, by raster position.
extern const uint32_t ulongScale[64];
// The encoder's register code of each quantiser value 0 to 255.
extern const uint32_t qlook[256];
// The zig-zag position of each raster position of an 8 x 8 block.
extern const unsigned char rect_to_zigzag[64];

// The header for `set` (0 to 3) written at dest: the number of bytes, 0
// when jpeg_format is not 0, 1 or 2.
int _insertJpegHeader_Seq(_mi_sensorControl_t *sc, unsigned char *dest, int set);
// What _insertJpegHeader_Seq would write, so that an inserter can check
// that the rebuilt frame fits its buffer first.
int _jpegHeaderLength(const _mi_sensorControl_t *sc);
// The 128 bytes of table set `set`; a set the record has no room for is
// all zeros.
const unsigned char *_jpegTableSet(const _mi_sensorControl_t *sc, int set);

int _stripCcpPadding(unsigned char *frame, int *length);
// Swaps the bytes of each pair up to and including the pair at `length`:
// the caller keeps two bytes behind the data.
void _unswapBytes(unsigned char *buffer, int length);
// The builds of _unswapBytes, narrowest first. It runs the widest the
// processor has, but no wider than the cap, which tests lower to reach each.
enum class UnswapBuild { scalar, ssse3, avx2 };
UnswapBuild _unswapBytesBuild();
void _capUnswapBytes(UnswapBuild widest);

// The quantiser an encoder's code stands for: the smallest q with
// qlook[q] == code, 0 for a code it does not hold.
unsigned char _quantFromCode(uint32_t code);
// An encoder's 64 reciprocal multipliers (raster order) as a zig-zag table.
void _quantFromMultipliers(const uint16_t *multipliers, unsigned char *zigzag);

int _atMarker(const unsigned char *p, unsigned code);
unsigned _getStatusWord(const misc_jpegStatus_t *st, const unsigned char *nibbles, const unsigned char *bytes);
uint32_t _getStatusDWord(const misc_jpegStatus_t *st, const unsigned char *nibbles, const unsigned char *bytes);
int _findSOSI(_mi_camera_t *camera, unsigned sosi, unsigned eosi, unsigned eoi, const unsigned char *frame, int length,
              misc_jpegStatus_t *st);
int _findPaddingStart(_mi_camera_t *camera, int position, const unsigned char *buffer, int length, unsigned pattern);
int _chopJunkAtBeginning(_mi_camera_t *camera, unsigned char *buffer, int drop, int keep);
int _headerAtBeginning(_mi_camera_t *camera, unsigned char *frame, int length, unsigned char **outBuffer,
                       int *outOffset);
void _fixupSOEI(_mi_sensorControl_t *sc, unsigned char *buffer, int length);
// Writes up to 9 bytes past data_length (the thumbnail's own head and the
// end marker); the caller keeps that room.
int _relocateThumbnail_JarvolSOC(_mi_sensorControl_t *sc, unsigned char *frame, misc_jpegStatus_t *st);

// Entry i of the thumbnail row table _findSOSI located (row_table_pos);
// i must be below the row_count it left.
int64_t _rowTableEntry(const misc_jpegStatus_t *st, const unsigned char *frame, int i);
