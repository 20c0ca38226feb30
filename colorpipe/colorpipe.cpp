/*
 * Sets up, resets and tears down the pipe's states, and hands the size of a finished image to
 * other threads. Construction zeroes the state arrays, and InitializeState then lays the defaults
 * over them, resets the format and lens-simulation records and raises the rebuild flags.
 * SetOutSize changes only the working size, which may differ from stage to stage. PublishOutSize,
 * called once that size is final, makes it visible to ViewMap and OutSize.
 */
#include "colorpipe.h"
#include "noise_calc.h"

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
    mip_InitHdrParam(&m_HdrParam);
    // InitializeState skips states without a default, and the atomics have no initialiser of their
    // own, so zero has to be stored here first.
    for (std::atomic<int> &s : m_nState)
        s = 0;
    for (std::atomic<double> &d : m_dState)
        d = 0.0;
    InitializeState();
    misc_CreateRegList(&m_RegList, kRegListCapacity);
    misc_CreateRegList(&m_RegList2, kSpareListCapacity);
    misc_CreateRegList(&m_LensRegList, kLensListCapacity);
}

void CColorPipe::SetOutSize(int width, int height)
{
    m_nOutWidth = width;
    m_nOutHeight = height;
}

// Width in the low word, height in the high one.
void CColorPipe::PublishOutSize()
{
    m_Steps.shownWidth = m_nOutWidth;
    m_Steps.shownHeight = m_nOutHeight;
    {
        std::lock_guard<std::mutex> lock(m_ViewMapLock);
        m_ViewMap = CViewMap(m_Steps);
    }
    // Both halves go out in one atomic store, so a reader can't pair a new width with an old
    // height. The width is cast to unsigned first because -1 would otherwise sign-extend over the
    // height. For example, 640 by 480 is stored as 0x000001E000000280.
    m_nSharedOutSize.store(static_cast<uint32_t>(m_nOutWidth) |
                           static_cast<uint64_t>(static_cast<uint32_t>(m_nOutHeight)) << 32);
}

CViewMap CColorPipe::ViewMap() const
{
    std::lock_guard<std::mutex> lock(m_ViewMapLock);
    return m_ViewMap;
}

void CColorPipe::OutSize(int *width, int *height) const
{
    // Load once and split the copy; two loads could straddle a publication.
    const uint64_t size = m_nSharedOutSize.load();
    *width = static_cast<int>(static_cast<uint32_t>(size));
    *height = static_cast<int>(static_cast<uint32_t>(size >> 32));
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
        // Integer defaults go straight into the array, not through SetState, so its range handling
        // and side effects don't run here.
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
    m_dAeFade = 1.0;
    m_dWbBand = 0.15;
    m_nDefectCount = 0;
    m_nBullsEyeColour = 0xFF0000;
    // The state counts tenths, so 100 gives a limit of 10.0. This must follow the loop above,
    // which restores the state's default.
    m_dSoftGainLimit = m_nState[AUTO_EXPOSURE_SOFTWARE_GAIN_LIMIT] / 10.0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        // Relies on the three NIR ids being consecutive and each having a default text, since a
        // std::string can't be assigned from null.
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
    SetOutSize(-1, -1);
    PublishOutSize();
    m_nLastWidth = m_nLastHeight = -1;
    m_nLastType = 0;
    m_nFrameCount = 0;
    m_nAppliedAperture = 4;
    m_nAppliedSaturation = 10;
    m_nDvsMargin = -1;
    m_nSize2[0] = m_nSize2[1] = 0;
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
    // Release what the records hold before relinking them. The constructor also comes through
    // here, with records that are still zeroed.
    FreeLensSim();
    m_SimCamera.sensor = &m_SimSensor;
    m_SimSensorControl.camera = &m_SimCamera;
    m_SimSensorControl.sensor = &m_SimSensor;
}

void CColorPipe::DoRequest(CPipeRequest &request, const unsigned char *, int, unsigned)
{
    request.done = true;
}
