#include "grab_worker.h"

#include "frame_buffer.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_shared.h"
#include "sensorlib/misc_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int kFirstStep = 4;     // ms, the first wait for a new hardware frame
constexpr int kLongestStep = 250; // ms
constexpr int kStallLimit = 5000; // ms without a new hardware frame
constexpr unsigned kPureRawTail = 2048;
// A latched worker tries again after these waits, doubling: a board that
// answers again streams within the longest of them.
constexpr std::chrono::milliseconds kFirstRetry{10};
constexpr std::chrono::milliseconds kLongestRetry{500};
constexpr mi_u32 kImageFilePartId = 36;

bool is_capturing(int captureState)
{
    return (captureState >= 4 && captureState <= 9) || captureState == 12;
}

const _mi_sensor_t *sensor_of(const _mi_camera_t *cam)
{
    return cam ? cam->sensor : nullptr;
}

} // namespace

struct CCamera::Poll {
    bool counterOk = false;
    mi_u32 baseline = 0;
    int waited = 0;
    int step = kFirstStep;
    std::chrono::milliseconds retryWait{0};
    std::chrono::steady_clock::time_point retryAt{};

    void Restart()
    {
        waited = 0;
        step = kFirstStep;
    }
};

unsigned char *CCamera::Alloc(unsigned size)
{
    const _mi_sensor_t *s = sensor_of(m_pCamera);
    return frame_buffer_alloc(m_pBuffer, m_nBufferSize, size ? size : s ? s->buffer_size.load() : 0);
}

void CCamera::Free()
{
    frame_buffer_free(m_pBuffer, m_nBufferSize);
}

// True when this pass must not grab.
bool CCamera::Idle()
{
    if (m_nPause.load() > 0)
        return true;
    int captureState = m_pColorPipe ? m_pColorPipe->GetState(CAPTURE_MODE) : 0;
    if (m_nPause.load() > 0)
        return true;
    bool held = m_pnHold && m_pnHold->load() > 0;
    return held || !m_pBuffer || captureState == 2 || is_capturing(captureState);
}

// The board stopped answering: no frames until a retry finds it again.
void CCamera::Latch(Poll &poll)
{
    m_bErrorLatch = true;
    m_nLastResult = MI_GRAB_FRAME_ERROR;
    poll.retryWait = std::min(poll.retryWait.count() ? 2 * poll.retryWait : kFirstRetry, kLongestRetry);
    poll.retryAt = std::chrono::steady_clock::now() + poll.retryWait;
    poll.Restart();
}

// True while a latched worker waits for its next try.
bool CCamera::Latched(const Poll &poll) const
{
    return m_bErrorLatch.load() && std::chrono::steady_clock::now() < poll.retryAt;
}

// True while the board's frame counter stands still: the pass has waited.
bool CCamera::WaitForHardwareFrame(Poll &poll)
{
    int threshold = m_nPollThreshold.load();
    double frameTime = m_pColorPipe ? m_pColorPipe->m_dSensorFrameTime.load() : 0;
    if (!poll.counterOk || threshold <= 0 || threshold >= static_cast<int>(1000 * frameTime))
        return false;
    if (poll.step == kFirstStep)
        mi_getMode(m_pCamera, MI_HW_FRAME_COUNT, &poll.baseline);
    mi_u32 now = 0;
    mi_getMode(m_pCamera, MI_HW_FRAME_COUNT, &now);
    if (now != poll.baseline)
        return false;
    poll.waited += poll.step;
    Sleep(static_cast<uint32_t>(poll.step));
    if (poll.waited > kStallLimit) {
        Latch(poll);
    } else {
        poll.step = std::min(2 * poll.step, kLongestStep);
    }
    return true;
}

int CCamera::Grab(unsigned &frameSize)
{
    const _mi_sensor_t *s = sensor_of(m_pCamera);
    if (m_pColorPipe && m_pColorPipe->GetState(PURE_RAW) && s)
        memset(m_pBuffer, 0, std::min(s->buffer_size.load(), m_nBufferSize));
    int result = mi_grabFrame(m_pCamera, m_pBuffer, m_nBufferSize);
    frameSize = 0;
    if (m_pCamera->getFrameData) {
        _mi_frame_data_t data{};
        mi_getFrameData(m_pCamera, &data);
        const mi_u32 last = data.data[sizeof data.data / sizeof data.data[0] - 1];
        frameSize = last ? last : data.data[2];
    }
    return result;
}

int CCamera::PostProcess(int result, unsigned &frameSize)
{
    CColorPipe *pipe = m_pColorPipe;
    if (pipe && pipe->GetState(PURE_RAW)) {
        // A frame that fills the buffer, or claims more, has no tail to clear.
        if (frameSize && frameSize < m_nBufferSize)
            memset(m_pBuffer + frameSize, 0, std::min(m_nBufferSize - frameSize, kPureRawTail));
        return MI_CAMERA_SUCCESS;
    }
    if (pipe && pipe->GetState(CHECK_THUMBNAIL_TABLE)) {
        pipe->SetState(THUMBNAIL_TABLE_COUNT, pipe->GetState(THUMBNAIL_TABLE_COUNT) + 1);
        if (misc_checkThumbnail(m_pSensorControl, m_pBuffer))
            pipe->SetState(THUMBNAIL_BAD_TABLE_COUNT, pipe->GetState(THUMBNAIL_BAD_TABLE_COUNT) + 1);
    }
    // The grab thread never hands over the display thread's register list.
    int length = static_cast<int>(std::min<unsigned>(frameSize, INT32_MAX));
    int r = misc_insertJpegHeader(m_pSensorControl, m_pBuffer, &length, nullptr);
    if (r == MI_CAMERA_SUCCESS && length >= 0)
        frameSize = static_cast<unsigned>(length);
    return r == MI_CAMERA_NOT_SUPPORTED ? result : r;
}

int CCamera::Correct(int result, unsigned frameSize)
{
    const _mi_sensor_t *s = sensor_of(m_pCamera);
    if (!s)
        return result;
    // The writing thread may change the format while this thread grabs.
    const mi_u32 type = mi_loadShared(s->image_type);
    bool yuv = type == MI_YUV420 || type == MI_M420;
    unsigned long long planar =
        static_cast<unsigned long long>(mi_loadShared(s->width)) * mi_loadShared(s->height) * 3 / 2;
    if (yuv && (result == 0 || result == 4 || result == 5 || result == 15) && frameSize == planar)
        return MI_CAMERA_SUCCESS;
    if (mi_IsArrayImager(m_pCamera) && (result == 0 || result == 4 || result == 15))
        return MI_CAMERA_SUCCESS;
    return result;
}

// Any answer but a lost board's ends a latch: the board is there again.
void CCamera::Deliver(int result, Poll &poll)
{
    poll.Restart();
    poll.retryWait = std::chrono::milliseconds{0};
    m_bErrorLatch = false;
    if (result == MI_CAMERA_SUCCESS) {
        m_pTripleBuffer->Push(&m_pBuffer);
        m_GoodFrames++;
        m_BadRun.Reset();
        if (m_pCamera->transport_type == MI_TRANSPORT_IMAGE_FILE)
            Sleep(10);
        return;
    }
    m_BadFrames++;
    m_BadRun++;
    Sleep(1);
}

// One turn of the grab loop; false when it did nothing and the loop should
// wait a little before the next.
bool CCamera::Pass(Poll &poll)
{
    if (Idle() || Latched(poll))
        return false;
    CColorPipe *pipe = m_pColorPipe;
    if (pipe && misc_shutterReleaseTriggered(m_pSensorControl) && pipe->GetState(CAPTURE_MODE) == 0) {
        // Starting the still runs the machine's first steps on this thread,
        // and they may wait for the display thread, which may be waiting
        // for this pass; the next pass finds the still started.
        m_bBusy = false;
        pipe->SetState(STILL_MODE, 1);
        pipe->SetState(CAPTURE_MODE, 1);
        return true;
    }
    if (WaitForHardwareFrame(poll))
        return true;
    const _mi_sensor_t *s = sensor_of(m_pCamera);
    if (s && s->sensor_type == kImageFilePartId && !m_pTripleBuffer->IsEmpty()) {
        poll.Restart();
        return false;
    }
    unsigned frameSize = 0;
    int r = Grab(frameSize);
    if (r == MI_GRAB_FRAME_ERROR && frameSize == 0) {
        Latch(poll);
        return true;
    }
    if (r == MI_GRAB_FRAME_ERROR)
        r = MI_NOT_ENOUGH_DATA_ERROR;
    if (r == 0 || r == 4 || r == 5 || r == 15)
        r = PostProcess(r, frameSize);
    r = Correct(r, frameSize);
    m_nLastResult = r;
    Deliver(r, poll);
    return true;
}

void CCamera::Thread()
{
    if (!m_pCamera || !m_pbAlive || !m_pTripleBuffer)
        return;
    Poll poll;
    poll.counterOk = mi_getMode(m_pCamera, MI_HW_FRAME_COUNT, &poll.baseline) == MI_CAMERA_SUCCESS;
    m_bErrorLatch = false;
    m_nLastResult = 0;
    while (m_pbAlive->load()) {
        m_bBusy = true;
        const bool worked = Pass(poll);
        m_bBusy = false;
        if (!worked)
            Sleep(1);
    }
}
