#include "colorpipe.h"

#include "camera/autofocus.h"
#include "devicelib/mi_sensor.h"

#include <cstring>

namespace {

// Still capture and JPEG header writes; a spare list; lens-correction writes.
constexpr int kRegListCapacity = 200;
constexpr int kSpareListCapacity = 100;
constexpr int kLensListCapacity = 150;

} // namespace

CColorPipe::CColorPipe()
{
    m_pStateContext = this;
    for (std::atomic<int> &s : m_nState)
        s = 0;
    for (std::atomic<double> &d : m_dState)
        d = 0.0;
    InitializeState();
    misc_CreateRegList(&m_RegList, kRegListCapacity);
    misc_CreateRegList(&m_RegList2, kSpareListCapacity);
    misc_CreateRegList(&m_LensRegList, kLensListCapacity);
}

CColorPipe::~CColorPipe()
{
    Destroy();
    misc_DestroyRegList(&m_RegList);
    misc_DestroyRegList(&m_RegList2);
    misc_DestroyRegList(&m_LensRegList);
    misc_destroySensorControl(&m_SimSensorControl);
    delete[] m_pNoiseResults;
}

void CColorPipe::InitializeState()
{
    for (int id = 0; id < STATE_COUNT; ++id) {
        const TStateInfo &info = g_StateInfo[id];
        if (info.hasDefault)
            m_nState[id] = info.def;
        if (info.kind == SK_TDBL || info.kind == SK_TFLOAT)
            m_dState[id] = info.ddef;
        if (info.kind == SK_TEXT && info.tdef)
            ParseTextState(static_cast<TState>(id), info.tdef);
    }
    for (std::atomic<int> &z : m_nZoomPercent)
        z = g_StateInfo[DISPLAY_ZOOM_PERCENT].def;
    for (std::atomic<int> &f : m_nFilterIndex)
        f = 0;
    for (std::atomic<int> &w : m_nWeightMap)
        w = 0;
    m_nBayerOffset = 0;
    m_nLensAutoPoly2 = 0;
    m_bPairedBayer = 0;
    m_dSoftwareGain = 1.0;
    m_dSoftGainLimit = m_nState[AUTO_EXPOSURE_SOFTWARE_GAIN_LIMIT] / 10.0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        for (int i = 0; i < 3; ++i)
            m_strNir[i] = g_StateInfo[NIR_WB_CUSTOM + i].tdef;
        memset(m_szLensCurve, 0, sizeof m_szLensCurve);
    }
    for (auto &lens : m_bNewLensCurve)
        for (std::atomic<unsigned char> &flag : lens)
            flag = 0;

    InitializeFormat();
    InitializeLensSim();
    m_bNewFilter = 1;
    m_bNewExposure = 1;
    m_bNewWhiteBalance = 1;
    m_bDefectDetect = 1;
    m_bNewFocusWindow = 1;
}

// Format members: the next Update sees a new format.
void CColorPipe::InitializeFormat()
{
    m_nInputBayer = 1;
    m_nInputBitDepth = 8;
    m_nWorkingType = 0;
    m_bTiled = 0;
    m_nBackground = 0;
    m_nOutWidth = m_nOutHeight = -1;
    m_nLastWidth = m_nLastHeight = -1;
    m_nLastType = 0;
    m_nFrameCount = 0;
}

// What the simulated sensor description and camera context hold.
void CColorPipe::FreeLensSim()
{
    mi_DestructSensor(&m_SimSensor);
    mi_FreeCameraContext(&m_SimCamera);
}

// The lens simulation's sensor starts over, linked to its own records.
void CColorPipe::InitializeLensSim()
{
    FreeLensSim();
    m_SimCamera.sensor = &m_SimSensor;
    m_SimSensorControl.camera = &m_SimCamera;
    m_SimSensorControl.sensor = &m_SimSensor;
}

bool CColorPipe::Create(_mi_sensorControl_t *sensorControl)
{
    _mi_camera_t *cam = sensorControl ? sensorControl->camera : nullptr;
    const _mi_sensor_t *s = cam ? cam->sensor : nullptr;
    if (!s) {
        Destroy();
        return false;
    }
    // Another camera starts from the defaults; the same one keeps its states.
    if (cam != m_pCamera)
        InitializeState();
    m_pSensorControl = sensorControl;
    m_pCamera = cam;
    FreeLensSim();
    m_NormalizedType = static_cast<mi_image_types>(s->image_type);
    m_nOutWidth = static_cast<int>(s->width);
    m_nOutHeight = static_cast<int>(s->height);
    m_nPixelBytes = static_cast<int>(s->pixel_bytes);
    m_nPixelBits = static_cast<int>(s->pixel_bits);
    return true;
}

void CColorPipe::Destroy()
{
    delete m_pAutoFocus;
    m_pAutoFocus = nullptr;
    FreeLensSim();
    m_pSensorControl = nullptr;
    m_NormalizedType = MI_UNKNOWN_IMAGE_TYPE;
    m_nOutWidth = m_nOutHeight = m_nPixelBytes = m_nPixelBits = 0;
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
