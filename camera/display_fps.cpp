// Keeping the sensor frame time current for the pipeline, the grab worker
// and the information panel.
#include "display.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "sensorlib/misc_stream.h"

#include <algorithm>

namespace {

constexpr int kJudiciousCalls = 10;
constexpr int kJudiciousPatience = 50;

// An image or video file has no sensor whose frame time could be measured
// or worked out from its registers.
bool from_file(const _mi_camera_t *camera)
{
    return (camera->transport_type & (MI_TRANSPORT_IMAGE_FILE | MI_TRANSPORT_AVI_FILE)) != 0;
}

// Feeds a changed frame count into the counter; the frame time it measures,
// or 0 while it cannot tell. A count that stood still since the last look
// (a paused stream) starts the counter afresh: the rate is measured over
// the time frames came, never averaged with the time none did.
double frame_time_from(CFrameCounter &counter, unsigned &last, mi_u32 count, mi_u32 mask)
{
    if (count == last) {
        counter.Reset();
        return 0;
    }
    counter += static_cast<int>((count - last) & mask);
    last = count;
    double fps = counter.FramesPerSecond();
    return fps > 0 ? 1 / fps : 0;
}

} // namespace

double CDisplay::MeasuredFrameTime()
{
    mi_u32 value = 0;
    if (mi_getMode(m_pCamera, MI_HW_FRAME_TIME, &value) == MI_CAMERA_SUCCESS && value)
        return value / 1e6;
    // A stream started again stood still since the counters last looked.
    const unsigned starts = m_nStreamStarts.load();
    if (starts != m_nMeasuredStarts) {
        m_nMeasuredStarts = starts;
        m_HwFrames.Reset();
        m_SensorFrames.Reset();
    }
    double t = 0;
    mi_u32 count = 0, mask = 0xFFFF;
    if (mi_getMode(m_pCamera, MI_HW_FRAME_COUNT, &count) == MI_CAMERA_SUCCESS) {
        if (mi_getMode(m_pCamera, MI_HW_FRAME_COUNT_MASK, &mask) != MI_CAMERA_SUCCESS)
            mask = 0xFFFF;
        t = frame_time_from(m_HwFrames, m_nLastHwFrameCount, count, mask);
    }
    if (t == 0 && misc_getFrameCount(m_pSensorControl, &count, &mask) == MI_CAMERA_SUCCESS)
        t = frame_time_from(m_SensorFrames, m_nLastSensorFrameCount, count, mask);
    return t;
}

void CDisplay::UpdateSensorFps()
{
    if (!m_pCamera || !m_pColorPipe->GetState(ALLOW_UPDATE_SENSOR_FPS))
        return;
    const bool file = from_file(m_pCamera);
    double t = file ? 0 : MeasuredFrameTime();
    m_dMeasuredFrameTime = t;
    m_dComputedFrameTime = file ? 0 : misc_computeFrameTime(m_pSensorControl, 0);
    if (t == 0)
        t = m_dComputedFrameTime;
    m_dSensorFrameTime = t;
    m_dSensorFps = t > 0 ? 1 / t : 0;
    m_pColorPipe->m_dSensorFrameTime = t;
}

bool CDisplay::RateMoved(const CFrameCounter &displayCounter)
{
    double r = displayCounter.FramesPerSecond() / m_dJudiciousRate;
    if (r > 1.001 || r < 0.95)
        return true;
    double e = std::max(0.001, m_dSensorFps.load()) / m_dJudiciousRate;
    if (e < 0.95 || e > 1.05)
        return true;
    if (e < 0.99 || e > 1.01)
        return m_nJudiciousCalls >= kJudiciousCalls;
    return m_nJudiciousCalls >= kJudiciousPatience;
}

bool CDisplay::JudiciousUpdateSensorFps(const CFrameCounter &displayCounter)
{
    if (++m_nJudiciousCalls < kJudiciousCalls || !RateMoved(displayCounter))
        return false;
    m_dJudiciousRate = std::max(0.001, m_dSensorFps.load());
    UpdateSensorFps();
    m_nJudiciousCalls = 0;
    return true;
}
