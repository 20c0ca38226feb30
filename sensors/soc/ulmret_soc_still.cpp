// The part-20 member's roles around the hook: may-stream, the snapshot
// program, the still grab, the viewfinder test and the AWB zones.
#include "prog_soc.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_reglist.h"

using namespace psoc;

// Returns 1 only if no reset, standby or sensor-disable field is set, the chip is enabled, and the
// vertical blanking check leaves bit 0x2 clear.
int misc_play_capable_UlmretSOC(_mi_camera_t *camera)
{
    for (const char *field : {"RESET_REG:RESET", "RESET_REG:SOC_RESET", "RESET_REG:STANDBY", "RESET_REG:SENSOR_DISABLE"})
        if (read(camera, field))
            return 0;
    if (!read(camera, "RESET_REG:CHIP_ENABLE"))
        return 0;
    // misc_getVBlank wants a control record and the caller has only a camera, so a zeroed local
    // one carries it.
    _mi_sensorControl_t record{};
    record.camera = camera;
    // Binning and row skip are read from the read mode in use: context B when the field is
    // nonzero, otherwise A.
    int r = read(camera, "CONTEXT_CONTROL:READ_MODE_CONTEXT") != 0;
    const char *bin = r ? "READ_MODE_B:BIN_EN" : "READ_MODE_A:BIN_EN";
    const char *rowSkip = r ? "READ_MODE_B:ROW_SKIP_EN" : "READ_MODE_A:ROW_SKIP_EN";
    return _vblank_check(misc_getVBlank(&record), read(camera, bin) != 0, read(camera, rowSkip) != 0) & 0x2 ? 0 : 1;
}

void _setSnapshotMode_UlmretSOC(_mi_sensorControl_t *record, int on, double, double, double, double,
                                mi_regList_t *list)
{
    // Switching off appends nothing to the list and only recomputes the size.
    if (!on) {
        computeSize_UlmretSOC(record->camera);
        return;
    }
    // Lamp values 1 and 2 cross over to programs 2 and 1; other values give program 0.
    mi_u32 program = record->flash_lamp == 1 ? 2 : record->flash_lamp == 2 ? 1 : 0;
    misc_AppendRegListWrite(list, "PROGRAM_SELECT", "", program, 1);
    _computeNextSize_UlmretSOC(record->camera, program);
}

int _takeSnapshot_UlmretSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int clear)
{
    return takeSnapshot(record, buffers, bufferLength, lengths, count, taken, list, clear, count * 5);
}

int _is_ViewFinder_UlmretSOC(_mi_camera_t *camera)
{
    return isViewFinder(camera);
}

void _zoneSize_UlmretSOC(_mi_camera_t *camera, int *width, int *height)
{
    zoneSize(camera, width, height);
}
