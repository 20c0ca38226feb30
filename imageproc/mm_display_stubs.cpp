#include "mm_display_stubs.h"

// The filter registry holds nothing yet, so there is nothing to release.
void mi_ReleaseFilters() {}
