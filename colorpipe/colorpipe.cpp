#include "colorpipe.h"

#include <strings.h>

namespace {

constexpr int kRegListCapacity = 100;

struct state_name_t {
    TState state;
    const char *name;
};

const state_name_t kStateNames[] = {
    {DISPLAY_ZOOM_PERCENT, "Display Zoom Percent"},
    {ALLOW_UPDATE_SENSOR_FPS, "Allow Update Sensor FPS"},
    {CFA_PATTERN, "CFA Pattern"},
    {MONOCHROME, "Monochrome"},
    {NUM_CAPTURE_FRAMES, "Num Capture Frames"},
    {STILL_MODE, "Still Mode"},
    {STILL_CAPTURE_AVERAGE, "Still Capture Average"},
    {DELAY_BEFORE_SNAP, "Delay before snap"},
    {SAVE_TXT, "Save TXT"},
    {SAVE_SELECTION_RECTANGLE, "Save Selection Rectangle"},
    {CHECK_THUMBNAIL_TABLE, "Check Thumbnail Table"},
    {PURE_RAW, "Pure Raw"},
    {CAPTURE_STATE, "Capture State"},
    {BEST_PICTURE_MODE, "Best Picture Mode"},
    {SEND_TO_VIEWER, "Send to Viewer"},
    {THUMBNAIL_TABLE_COUNT, "Thumbnail Table Count"},
    {THUMBNAIL_BAD_TABLE_COUNT, "Thumbnail Bad Table Count"},
};

bool valid_state(int state)
{
    return state >= 0 && state < NUM_STATES;
}

} // namespace

CColorPipe::CColorPipe()
{
    for (std::atomic<int> &s : m_States)
        s = 0;
    misc_CreateRegList(&m_RegList, kRegListCapacity);
}

CColorPipe::~CColorPipe()
{
    Destroy();
    misc_DestroyRegList(&m_RegList);
}

bool CColorPipe::Create(_mi_sensorControl_t *sensorControl)
{
    m_pSensorControl = sensorControl;
    const _mi_camera_t *cam = sensorControl ? sensorControl->camera : nullptr;
    const _mi_sensor_t *s = cam ? cam->sensor : nullptr;
    if (!s) {
        Destroy();
        return false;
    }
    m_NormalizedType = static_cast<mi_image_types>(s->image_type);
    m_nOutWidth = static_cast<int>(s->width);
    m_nOutHeight = static_cast<int>(s->height);
    m_nPixelBytes = static_cast<int>(s->pixel_bytes);
    m_nPixelBits = static_cast<int>(s->pixel_bits);
    return true;
}

void CColorPipe::Destroy()
{
    m_pSensorControl = nullptr;
    m_NormalizedType = MI_UNKNOWN_IMAGE_TYPE;
    m_nOutWidth = m_nOutHeight = m_nPixelBytes = m_nPixelBits = 0;
}

void CColorPipe::SetState(TState state, int value)
{
    if (!valid_state(state))
        return;
    m_States[state] = value;
    if (m_pfnStateChanged)
        m_pfnStateChanged(m_pStateContext, state, value);
}

void CColorPipe::SetState(const char *name, int value)
{
    for (const state_name_t &row : kStateNames)
        if (name && strcasecmp(row.name, name) == 0)
            return SetState(row.state, value);
}

int CColorPipe::GetState(TState state) const
{
    return valid_state(state) ? m_States[state].load() : 0;
}

const char *CColorPipe::State2Str(TState state)
{
    for (const state_name_t &row : kStateNames)
        if (row.state == state)
            return row.name;
    return "";
}

TState CColorPipe::Str2State(const char *name) const
{
    for (const state_name_t &row : kStateNames)
        if (name && strcasecmp(row.name, name) == 0)
            return row.state;
    return static_cast<TState>(0);
}

bool CColorPipe::Update(bool)
{
    return m_pSensorControl != nullptr;
}

void CColorPipe::DoRequest(CPipeRequest &request, const unsigned char *, int, unsigned)
{
    request.done = true;
}

// A grey picture of the frame's samples: enough to see every frame arrive.
bool CColorPipe::Filter(const unsigned char *in, unsigned char *out)
{
    if (!in || !out || m_nPixelBytes < 1 || m_nPixelBytes > 2)
        return false;
    unsigned long long pixels = static_cast<unsigned long long>(m_nOutWidth) * m_nOutHeight;
    if (pixels * m_nPixelBytes > m_nFrameBytes)
        return false;
    int shift = m_nPixelBits > 8 ? m_nPixelBits - 8 : 0;
    for (unsigned long long i = 0; i < pixels; ++i) {
        unsigned v = m_nPixelBytes == 1 ? in[i] : (in[2 * i] | (in[2 * i + 1] << 8)) >> shift;
        unsigned char grey = static_cast<unsigned char>(v > 255 ? 255 : v);
        unsigned char *px = out + 4 * i;
        px[0] = px[1] = px[2] = grey;
        px[3] = 0xFF;
    }
    return true;
}
