// Filter-registry release that a display calls when it is destroyed.
#pragma once

// Releases the filter registry's resources; safe to call more than once.
void mi_ReleaseFilters();
