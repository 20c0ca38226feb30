// Board data: the board's identity from its product id, its board
// configuration file "MI_%X.cfg" and the chips that file describes.
#pragma once

#include "mi_sensor.h"

// Built-in FPGA chips of the boards that carry one when the board file
// names none.
extern const _mi_chip_t Pallet2_FPGA;
extern const _mi_chip_t Pallet2X_FPGA;
extern const _mi_chip_t Pallet3_FPGA;
extern const _mi_chip_t QUARRY_FPGA;
extern const _mi_chip_t QUARRYXL_FPGA;

// The product name of a board, "Norvane Imaging Unknown Product" for an id
// not in the table.
const char *_boardProductName(int productId);

// Identity, chips and board version; 0.
int _initBoardData(_mi_camera_t *cam, int productId, const char *sensorData);
void _freeBoardData(_mi_camera_t *cam);
void _freeChipRegs(_mi_chip_t *chip);

// 1 and the board file's path (OSAL_MAX_PATH characters) in `out`, or 0 and
// an empty text.
int _getConfigFile(_mi_camera_t *cam, const char *sensorData, char *out);

// ---- board configuration and chip description files ----

// 0 without a board file, 34 when it cannot be opened, else 32.
int _parseBoardConfigFile(_mi_camera_t *cam, const char *startPath);
// 32, 34 when the file cannot be opened, or the code of the failing section.
int mi_ParseChipFile(_mi_camera_t *cam, const char *path, _mi_chip_t *chip);
// 1 when the chip answers at one of its base addresses (then `base_addr`).
int _checkChipMatch(_mi_camera_t *cam, _mi_chip_t *chip);
// 1 when `name` (a buffer of OSAL_MAX_PATH characters) names a chip file
// that exists; the buffer then holds the path to use.
int get_chip_fileName(_mi_camera_t *cam, const char *boardFile, char *name);
// The folder part of a path including its last "/"; empty without one.
void _getDirectoryName(const char *path, char *folder);
