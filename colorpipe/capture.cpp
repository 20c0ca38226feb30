/*
 * Owns the memory of a still capture and the calls that drive the sensor through it. StartSnapshot
 * counts the frames, starts the sensor's still mode when that state is set, and rebuilds the
 * buffers; TakeSnapshot then fills them and EndSnapshot closes the sequence. Sizes, counts and
 * pointers are shared members, so whatever resizes a buffer also updates its recorded size.
 * CaptureColorImage keeps the displayed picture beside the raw frames, and CurrentFrame hands out
 * one frame with its usable length.
 */
#include "capture.h"

#include "colorpipe.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_imagetypes.h"
#include "imageproc/mippng.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int kFailed = 10;

// Size helpers answer 0 for an image too large for an int, and a count of 0 gives null here, so an
// overflow ends as an ordinary failed allocation.
template <class T> T *alloc_zeroed(long long count)
{
    if (count <= 0 || count > 0x7FFFFFFF)
        return nullptr;
    return static_cast<T *>(calloc(static_cast<size_t>(count), sizeof(T)));
}

} // namespace

CCapture::CCapture(CSensorState *state)
    : m_pState(state), m_pCamera(state ? state->pCamera : nullptr), m_pColorPipe(state ? state->pColorPipe : nullptr),
      m_pSensorControl(state ? state->pSensorControl : nullptr)
{
}

CCapture::~CCapture()
{
    FreeBuffers();
    free(m_pSavedSnapshot);
    misc_freeRegDump(m_pRegDump);
}

void CCapture::FreeBuffers()
{
    free(m_pColor);
    free(m_pColor16);
    free(m_pWork);
    m_pColor = m_pWork = nullptr;
    m_pColor16 = nullptr;
    m_bColor16Made = false;
    m_nColorSize = m_nColor16Size = m_nWorkSize = 0;
    for (int i = 0; m_ppFrames && i < m_nFrameBuffers; ++i)
        free(m_ppFrames[i]);
    free(m_ppFrames);
    free(m_pnFrameBytes);
    m_ppFrames = nullptr;
    m_pnFrameBytes = nullptr;
    m_nFrameSize = 0;
}

// Captures and buffers are counted apart because averaging mode 1 accumulates into a single
// buffer: 8 wanted frames give m_nCaptureFrames 8 and m_nFrameBuffers 1. Mode 2 makes both 2,
// whatever was wanted. With no averaging the two are equal.
void CCapture::initFrameCounts()
{
    int wanted = m_pColorPipe ? std::max(0, m_pColorPipe->GetState(NUM_CAPTURE_FRAMES)) : 0;
    int average = m_pColorPipe ? m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE) : 0;
    m_nCaptureFrames = average == 2 ? 2 : wanted;
    m_nFrameBuffers = average == 1 ? 1 : m_nCaptureFrames;
    // Blink detection compares two frames whatever the counts say.
    if (m_pSensorControl && m_pSensorControl->blink_detect)
        m_nFrameBuffers = 2;
    m_nCaptured = 0;
    m_nAveraged = 0;
}

// Width x height x bytes per pixel; a JPEG stream keeps its whole buffer.
int CCapture::WorkBytes(const mi_frame_geometry_t &frame) const
{
    const _mi_sensor_t *s = m_pCamera ? m_pCamera->sensor : nullptr;
    if (!s)
        return 0;
    if (mi_IsJpegImageType(static_cast<int>(s->image_type)))
        return static_cast<int>(frame.buffer_size);
    int perPixel = static_cast<int>(std::max<mi_u32>(1, frame.pixel_bytes));
    // A Bayer frame is saved as the raw stages leave it.
    CColorPipe::RawFormat f = m_pColorPipe ? m_pColorPipe->DecompressedFormat() : CColorPipe::RawFormat{};
    // The raw stages can unpack a pixel into more bytes than the sensor sends, and they write into
    // this buffer. With 1 byte sent and 2 after unpacking, a 1280 x 1024 frame needs 2,621,440
    // bytes, not 1,310,720.
    if (f.bayer && mi_IsBayerImageType(f.type))
        perPixel = std::max(perPixel, f.bytes);
    long long bytes = static_cast<long long>(frame.width) * frame.height * perPixel;
    return bytes > 0x7FFFFFFF ? 0 : static_cast<int>(bytes);
}

// The largest RGB32 image over the snapshot streams.
int CCapture::ColorBytes() const
{
    long long bytes = static_cast<long long>(m_nWidth) * m_nHeight * 4;
    for (int i = 1; m_pSensorControl && i < MISC_STREAMS; ++i)
        bytes = std::max(bytes, 4LL * m_pSensorControl->stream_width[i] * m_pSensorControl->stream_height[i]);
    // Half the int range is the limit because Color16Image needs one and a half times this size
    // and stores it in an int as well.
    return bytes > 0x7FFFFFFF / 2 ? 0 : static_cast<int>(bytes);
}

// A capture keeps the frames that could be allocated.
bool CCapture::AllocFrames()
{
    m_ppFrames = alloc_zeroed<unsigned char *>(m_nFrameBuffers);
    m_pnFrameBytes = alloc_zeroed<int>(m_nFrameBuffers);
    // Either array may be the one that failed; free accepts the null one. The count drops to 0 so
    // that no later loop indexes the missing arrays.
    if (!m_ppFrames || !m_pnFrameBytes) {
        free(m_ppFrames);
        free(m_pnFrameBytes);
        m_ppFrames = nullptr;
        m_pnFrameBytes = nullptr;
        m_nFrameBuffers = 0;
        return false;
    }
    bool averaged = m_pColorPipe && m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE) != 0;
    for (int i = 0; i < m_nFrameBuffers; ++i) {
        // Frame 0 holds the average and is also grabbed into, so it needs
        // the larger of the two sizes.
        int bytes = i == 0 && averaged ? std::max(m_nWorkSize, m_nFrameSize) : m_nFrameSize;
        m_ppFrames[i] = alloc_zeroed<unsigned char>(bytes);
        if (!m_ppFrames[i]) {
            // The count shrinks to the frames that exist, so every index below m_nFrameBuffers has
            // memory. If the third of four fails, two remain and the capture goes on.
            m_nFrameBuffers = i;
            break;
        }
    }
    return m_nFrameBuffers > 0;
}

void CCapture::Failed()
{
    if (m_pColorPipe)
        m_pColorPipe->SetState(CAPTURE_MODE, kFailed);
}

void CCapture::InitBuffers()
{
    FreeBuffers();
    misc_freeRegDump(m_pRegDump);
    m_pRegDump = misc_buildRegDump4All(m_pSensorControl);
    // The still's buffers are sized from one reading of the frame.
    mi_frame_geometry_t frame{};
    {
        // The lock spans both calls, so the size the library updates and the geometry read here
        // describe the same sensor state.
        const mi_reg_lock_t hold(m_pCamera);
        misc_updateBufferSize(m_pSensorControl);
        frame = mi_getFrameGeometry(m_pCamera);
    }
    m_nWidth = static_cast<int>(frame.width);
    m_nHeight = static_cast<int>(frame.height);
    // Resets the save box to the whole frame; it reads m_nWidth and m_nHeight, so it has to follow
    // them.
    SetSaveRectangle(nullptr);
    m_nColorSize = ColorBytes();
    initFrameCounts();
    m_nFrameSize = static_cast<int>(frame.buffer_size);
    // Must be set before AllocFrames, which sizes frame 0 from it when averaging.
    m_nWorkSize = WorkBytes(frame);
    m_pWork = alloc_zeroed<unsigned char>(m_nWorkSize);
    if (m_pWork)
        m_pColor = alloc_zeroed<unsigned char>(m_nColorSize);
    if (!AllocFrames() || !m_pWork || !m_pColor)
        Failed();
}

unsigned short *CCapture::Color16Image()
{
    // Goes from 4 bytes a pixel to 6: a 640 x 480 image of 1,228,800 bytes needs 1,843,200,
    // allocated as 921,600 shorts. A buffer already large enough is returned with its contents and
    // its m_bColor16Made flag untouched.
    long long needed = static_cast<long long>(m_nColorSize) * 6 / 4;
    if (m_pColor16 && m_nColor16Size >= needed)
        return m_pColor16;
    free(m_pColor16);
    m_pColor16 = alloc_zeroed<unsigned short>((needed + 1) / 2);
    m_nColor16Size = m_pColor16 ? static_cast<int>(needed) : 0;
    m_bColor16Made = false;
    return m_pColor16;
}

int CCapture::SetSnapshotRegisters(mi_regList_t *list)
{
    CColorPipe *pipe = m_pColorPipe;
    if (!pipe)
        return MI_CAMERA_SUCCESS;
    int lamp = pipe->GetState(FLASH_LAMP);
    bool xenon = lamp == 1;
    double matrix[9] = {};
    pipe->GetStateDoubles(xenon ? WB_CUSTOM_XENON : WB_CUSTOM_LED, 9, matrix);
    // The gain states hold ratios times 1024; the sensor takes the ratio.
    double red = pipe->GetState(xenon ? WB_XENON_RED_GAIN : WB_LED_RED_GAIN) / 1024.0;
    double blue = pipe->GetState(xenon ? WB_XENON_BLUE_GAIN : WB_LED_BLUE_GAIN) / 1024.0;
    double shutter = pipe->GetState(MECHANICAL_SHUTTER_SAME) ? 0.0 : pipe->GetState(MECHANICAL_SHUTTER_TIME) / 1e6;
    double delay = pipe->GetState(MECHANICAL_SHUTTER_DELAY) / 1e6;
    // The saved registers must be read before any snapshot write is queued; a copy left from an
    // earlier still is released first.
    free(m_pSavedSnapshot);
    bool failed = false;
    m_pSavedSnapshot = misc_saveSnapshot(m_pSensorControl, &failed);
    // A still that could not be undone is not begun.
    if (failed)
        return MI_CAMERA_ERROR;
    // Comparing the list's length before and after shows whether the modules queued any write at
    // all.
    mi_u32 before = list ? list->count : 0;
    misc_setSnapshotMode(m_pSensorControl, 1, red, blue, shutter, delay, list);
    if (lamp != 0)
        misc_setSnapshotWb(m_pCamera, matrix, list);
    // Nothing to undo: the saved state is not kept.
    if (!list || list->count == before) {
        free(m_pSavedSnapshot);
        m_pSavedSnapshot = nullptr;
    }
    return MI_CAMERA_SUCCESS;
}

void CCapture::RestoreSnapshotRegisters(mi_regList_t *list)
{
    // Leaving snapshot mode is queued first, so the saved preview registers come after its writes.
    misc_setSnapshotMode(m_pSensorControl, 0, 0, 0, 0, 0, list);
    misc_restoreSnapshot(m_pSensorControl, &m_pSavedSnapshot, list);
}

// An error from misc_startSnapshot is returned only after the buffers are rebuilt and the
// saved-file list is cleared. With STILL_MODE off the sensor is not started and the answer is 0.
int CCapture::StartSnapshot(int raw, mi_regList_t *list)
{
    int pureRaw = (m_pColorPipe && m_pColorPipe->GetState(PURE_RAW)) || raw;
    initFrameCounts();
    int result = 0;
    if (m_pColorPipe && m_pColorPipe->GetState(STILL_MODE))
        result = misc_startSnapshot(m_pSensorControl, m_nFrameBuffers, list, pureRaw);
    InitBuffers();
    m_strSavedFiles.clear();
    return result;
}

int CCapture::TakeSnapshot(int raw)
{
    int pureRaw = (m_pColorPipe && m_pColorPipe->GetState(PURE_RAW)) || raw;
    mi_regList_t *list = m_pColorPipe ? &m_pColorPipe->m_RegList : nullptr;
    return misc_takeSnapshot(m_pSensorControl, m_ppFrames, m_nFrameSize, m_pnFrameBytes, m_nFrameBuffers, &m_nCaptured,
                             list, pureRaw);
}

int CCapture::EndSnapshot()
{
    return misc_endSnapshot(m_pSensorControl, m_pColorPipe ? &m_pColorPipe->m_RegList : nullptr);
}

// Corners may come in any order: (30, 20, 10, 5) becomes (10, 5, 30, 20). A null or zero-area rect
// selects the whole frame, while an empty shown box stays empty, which tells the colour files to
// use the frame's numbers.
void CCapture::SetSaveRectangle(const tagRECT *rect, const tagRECT *shown)
{
    auto ordered = [](const tagRECT *given) {
        tagRECT r = given ? *given : tagRECT{};
        if (r.left > r.right)
            std::swap(r.left, r.right);
        if (r.top > r.bottom)
            std::swap(r.top, r.bottom);
        return r;
    };
    const tagRECT r = ordered(rect);
    m_rcSave = r.left != r.right && r.top != r.bottom ? r : tagRECT{0, 0, m_nWidth, m_nHeight};
    m_rcSaveShown = ordered(shown);
}

std::string CCapture::SetSaveSelection(const tagRECT *shown)
{
    if (!shown || !m_pColorPipe) {
        SetSaveRectangle(shown, shown);
        return "";
    }
    const ViewPlace at =
        m_pColorPipe->ViewMap().Rect(shown->left, shown->top, shown->right - 1, shown->bottom - 1, FrameStage::Grabbed);
    const tagRECT inFrame{at.x, at.y, at.x + at.w, at.y + at.h};
    SetSaveRectangle(at.ok ? &inFrame : nullptr, shown);
    return at.ok ? "" : std::string("The rectangle has no one place in the frame, as ") + at.why +
                            ": the raw files hold the whole frame";
}

void CCapture::CaptureColorImage(const unsigned char *rgb, int width, int height, int, unsigned bytes)
{
    if (!m_pColor || width <= 0 || height <= 0)
        return;
    // The copy is bounded by the caller's byte count, the picture's size and the buffer, whichever
    // is smallest.
    long long count =
        std::min({static_cast<long long>(bytes), 4LL * width * height, static_cast<long long>(m_nColorSize)});
    // While averaging, pictures of partial sums are ignored until the last frame has been added.
    if (m_pColorPipe && m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE) && m_nAveraged != m_nCaptureFrames)
        return;
    if (rgb)
        memcpy(m_pColor, rgb, static_cast<size_t>(count));
    // A zero size marks that no colour image is held, which makes ColorArea refuse. The capture
    // state below still advances from 4 to 9 in that case.
    m_nColorWidth = rgb ? width : 0;
    m_nColorHeight = rgb ? height : 0;
    if (m_pColorPipe && m_pColorPipe->GetState(CAPTURE_MODE) == 4)
        m_pColorPipe->SetState(CAPTURE_MODE, 9);
}

int CCapture::CurrentFrame(unsigned char *&frame, unsigned &bytes)
{
    frame = nullptr;
    bytes = 0;
    if (!m_ppFrames || m_nCurrent < 0 || m_nCurrent >= m_nFrameBuffers || !m_ppFrames[m_nCurrent])
        return 0;
    frame = m_ppFrames[m_nCurrent];
    bool averaged = m_pColorPipe && m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE) != 0;
    // Must match the size AllocFrames gave this frame.
    int size = m_nCurrent == 0 && averaged ? std::max(m_nWorkSize, m_nFrameSize) : m_nFrameSize;
    // A PNG camera's frame came as its stream, whose length says nothing of
    // its samples: they decode into the whole buffer (the view decodes a
    // grey one in place), so the frame counts as the buffer from now on.
    unsigned pngWidth = 0, pngHeight = 0;
    if (mm_PngImageSize(frame, static_cast<size_t>(size), pngWidth, pngHeight))
        m_pnFrameBytes[m_nCurrent] = 0;
    // A count of 0 means the length is unknown and the whole buffer is used; a 5000-byte buffer
    // with a count of 3200 answers 3200.
    if (m_pnFrameBytes[m_nCurrent] > 0)
        size = std::min(size, m_pnFrameBytes[m_nCurrent]);
    bytes = static_cast<unsigned>(size);
    return 1;
}
