/*
 * Maps an image type and a colour-filter kind to rows of constant tables, where a row joins a
 * display name to the function that converts a frame and to the init and free pair of its context.
 * mi_GetFilters chooses a table through builtInFilters, copies its rows to the caller, then has
 * _getCustomFilters append matching rows from a shared list. The built-in tables are constant and
 * need no lock. The custom list and the library handles share one mutex, which mi_ReleaseFilters
 * holds for as long as it closes libraries.
 */
#include "mipfilters.h"
#include "mipbayer16.h"
#include "mipjpeg.h"
#include "mippng.h"
#include "miprgb565.h"
#include "mipycbcr.h"

#include "devicelib/mi_errors.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

namespace {

// A view that points at rows in static storage and owns nothing, so it can be returned by value.
// Having no rows is written as a null pointer with count 0.
struct Table {
    const mi_filter_t *rows;
    int count;
};

constexpr mi_filter_t row(const char *name, mi_image_types in, mip_process_t process, mip_init_t init, mip_free_t free)
{
    // Zeroing the record is what ends the name: the loop copies at most 255 characters and no
    // terminator, so at least the last of the 256 bytes stays zero. It also clears the reserved
    // words.
    mi_filter_t r{};
    for (int k = 0; k < 255 && name[k]; ++k)
        r.name[k] = name[k];
    r.inputType = in;
    r.outputType = MI_RGB32;
    r.process = process;
    r.init = init;
    r.free = free;
    return r;
}

// The default input type stays in the row even where a table serves other types. A request for
// MI_BAYER_14, for example, returns rows marked MI_BAYER_S12, so inputType need not equal the type
// asked for.
constexpr mi_filter_t ip(const char *name, mip_process_t process, mi_image_types in = MI_BAYER_S12)
{
    return row(name, in, process, Init_IPContext, Free_IPContext);
}
// Like its neighbours, this helper fixes init and free together, so that a context made by one
// family is not released by another.
constexpr mi_filter_t ycbcr(const char *name, mi_image_types in, mip_process_t process)
{
    return row(name, in, process, Init_YCbCrContext, Free_YCbCrContext);
}
constexpr mi_filter_t rgb(const char *name, mi_image_types in, mip_process_t process)
{
    return row(name, in, process, Init_RgbContext, Free_RgbContext);
}
constexpr mi_filter_t jpeg(const char *name, mi_image_types in, mip_process_t process)
{
    return row(name, in, process, Init_JpegContext, Free_JpegContext);
}

// Rows reach the caller in this order, so a place in the table is also an index in the caller's
// list; inserting a row shifts all those after it.
const mi_filter_t bayerS12Filters[] = {
    ip("RGB (Pattern Recognition)", InterpolationPatternRecog),
    ip("RGB (Laroche-Prescott)", InterpolationLarochePrescott),
    ip("RGB (fast-linear)", InterpolationLinear),
    ip("Bayer Grayscale", InterpolationBayerGray),
    ip("RGB (Anisotropic)", InterpolationAnisotropic),
    ip("Bayer Color", InterpolationBayerColor),
    ip("Bayer Tiled Grayscale", InterpolationTiledGray),
    ip("Bayer Green", InterpolationBayerGreen),
    ip("Bayer Green1", InterpolationBayerGreen1),
    ip("Bayer Green2", InterpolationBayerGreen2),
    ip("Bayer Red", InterpolationBayerRed),
    ip("Bayer Blue", InterpolationBayerBlue),
};

// The grayscale, tiled, red, green and blue rows run the same functions as the plain Bayer table
// under other names, so a change to one of those functions affects both tables.
const mi_filter_t rgbcS12Filters[] = {
    ip("RGB (Standard Demosaic)", InterpolationRgbcStandard),
    ip("RGBC Grayscale", InterpolationBayerGray),
    ip("RGBC Color", InterpolationRgbcColor),
    ip("RGBC Tiled Grayscale", InterpolationTiledGray),
    ip("RGBC Clear", InterpolationRgbcClear),
    ip("RGBC Red", InterpolationBayerRed),
    ip("RGBC Green", InterpolationBayerGreen2),
    ip("RGBC Blue", InterpolationBayerBlue),
};

constexpr mi_filter_t kHdrPipeline =
    row("HDR Pipeline", MI_BAYER_14_HDR, HdrToRgbPipeline, Init_HdrContext, Free_HdrContext);

// These ten rows and the pipeline fill the 11 places of hdrTable. If a row is added here without
// raising that size, the last row is left out.
constexpr mi_filter_t kHdrDemosaic[] = {
    ip("RGB (Pattern Recognition)", InterpolationPatternRecog),
    ip("RGB (fast-linear)", InterpolationLinear),
    ip("Bayer Grayscale", InterpolationBayerGray),
    ip("Bayer Color", InterpolationBayerColor),
    ip("Bayer Tiled Grayscale", InterpolationTiledGray),
    ip("Bayer Green", InterpolationBayerGreen),
    ip("Bayer Green1", InterpolationBayerGreen1),
    ip("Bayer Green2", InterpolationBayerGreen2),
    ip("Bayer Red", InterpolationBayerRed),
    ip("Bayer Blue", InterpolationBayerBlue),
};

// The HDR tables: the demosaic rows with "HDR Pipeline" put in at a row.
constexpr std::array<mi_filter_t, 11> hdrTable(size_t pipelineAt)
{
    std::array<mi_filter_t, 11> t{};
    // k moves on only when a demosaic row is taken. With pipelineAt 2, places 0 and 1 take rows 0
    // and 1, place 2 takes the pipeline, and place 3 continues with row 2.
    for (size_t i = 0, k = 0; i < t.size(); ++i)
        t[i] = i == pipelineAt ? kHdrPipeline : kHdrDemosaic[k++];
    return t;
}

constexpr std::array<mi_filter_t, 11> HdrFilters = hdrTable(0);
// With the pipeline third, entry 0 is "RGB (Pattern Recognition)", whereas HdrFilters has the
// pipeline itself as entry 0.
constexpr std::array<mi_filter_t, 11> HdrFilters_DefaultRGB = hdrTable(2);

const mi_filter_t bayerS24Filters[] = {
    ip("RGB (Pattern Recognition)", InterpolationPatternRecog, MI_BAYER_S24),
    ip("Bayer Grayscale", InterpolationBayerGray, MI_BAYER_S24),
};

const mi_filter_t ycbcrFilters[] = {
    ycbcr("YCbCr to RGB", MI_YCBCR, YCbCr_RGB),       ycbcr("YCbCr (Y only)", MI_YCBCR, YCbCr_Y),
    ycbcr("YCbCr (CbCr Only)", MI_YCBCR, YCbCr_CbCr), ycbcr("YCbCr (Cb only)", MI_YCBCR, YCbCr_Cb),
    ycbcr("YCbCr (Cr only)", MI_YCBCR, YCbCr_Cr),
};

const mi_filter_t ycbcr10Filters[] = {
    ycbcr("YCbCr-10 to RGB", MI_YCBCR_10, YCbCr10_RGB),       ycbcr("YCbCr-10 (Y only)", MI_YCBCR_10, YCbCr10_Y),
    ycbcr("YCbCr-10 (CbCr Only)", MI_YCBCR_10, YCbCr10_CbCr), ycbcr("YCbCr-10 (Cb only)", MI_YCBCR_10, YCbCr10_Cb),
    ycbcr("YCbCr-10 (Cr only)", MI_YCBCR_10, YCbCr10_Cr),
};

const mi_filter_t rgb565Filters[] = {rgb("RGB 565 to RGB", MI_RGB565, rgb565_rgb32)};
const mi_filter_t rgb555Filters[] = {rgb("RGB 555 to RGB", MI_RGB555, rgb555_rgb32)};
const mi_filter_t rgb555lFilters[] = {rgb("RGB 555L to RGB", MI_RGB555L, rgb555l_rgb32)};
const mi_filter_t rgb555mFilters[] = {rgb("RGB 555M to RGB", MI_RGB555M, rgb555m_rgb32)};
const mi_filter_t rgb444XFilters[] = {rgb("RGB 444X to RGB", MI_RGB444X, rgb444X_rgb32)};
const mi_filter_t rgbX444Filters[] = {rgb("RGB X444 to RGB", MI_RGBX444, rgbX444_rgb32)};
const mi_filter_t rgb332Filters[] = {rgb("RGB 332 to RGB", MI_RGB332, rgb332_rgb32)};
const mi_filter_t rgb24Filters[] = {rgb("RGB 24 to RGB", MI_RGB24, rgb24_rgb32)};
const mi_filter_t rgb32Filters[] = {rgb("RGB 32 to RGB", MI_RGB32, rgb32_rgb32)};
// This row has neither init nor free, so whoever runs it must test both for null before calling
// them. The PNG row is the same.
const mi_filter_t rgb48Filters[] = {row("RGB 48 to RGB", MI_RGB48, rgb48_rgb32, nullptr, nullptr)};
const mi_filter_t bgrgFilters[] = {rgb("Progressive Bayer to RGB", MI_BGRG, bgrg_rgb32)};
const mi_filter_t yuv420Filters[] = {ycbcr("YUV 4:2:0 to RGB", MI_YUV420, YUV420toRGB)};
const mi_filter_t m420Filters[] = {ycbcr("M420 to RGB", MI_M420, M420toRGB)};
const mi_filter_t y400Filters[] = {ycbcr("Y to RGB", MI_Y400, Y400toRGB)};
const mi_filter_t PNGFilters[] = {row("PNG to RGB", MI_PNG, PNG_rgb32, nullptr, nullptr)};
const mi_filter_t JPEGFilters[] = {jpeg("JPEG to RGB", MI_JPEG, JPEG_rgb32)};
const mi_filter_t JpegSpeedTagsFilters[] = {jpeg("JPEG with SpeedTags to RGB", MI_JPEG_SPEEDTAGS, JPEG_SpeedTags_rgb32)};

// Taking the array by reference lets N be deduced, so a table can grow without a separate count to
// keep in step.
template <size_t N> Table all(const mi_filter_t (&rows)[N])
{
    return {rows, int(N)};
}
template <size_t N> Table all(const std::array<mi_filter_t, N> &rows)
{
    return {rows.data(), int(N)};
}

// The one-row tables, found by their input type.
const Table kSingleFilters[] = {
    all(rgb565Filters), all(rgb555Filters), all(rgb555lFilters), all(rgb555mFilters), all(rgb444XFilters),
    all(rgbX444Filters), all(rgb332Filters), all(rgb24Filters),   all(rgb32Filters),    all(rgb48Filters),
    all(bgrgFilters),    all(yuv420Filters), all(m420Filters),    all(y400Filters),     all(PNGFilters),
    all(JPEGFilters),    all(JpegSpeedTagsFilters),
};

Table singleFilterOf(mi_image_types type)
{
    // MI_JPEG_ROT has no table of its own and borrows the MI_JPEG one; the row returned still
    // names MI_JPEG as its input type.
    mi_image_types key = type == MI_JPEG_ROT ? MI_JPEG : type;
    for (const Table &t : kSingleFilters)
        if (t.rows[0].inputType == key)
            return t;
    return {nullptr, 0};
}

Table builtInFilters(mi_image_types type, mi_cfa_types cfa)
{
    // Only kind 3 selects the RGBC tables. The other kinds, 4 and 6 included, get the plain Bayer
    // ones.
    const bool clearPixel = cfa == 3;
    switch (type) {
    case MI_YCBCR:
        return all(ycbcrFilters);
    case MI_YCBCR_10:
        return all(ycbcr10Filters);
    case MI_BAYER_S12:
    case MI_BAYER_14:
        return clearPixel ? all(rgbcS12Filters) : all(bayerS12Filters);
    // These three types ignore the colour-filter kind, unlike MI_BAYER_16 below, which turns to
    // the RGBC table for kind 3.
    case MI_BAYER_12_HDR:
    case MI_BAYER_14_HDR:
    case MI_BAYER_20:
        return all(HdrFilters);
    case MI_BAYER_16:
        return clearPixel ? all(rgbcS12Filters) : all(HdrFilters_DefaultRGB);
    case MI_BAYER_S24:
        // Kind 3 has no built-in rows at this depth, so mi_GetFilters reports an error unless a
        // custom filter matches.
        return clearPixel ? Table{nullptr, 0} : all(bayerS24Filters);
    default:
        return singleFilterOf(type);
    }
}

// Filters from libraries and the libraries' handles; guarded because every
// display thread reads the list and a display being destroyed empties it.
std::mutex g_customFiltersLock;
mi_filter_t g_CustomFilters[MI_MAX_FILTERS];
int g_nNumCustomFilters = 0;
constexpr int kMaxOpenLibraries = 40;
void *g_hOpenDLLs[kMaxOpenLibraries];
int g_nOpenDLLs = 0;

} // namespace

// Appends rather than fills: *count must already hold the number of rows in use, since it is both
// the write position and the limit test. Rows are copied whole, so the caller's list does not
// depend on the lock afterwards.
int _getCustomFilters(mi_filter_t *filters, int *count, mi_image_types type, const char *)
{
    if (!filters || !count)
        return 0;
    std::lock_guard<std::mutex> lock(g_customFiltersLock);
    for (int i = 0; i < g_nNumCustomFilters && *count < MI_MAX_FILTERS; ++i)
        if (g_CustomFilters[i].inputType == type)
            filters[(*count)++] = g_CustomFilters[i];
    return 0;
}

int mi_GetFilters(mi_filter_t *filters, int *count, mi_image_types type, mi_cfa_types cfa, const char *folder)
{
    // Cleared before anything else, so that a failed lookup leaves 0 and the append below starts
    // from a known position.
    if (count)
        *count = 0;
    Table t = builtInFilters(type, cfa);
    if (filters && count && t.count > 0) {
        // The longest built-in table has 12 rows, well within the MI_MAX_FILTERS places the caller
        // provides, so no bound is tested here.
        std::copy(t.rows, t.rows + t.count, filters);
        *count = t.count;
    }
    _getCustomFilters(filters, count, type, folder);
    // Tested after the custom rows are added, so a type served only by a custom filter still
    // counts as success.
    if (!count || *count > 0)
        return 0;
    // The fixed text takes 34 characters and an int at most 11, so the message fits with its
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, "No filters found with filter type %d", int(type));
    return mi_Errorlog(MI_CAMERA_ERROR, 2, text, "miplib", "mi_GetFilters", __LINE__);
}

int _registerInternalFilters(const char *)
{
    return 1;
}
int _registerExternalFilters(const char *)
{
    return 1;
}
int _loadCustomFilters(const char *)
{
    return 1;
}

void mi_ReleaseFilters()
{
    // Held across the unregister calls too. The mutex is not recursive, so a library's unregister
    // function must not call back into _getCustomFilters or mi_GetFilters.
    std::lock_guard<std::mutex> lock(g_customFiltersLock);
    // Libraries are closed from the highest slot down, the last opened first if slots are filled
    // in order.
    for (int i = g_nOpenDLLs - 1; i >= 0; --i) {
        void *library = g_hOpenDLLs[i];
        if (!library)
            continue;
        // The decorated name is tried first and the plain one only if it is absent, so at most one
        // entry point runs per library.
        void *entry = dlsym(library, "_UnRegisterDLL@0");
        if (!entry)
            entry = dlsym(library, "UnRegisterDLL");
        // Must come before dlclose, because the function's code lies in the library being closed.
        if (entry)
            reinterpret_cast<void (*)()>(entry)();
        dlclose(library);
        g_hOpenDLLs[i] = nullptr;
    }
    g_nOpenDLLs = 0;
    // Emptied before the lock is released, so no later reader copies a row whose functions may lie
    // in a closed library. Rows copied earlier must not be run after this.
    g_nNumCustomFilters = 0;
}
