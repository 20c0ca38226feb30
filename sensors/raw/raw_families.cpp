// The raw-sensor families this folder provides, listed once. The sensor
// support library reaches them only through its route tables; the list
// registers them when the program (or a test program) starts, which is why
// the program links the core archive whole.
#include "bexmor.h"
#include "caldrin.h"
#include "dorvik.h"
#include "falsen.h"
#include "fornik.h"
#include "gavrik_jorven.h"
#include "gorvat.h"
#include "hesnar.h"
#include "ilbrek.h"
#include "image_file.h"
#include "ivrand.h"
#include "lusten.h"
#include "nuvrel.h"
#include "orvask.h"
#include "sulvar.h"
#include "zennik.h"

#include "sensorlib/misc_families.h"

namespace {

constexpr misc_family_t kCaldrinRoles = {
    .regControl = regControl_Caldrin,
    .play_capable = misc_play_capable_Caldrin,
    .is_ViewFinder = _is_ViewFinder_Caldrin,
    .getBayerPattern = _getBayerPattern_Caldrin,
    .setSnapshotMode = _setSnapshotMode_Caldrin,
    .setFlashLamp = _setFlashLamp_Caldrin,
    .saveSnapshot = _saveSnapshot_Caldrin,
    .restoreSnapshot = _restoreSnapshot_Caldrin,
    .takeSnapshot = _takeSnapshot_Caldrin,
    .setEmbeddedData = _setEmbeddedData_Caldrin,
};

// Bexmor stills switch the context; the generic grab takes them.
constexpr misc_family_t kBexmorRoles = {
    .regControl = regControl_Bexmor,
    .play_capable = misc_play_capable_Bexmor,
    .is_ViewFinder = _is_ViewFinder_Bexmor,
    .getBayerPattern = _getBayerPattern_Bexmor,
    .setSnapshotMode = _setSnapshotMode_Bexmor,
};

constexpr misc_family_t kIlbrekRoles = {
    .regControl = regControl_Ilbrek,
    .play_capable = misc_play_capable_Ilbrek,
    .is_ViewFinder = _is_ViewFinder_Ilbrek,
    .getBayerPattern = _getBayerPattern_Ilbrek,
    .setSnapshotMode = _setSnapshotMode_Ilbrek,
    .setFlashLamp = _setFlashLamp_Ilbrek,
    .saveSnapshot = _saveSnapshot_Ilbrek,
    .restoreSnapshot = _restoreSnapshot_Ilbrek,
    .takeSnapshot = _takeSnapshot_Ilbrek,
};

// The image-file pseudo sensor answers only register writes; every other
// role takes its dispatcher's answer for a part without a module.
constexpr misc_family_t kBitmapRoles = {
    .regControl = regControl_BITMAP,
};

// Ivrand and Lomrik have no still roles: the generic grab takes them. The
// phase route of both parts (and of the processor sibling) leads here.
constexpr misc_family_t kIvrandRoles = {
    .regControl = regControl_Ivrand,
    .play_capable = misc_play_capable_Ivrand,
    .getBayerPattern = _getBayerPattern_Ivrand,
};

constexpr misc_family_t kLomrikRoles = {
    .regControl = regControl_Lomrik,
    .play_capable = misc_play_capable_Lomrik,
};

// Both strobe sensors share the may-stream and viewfinder tests and the
// flash, save and restore steps.
constexpr misc_family_t kSulvarRoles = {
    .regControl = regControl_Sulvar,
    .play_capable = misc_play_capable_Sulvar,
    .is_ViewFinder = _is_ViewFinder_Sulvar,
    .getBayerPattern = _getBayerPattern_Sulvar,
    .setSnapshotMode = _setSnapshotMode_Sulvar,
    .setFlashLamp = _setFlashLamp_Sulvar,
    .saveSnapshot = _saveSnapshot_Sulvar,
    .restoreSnapshot = _restoreSnapshot_Sulvar,
    .takeSnapshot = _takeSnapshot_Sulvar,
};

constexpr misc_family_t kAbroltRoles = {
    .regControl = regControl_Abrolt,
    .play_capable = misc_play_capable_Abrolt,
    .is_ViewFinder = _is_ViewFinder_Sulvar,
    .getBayerPattern = _getBayerPattern_Abrolt,
    .setSnapshotMode = _setSnapshotMode_Abrolt,
    .setFlashLamp = _setFlashLamp_Sulvar,
    .saveSnapshot = _saveSnapshot_Sulvar,
    .restoreSnapshot = _restoreSnapshot_Sulvar,
    .takeSnapshot = _takeSnapshot_Abrolt,
};

constexpr misc_family_t kGorvatRoles = {
    .regControl = regControl_Gorvat,
    .play_capable = misc_play_capable_Gorvat,
    .is_ViewFinder = _is_ViewFinder_Gorvat,
    .getBayerPattern = _getBayerPattern_Gorvat,
    .setSnapshotMode = _setSnapshotMode_Gorvat,
    .setFlashLamp = _setFlashLamp_Gorvat,
    .saveSnapshot = _saveSnapshot_Gorvat,
    .restoreSnapshot = _restoreSnapshot_Gorvat,
    .takeSnapshot = _takeSnapshot_Gorvat,
};

// Nuvrel takes its phase from Gorvat.
constexpr misc_family_t kNuvrelRoles = {
    .regControl = regControl_Nuvrel,
    .play_capable = misc_play_capable_Nuvrel,
    .is_ViewFinder = _is_ViewFinder_Gorvat,
    .getBayerPattern = _getBayerPattern_Gorvat,
    .setSnapshotMode = _setSnapshotMode_Nuvrel,
    .setFlashLamp = _setFlashLamp_Nuvrel,
    .saveSnapshot = _saveSnapshot_Nuvrel,
    .restoreSnapshot = _restoreSnapshot_Nuvrel,
    .takeSnapshot = _takeSnapshot_Nuvrel,
};

// The LVDS sensors of the older register map and the mode-table sensors
// have no still roles: the generic grab takes them.
constexpr misc_family_t kFalsenRoles = {
    .regControl = regControl_Falsen,
    .play_capable = misc_play_capable_Falsen,
    .getBayerPattern = _getBayerPattern_Falsen,
};

constexpr misc_family_t kDorvikRoles = {
    .regControl = regControl_Dorvik,
    .play_capable = misc_play_capable_Dorvik,
    .getBayerPattern = _getBayerPattern_Dorvik,
};

// The stereo form's phase route leads to the Dorvik record.
constexpr misc_family_t kDorvikSTRoles = {
    .regControl = regControl_DorvikST,
    .play_capable = misc_play_capable_DorvikST,
};

// Zennik has only the hook and the may-stream test; its phase is 0.
constexpr misc_family_t kZennikRoles = {
    .regControl = regControl_Zennik,
    .play_capable = misc_play_capable_Zennik,
};

constexpr misc_family_t kGavrikRoles = {
    .regControl = regControl_GAVRIK,
    .play_capable = misc_play_capable_GAVRIK,
};

constexpr misc_family_t kJorvenRoles = {
    .regControl = regControl_JORVEN,
    .play_capable = misc_play_capable_JORVEN,
};

// The array imager has no still roles; its buffer follows the output size.
constexpr misc_family_t kFornikRoles = {
    .regControl = regControl_FORNIK,
    .play_capable = misc_play_capable_FORNIK,
    .updateBufferSize = _updateBufferSize_FORNIKAI,
};

// Orvask stills are set up here and grabbed generically; the same viewfinder
// test serves the sibling part 98.
constexpr misc_family_t kOrvaskRoles = {
    .regControl = regControl_Orvask,
    .play_capable = misc_play_capable_Orvask,
    .is_ViewFinder = _is_ViewFinder_Orvask,
    .setSnapshotMode = _setSnapshotMode_Orvask,
    .saveSnapshot = _saveSnapshot_Orvask,
    .restoreSnapshot = _restoreSnapshot_Orvask,
};

// Hesnar stills too are grabbed generically. Its viewfinder test also
// serves the Lusten part.
constexpr misc_family_t kHesnarRoles = {
    .regControl = regControl_Hesnar,
    .play_capable = misc_play_capable_Hesnar,
    .is_ViewFinder = _is_ViewFinder_Hesnar,
    .setSnapshotMode = _setSnapshotMode_Hesnar,
    .saveSnapshot = _saveSnapshot_Hesnar,
    .restoreSnapshot = _restoreSnapshot_Hesnar,
};

// Lusten takes its stills itself; its viewfinder test is Hesnar's.
constexpr misc_family_t kLustenRoles = {
    .regControl = regControl_Lusten,
    .play_capable = misc_play_capable_Lusten,
    .setSnapshotMode = _setSnapshotMode_Lusten,
    .setFlashLamp = _setFlashLamp_Lusten,
    .saveSnapshot = _saveSnapshot_Lusten,
    .restoreSnapshot = _restoreSnapshot_Lusten,
    .takeSnapshot = _takeSnapshot_Lusten,
};

const struct {
    misc_family token;
    const misc_family_t *roles;
} kRawFamilies[] = {
    {MISC_Abrolt, &kAbroltRoles}, {MISC_Bexmor, &kBexmorRoles}, {MISC_Caldrin, &kCaldrinRoles},
    {MISC_Gorvat, &kGorvatRoles}, {MISC_Ilbrek, &kIlbrekRoles}, {MISC_Ivrand, &kIvrandRoles},
    {MISC_Lomrik, &kLomrikRoles}, {MISC_Nuvrel, &kNuvrelRoles}, {MISC_Sulvar, &kSulvarRoles},
    {MISC_BITMAP, &kBitmapRoles},
    {MISC_Falsen, &kFalsenRoles},
    {MISC_Dorvik, &kDorvikRoles},
    {MISC_DorvikST, &kDorvikSTRoles},
    {MISC_Zennik, &kZennikRoles},
    {MISC_GAVRIK, &kGavrikRoles},
    {MISC_JORVEN, &kJorvenRoles},
    {MISC_FORNIK, &kFornikRoles},
    {MISC_Orvask, &kOrvaskRoles},
    {MISC_Hesnar, &kHesnarRoles},
    {MISC_Lusten, &kLustenRoles},
};

const bool kRegistered = [] {
    for (const auto &f : kRawFamilies)
        misc_registerFamily(f.token, f.roles);
    return true;
}();

} // namespace
