// The register-dump plan saved beside a snapshot's description: the sensor's
// readable registers in runs of at most 32 bytes, each run read in one
// transfer with the register cache off.
#pragma once

#include "mi_sensorcontrol.h"

struct _mi_reg_data_t;

// A run of registers read in one transfer.
struct _misc_regBlock_ {
    int32_t first_address;
    int32_t count; // values in the run, undefined addresses inside it included
    int32_t enabled;
    int32_t skip; // not read; the description writer skips a block with 1
    int32_t first_block;
    int32_t space_select;
    int32_t addr_type; // mi_addr_type
    int32_t data_bits;
    int32_t increment; // address step between values
    int32_t *values;   // count values, owned by the block
    int32_t mask;      // the first register's
    int32_t first_index; // of the first register in the description
    int32_t comment_flag;
    char *comment;
    _misc_regBlock_ *next;
};

// One dump; a chain of them may be linked.
struct _misc_regDump_ {
    int32_t dump_id; // -1 when built here
    int32_t states_valid; // 1 once misc_getRegisterStates has read the values
    _misc_regBlock_ *blocks;
    _misc_regDump_ *next;
    int32_t count; // blocks in the plan; the display sets 0 to mark it empty
};

// Byte width of a value with that mask: 1 below 0x100, 2 below 0x10000, else 4.
int misc_varMaskToIs8(mi_u32 mask);
// The mi_addr_type of the register's address space; 0 without one.
int misc_addrTypeFromReg(const _mi_reg_data_t *reg);
// The register's value width in bits.
int misc_dataSize(_mi_camera_t *camera, const _mi_reg_data_t *reg);
// Every readable register of the record's sensor; null without a
// description or memory.
_misc_regDump_ *misc_buildRegDump4All(_mi_sensorControl_t *record);
// Reads every block's values (the first failing read ends the walk) and
// marks the dumps valid.
void misc_getRegisterStates(_mi_sensorControl_t *record, _misc_regDump_ *dump);
// Frees the chain, its blocks and their values; null is ignored.
void misc_freeRegDump(_misc_regDump_ *dump);
