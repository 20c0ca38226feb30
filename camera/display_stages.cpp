// The stage driver: one frame through the colour pipeline, in a fixed order,
// over two work buffers. The grabbed frame itself is never written, so a
// held frame can be processed again as it was.
#include "display.h"

#include "mouse.h"

#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "colorpipe/viewer.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"
#include "imageproc/mipalloc.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipconvert.h"
#include "imageproc/mipparallel.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <initializer_list>

namespace {

constexpr unsigned long long kMinWorkBytes = 65536;
// The stages count a work buffer's bytes in 32 bits.
constexpr unsigned long long kMaxWorkBytes = 0xFFFFFFFFULL;
constexpr int kTypeRgb48 = 14; // MI_RGB48
constexpr int kTypeRgb32 = 11; // MI_RGB32

bool lens_calibrating(const CColorPipe &pipe)
{
    return pipe.GetState(LENS_CORRECTION_AUTO_SOC) || pipe.GetState(LENS_CORRECTION_AUTO_POLY) ||
           pipe.GetState(LENS_CORRECTION_AUTO_CENTER) || pipe.GetState(LENS_CORRECTION_POLY_CENTER);
}

bool sends_to_viewer(const CColorPipe &pipe, int captureState, std::initializer_list<int> states)
{
    for (int s : states)
        if (captureState == s)
            return true;
    return captureState == 3 && pipe.m_bViewerInStill;
}

// A noise run measures the box selection when there is one.
void measure_noise(CDisplay &display, CColorPipe &pipe, const unsigned char *image, bool isRgb)
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const bool box = display.SelectionBox(x0, x1, y0, y1);
    pipe.NoiseMeasurement(image, isRgb, box, x0, x1, y0, y1);
}

// The window shows the image as Qt's 32-bit RGB, whose fourth byte is 0xFF.
// The filters and the stages after them keep, halve or clear that byte as
// they go, so it would hold whatever the work buffer held before (an earlier
// frame's samples, or what the allocator left there): the first frame of a
// stream would differ from the next in it. Every image handed out gets it set.
void make_opaque_run(unsigned char *rgb, size_t bytes)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 16 <= bytes; i += 16) {
        auto *p = reinterpret_cast<__m128i *>(rgb + i);
        _mm_storeu_si128(p, _mm_or_si128(_mm_loadu_si128(p), alpha));
    }
#endif
    for (; i + 4 <= bytes; i += 4)
        rgb[i + 3] = 0xFF;
}

// In bands of rows on the stages' threads: one pass over a large image on one
// thread would cost the live road more than all its parallel stages.
void make_opaque(unsigned char *rgb, size_t bytes)
{
    constexpr size_t kBand = size_t(64) << 10;
    const int bands = static_cast<int>((bytes + kBand - 1) / kBand);
    mip::parallelRows(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int> &r) {
        const size_t from = size_t(r.begin()) * kBand;
        make_opaque_run(rgb + from, std::min(bytes, size_t(r.end()) * kBand) - from);
    });
}

} // namespace

// One frame on its way through the stages: what the driver decided at the
// start, the current image and which work buffer is free. A stage that
// writes makes the free buffer current.
struct CDisplay::Stages {
    CDisplay &d;
    CColorPipe &pipe;
    unsigned char *frame;
    unsigned size;
    unsigned char *current;
    bool held;
    int cs; // "Capture State"
    int type;
    double fps;
    int width, height;
    CDisplayOutput *out;
    std::unique_lock<std::mutex> &lock;
    std::unique_lock<std::recursive_mutex> &capture;
    int next = 0;
    bool packed = false; // the demosaic unpacks the raw rows itself

    template <class Stage> bool Run(Stage stage)
    {
        unsigned char *out = d.m_pWork[next];
        if (!stage(current, out))
            return false;
        current = out;
        next ^= 1;
        pipe.m_nFrameBytes = d.m_nWorkSize;
        return true;
    }
    // An in-place stage never works on the grabbed frame itself.
    void OwnCurrent()
    {
        if (current == frame) {
            memcpy(d.m_pWork[next], frame, std::min(size, d.m_nWorkSize));
            current = d.m_pWork[next];
            next ^= 1;
        }
    }
    void InPlace(bool (CColorPipe::*stage)(unsigned char *))
    {
        OwnCurrent();
        (pipe.*stage)(current);
    }
};

unsigned long long CDisplay::WorkBytes(const mi_frame_geometry_t &frame) const
{
    if (!m_pCamera || !m_pCamera->sensor)
        return 0;
    unsigned long long w = frame.width, h = frame.height;
    for (int i = 1; m_pSensorControl && i < MISC_STREAMS; ++i) {
        unsigned long long sw = std::max(0, m_pSensorControl->stream_width[i].load());
        unsigned long long sh = std::max(0, m_pSensorControl->stream_height[i].load());
        if (sw * sh > w * h)
            w = sw, h = sh;
    }
    unsigned long long bytes = h * std::max(16ULL, 6 * w);
    unsigned frameBuffer = m_nFrameBufferSize ? m_nFrameBufferSize : frame.buffer_size;
    return std::max({bytes, static_cast<unsigned long long>(frameBuffer), kMinWorkBytes});
}

// The image processing refuses a longer row or column than it can index.
bool CDisplay::CanShowFrame() const
{
    const mi_frame_geometry_t frame = mi_getFrameGeometry(m_pCamera);
    const auto longest = static_cast<mi_u32>(mip::kMaxFrameSide);
    if (frame.width > longest || frame.height > longest)
        return false;
    return WorkBytes(frame) <= kMaxWorkBytes;
}

bool CDisplay::EnsureWorkBuffers()
{
    const unsigned long long bytes = WorkBytes(mi_getFrameGeometry(m_pCamera));
    if (bytes == 0 || bytes > kMaxWorkBytes)
        return false;
    if (m_pWork[0] && m_pWork[1] && m_nWorkSize >= bytes)
        return true;
    FreeWorkBuffers();
    m_pWork[0] = static_cast<unsigned char *>(mm_alloc(static_cast<unsigned>(bytes)));
    m_pWork[1] = static_cast<unsigned char *>(mm_alloc(static_cast<unsigned>(bytes)));
    if (!m_pWork[0] || !m_pWork[1]) {
        FreeWorkBuffers();
        return false;
    }
    m_nWorkSize = static_cast<unsigned>(bytes);
    return true;
}

bool CDisplay::UpdatePipeline()
{
    bool force =
        m_nHold.load() > 0 || (m_pnGrabPause && m_pnGrabPause->load() > 0) || m_pColorPipe->GetState(CAPTURE_MODE) > 4;
    Pause(true);
    bool ok = m_pColorPipe->Update(force);
    Pause(false);
    return ok;
}

// The stages write the capture's colour images: a run from another thread
// waits for the capture machine's steps as the display thread's own does.
unsigned char *CDisplay::ColorPipe(unsigned char *frame, unsigned size)
{
    CaptureHold capture(m_CaptureLock);
    return RunPipe(frame, size, nullptr, capture);
}

void CDisplay::ColorPipeCopy(unsigned char *frame, unsigned size, CDisplayOutput &out)
{
    CaptureHold capture(m_CaptureLock);
    RunPipe(frame, size, &out, capture);
}

unsigned char *CDisplay::RunPipe(unsigned char *frame, unsigned size, CDisplayOutput *out, CaptureHold &capture)
{
    std::unique_lock<std::mutex> lock(m_PipeRunLock);
    unsigned char *rgb = RunStages(frame, size, out, lock, capture);
    if (out && lock.owns_lock())
        CopyOutput(nullptr, 0, *out);
    return rgb;
}

void CDisplay::CopyOutput(const unsigned char *rgb, size_t rgbBytes, CDisplayOutput &out)
{
    out.width = std::max(0, m_pColorPipe->m_nOutWidth);
    out.height = std::max(0, m_pColorPipe->m_nOutHeight);
    size_t bytes = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4;
    out.rgb.assign(bytes, 0);
    if (rgb)
        std::memcpy(out.rgb.data(), rgb, std::min(bytes, rgbBytes));
}

unsigned char *CDisplay::RunStages(unsigned char *frame, unsigned size, CDisplayOutput *out,
                                   std::unique_lock<std::mutex> &lock, CaptureHold &capture)
{
    if (!EnsureWorkBuffers())
        return nullptr;
    if (!frame || size == 0) {
        m_pInput = nullptr;
        m_nInputSize = 0;
        return nullptr;
    }
    m_pInput = frame;
    m_nInputSize = size;
    CColorPipe &pipe = *m_pColorPipe;
    pipe.m_nFrameBytes = size;
    pipe.m_nWorkBytes = m_nWorkSize;
    if (!UpdatePipeline()) {
        Sleep(33);
        return nullptr;
    }
    Stages st{*this,
              pipe,
              frame,
              size,
              frame,
              m_nHold.load() > 0,
              pipe.GetState(CAPTURE_MODE),
              pipe.NormalizedType(),
              m_DisplayFrames.FramesPerSecond(),
              pipe.m_nOutWidth,
              pipe.m_nOutHeight,
              out,
              lock,
              capture};
    if (!DecodePngStage(st)) {
        NoColorImage(st);
        return nullptr;
    }
    RawStages(st);
    CorrectionStages(st);
    if (!st.Run([&](auto in, auto out) { return pipe.Filter(in, out); })) {
        ++m_nFailedDemosaics;
        NoColorImage(st);
        return nullptr;
    }
    RgbStages(st);
    return Deliver(st);
}

// A frame the filter made no colour image of is shown nowhere: the buffer
// holds what the stages before it left, no picture. A still hears that it
// has no colour image to save and goes on to its review as with one.
void CDisplay::NoColorImage(Stages &st)
{
    if (KeepsColorImage(st))
        m_pCapture->CaptureColorImage(nullptr, st.width, st.height, 4, m_nWorkSize);
}

// The passes of a still that give the capture its colour image: the first
// showing, the save, and a review whose image is of another size.
bool CDisplay::KeepsColorImage(const Stages &st) const
{
    if (!m_pCapture)
        return false;
    const bool otherSize = m_pCapture->m_nColorWidth != st.width || m_pCapture->m_nColorHeight != st.height;
    return st.cs == 4 || st.cs == 7 || (st.cs == 9 && otherSize);
}

// An image file's grey PNG camera delivers its frames encoded, often longer
// than the samples they hold (noise and tiny pictures compress badly): they
// are decoded as a still's are, by their whole length, into a work buffer.
// A frame that does not decode is not shown, so the view keeps its last
// picture rather than show the encoded bytes; the window says why. A colour
// PNG is decoded by its filter.
bool CDisplay::DecodePngStage(Stages &st)
{
    int type = st.pipe.GetState(INPUT_IMAGETYPE);
    const _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    if (type == MI_PNG || mi_IsJpegImageType(type) || !sensor) {
        m_LastUndecoded = PngFrame::None;
        return true;
    }
    PngFrame result = PngFrame::None;
    st.Run([&](const unsigned char *in, unsigned char *out) {
        result = DecodePngFrame(in, st.size, type, static_cast<int>(sensor->width), static_cast<int>(sensor->height),
                                m_PngPixels);
        if (result == PngFrame::Decoded && m_PngPixels.size() > m_nWorkSize)
            result = PngFrame::Undecodable;
        if (result != PngFrame::Decoded)
            return false;
        memcpy(out, m_PngPixels.data(), m_PngPixels.size());
        return true;
    });
    const bool shown = result == PngFrame::None || result == PngFrame::Decoded;
    m_LastUndecoded = shown ? PngFrame::None : result;
    return shown;
}

void CDisplay::RawStages(Stages &st)
{
    CColorPipe &pipe = st.pipe;
    if (pipe.m_RawRequest.active && !pipe.m_RawRequest.done && pipe.m_RawRequest.buffer)
        pipe.DoRequest(pipe.m_RawRequest, st.frame, st.type, st.size);
    if (pipe.ViewerRequest() == 2 && sends_to_viewer(pipe, st.cs, {0, 4, 9})) {
        mi_ViewerRawImage(st.frame, st.size, st.width, st.height, &pipe);
        pipe.ClearViewerRequest();
    }
    // An averaged still is already unpacked.
    bool averagedStill = st.cs >= 4 && pipe.GetState(STILL_CAPTURE_AVERAGE);
    if (!averagedStill)
        st.Run([&](auto in, auto out) { return pipe.Descramble(in, out); });
    st.Run([&](auto in, auto out) { return pipe.Deinterlace(in, out); });
    st.Run([&](auto in, auto out) { return pipe.ColwiseStereo(in, out); });
    st.Run([&](auto in, auto out) { return pipe.reArrangeArrayImager(in, out, st.size); });
    if (!averagedStill)
        st.Run([&](auto in, auto out) { return pipe.DecompressBayer(in, out); });
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    st.packed = pipe.UnpackInDemosaic(st.current, m_pWork[st.next], st.cs == 0, st.held, SelectionBox(x0, x1, y0, y1));
    if (!st.packed)
        st.Run([&](auto in, auto out) { return pipe.ConvertBayerBayerS12(in, out); });
    else // the image lands where the staged road puts it, whose fourth bytes the demosaic keeps
        st.next ^= 1;
    GetCursorRawData(st.frame);
    st.Run([&](auto in, auto out) { return pipe.CleanUpJpeg(in, out); });
    // Optical black corrects its input in place.
    if (pipe.GetState(OPTICAL_BLACK) & 7)
        st.OwnCurrent();
    st.Run([&](auto in, auto out) { return pipe.OpticalBlack(in, out); });
    if (!st.held && st.cs == 0) {
        BeginAccessRegs();
        pipe.AutoExposure(st.frame, st.current, st.fps, &m_RegList);
        EndAccessRegs();
    }
}

void CDisplay::CorrectionStages(Stages &st)
{
    CColorPipe &pipe = st.pipe;
    st.Run([&](auto in, auto out) { return pipe.SoftwareGain(in, out); });
    st.Run([&](auto in, auto out) { return pipe.NoiseRemoval(in, out, st.type); });
    bool lens = lens_calibrating(pipe);
    if (lens)
        Pause(true);
    st.Run([&](auto in, auto out) { return pipe.LensCorrection(in, out, st.type, &m_RegList); });
    if (lens)
        Pause(false);
    // on the packed road it has nothing to do, and would copy the raw frame
    if (!st.packed)
        st.InPlace(&CColorPipe::DefectCorrection);
    st.Run([&](auto in, auto out) { return pipe.GreenBalance(in, out, st.type); });
    if (m_pMouse)
        measure_noise(*this, pipe, st.current, false);
    if (CMipCCorrect *cc = pipe.ColorCorrector()) {
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (SelectionBox(x0, x1, y0, y1))
            pipe.AwbMapPosition(st.current, x0, x1, y0, y1);
        else
            cc->SetRoi(0, 0, 0, 0);
    }
    if (!st.held && st.cs == 0)
        pipe.AutoWhiteBalance(st.current, st.fps);
    unsigned short *color16 = m_pCapture ? m_pCapture->Color16Image() : nullptr;
    bool otherSize = m_pCapture && (m_pCapture->m_nColorWidth != st.width || m_pCapture->m_nColorHeight != st.height);
    if (color16 && (st.cs == 4 || (st.cs == 9 && otherSize))) {
        m_pCapture->m_bColor16Made = pipe.FilterRGB48(st.current, color16);
        m_pCapture->m_nColor16Width = pipe.GetState(INPUT_WIDTH);
        m_pCapture->m_nColor16Height = pipe.GetState(INPUT_HEIGHT);
        auto *c16 = reinterpret_cast<unsigned char *>(color16);
        if (m_pCapture->m_bColor16Made)
            pipe.NoiseRemoval(c16, c16, kTypeRgb48);
    }
    st.Run([&](auto in, auto out) { return pipe.AutoFocusFiltering(in, out); });
}

void CDisplay::RgbStages(Stages &st)
{
    CColorPipe &pipe = st.pipe;
    st.Run([&](auto in, auto out) { return pipe.Binning(in, out); });
    st.Run([&](auto in, auto out) { return pipe.DigitalVideoStabilization(in, out, st.frame); });
    st.InPlace(&CColorPipe::StereoMerge);
    st.InPlace(&CColorPipe::SelectColorChannel);
    st.InPlace(&CColorPipe::Orientation);
    st.Run([&](auto in, auto out) { return pipe.NoiseRemoval(in, out, kTypeRgb32); });
    bool lens = pipe.GetState(LENS_CORRECTION_AUTO_SOC);
    if (lens)
        Pause(true);
    pipe.LensCorrection(st.current, nullptr, kTypeRgb32, &m_RegList);
    if (lens)
        Pause(false);
    measure_noise(*this, pipe, st.current, true);
    if (pipe.m_RgbRequest.active && !pipe.m_RgbRequest.done && pipe.m_RgbRequest.buffer)
        pipe.DoRequest(pipe.m_RgbRequest, st.current, kTypeRgb32, m_nWorkSize);
    if (!st.held)
        ProcessRegList();
    if (!st.held && st.cs == 0)
        pipe.AutoFocus(st.current, st.fps);
    if (m_pMouse) {
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        const bool rect = SelectionBox(x0, x1, y0, y1);
        pipe.CalculateFocus(st.current, rect, x0, x1, y0, y1);
        pipe.CalculateHuePCRRegion(st.current, rect, x0, x1, y0, y1);
    }
}

unsigned char *CDisplay::Deliver(Stages &st)
{
    CColorPipe &pipe = st.pipe;
    unsigned char *rgb = st.current;
    // The image is shown, saved and has its selection fitted at the size the
    // stages left it (binning makes it smaller), not the one it came in at.
    st.width = pipe.m_nOutWidth;
    st.height = pipe.m_nOutHeight;
    pipe.PublishOutSize();
    const size_t pixels = static_cast<size_t>(std::max(0, st.width)) * static_cast<size_t>(std::max(0, st.height));
    const size_t bytes = std::min<size_t>(4 * pixels, rgb == st.frame ? st.size : m_nWorkSize);
    make_opaque(rgb, bytes);
    if (KeepsColorImage(st))
        m_pCapture->CaptureColorImage(rgb, st.width, st.height, 4, m_nWorkSize);
    if (pipe.ViewerRequest() == 1 && sends_to_viewer(pipe, st.cs, {0, 9})) {
        mi_ViewerRgbImage(rgb, static_cast<unsigned>(st.width * st.height * 4), st.width, st.height, 8, &pipe);
        pipe.ClearViewerRequest();
    }
    if (DrawOverlays(rgb, st.held))
        make_opaque(rgb, bytes);
    if (st.out)
        CopyOutput(rgb, rgb == st.frame ? st.size : m_nWorkSize, *st.out);
    const bool shown = st.cs != 7 && HasImageCallback();
    const bool offered = shown && OfferImage(rgb);
    st.lock.unlock();
    if (st.capture.owns_lock())
        st.capture.unlock();
    if (shown)
        ShowImage(rgb, st.width, st.height);
    if (offered)
        m_ImageLoans.Withdraw(rgb);
    return rgb;
}

void CDisplay::SetImageCallback(display_image_callback_t callback, void *context)
{
    std::unique_lock<std::mutex> lock(m_ImageCallbackLock);
    m_ShowEnded.wait(lock, [this] { return m_nShowing == 0; });
    m_pfnImage = callback;
    m_pImageContext = context;
}

bool CDisplay::HasImageCallback()
{
    const std::lock_guard<std::mutex> lock(m_ImageCallbackLock);
    return m_pfnImage != nullptr;
}

// The callback may have gone since the image was offered: the offer is then
// withdrawn unclaimed.
void CDisplay::ShowImage(unsigned char *rgb, int width, int height)
{
    display_image_callback_t callback = nullptr;
    void *context = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_ImageCallbackLock);
        callback = m_pfnImage;
        context = m_pImageContext;
        if (!callback)
            return;
        ++m_nShowing;
    }
    callback(context, rgb, kTypeRgb32, width, height, width * 4);
    {
        const std::lock_guard<std::mutex> lock(m_ImageCallbackLock);
        --m_nShowing;
    }
    m_ShowEnded.notify_all();
}

// The work buffer holding the image leaves the display for a spare, so a
// callback that claims it can show it after it returns while the next frame
// goes elsewhere. The grabbed frame itself is never offered: the grab thread
// gets it back.
bool CDisplay::OfferImage(unsigned char *rgb)
{
    for (unsigned char *&work : m_pWork) {
        if (work != rgb)
            continue;
        unsigned char *spare = m_ImageLoans.Spare(m_nWorkSize);
        if (!spare)
            return false;
        work = spare;
        m_ImageLoans.Offer(rgb);
        return true;
    }
    return false;
}

bool CDisplay::SelectionBox(int &x0, int &x1, int &y0, int &y1)
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    if (!m_pMouse || !m_pMouse->HoldsBox())
        return false;
    x0 = std::min(m_pMouse->x0, m_pMouse->x1), x1 = std::max(m_pMouse->x0, m_pMouse->x1);
    y0 = std::min(m_pMouse->y0, m_pMouse->y1), y1 = std::max(m_pMouse->y0, m_pMouse->y1);
    return true;
}

bool CDisplay::DrawOverlays(unsigned char *rgb, bool paused)
{
    struct overlay_t {
        TState state;
        void (CColorPipe::*draw)(unsigned char *);
        bool readsRegisters;
    };
    static const overlay_t kOverlays[] = {
        {EXCLUSION_OVERLAY, &CColorPipe::ExclusionWindowOverlay, true},
        {AWB_ZONES_ENABLED, &CColorPipe::AWBZoneOverlay, true},
        {WB_ZONE_OVERLAY, &CColorPipe::AWBZoneOverlayBayer, false},
        {AUTO_EXPOSURE_OVERLAY, &CColorPipe::AutoExposureOverlay, true},
        {AE350_ZONES, &CColorPipe::AutoExposure350Overlay, true},
        {ARRAY_IMAGER_COLOR_OVERLAY, &CColorPipe::ArrayImagerColormapOverlay, false},
        {SHOW_DEFECTS, &CColorPipe::DefectOverlay, true},
        {LENS_CORRECTION_OVERLAY, &CColorPipe::LensCorrectionOverlay, true},
        {AUTO_FOCUS_OVERLAY, &CColorPipe::AutoFocusOverlay, true},
        {MAE_OVERLAY, nullptr, true},
        {CRA_OVERLAY, &CColorPipe::CRAToolOverlay, false},
    };
    CColorPipe &pipe = *m_pColorPipe;
    if (m_pMouse)
        MouseEvents(rgb);
    bool drawn = false;
    for (const overlay_t &o : kOverlays) {
        bool on = pipe.GetState(o.state) > 0;
        if (o.state == LENS_CORRECTION_OVERLAY)
            on = on || pipe.GetState(LENS_CENTER_OVERLAY);
        if (!on)
            continue;
        drawn = true;
        if (o.readsRegisters)
            BeginAccessRegs();
        if (o.draw)
            (pipe.*o.draw)(rgb);
        else
            pipe.KedrunOverlay(rgb, paused);
        if (o.readsRegisters)
            EndAccessRegs();
    }
    pipe.m_bOneShotOverlay = false;
    return drawn;
}
