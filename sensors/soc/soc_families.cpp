// The on-chip-processor families this folder provides, listed once. The
// sensor support library reaches them only through its route tables; the
// list registers them when the program (or a test program) starts.
#include "bexmor_socj.h"
#include "caldrin_soc.h"
#include "prog_soc.h"
#include "zamhd.h"
#include "zamhd_status.h"

namespace {

void scaled_tables(_mi_sensorControl_t *record, int qscale, unsigned char *out)
{
    _FwJpegQscale_BexmorSOCJ(record ? record->camera : nullptr, qscale, out);
}

constexpr misc_family_t kCaldrinSocRoles = {
    .regControl = regControl_CaldrinSOC,
    .play_capable = misc_play_capable_CaldrinSOC,
    .is_ViewFinder = _is_ViewFinder_CaldrinSOC,
    .isFirmwareRunning = _isFirmwareRunning_CaldrinSOC,
    .getBayerPattern = _getBayerPattern_CaldrinSOC,
    .setSnapshotMode = _setSnapshotMode_CaldrinSOC,
    .saveSnapshot = _saveSnapshot_CaldrinSOC,
    .restoreSnapshot = _restoreSnapshot_CaldrinSOC,
    .takeSnapshot = _takeSnapshot_CaldrinSOC,
};

// The JPEG sizing serves the other JPEG parts too (their routes say which).
constexpr misc_family_t kBexmorSocjRoles = {
    .regControl = regControl_BexmorSOCJ,
    .play_capable = misc_play_capable_BexmorSOCJ,
    .is_ViewFinder = _is_ViewFinder_BexmorSOCJ,
    .isFirmwareRunning = _isFirmwareRunning_BexmorSOCJ,
    .getBayerPattern = _getBayerPattern_BexmorSOC,
    .updateBufferSize = _updateBufferSize_BexmorSOCJ,
    .setSnapshotMode = _setSnapshotMode_BexmorSOCJ,
    .saveSnapshot = _saveSnapshot_BexmorSOCJ,
    .restoreSnapshot = _restoreSnapshot_BexmorSOCJ,
    .takeSnapshot = _takeSnapshot_BexmorSOCJ,
    .insertJpegHeader = _insertJpegHeader_BexmorSOCJ,
    .getQuantTable = _JPEGGetQuantTable_BexmorSOCJ,
    .scaledQuantTable = scaled_tables,
};

constexpr misc_family_t kJostelSocRoles = {
    .regControl = regControl_JostelSOC,
    .play_capable = misc_play_capable_JostelSOC,
    .is_ViewFinder = _is_ViewFinder_JostelSOC,
    .get_skip = _get_skip_JostelSOC,
    .setSnapshotMode = _setSnapshotMode_JostelSOC,
    .takeSnapshot = _takeSnapshot_JostelSOC,
    .zoneSize = _zoneSize_JostelSOC,
};

constexpr misc_family_t kTarnexSocRoles = {
    .regControl = regControl_TarnexSOC,
    .play_capable = misc_play_capable_TarnexSOC,
    .is_ViewFinder = _is_ViewFinder_TarnexSOC,
    .get_skip = _get_skip_TarnexSOC,
    .setSnapshotMode = _setSnapshotMode_TarnexSOC,
    .takeSnapshot = _takeSnapshot_TarnexSOC,
    .zoneSize = _zoneSize_TarnexSOC,
};

constexpr misc_family_t kGromelSocRoles = {.regControl = regControl_GromelSOC,
                                           .play_capable = misc_play_capable_GromelSOC};

constexpr misc_family_t kUlmretSocRoles = {
    .regControl = regControl_UlmretSOC,
    .play_capable = misc_play_capable_UlmretSOC,
    .is_ViewFinder = _is_ViewFinder_UlmretSOC,
    .get_skip = _get_skip_UlmretSOC,
    .setSnapshotMode = _setSnapshotMode_UlmretSOC,
    .takeSnapshot = _takeSnapshot_UlmretSOC,
    .zoneSize = _zoneSize_UlmretSOC,
};

// The co-processors: one family for every role, except that the NEVRAK
// generation's status blocks have a decoder of their own.
int zamhd_play_capable(_mi_camera_t *)
{
    return misc_play_capable_ZAMHD();
}

void zamhd_snapshot_mode(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *)
{
    _setSnapshotMode_ZAMHD(record, on);
}

void *zamhd_save(_mi_sensorControl_t *)
{
    _saveSnapshot_ZAMHD();
    return nullptr;
}

void zamhd_restore(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    mi_regList_t *none = nullptr;
    _restoreSnapshot_ZAMHD(record, &none);
    if (saved)
        *saved = nullptr;
}

int zamhd_start(_mi_sensorControl_t *record, int count, mi_regList_t *list, int)
{
    return _startSnapshot_ZAMHD(record, count, list);
}

int zamhd_insert(_mi_sensorControl_t *record, unsigned char *data, int *length, mi_regList_t *)
{
    return _insertJpegHeader_ZAMHD(record, -1, data, length);
}

constexpr misc_family_t kZamhdRoles = {
    .regControl = regControl_ZAMHD,
    .play_capable = zamhd_play_capable,
    .is_ViewFinder = _is_ViewFinder_ZAMHD,
    .isFirmwareRunning = _isFirmwareRunning_ZAMHD,
    .updateBufferSize = _updateBufferSize_ZAMHD,
    .getDvsCrop = _getDvsCrop_ZAMHD,
    .setSnapshotMode = zamhd_snapshot_mode,
    .saveSnapshot = zamhd_save,
    .restoreSnapshot = zamhd_restore,
    .takeSnapshot = _takeSnapshot_ZAMHD,
    .startSnapshot = zamhd_start,
    .endSnapshot = _endSnapshot_ZAMHD,
    .halfPress = _halfPress_ZAMHD,
    .pollHalfPressState = _pollHalfPressState_ZAMHD,
    .shutterReleaseTriggered = _shutterReleaseTriggered_ZAMHD,
    .decodeStatusBlock = _decodeStatusBlock_ZAMHD,
    .insertJpegHeader = zamhd_insert,
    .pollDebugOutput = _pollDebugOutput_ZAMHD,
};
constexpr misc_family_t kNevrakRoles = {.decodeStatusBlock = _decodeStatusBlock_NEVRAK};

const struct {
    misc_family token;
    const misc_family_t *roles;
} kSocFamilies[] = {
    {MISC_BexmorSOCJ, &kBexmorSocjRoles},
    {MISC_CaldrinSOC, &kCaldrinSocRoles},
    {MISC_GromelSOC, &kGromelSocRoles},
    {MISC_JostelSOC, &kJostelSocRoles},
    {MISC_TarnexSOC, &kTarnexSocRoles},
    {MISC_UlmretSOC, &kUlmretSocRoles},
    {MISC_ZAMHD, &kZamhdRoles},
    {MISC_NEVRAK, &kNevrakRoles},
};

const bool kRegistered = [] {
    for (const auto &f : kSocFamilies)
        misc_registerFamily(f.token, f.roles);
    return true;
}();

} // namespace
