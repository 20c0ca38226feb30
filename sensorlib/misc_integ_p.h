// Helpers the integration-time files share.
#pragma once

#include "misc_helpers.h"

#include "devicelib/mi_imagetypes.h"

#include <algorithm>
#include <climits>
#include <string>

namespace misc_integ {

using i64 = long long;

inline i64 rd(_mi_camera_t *cam, const char *name, int useCache = 1)
{
    return _readRegister(cam, name, nullptr, useCache);
}

// An on-chip processor may change the read-mode registers behind the
// cache's back.
inline int soc_cache(_mi_camera_t *cam)
{
    return mi_IsSOC(cam) ? 0 : 1;
}

inline std::string mode_register(_mi_camera_t *cam)
{
    return rd(cam, "CONTEXT_CONTROL:READ_MODE_CONTEXT", soc_cache(cam)) ? "READ_MODE_B" : "READ_MODE_A";
}

inline int32_t to_int32(i64 v)
{
    return static_cast<int32_t>(std::clamp<i64>(v, INT32_MIN, INT32_MAX));
}

} // namespace misc_integ
