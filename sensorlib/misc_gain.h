// The gain model: conversions between gain values, ladder steps and register
// codes through the record's per-family functions or its user tables, the
// split of a total gain into global and colour gains, and the gain-register
// writes that reach a value. A null record answers 0 everywhere.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// Colour gains. Without a family (and without a selected user table) a
// conversion answers step 0, code 0 and gain 1.0.
int32_t misc_calcGainValueStep(_mi_sensorControl_t *record, double gain);
int32_t misc_calcGainStepReg(_mi_sensorControl_t *record, int32_t step);
double misc_calcGainRegValue(_mi_sensorControl_t *record, int32_t code);
int32_t misc_calcGainValueReg(_mi_sensorControl_t *record, double gain);
double misc_calcGainStepValue(_mi_sensorControl_t *record, int32_t step);
int32_t misc_calcGainRegStep(_mi_sensorControl_t *record, int32_t code);

// The global gain, the same six.
int32_t misc_calcGlobalGainValueStep(_mi_sensorControl_t *record, double gain);
int32_t misc_calcGlobalGainStepReg(_mi_sensorControl_t *record, int32_t step);
double misc_calcGlobalGainRegValue(_mi_sensorControl_t *record, int32_t code);
int32_t misc_calcGlobalGainValueReg(_mi_sensorControl_t *record, double gain);
double misc_calcGlobalGainStepValue(_mi_sensorControl_t *record, int32_t step);
int32_t misc_calcGlobalGainRegStep(_mi_sensorControl_t *record, int32_t code);

// The current total gain and the usable green range given the two ratios.
double misc_getGain(_mi_sensorControl_t *record);
double misc_minGreenGain(_mi_sensorControl_t *record);
double misc_maxGreenGain(_mi_sensorControl_t *record);

// Appends the gain writes; a gain of exactly 0 keeps the current one. Only
// codes that differ from the registers are written unless `force` is set.
// The record's current gains change when the writes are carried out.
void misc_setGainValues(_mi_sensorControl_t *record, double global, double red, double green1, double green2,
                        double blue, mi_regList_t *list, int force);
// Splits a total gain into global and colour gains, appends their writes
// when a list is given, and answers the total reached.
double misc_setAdjGainRegisters(_mi_sensorControl_t *record, double total, mi_regList_t *list, int force);
void misc_setAwbGainValues(_mi_sensorControl_t *record, double red, double green, double blue, mi_regList_t *list);

// User tables: 0 the family formulas, 1 the user table; other values are
// ignored. Reset 1 empties a table (keeping its room); Set adds a row.
int32_t misc_gainTableSelect(_mi_sensorControl_t *record, int32_t which);
int32_t misc_globalGainTableSelect(_mi_sensorControl_t *record, int32_t which);
int32_t misc_gainTableReset(_mi_sensorControl_t *record, int32_t which);
int32_t misc_globalGainTableReset(_mi_sensorControl_t *record, int32_t which);
int32_t misc_gainTableSet(_mi_sensorControl_t *record, double gain, int32_t code);
int32_t misc_globalGainTableSet(_mi_sensorControl_t *record, double gain, int32_t code);

// Re-reads the five gain registers and shows each change to the register
// write hook; the hook's flags for the blue register.
int32_t misc_syncGainRegs(_mi_sensorControl_t *record);

// Inner steps, shared with the record's start.
void _initGainReg(_mi_sensorControl_t *record);
void _initBuiltinMinMaxGains(_mi_sensorControl_t *record);
void _initBuiltinMinMaxGlobalGains(_mi_sensorControl_t *record);
void _setGainValueRegister(_mi_sensorControl_t *record, const char *name, double gain, mi_regList_t *list, int force);
// Adds a row to a user table: rows with the code or within 1e-5 of the gain
// go first, the row goes in gain order; a row that finds no room is dropped.
void _gainTableAddRow(misc_gainTableRow_t **rows, int32_t *count, int32_t *capacity, double gain, int32_t code);
