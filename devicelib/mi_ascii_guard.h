// Read before every source of the program (cmake/VistrelBuild.cmake): the C
// library's case-blind comparisons follow LC_CTYPE, so a name compared with
// them is not found under a Turkish locale. They are poisoned here, after
// their own headers, and names go through osal_stricmp and osal_strnicmp
// (devicelib/mi_ascii.h).
#pragma once

#include <string.h>
#include <strings.h>

#pragma GCC poison strcasecmp strncasecmp strcasestr
