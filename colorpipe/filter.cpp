/*
 * Runs one image conversion, chosen by index from the list that mi_GetFilters gives for an input
 * type. The constructor creates the filter's context, copies settings from a template of the same
 * kind and then restores the fields that must be this object's own. Use narrows the frame to the
 * active area, records where that view starts and converts it whole or as four quadrants. Both
 * routes end in ProcessPart, which adjusts the mosaic phase for the part's position.
 * m_EffOutFormat describes the output of the latest Use.
 */
#include "filter.h"

#include "imageproc/mipalloc.h"
#include "imageproc/mipbayersite.h"

#include <cstring>

bool CFilter::IsBayerType(int type)
{
    switch (type) {
    case MI_BAYER_8:
    case MI_BAYER_10:
    case MI_BAYER_8_ZOOM:
    case MI_BAYER_10_ZOOM:
    case MI_BAYER_12:
    case MI_BAYER_S12:
    case MI_BAYER_STEREO:
    case MI_BAYER_14:
    case MI_BAYER_12_HDR:
    case MI_BAYER_14_HDR:
    case MI_BAYER_20:
    case MI_BAYER_10_IHDR:
    case MI_BAYER_16:
    case MI_BAYER_6:
    case MI_BAYER_S24:
        return true;
    default:
        return false;
    }
}

namespace {

// The postview of a copied context never draws into a still: the template's
// postview belongs to the live display.
void clear_postview_mode(mip_pv_context &pv)
{
    if (pv.kind == MIP_CONTEXT_RGB)
        pv.rgb.subImageMode = 0;
    else
        pv.ycbcr.postviewMode = 0;
}

} // namespace

int CFilter::StrideFromType(int type, int width)
{
    switch (type) {
    case MI_BAYER_10:
    case MI_BAYER_10_ZOOM:
    case MI_YCBCR:
    case MI_RGB565:
    case MI_RGB555:
    case MI_RGB444X:
    case MI_RGBX444:
    case MI_BAYER_12:
    case MI_JPEG:
    case MI_BGRG:
    case MI_YUV420:
    case MI_BAYER_14:
    case MI_BAYER_12_HDR:
    case MI_BAYER_14_HDR:
    case MI_M420:
    case MI_BAYER_10_IHDR:
    case MI_JPEG_SPEEDTAGS:
    case MI_BAYER_16:
    case MI_JPEG_ROT:
    case MI_RGB555L:
    case MI_RGB555M:
        return 2 * width;
    case MI_RGB24:
        return 3 * width;
    case MI_RGB32:
    case MI_BAYER_20:
    case MI_YCBCR_10:
        return 4 * width;
    case MI_BAYER_S12:
        // Rounds 2 * width up to a multiple of 16. Adding 14 is enough because the product is
        // even: width 8 stays at 16 bytes, width 9 goes from 18 to 32.
        return (2 * width + 14) & ~15;
    case MI_RGB48:
        return 6 * width;
    case MI_BAYER_S24:
        return 4 * mm_PitchS24(width); // whole 32-bit samples, as the conversion writes them
    default:
        return width;
    }
}

int CFilter::BytesPerPixelFromType(int type)
{
    switch (type) {
    case MI_BAYER_8_ZOOM:
    case MI_BAYER_STEREO:
    case MI_PNG:
    case MI_RGB332:
    case MI_BAYER_6:
    case MI_Y400:
        return 1;
    case MI_RGB24:
        return 3;
    case MI_RGB32:
    case MI_BAYER_20:
    case MI_YCBCR_10:
    case MI_BAYER_S24:
        return 4;
    case MI_RGB48:
        return 6;
    default:
        // Types not listed above take 2 bytes when their number lies from 2 to 35, and 1
        // otherwise. A new type therefore needs its own case if neither fits.
        return type < 2 || type > 35 ? 1 : 2;
    }
}

CFilter::CFilter(int index, mi_image_types inputType, mi_image_types outputType, int width, int height,
                 mi_cfa_types cfa, const mip_context *tmpl, const char *name)
{
    m_InFormat = {inputType, width, height, StrideFromType(inputType, width)};
    m_OutFormat = {outputType, width, height, StrideFromType(outputType, width)};
    m_EffOutFormat = m_OutFormat;
    memset(m_List, 0, sizeof m_List);
    mi_GetFilters(m_List, &m_nCount, inputType, cfa, name);
    // An index outside the list falls back to the first filter.
    m_nIndex = index >= 0 && index < m_nCount ? index : 0;
    if (m_nCount <= 0)
        return;
    m_Filter = m_List[m_nIndex];
    // After a failed init there is no context, so the template and the settings below are skipped.
    if (m_Filter.init && m_Filter.init(&m_pContext) != 0)
        m_pContext = nullptr;
    if (!m_pContext)
        return;
    // The kinds must match, because CopySettings casts both contexts to the structure that the
    // kind names.
    if (tmpl && tmpl->kind == m_pContext->kind)
        CopySettings(tmpl);
    // Has to follow CopySettings, which overwrites these fields with the template's. The format
    // pointer aims into this object, so the context depends on the object staying where it is.
    if (m_pContext->kind == MIP_CONTEXT_IP) {
        auto *ip = reinterpret_cast<mip_ip_context *>(m_pContext);
        ip->format = &m_InFormat;
        ip->preGainBuffer = nullptr;
        ip->subImage = 0;
    }
}

// Settings only, field by field: the buffers a context owns stay its own, so
// the template's owner and this filter never free the same block.
void CFilter::CopySettings(const mip_context *tmpl)
{
    switch (m_pContext->kind) {
    case MIP_CONTEXT_YCBCR: {
        auto *d = reinterpret_cast<mip_ycbcr_context *>(m_pContext);
        *d = *reinterpret_cast<const mip_ycbcr_context *>(tmpl);
        clear_postview_mode(d->postview);
        break;
    }
    case MIP_CONTEXT_RGB: {
        auto *d = reinterpret_cast<mip_rgb_context *>(m_pContext);
        *d = *reinterpret_cast<const mip_rgb_context *>(tmpl);
        clear_postview_mode(d->postview);
        break;
    }
    case MIP_CONTEXT_JPEG: {
        auto *d = reinterpret_cast<mip_jpeg_context *>(m_pContext);
        // The whole structure is assigned, so this context's own scratch pointer is saved first
        // and put back afterwards.
        unsigned char *scratch = d->scratch;
        *d = *reinterpret_cast<const mip_jpeg_context *>(tmpl);
        d->scratch = scratch;
        clear_postview_mode(d->postview);
        break;
    }
    case MIP_CONTEXT_IP: {
        auto *d = reinterpret_cast<mip_ip_context *>(m_pContext);
        *d = *reinterpret_cast<const mip_ip_context *>(tmpl);
        // The assignment brought in the template's buffer pointers; they are cleared so that the
        // destructor does not free blocks of another owner.
        d->preGainBuffer = nullptr;
        d->clearWorkBuffer = nullptr;
        break;
    }
    case MIP_CONTEXT_HDR: {
        auto *d = reinterpret_cast<mip_hdr_context *>(m_pContext);
        const auto *s = reinterpret_cast<const mip_hdr_context *>(tmpl);
        // The parameters sit behind a pointer: the values are copied and each context keeps its
        // own block.
        if (d->params && s->params)
            *d->params = *s->params;
        break;
    }
    default:
        break;
    }
}

CFilter::~CFilter()
{
    // A postview context wraps another context, whose pointer lies one intptr_t past its start.
    // The inner one is freed first and its slot cleared, while the outer block still exists.
    auto freeInner = reinterpret_cast<mip_free_t>(m_Filter.reserved[2]);
    if (m_pContext && m_pContext->kind == MIP_CONTEXT_POSTVIEW && freeInner) {
        auto **inner = reinterpret_cast<mip_context **>(reinterpret_cast<intptr_t *>(m_pContext) + 1);
        freeInner(*inner);
        *inner = nullptr;
    }
    if (m_Filter.free)
        m_Filter.free(m_pContext);
    else if (m_pContext)
        mip_FreeContext(m_pContext);
}

// Left, top, right and bottom in frame samples; right and bottom are inclusive, as Use adds 1 to
// get a size.
void CFilter::setActiveArea(const int area[4])
{
    memcpy(m_nActiveArea, area, sizeof m_nActiveArea);
}

void CFilter::setDisableActiveAreaCropping()
{
    // An area of zeros fails the left < right test in Use, so the full frame is converted.
    memset(m_nActiveArea, 0, sizeof m_nActiveArea);
}

int CFilter::GreyRow() const
{
    for (int i = 0; i < m_nCount; ++i)
        if (strstr(m_List[i].name, "Grayscale"))
            return i;
    // Row 3 may lie beyond a short list; UseQuadrants checks it against the count before use.
    return 3;
}

bool CFilter::Use(const unsigned char *src, unsigned char *dst)
{
    // Reset on every call, since an earlier crop may have shrunk it.
    m_EffOutFormat = m_OutFormat;
    mi_imageFormat_t in = m_InFormat;
    const int *a = m_nActiveArea;
    int x0 = 0, y0 = 0; // the view's first sample in the frame
    // An area that is empty, reversed or reaches outside the frame is ignored rather than clipped.
    if (a[0] < in.width && a[1] < in.height && a[2] < in.width && a[3] < in.height && a[0] < a[2] && a[1] < a[3]) {
        const int inBpp = BytesPerPixelFromType(in.type);
        src += static_cast<ptrdiff_t>(a[1]) * in.bytesPerRow + static_cast<ptrdiff_t>(a[0]) * inBpp;
        int width = a[2] + 1 - a[0];
        // The conversions read rows from 16-byte boundaries.
        int back = static_cast<int>(reinterpret_cast<uintptr_t>(src) & 15);
        src -= back;
        width -= back / inBpp;
        // Stepping back for alignment moves the first column too: with left 101, 2-byte samples
        // and 10 bytes back, the view starts at column 96.
        x0 = a[0] - back / inBpp;
        y0 = a[1];
        in.width = m_EffOutFormat.width = width;
        in.height = m_EffOutFormat.height = a[3] + 1 - a[1];
        // Output rows are packed to the width of the view, not to that of the full frame.
        m_EffOutFormat.bytesPerRow = width * BytesPerPixelFromType(m_OutFormat.type);
    }
    m_nFirstX = x0, m_nFirstY = y0;
    if (m_nQuadrants && IsBayerType(in.type))
        return UseQuadrants(src, dst, in, x0, y0);
    if (!m_Filter.process)
        return true;
    return ProcessPart(m_Filter.process, &in, src, &m_EffOutFormat, dst, x0, y0);
}

// A part of a Bayer frame that starts on an odd column or row starts on
// another colour than the frame: its demosaic runs in the phase of its own
// first sample.
bool CFilter::ProcessPart(mip_process_t process, mi_imageFormat_t *in, const unsigned char *src, mi_imageFormat_t *out,
                          unsigned char *dst, int x, int y)
{
    auto *ip = ContextKind() == MIP_CONTEXT_IP ? reinterpret_cast<mip_ip_context *>(m_pContext) : nullptr;
    // The context is shared by all quadrants and later calls, so the frame's phase is saved,
    // replaced for this part and put back after the run.
    const int phase = ip ? ip->phase : 0;
    if (ip)
        ip->phase = mip_phaseAt(phase, x, y);
    // A return of 1 is the failure value; any other counts as success.
    const bool ok = process(m_pContext, in, const_cast<unsigned char *>(src), out, dst) != 1;
    if (ip)
        ip->phase = phase;
    return ok;
}

// Bits 0 to 3 of m_nQuadrants stand for upper left, upper right, lower left and lower right. A set
// bit runs the chosen filter there, a clear one the greyscale filter.
bool CFilter::UseQuadrants(const unsigned char *src, unsigned char *dst, const mi_imageFormat_t &in, int x0, int y0)
{
    const int inBpp = BytesPerPixelFromType(in.type);
    const int outBpp = BytesPerPixelFromType(m_EffOutFormat.type);
    int h = in.width / 2;
    const int v = in.height / 2;
    // The split moves left until the right half starts a multiple of 16 bytes into the row: 1300
    // samples of 2 bytes give 650, then 648 (1296 bytes), leaving 652 on the right.
    while (h > 0 && (h * inBpp) % 16 != 0)
        --h;
    const int grey = GreyRow();
    bool ok = true;
    for (int q = 0; q < 4; ++q) {
        const int row = (m_nQuadrants >> q) & 1 ? m_nIndex : grey;
        mip_process_t process = row < m_nCount ? m_List[row].process : nullptr;
        // A row without a conversion leaves its quadrant of dst untouched.
        if (!process)
            continue;
        const bool right = q & 1, lower = q & 2;
        mi_imageFormat_t qin = in;
        qin.width = right ? in.width - h : h;
        qin.height = lower ? in.height - v : v;
        // Keeps the row stride of the whole output, so the four parts interleave into one image.
        mi_imageFormat_t qout = m_EffOutFormat;
        qout.width = qin.width;
        qout.height = qin.height;
        const unsigned char *s =
            src + (lower ? static_cast<ptrdiff_t>(v) * in.bytesPerRow : 0) + (right ? h * inBpp : 0);
        unsigned char *d =
            dst + (lower ? static_cast<ptrdiff_t>(v) * m_EffOutFormat.bytesPerRow : 0) + (right ? h * outBpp : 0);
        // The position is given in the full frame, so that ProcessPart finds the right phase even
        // when the split falls on an odd row.
        ok = ProcessPart(process, &qin, s, &qout, d, x0 + (right ? h : 0), y0 + (lower ? v : 0));
    }
    return ok;
}
