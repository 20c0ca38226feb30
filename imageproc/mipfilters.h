// The filter registry: the named conversions to 32-bit RGB that a display
// can run on a frame of a given image type, with the init and free pairs of
// their contexts, and the (empty) list of filters from libraries.
#pragma once

#include "mipcontext.h"

#include <cstdint>

// Colour-filter-array kinds: 0 monochrome, 1 plain Bayer, 3 clear-pixel
// RGBC, 4 red-clear-clear-blue, 6 red-clear-clear-clear; 2 and 5 belong to
// particular parts.
typedef int mi_cfa_types;

typedef int (*mip_process_t)(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
typedef int (*mip_init_t)(mip_context **ctx);
typedef void (*mip_free_t)(mip_context *ctx);

struct mi_filter_t {
    char name[256];
    mi_image_types inputType;
    mi_image_types outputType;
    mip_process_t process;
    mip_init_t init; // null: no context
    mip_free_t free;
    intptr_t reserved[3];
};

// Room the caller gives mi_GetFilters, and the size of the custom list.
constexpr int MI_MAX_FILTERS = 100;

// Fills filters (room for MI_MAX_FILTERS) and *count with the filters for
// the input type and colour-filter kind. 0, or 1 after logging "No filters
// found with filter type %d" when a count was asked for and none exists.
// The folder is not used; null filters and count do nothing and answer 0.
int mi_GetFilters(mi_filter_t *filters, int *count, mi_image_types type, mi_cfa_types cfa, const char *folder);

// Appends the custom filters of the input type at *count while there is
// room; 0. Nothing when either pointer is null.
int _getCustomFilters(mi_filter_t *filters, int *count, mi_image_types type, const char *folder);

// Filters from libraries are not loaded in this system: each answers 1.
int _registerInternalFilters(const char *folder);
int _registerExternalFilters(const char *folder);
int _loadCustomFilters(const char *folder);

// Unloads the filter libraries and empties the custom list; safe to call
// more than once.
void mi_ReleaseFilters();
