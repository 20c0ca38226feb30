// The display filter's settings and its calls: the context each kind of
// filter receives from the states, the YCbCr and postview set-up, the live
// and 48-bit filter calls, and the type rules the stages share.
#include "colorpipe.h"
#include "filter.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_shared.h"
#include "imageproc/mipgamma.h"

#include <algorithm>

// Gives the type the stages should treat the frame as: a 16- or 20-bit mosaic counts as S12 only
// while the display filter holds an IP context, and any other type is passed on unchanged.
// LensCorrection relies on this to decide whether a calibration on the RGB image needs a Bayer
// copy.
mi_image_types CColorPipe::NormalizedType() const
{
    const int type = m_nWorkingType;
    if ((type == MI_BAYER_20 || type == MI_BAYER_16) && m_pFilter && m_pFilter->ContextKind() == MIP_CONTEXT_IP)
        return MI_BAYER_S12;
    return static_cast<mi_image_types>(type);
}

// Mode 2 decides from the part number alone, 2 for the four listed parts and 1 for the rest; mode
// 3 asks the camera. Every other mode answers 0.
int CColorPipe::SwUnswizzleNeeded() const
{
    switch (m_nState[UNSWIZZLE_MODE].load()) {
    case 2: {
        const int part = PartId();
        return part == 71 || part == 103 || part == 110 || part == 111 ? 2 : 1;
    }
    case 3: {
        mi_u32 swizzled = 0;
        // A missing camera or a failed query answers 0, so the value is used only after a
        // successful call.
        if (!Camera() || mi_getMode(Camera(), MI_DATA_IS_SWIZZLED, &swizzled) != MI_CAMERA_SUCCESS)
            return 0;
        return static_cast<int>(swizzled);
    }
    default:
        return 0;
    }
}

// Needs m_pFilter and m_pSensorControl in place, since both are dereferenced without a test; only
// a missing context is tolerated. The kind tag tells which larger structure the context really is,
// so each cast below holds only inside its own case.
void CColorPipe::FillFilterContext()
{
    mip_context *ctx = m_pFilter->m_pContext;
    if (!ctx)
        return;
    const _mi_sensorControl_t &rec = *m_pSensorControl;
    const int sub = m_nState[SUBIMAGE], merge = m_nState[SUBIMAGE_MERGE];
    switch (ctx->kind) {
    case MIP_CONTEXT_YCBCR: {
        auto *y = reinterpret_cast<mip_ycbcr_context *>(ctx);
        const int part = PartId();
        // For other parts the context's gamma pointer is left as it was.
        if (part == 8 || part == 10 || part == 14 || part == 20 || part == 24)
            y->base.gamma = m_pGamma;
        // Compared with zero before narrowing: a state of 256 cast straight to a byte would become
        // 0 and read as off.
        y->base.gammaOn = static_cast<unsigned char>(m_nState[COLOR_CORRECTION] != 0);
        NewYcbcr(nullptr, true);
        y->base.postviewMode = sub;
        y->base.postviewOverlay = merge;
        y->postviewType = static_cast<mi_image_types>(mi_loadShared(rec.thumbnail_type));
        y->frameSize = Sensor()->buffer_size;
        // Has to follow the assignment of postviewType, from which the postview's own context is
        // set up.
        UpdatePvContext(ctx);
        break;
    }
    case MIP_CONTEXT_IP: {
        auto *ip = reinterpret_cast<mip_ip_context *>(ctx);
        ip->kind = MIP_CONTEXT_IP;
        ip->apertureAmount = m_nAppliedAperture;
        ip->phase = m_nBayerOffset;
        ip->cfa = m_nState[CFA_PATTERN];
        ip->ccorrect = m_pCCorrect;
        ip->gamma = m_pGamma;
        ip->apertureEnable = static_cast<unsigned char>(m_nState[APERTURE_ENABLE] != 0);
        ip->colorCorrection = static_cast<unsigned char>(m_nState[COLOR_CORRECTION] != 0);
        ip->blackKillEnable = static_cast<unsigned char>(m_nState[BLACK_CCM_KILL_ENABLE] != 0);
        ip->spatialSigma = m_dState[RGBC_SIGMA_S];
        ip->intensitySigma = m_dState[RGBC_SIGMA_I];
        ip->smoothThreshold = m_dState[RGBC_SMOOTH_TH];
        ip->clearWindowMode = m_nState[RGBC_BIWINDOW];
        ip->subImage = sub;
        // The merge setting travels to the IP filter in the field named reserved.
        ip->reserved = merge;
        ip->blackKill[0] = m_nState[BLACK_CCM_KILL_A];
        ip->blackKill[1] = m_nState[BLACK_CCM_KILL_B];
        ip->blackKill[2] = m_nState[BLACK_CCM_KILL_C];
        break;
    }
    case MIP_CONTEXT_JPEG: {
        auto *j = reinterpret_cast<mip_jpeg_context *>(ctx);
        j->view = sub;
        j->overlayMode = merge;
        j->postviewType = static_cast<mi_image_types>(mi_loadShared(rec.thumbnail_type));
        j->frameSize = Sensor()->buffer_size;
        UpdatePvContext(ctx);
        break;
    }
    case MIP_CONTEXT_HDR:
        FillHdrContext(ctx);
        break;
    case MIP_CONTEXT_RGB: {
        auto *r = reinterpret_cast<mip_rgb_context *>(ctx);
        r->base.byteSwap = mi_loadShared(rec.byte_swap);
        r->base.redBlueSwap = mi_loadShared(rec.redblue_swap);
        r->base.subImageMode = sub;
        r->base.subImageMerge = merge;
        r->postviewType = static_cast<mi_image_types>(mi_loadShared(rec.thumbnail_type));
        r->frameSize = Sensor()->buffer_size;
        UpdatePvContext(ctx);
        break;
    }
    default:
        break;
    }
}

// The tone mapper's five format words: the first four, then the level.
void CColorPipe::FillHdrContext(mip_context *ctx)
{
    // A reference to the member, not a copy: the values stay in m_HdrParam, from where
    // UpdateFilter sends them to the context again.
    _mip_hdr_param &p = m_HdrParam;
    const int part = PartId();
    // Tested before the working type, so these two parts keep this format even for an
    // MI_BAYER_14_HDR frame, and i9[0] keeps its earlier value.
    if (part == 89 || part == 98) {
        p.format[0] = 2, p.format[1] = 0, p.format[2] = 12, p.format[3] = 16;
    } else if (m_nWorkingType == MI_BAYER_14_HDR) {
        p.format[0] = 3, p.format[1] = 1, p.format[2] = 14, p.format[3] = 20;
        p.i9[0] = 4096;
    } else {
        p.format[0] = 3, p.format[1] = 0, p.format[2] = 12, p.format[3] = 20;
        p.i9[0] = 2048;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        for (int i = 0; i < 9; ++i) {
            // Both 3x3 matrices are flattened row by row: i = 5 takes row 1, column 2.
            p.m98[i] = m_dMatrix[0][i / 3][i % 3];
            p.m107[i] = m_dMatrix[1][i / 3][i % 3];
        }
    }
    auto *hdr = reinterpret_cast<mip_hdr_context *>(ctx);
    if (hdr->params)
        *hdr->params = p;
}

// The settings of a YCbCr, JPEG or RGB input that follow the record and may
// change between frames.
void CColorPipe::UpdateInputContexts()
{
    // NewYcbcr and UpdatePvContext lock the same mutex again, which works only because it is
    // recursive.
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    // May run before the context is checked, because NewYcbcr itself returns when the display
    // filter has no YCbCr context.
    NewYcbcr(nullptr, true);
    mip_context *ctx = m_pFilter ? m_pFilter->m_pContext : nullptr;
    if (!ctx)
        return;
    const _mi_sensorControl_t &rec = *m_pSensorControl;
    const auto thumbnail = static_cast<mi_image_types>(mi_loadShared(rec.thumbnail_type));
    switch (ctx->kind) {
    case MIP_CONTEXT_JPEG: {
        auto *j = reinterpret_cast<mip_jpeg_context *>(ctx);
        j->postviewType = thumbnail;
        j->frameSize = Sensor()->buffer_size;
        break;
    }
    case MIP_CONTEXT_RGB: {
        auto *r = reinterpret_cast<mip_rgb_context *>(ctx);
        r->postviewType = thumbnail;
        r->base.byteSwap = mi_loadShared(rec.byte_swap);
        break;
    }
    case MIP_CONTEXT_YCBCR: {
        auto *y = reinterpret_cast<mip_ycbcr_context *>(ctx);
        y->postviewType = thumbnail;
        y->frameSize = Sensor()->buffer_size;
        break;
    }
    default:
        return;
    }
    // Comes after the switch because it reads the postviewType just stored.
    UpdatePvContext(ctx);
}

// Covers the IP and HDR contexts; the YCbCr, JPEG and RGB ones are refreshed by
// UpdateInputContexts.
void CColorPipe::UpdateFilter()
{
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    mip_context *ctx = m_pFilter ? m_pFilter->m_pContext : nullptr;
    if (!ctx || !m_pSensorControl)
        return;
    if (ctx->kind == MIP_CONTEXT_IP) {
        // With the automatic offset on, the phase follows the sensor's record, and the mask keeps
        // it in 0 to 3: a stored 6 gives 2. With it off, the phase already in force stays.
        if (m_nState[AUTO_OFFSET])
            m_nBayerOffset = mi_loadShared(m_pSensorControl->bayer_pattern) & 3;
        int cfa = m_nState[CFA_PATTERN];
        // Pattern 2 is passed on only together with PAIRED_BAYER; otherwise the filter gets 1,
        // while the CFA_PATTERN state keeps its 2.
        if (cfa == 2 && !GetState(PAIRED_BAYER))
            cfa = 1;
        UpdateImageProcessing(ctx, m_nAppliedAperture, m_nBayerOffset, cfa);
        m_pFilter->m_nQuadrants = m_nState[BAYER_QUADRANT];
    } else if (ctx->kind == MIP_CONTEXT_HDR) {
        auto *hdr = reinterpret_cast<mip_hdr_context *>(ctx);
        if (hdr->params)
            *hdr->params = m_HdrParam;
    }
}

// A null context means the display filter's.
void CColorPipe::UpdatePvContext(void *context)
{
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    auto *ctx = static_cast<mip_context *>(context);
    if (!ctx && m_pFilter)
        ctx = m_pFilter->m_pContext;
    if (!ctx || !m_pSensorControl)
        return;
    // The switch finds the postview embedded in the main context and the image type it shall have;
    // the kinds without one return early.
    mip_pv_context *pv = nullptr;
    mi_image_types type = MI_UNKNOWN_IMAGE_TYPE;
    switch (ctx->kind) {
    case MIP_CONTEXT_YCBCR: {
        auto *y = reinterpret_cast<mip_ycbcr_context *>(ctx);
        pv = &y->postview, type = y->postviewType;
        break;
    }
    case MIP_CONTEXT_RGB: {
        auto *r = reinterpret_cast<mip_rgb_context *>(ctx);
        pv = &r->postview, type = r->postviewType;
        break;
    }
    case MIP_CONTEXT_JPEG: {
        auto *j = reinterpret_cast<mip_jpeg_context *>(ctx);
        pv = &j->postview, type = j->postviewType;
        break;
    }
    default:
        return;
    }
    Init_PvContext(pv, type);
    const _mi_sensorControl_t &rec = *m_pSensorControl;
    // This is the postview's own kind, which may differ from the main context's: a JPEG context
    // can carry a YCbCr postview.
    if (pv->kind == MIP_CONTEXT_YCBCR) {
        pv->ycbcr.gamma = nullptr;
        pv->ycbcr.gammaOn = 0;
        // The lane order is worked out only if the main image is YCbCr too. Otherwise the lanes,
        // m_nYCbCrOrder and the record's offsets stay untouched.
        NewYcbcr(pv, ctx->kind == MIP_CONTEXT_YCBCR);
        // Must follow NewYcbcr, which ends by writing the main image's chroma offset into this
        // same field.
        pv->ycbcr.chromaOffset = mi_loadShared(rec.thumbnail_chroma_offset);
    } else if (pv->kind == MIP_CONTEXT_RGB) {
        pv->rgb.byteSwap = mi_loadShared(rec.alt_byte_swap);
        pv->rgb.redBlueSwap = mi_loadShared(rec.alt_redblue_swap);
    }
}

void CColorPipe::NewYcbcr(void *context, bool reorder)
{
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    // UpdatePvContext passes its whole mip_pv_context here, so the cast relies on the ycbcr member
    // lying at the start of that structure.
    auto *b = static_cast<mip_ycbcr_base *>(context);
    if (!b) {
        mip_context *ctx = m_pFilter ? m_pFilter->m_pContext : nullptr;
        if (!ctx || ctx->kind != MIP_CONTEXT_YCBCR)
            return;
        b = &reinterpret_cast<mip_ycbcr_context *>(ctx)->base;
    }
    if (!m_pSensorControl)
        return;
    _mi_sensorControl_t &rec = *m_pSensorControl;
    if (reorder) {
        // Orders CbYCrY, YCbYCr, CrYCbY, YCrYCb; the cursor readout and the
        // focus filter find the luma by the same number.
        static const unsigned char kLanes[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 1, 0, 3}, {3, 0, 1, 2}};
        // Byte swap is bit 0 and red-blue swap bit 1. With both on the order is 3 and the lanes
        // are {3, 0, 1, 2}: Cb in byte 3, the first luma in byte 0, Cr in byte 1 and the second
        // luma in byte 2.
        m_nYCbCrOrder = (mi_loadShared(rec.byte_swap) ? 1 : 0) + (mi_loadShared(rec.redblue_swap) ? 2 : 0);
        const unsigned char *lanes = kLanes[m_nYCbCrOrder];
        for (int i = 0; i < 4; ++i)
            mi_updateShared(rec.ycbcr_offsets[i], lanes[i]);
        b->cbLane = lanes[0], b->y0Lane = lanes[1], b->crLane = lanes[2], b->y1Lane = lanes[3];
    }
    const bool autoRange = m_nState[AUTO_LUMA_RANGE] != 0;
    b->lumaBlack = autoRange ? mi_loadShared(rec.luma_clip_lo) : m_nState[LUMA_LO].load();
    b->lumaWhite = autoRange ? mi_loadShared(rec.luma_clip_hi) : m_nState[LUMA_HI].load();
    // The range never drops below 224: luma limits of 16 and 235 differ by 219 and give 224, while
    // 0 and 255 give 255.
    b->chromaRange = std::max(b->lumaWhite - b->lumaBlack, 224);
    // The first set holds the BT.709 conversion factors, the second those of BT.601.
    if (mi_loadShared(rec.srgb_color_standard)) {
        b->crToR = 1.5748f, b->crToG = -0.4681f, b->cbToG = -0.1873f, b->cbToB = 1.8556f;
    } else {
        b->crToR = 1.4022f, b->crToG = -0.7142f, b->cbToG = -0.3442f, b->cbToB = 1.7721f;
    }
    b->chromaOffset = mi_loadShared(rec.chroma_offset);
}

// Raw bytes as grey: what "Pure Raw" shows.
static void raw_to_grey(const unsigned char *in, unsigned *out, long long pixels)
{
    // The factor copies the byte into the three colour bytes and leaves the top one zero: 0x80
    // becomes 0x00808080.
    for (long long i = 0; i < pixels; ++i)
        out[i] = in[i] * 0x010101u;
}

// Holds the filter lock for the whole frame, so the methods here that rewrite the contexts under
// that lock wait until the filter has finished.
bool CColorPipe::Filter(const unsigned char *in, unsigned char *out)
{
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    // packed rows serve this frame only, whichever way it ends
    mip_ip_context *bayer = BayerContext();
    const bool packed = bayer && bayer->packedRows;
    // Declared after the lock guard and therefore destroyed before it, so the row pointer is
    // cleared while the lock is still held, on every return below.
    struct EndOfFrame {
        mip_ip_context *ip;
        ~EndOfFrame()
        {
            if (ip)
                ip->packedRows = nullptr;
        }
    } endOfFrame{bayer};
    if (!in || !out || !m_pSensorControl)
        return false;
    const long long pixels = static_cast<long long>(RawWidth()) * RawHeight();
    if (m_nState[PURE_RAW]) {
        // Pure Raw reads one byte per pixel, so the frame must hold at least that many bytes.
        if (pixels > m_nFrameBytes)
            return false;
        raw_to_grey(in, reinterpret_cast<unsigned *>(out), pixels);
        // The size has to be set before NoteFiltered, which takes the filtered size from the
        // members.
        SetOutSize(RawWidth(), RawHeight());
        NoteFiltered(0, 0);
        return true;
    }
    if (!m_pFilter)
        return false;
    const mi_imageFormat_t &f = m_pFilter->m_InFormat;
    // Compressed images have no fixed row length, so rows times height says nothing about their
    // size and the length check is skipped.
    const bool bounded = f.type == MI_PNG || mi_IsJpegImageType(f.type);
    // A short frame is refused rather than read past its end; a packed one
    // was measured when its rows were set up.
    if (!bounded && !packed && static_cast<long long>(f.bytesPerRow) * f.height > m_nFrameBytes)
        return false;
    // Cropping is switched off explicitly in the other case, so that an area set for an earlier
    // frame does not stay in force.
    if (m_nState[ACTIVE_AREA_CROP] == 1 && CFilter::IsBayerType(m_nDecompType))
        m_pFilter->setActiveArea(m_pSensorControl->active_area_rect);
    else
        m_pFilter->setDisableActiveAreaCropping();
    bool ok = m_pFilter->Use(in, out);
    // Takes back what the filter may have changed in its parameters; otherwise the next
    // UpdateFilter would overwrite them with the older values in m_HdrParam.
    if (m_pFilter->ContextKind() == MIP_CONTEXT_HDR) {
        auto *hdr = reinterpret_cast<mip_hdr_context *>(m_pFilter->m_pContext);
        if (hdr->params)
            m_HdrParam = *hdr->params;
    }
    // The size comes from the format in effect after the call, and it is recorded even if the
    // filter reports failure.
    SetOutSize(m_pFilter->m_EffOutFormat.width, m_pFilter->m_EffOutFormat.height);
    NoteFiltered(m_pFilter->m_nFirstX, m_pFilter->m_nFirstY);
    return ok;
}

void CColorPipe::NoteFiltered(int x, int y)
{
    m_Steps.cropX = x, m_Steps.cropY = y;
    m_Steps.filteredWidth = m_nOutWidth, m_Steps.filteredHeight = m_nOutHeight;
    m_Steps.postview = m_nState[SUBIMAGE] != 0;
}

// Builds a filter for this one call and hands it the display filter's context, so the 48-bit image
// follows the same settings; the lock keeps that context from changing meanwhile.
bool CColorPipe::FilterRGB48(const unsigned char *in, unsigned short *out)
{
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    if (!in || !out || !m_pSensorControl)
        return false;
    const long long pixels = static_cast<long long>(RawWidth()) * RawHeight();
    if (m_nState[PURE_RAW]) {
        // The byte becomes the high half of each 16-bit sample: 255 gives 65280, not 65535.
        for (long long i = 0; i < pixels; ++i)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = static_cast<unsigned short>(in[i] << 8);
        return true;
    }
    const int stride = CFilter::StrideFromType(m_nWorkingType, RawWidth());
    if (!mi_IsJpegImageType(m_nWorkingType) && static_cast<long long>(stride) * RawHeight() > m_nFrameBytes)
        return false;
    CFilter still(GetState(FILTER), static_cast<mi_image_types>(m_nWorkingType), MI_RGB48, RawWidth(), RawHeight(),
                  m_nState[CFA_PATTERN], m_pFilter ? m_pFilter->m_pContext : nullptr, nullptr);
    // It reads the frame the display filter reads, in the rows that one was
    // given (the S12 rows of a 16- or 20-bit mosaic, for one).
    if (m_pFilter && m_pFilter->m_InFormat.type == still.m_InFormat.type &&
        m_pFilter->m_InFormat.width == still.m_InFormat.width)
        still.m_InFormat.bytesPerRow = m_pFilter->m_InFormat.bytesPerRow;
    return still.Use(in, reinterpret_cast<unsigned char *>(out));
}
