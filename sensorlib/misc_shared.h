// Words of the sensor-control record that one thread writes while another
// reads them: the register-write hooks run on whichever thread writes a
// register, the pages read the record on the main thread and the colour
// pipeline on the display thread.
#pragma once

#include "mi_sensorcontrol.h"

#include "devicelib/mi_shared.h"

#include <cstddef>

// Writes the text as snprintf would, each character stored whole and only
// where it changes, so that a hook on another thread writing the same name
// meets no half-written one.
void misc_updateSharedText(char *word, size_t size, const char *text);

// The facts a frame is interpreted with, which hold only together: the
// companding, the CCP2 data format and the decompanding curve.
struct misc_colourFacts_t {
    int32_t compress;
    int32_t ccp_data_format;
    misc_decompand_t decompand;
};

// Sets the facts whole under one lock that their readers take too, so that
// no frame is read with a curve half rewritten; unchanged facts are left
// alone.
void misc_setColourFacts(_mi_sensorControl_t *record, const misc_colourFacts_t &facts);
// Sets the companding and the CCP2 data format; the curve stays.
void misc_setCompression(_mi_sensorControl_t *record, int32_t compress, int32_t ccpDataFormat);
// The facts the record holds now, taken whole.
misc_colourFacts_t misc_colourFacts(const _mi_sensorControl_t *record);
