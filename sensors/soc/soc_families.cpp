// The on-chip-processor families this folder provides, listed once. The
// sensor support library reaches them only through its route tables; the
// list registers them when the program (or a test program) starts.
#include "bexmor_socj.h"
#include "caldrin_soc.h"
#include "fendrilsoc.h"
#include "haltorsoc.h"
#include "ivrandsoc.h"
#include "jarvol_soc.h"
#include "karnupsoc.h"
#include "kestov2.h"
#include "mordax.h"
#include "nesdorsoc.h"
#include "prog_soc.h"
#include "quilden_soc.h"
#include "solvek_soc.h"
#include "zamhd.h"
#include "zamhd_status.h"

namespace {

// The role hands over a record but the table builder wants a camera, so this adapter unwraps it; a
// null record is passed on as a null camera.
void scaled_tables(_mi_sensorControl_t *record, int qscale, unsigned char *out)
{
    _FwJpegQscale_BexmorSOCJ(record ? record->camera : nullptr, qscale, out);
}

// Each table names just the roles its family handles; a role left out takes its member's default.
// C++20 wants the designators in the order misc_family_t declares its members, so a new role has
// to go in at its declared place and not simply at the end.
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

// This family supplies get_skip and zoneSize but no save or restore pair, so a snapshot here goes
// through setSnapshotMode and takeSnapshot alone.
constexpr misc_family_t kJostelSocRoles = {
    .regControl = regControl_JostelSOC,
    .play_capable = misc_play_capable_JostelSOC,
    .is_ViewFinder = _is_ViewFinder_JostelSOC,
    .get_skip = _get_skip_JostelSOC,
    .setSnapshotMode = _setSnapshotMode_JostelSOC,
    .takeSnapshot = _takeSnapshot_JostelSOC,
    .zoneSize = _zoneSize_JostelSOC,
};

// The same seven roles as the Jostel table, each with this family's own handler; a role added to
// one is not shared with the other.
constexpr misc_family_t kTarnexSocRoles = {
    .regControl = regControl_TarnexSOC,
    .play_capable = misc_play_capable_TarnexSOC,
    .is_ViewFinder = _is_ViewFinder_TarnexSOC,
    .get_skip = _get_skip_TarnexSOC,
    .setSnapshotMode = _setSnapshotMode_TarnexSOC,
    .takeSnapshot = _takeSnapshot_TarnexSOC,
    .zoneSize = _zoneSize_TarnexSOC,
};

// Register control and the play check are the whole table; snapshot and viewfinder roles keep
// their defaults.
constexpr misc_family_t kGromelSocRoles = {.regControl = regControl_GromelSOC,
                                           .play_capable = misc_play_capable_GromelSOC};

// The third table with the Jostel set of seven roles, again with separate handlers throughout.
constexpr misc_family_t kUlmretSocRoles = {
    .regControl = regControl_UlmretSOC,
    .play_capable = misc_play_capable_UlmretSOC,
    .is_ViewFinder = _is_ViewFinder_UlmretSOC,
    .get_skip = _get_skip_UlmretSOC,
    .setSnapshotMode = _setSnapshotMode_UlmretSOC,
    .takeSnapshot = _takeSnapshot_UlmretSOC,
    .zoneSize = _zoneSize_UlmretSOC,
};

// The chip family and its companion processor: the companion reads the
// encoder's tables and checks thumbnails with the chip family's handlers,
// which the routes give to both.
constexpr misc_family_t kJarvolSocRoles = {
    .regControl = regControl_JarvolSOC,
    .play_capable = misc_play_capable_JarvolSOC,
    .is_ViewFinder = _is_ViewFinder_JarvolSOC,
    .isFirmwareRunning = _isFirmwareRunning_JarvolSOC,
    .getBayerPattern = _getBayerPattern_JarvolSOC,
    .setSnapshotMode = _setSnapshotMode_JarvolSOC,
    .saveSnapshot = _saveSnapshot_JarvolSOC,
    .restoreSnapshot = _restoreSnapshot_JarvolSOC,
    .takeSnapshot = _takeSnapshot_JarvolSOC,
    .startSnapshot = _startSnapshot_JarvolSOC,
    .endSnapshot = _endSnapshot_JarvolSOC,
    .halfPress = _halfPress_JarvolSOC,
    .checkThumbnail = _checkThumbnail_JarvolSOC,
    .insertJpegHeader = _insertJpegHeader_JarvolSOC,
    .getQuantTable = _JPEGGetQuantTable_JarvolSOC,
    .detectFarSensors = _detectFarSensors_JarvolSOC,
};

// Captures are started and ended explicitly, yet there is no half-press role. Headers are inserted
// here too, but no quantisation-table reader or thumbnail check is listed.
constexpr misc_family_t kKestov2Roles = {
    .regControl = regControl_KESTOV2,
    .play_capable = misc_play_capable_KESTOV2,
    .is_ViewFinder = _is_ViewFinder_KESTOV2,
    .isFirmwareRunning = _isFirmwareRunning_KESTOV2,
    .setSnapshotMode = _setSnapshotMode_KESTOV2,
    .saveSnapshot = _saveSnapshot_KESTOV2,
    .restoreSnapshot = _restoreSnapshot_KESTOV2,
    .takeSnapshot = _takeSnapshot_KESTOV2,
    .startSnapshot = _startSnapshot_KESTOV2,
    .endSnapshot = _endSnapshot_KESTOV2,
    .insertJpegHeader = _insertJpegHeader_KESTOV2,
    .detectFarSensors = _detectFarSensors_KESTOV2,
};


// The co-processors: one family for every role, except that the NEVRAK
// generation's status blocks have a decoder of their own.
int zamhd_play_capable(_mi_camera_t *)
{
    // The answer does not depend on the camera, so the role's argument is dropped.
    return misc_play_capable_ZAMHD();
}

// The role's four doubles and its register list have no counterpart in this family's function;
// only the record and the on switch get through.
void zamhd_snapshot_mode(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *)
{
    _setSnapshotMode_ZAMHD(record, on);
}

// The role must answer with a pointer to saved state, but this family's save returns nothing to
// hand over, so the caller gets null and has nothing to free.
void *zamhd_save(_mi_sensorControl_t *)
{
    _saveSnapshot_ZAMHD();
    return nullptr;
}

void zamhd_restore(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    // The family's restore wants the address of a list pointer. It gets that of a local null one,
    // so the caller's list is not passed on and gains no entries from here.
    mi_regList_t *none = nullptr;
    _restoreSnapshot_ZAMHD(record, &none);
    // The caller's pointer is cleared to match the null that the save answered; a caller that
    // passes no pointer at all is accepted.
    if (saved)
        *saved = nullptr;
}

// The role's last argument is ignored; the frame count and the list go through unchanged.
int zamhd_start(_mi_sensorControl_t *record, int count, mi_regList_t *list, int)
{
    return _startSnapshot_ZAMHD(record, count, list);
}

// The role has no selector, so -1 is passed in its place, and the role's register list is dropped.
// The length is both read and updated through the pointer.
int zamhd_insert(_mi_sensorControl_t *record, unsigned char *data, int *length, mi_regList_t *)
{
    return _insertJpegHeader_ZAMHD(record, -1, data, length);
}

// The handlers whose signatures already match the roles are listed directly; the zamhd_ adapters
// stand where they differ. This is the only table here that fills getDvsCrop, pollHalfPressState,
// shutterReleaseTriggered and pollDebugOutput.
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
// Just the decoder is filled in, so the routes must send this generation's other roles to the
// ZAMHD family; a role routed here by mistake would find only the default.
constexpr misc_family_t kNevrakRoles = {.decodeStatusBlock = _decodeStatusBlock_NEVRAK};

// The phase route of part 10 leads to the raw Ivrand record, which serves it.
constexpr misc_family_t kIvrandSocRoles = {
    .regControl = regControl_IvrandSOC,
    .play_capable = misc_play_capable_IvrandSOC,
    .is_ViewFinder = _is_ViewFinder_IvrandSOC,
    .setSnapshotMode = _setSnapshotMode_IvrandSOC,
    .setFlashLamp = _setFlashLamp_IvrandSOC,
    .saveSnapshot = _saveSnapshot_IvrandSOC,
    .restoreSnapshot = _restoreSnapshot_IvrandSOC,
    .takeSnapshot = _takeSnapshot_IvrandSOC,
    .setBaseMatrix = _setBaseMatrix_IvrandSOC,
    .getBaseMatrix = _getBaseMatrix_IvrandSOC,
};
// The host-command families.
constexpr misc_family_t kHaltorSocRoles = {.regControl = regControl_HaltorSOC,
                                           .play_capable = misc_play_capable_HaltorSOC,
                                           .cmdControl = cmdControl_HaltorSOC};
// Beyond the host-command entry, this family answers whether its firmware runs and which Bayer
// pattern applies; snapshots are not among its roles.
constexpr misc_family_t kKarnupSocRoles = {.regControl = regControl_KarnupSOC,
                                           .play_capable = misc_play_capable_KarnupSOC,
                                           .cmdControl = cmdControl_KarnupSOC,
                                           .isFirmwareRunning = _isFirmwareRunning_KarnupSOC,
                                           .getBayerPattern = _getBayerPattern_KarnupSOC};
// Unlike the other host-command tables around it, this one lists no cmdControl.
constexpr misc_family_t kNesdorSocRoles = {.regControl = regControl_NesdorSOC,
                                           .play_capable = misc_play_capable_NesdorSOC,
                                           .isFirmwareRunning = _isFirmwareRunning_NesdorSOC,
                                           .getBayerPattern = _getBayerPattern_NesdorSOC};
// Of the host-command tables, this is the one that also reads data blocks and inserts JPEG
// headers.
constexpr misc_family_t kFendrilSocRoles = {.regControl = regControl_FendrilSOC,
                                            .play_capable = misc_play_capable_FendrilSOC,
                                            .cmdControl = cmdControl_FendrilSOC,
                                            .isFirmwareRunning = _isFirmwareRunning_FendrilSOC,
                                            .getBayerPattern = _getBayerPattern_FendrilSOC,
                                            .getDataBlock = _getDataBlock_FendrilSOC,
                                            .insertJpegHeader = _insertJpegHeader_FendrilSOC};
// Adds the search for far sensors to the host-command roles, as the Jarvol and KESTOV2 tables do
// for theirs.
constexpr misc_family_t kMordaxRoles = {.regControl = regControl_MORDAX,
                                        .play_capable = misc_play_capable_MORDAX,
                                        .cmdControl = cmdControl_MORDAX,
                                        .isFirmwareRunning = _isFirmwareRunning_MORDAX,
                                        .getBayerPattern = _getBayerPattern_MORDAX,
                                        .detectFarSensors = _detectFarSensors_MORDAX};

// The two-output processor (its thumbnail check serves part 68 as well).
void *quilden_save(_mi_sensorControl_t *record)
{
    // What the save keeps does not come back through its return value, so the role's answer is
    // null.
    _saveSnapshot_QuildenSOC(record);
    return nullptr;
}

// The saved pointer is passed on as it came, without being cleared here as the ZAMHD adapter does;
// the list is dropped.
void quilden_restore(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    _restoreSnapshot_QuildenSOC(record, saved);
}

// Only the record and the on switch matter to this family. It works on the camera directly, so the
// caller's list receives nothing from a mode change.
void quilden_snapshot_mode(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *)
{
    _setSnapshotMode_QuildenSOC(record, on);
}

// Drops the role's last argument; the list is kept because the start lists the sequencer writes it
// makes.
int quilden_start(_mi_sensorControl_t *record, int count, mi_regList_t *list, int)
{
    return _startSnapshot_QuildenSOC(record, count, list);
}

// The family's function takes the camera, so the record is dereferenced here and must not be null.
int quilden_half_press(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    return _halfPress_QuildenSOC(record->camera, on, list);
}

// As for ZAMHD, -1 stands in for the selector that the role does not carry, and the list is not
// used.
int quilden_insert(_mi_sensorControl_t *record, unsigned char *data, int *length, mi_regList_t *)
{
    return _insertJpegHeader_QuildenSOC(record, -1, data, length);
}

// The full still sequence is covered: half-press, start, take and end, with save and restore
// around it. _touchJpegQtables_QuildenSOC is no role of its own; the snapshot mode switch calls
// it.
constexpr misc_family_t kQuildenSocRoles = {
    .regControl = regControl_QuildenSOC,
    .play_capable = misc_play_capable_QuildenSOC,
    .is_ViewFinder = _is_ViewFinder_QuildenSOC,
    .isFirmwareRunning = _isFirmwareRunning_QuildenSOC,
    .getBayerPattern = _getBayerPattern_QuildenSOC,
    .setSnapshotMode = quilden_snapshot_mode,
    .saveSnapshot = quilden_save,
    .restoreSnapshot = quilden_restore,
    .takeSnapshot = _takeSnapshot_QuildenSOC,
    .startSnapshot = quilden_start,
    .endSnapshot = _endSnapshot_QuildenSOC,
    .halfPress = quilden_half_press,
    .checkThumbnail = _checkThumbnail_QuildenSOC,
    .insertJpegHeader = quilden_insert,
    .getQuantTable = _JPEGGetQuantTable_QuildenSOC,
};

// The per-state sequencer chip. Its thumbnail check is the two-output
// family's, which the routes give it; it has no half-press.
void solvek_snapshot_mode(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *list)
{
    // This family's mode switch does take the register list, so it is forwarded, where the Quilden
    // and ZAMHD adapters drop it. The four doubles are still ignored.
    _setSnapshotMode_SolvekSOC(record, on, list);
}

// The role's last argument has no use here; count and list are forwarded as given.
int solvek_start(_mi_sensorControl_t *record, int count, mi_regList_t *list, int)
{
    return _startSnapshot_SolvekSOC(record, count, list);
}

// The selector is again fixed at -1, since the role cannot supply one.
int solvek_insert(_mi_sensorControl_t *record, unsigned char *data, int *length, mi_regList_t *)
{
    return _insertJpegHeader_SolvekSOC(record, -1, data, length);
}

// halfPress and checkThumbnail are left at their defaults on purpose of the routes: a thumbnail
// check reached through this table would find no handler.
constexpr misc_family_t kSolvekSocRoles = {
    .regControl = regControl_SolvekSOC,
    .play_capable = misc_play_capable_SolvekSOC,
    .is_ViewFinder = _is_ViewFinder_SolvekSOC,
    .isFirmwareRunning = _isFirmwareRunning_SolvekSOC,
    .getBayerPattern = _getBayerPattern_SolvekSOC,
    .setSnapshotMode = solvek_snapshot_mode,
    .saveSnapshot = _saveSnapshot_SolvekSOC,
    .restoreSnapshot = _restoreSnapshot_SolvekSOC,
    .takeSnapshot = _takeSnapshot_SolvekSOC,
    .startSnapshot = solvek_start,
    .endSnapshot = _endSnapshot_SolvekSOC,
    .insertJpegHeader = solvek_insert,
    .getQuantTable = _JPEGGetQuantTable_SolvekSOC,
};

// Pairs each family token with its table. A new family needs a row here as well as its table, or
// it is never registered. The tables have static storage, so the pointers handed over stay valid
// for the whole run.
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
    {MISC_JarvolSOC, &kJarvolSocRoles},
    {MISC_KESTOV2, &kKestov2Roles},
    {MISC_ZAMHD, &kZamhdRoles},
    {MISC_NEVRAK, &kNevrakRoles},
    {MISC_IvrandSOC, &kIvrandSocRoles},
    {MISC_HaltorSOC, &kHaltorSocRoles},
    {MISC_KarnupSOC, &kKarnupSocRoles},
    {MISC_NesdorSOC, &kNesdorSocRoles},
    {MISC_FendrilSOC, &kFendrilSocRoles},
    {MISC_MORDAX, &kMordaxRoles},
    {MISC_QuildenSOC, &kQuildenSocRoles},
    {MISC_SolvekSOC, &kSolvekSocRoles},
};

// Runs while the program's statics are being initialised. The language sets no order between
// source files, so misc_registerFamily must work before other files' initialisers have run.
// Everything in this file has internal linkage, so a static library would give the linker no
// symbol to pull it in by; it has to be linked as an object or with the whole archive.
const bool kRegistered = [] {
    for (const auto &f : kSocFamilies)
        misc_registerFamily(f.token, f.roles);
    // The value carries no result; it only gives the constant an initialiser, which is what makes
    // the loop run.
    return true;
}();

} // namespace
