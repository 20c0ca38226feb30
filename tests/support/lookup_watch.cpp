/*
 * Link-time wrappers stand in front of the four lookups: each notes the names it was given, then
 * returns what the real lookup returns, so callers see no difference. The notes go to one
 * process-wide list, which shares a single mutex with the on/off flag. watchLookups starts a fresh
 * list and askedNames hands out a copy of it.
 */
#include "lookup_watch.h"

#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex gLock;
bool gWatching = false;
std::vector<AskedName> gAsked;

void asked(const char *reg, const char *field)
{
    const std::lock_guard<std::mutex> hold(gLock);
    // A null register name is passed over, since a std::string cannot be built from null; a null
    // bitfield becomes the empty string.
    if (!gWatching || !reg)
        return;
    AskedName name{reg, field ? field : ""};
    // The search keeps first-asked order: asking A, B, A leaves A, B.
    if (std::find(gAsked.begin(), gAsked.end(), name) == gAsked.end())
        gAsked.push_back(std::move(name));
}

} // namespace

void watchLookups(bool on)
{
    const std::lock_guard<std::mutex> hold(gLock);
    // Switching off keeps the list, so it can be read after watching ends.
    if (on)
        gAsked.clear();
    gWatching = on;
}

std::vector<AskedName> askedNames()
{
    const std::lock_guard<std::mutex> hold(gLock);
    return gAsked;
}

// The link wraps the lookups (mangled names); see vistrel_wrap_lookups in
// tests/support/CMakeLists.txt.
extern "C" {
_mi_reg_data_t *__real__Z15mi_FindRegisterP12_mi_camera_tPKc(_mi_camera_t *, const char *);
int __real__Z17mi_ExistsRegisterP12_mi_camera_tPKc(_mi_camera_t *, const char *);
mi_bitfield_t *__real__Z15mi_FindBitfieldP12_mi_camera_tPKcS2_(_mi_camera_t *, const char *, const char *);
int __real__Z17mi_ExistsBitfieldP12_mi_camera_tPKcS2_(_mi_camera_t *, const char *, const char *);

_mi_reg_data_t *__wrap__Z15mi_FindRegisterP12_mi_camera_tPKc(_mi_camera_t *cam, const char *name)
{
    asked(name, nullptr);
    return __real__Z15mi_FindRegisterP12_mi_camera_tPKc(cam, name);
}

int __wrap__Z17mi_ExistsRegisterP12_mi_camera_tPKc(_mi_camera_t *cam, const char *name)
{
    asked(name, nullptr);
    return __real__Z17mi_ExistsRegisterP12_mi_camera_tPKc(cam, name);
}

mi_bitfield_t *__wrap__Z15mi_FindBitfieldP12_mi_camera_tPKcS2_(_mi_camera_t *cam, const char *reg, const char *field)
{
    asked(reg, field);
    return __real__Z15mi_FindBitfieldP12_mi_camera_tPKcS2_(cam, reg, field);
}

int __wrap__Z17mi_ExistsBitfieldP12_mi_camera_tPKcS2_(_mi_camera_t *cam, const char *reg, const char *field)
{
    asked(reg, field);
    return __real__Z17mi_ExistsBitfieldP12_mi_camera_tPKcS2_(cam, reg, field);
}
}
