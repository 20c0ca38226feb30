// Conventions the on-chip-processor families share: firmware variables
// written through an address port, the completion polls of sequencer and
// host commands, and bringing the firmware up after a reset or standby.
#pragma once

#include "sensorlib/misc_families.h"

// How one family's port reaches a firmware variable: while `logical` reads
// `logicalValue`, a write of `data` is a write of the variable that
// `address`'s driver and offset fields name.
struct soc_port_t {
    const char *data;
    const char *logical; // REG:FIELD
    mi_u32 logicalValue;
    bool logicalFromDevice;
    const char *address;
    const char *driver; // REG:FIELD
    const char *offset; // REG:FIELD
    // A test-only write gives the address register back its value only
    // when reading the old value moved it; otherwise always.
    bool restoreOnlyIfMoved;
};

extern const soc_port_t kMcuAddressPort;
extern const soc_port_t kLogicalAddressPort;
// The port of the chips whose access state register says logical access.
extern const soc_port_t kAccessStatePort;

// True when the write is a variable write through the port; *flags is then
// the hook's answer for the variable (0 for a variable the description
// lacks, one wider than 16 bits, or the data register itself).
bool soc_portWrite(const soc_port_t &port, misc_regcontrol_hook_t hook, _mi_sensorControl_t *record,
                   _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask, int testOnly, unsigned *flags);

// Completion polls: one read every 10 ms (past the cache) for `boundMs`;
// 0 when done, 1 when the bound ran out or a read failed. The caller goes
// on as if the command had completed.
int soc_waitSequencer(_mi_camera_t *camera, int boundMs);
// The colour-pipe facts the processor families share: the serial port's
// pixel format, the thumbnail's type, the Bayer phase given, the black
// level, the luma clip and the chroma offset.
void soc_pipeFacts(_mi_sensorControl_t *record, unsigned phase);
// The black level and its enable, and the luma clip with its colour standard.
void soc_blackAndLumaClip(_mi_sensorControl_t *record);
// The sequencer reaching `state` ("SEQ_STATE" past the cache, every 5 ms)
// within the record's still-capture time-out; 1 when it does not, 0 at
// once for a time-out of 0.
int soc_waitSequencerState(_mi_sensorControl_t *record, mi_u32 state);
// The doorbell of "COMMAND_REGISTER"; 0 at once without that register.
int soc_waitDoorbell(_mi_camera_t *camera, int boundMs);

// The firmware leaves reset or standby: in the test phase only the answer;
// otherwise the fixed start-up wait, optionally a cache drop, then the
// family's re-derivation of size, image type and facts.
unsigned soc_firmwareStarted(_mi_sensorControl_t *record, int testOnly, int waitMs, bool dropCache,
                             void (*rederive)(_mi_sensorControl_t *record), unsigned answer);
