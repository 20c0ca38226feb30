#include "apbase.h"

#include "display.h"
#include "grab_worker.h"
#include "image_types.h"
#include "sensor_state.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_identify.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_regcache.h"
#include "scripting/camera_use.h"
#include "scripting/cpython.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_stream.h"

#include <cstdlib>
#include <cstring>

_mi_camera_t *CApBase::m_pCameras[APBASE_SLOTS];
int CApBase::m_nNumCameras;
_mi_frame_data_t CApBase::m_frameDatas[APBASE_SLOTS];
_mi_sensorControl_t *CApBase::m_pSensorControls[APBASE_SLOTS];
CSensorState *CApBase::m_pSensorStates[APBASE_SLOTS];
CDisplay *CApBase::m_pDisplays[APBASE_SLOTS];
CCamera *CApBase::m_pCCameras[APBASE_SLOTS];
CTripleBuffer CApBase::m_TripleBuffer[APBASE_SLOTS];
std::atomic<bool> CApBase::m_bAlive[APBASE_SLOTS];
CMouse CApBase::m_Mouse[APBASE_SLOTS];
CMouse CApBase::m_RightMouse[APBASE_SLOTS];
int CApBase::m_retStartTransport[APBASE_SLOTS];
unsigned char CApBase::m_bCameraExists[APBASE_SLOTS];
CPython *CApBase::m_pPython;

namespace {

constexpr int kPluginTransports = MI_TRANSPORT_PLUGIN;

} // namespace

// ---- binding a view ---------------------------------------------------------------

CApBase::CApBase(int n)
{
    if (m_nNumCameras == 0) {
        *tl_pnRet() = DeviceProbe(nullptr);
        if (*tl_pnRet())
            return;
    }
    if (n < 0 || n >= APBASE_SLOTS || n >= m_nNumCameras) {
        *tl_pnRet() = MI_CAMERA_ERROR;
        return;
    }
    m_n = n;
    m_pCamera = m_pCameras[n];
    m_pFrameData = &m_frameDatas[n];
    m_pSensorControl = m_pSensorControls[n];
    m_pSensorState = m_pSensorStates[n];
    if (m_pSensorState)
        m_pSensorState->pHostContext = this;
    m_pDisplay = m_pDisplays[n];
    m_pCCamera = m_pCCameras[n];
    m_pColorPipe = m_pDisplay ? m_pDisplay->m_pColorPipe : nullptr;
    m_pbAlive = &m_bAlive[n];
    m_pTripleBuffer = &m_TripleBuffer[n];
    m_pMouse = &m_Mouse[n];
    m_pRightMouse = &m_RightMouse[n];
    if (m_pColorPipe) {
        m_pColorPipe->m_pfnStateChanged = g_StateChanged;
        m_pColorPipe->m_pStateContext = this;
    }
    if (!m_pPython) {
        m_pPython = new CPython;
        m_pPython->LoadInterpreter(L"ApBase");
    }
    // Whatever way a write reaches the sensor, the record and the pages
    // follow it as they follow the gate's own.
    mi_SetRegisterFollowUp(m_pCamera, RegistersWritten, this);
    *tl_pnRet() = 0;
}

// A view of a slot the probe has since emptied has no camera or state left
// to leave. A script's thread reaches this object through the slot's state
// (its output, its register calls) at any moment: the scripts let go of the
// state first, under the interpreter lock, and the state of its host after.
CApBase::~CApBase()
{
    if (m_n < 0)
        return;
    if (m_pCamera && m_pCameras[m_n] == m_pCamera)
        mi_ClearRegisterFollowUp(m_pCamera, this);
    if (m_pSensorState && m_pSensorStates[m_n] == m_pSensorState && m_pSensorState->pHostContext == this) {
        CPython::ForgetSensorState(m_pSensorState);
        m_pSensorState->pHostContext = nullptr;
    }
}

// ---- probing and the slot set-up ------------------------------------------------

int CApBase::DeviceProbe(const char *sensorFile)
{
    Cleanup();
    return PostProbeSetup(mi_OpenCameras(m_pCameras, &m_nNumCameras, sensorFile));
}

int CApBase::DeviceProbeDll(const char *sensorFile, const char *library)
{
    Cleanup();
    return PostProbeSetup(mi_OpenCameras2(m_pCameras, &m_nNumCameras, sensorFile, kPluginTransports, library));
}

int CApBase::CancelProbe()
{
    return mi_CancelProbe();
}

namespace {

// The table's pointers die with the cameras; none may be left behind. A
// camera a script opened from a file is its own, and lives on: its Camera
// object closes it.
void close_all_cameras()
{
    mi_CloseCameras2(CApBase::m_pCameras, APBASE_SLOTS);
    for (_mi_camera_t *&cam : CApBase::m_pCameras)
        cam = nullptr;
}

bool has_sensor(const _mi_camera_t *cam)
{
    return cam && cam->sensor;
}

} // namespace

int CApBase::PostProbeSetup(int result)
{
    if (m_nNumCameras <= 0 && result == 0)
        result = MI_CAMERA_ERROR;
    if (result == 0 && !has_sensor(m_pCameras[0]))
        result = MI_SENSOR_DOES_NOT_MATCH;
    if (result != 0) {
        *tl_pnRet() = result;
        close_all_cameras();
        m_nNumCameras = 0;
        return result;
    }
    int kept = 0;
    while (kept < m_nNumCameras && kept < APBASE_SLOTS && has_sensor(m_pCameras[kept]))
        ++kept;
    m_nNumCameras = kept;
    *tl_pnRet() = 0;
    for (int j = 0; j < m_nNumCameras; ++j)
        SetupSlot(j);
    for (int j = m_nNumCameras; j < APBASE_SLOTS; ++j) {
        m_bCameraExists[j] = 0;
        m_retStartTransport[j] = MI_CAMERA_NOT_SUPPORTED;
    }
    return 0;
}

void CApBase::SetupSlot(int j)
{
    _mi_camera_t *cam = m_pCameras[j];
    m_bCameraExists[j] = 1;
    m_retStartTransport[j] = mi_startTransport(cam);
    mi_DetectSensorBaseAddr(cam);
    mi_DetectPartNumber(cam);
    m_frameDatas[j] = _mi_frame_data_t{};
    FreeSlot(j);
    m_pSensorControls[j] = static_cast<_mi_sensorControl_t *>(calloc(1, sizeof(_mi_sensorControl_t)));
    misc_initSensorControl(cam, m_pSensorControls[j]);
    m_pSensorStates[j] = new_SensorState(cam, m_pSensorControls[j]);
    auto *display = new CDisplay;
    m_pDisplays[j] = display;
    display->Create(m_pSensorStates[j], nullptr);
    display->m_pbAlive = &m_bAlive[j];
    display->m_pTripleBuffer = &m_TripleBuffer[j];
    display->m_pMouse = &m_Mouse[j];
    display->m_pRightMouse = &m_RightMouse[j];
    auto *grab = new CCamera;
    m_pCCameras[j] = grab;
    grab->m_pCamera = cam;
    grab->m_pSensorControl = m_pSensorControls[j];
    grab->m_pbAlive = &m_bAlive[j];
    grab->m_pColorPipe = display->m_pColorPipe;
    grab->m_pnHold = &display->m_nHold;
    grab->m_pTripleBuffer = &m_TripleBuffer[j];
    display->m_pnGrabPause = &grab->m_nPause;
    display->m_pbGrabBusy = &grab->m_bBusy;
}

// The display goes before the sensor state it was created on, and the grab
// worker with the display whose pipeline it reads.
void CApBase::FreeSlot(int j)
{
    delete m_pCCameras[j];
    m_pCCameras[j] = nullptr;
    delete m_pDisplays[j];
    m_pDisplays[j] = nullptr;
    delete_SensorState(m_pSensorStates[j]);
    m_pSensorStates[j] = nullptr;
    if (m_pSensorControls[j]) {
        misc_destroySensorControl(m_pSensorControls[j]);
        free(m_pSensorControls[j]);
        m_pSensorControls[j] = nullptr;
    }
}

// A script's call still in flight after the wait keeps what it may reach:
// the slots' objects and cameras are let go of, never freed, and the next
// probe starts from empty tables.
void CApBase::Cleanup()
{
    const ScriptCameraDoor door(ScriptCameraDoor::Frees::Cameras);
    if (door.Drained()) {
        for (int j = 0; j < APBASE_SLOTS; ++j)
            FreeSlot(j);
        close_all_cameras();
    } else {
        AbandonSlots();
    }
    m_nNumCameras = 0;
}

void CApBase::AbandonSlots()
{
    for (int j = 0; j < APBASE_SLOTS; ++j) {
        m_pCCameras[j] = nullptr;
        m_pDisplays[j] = nullptr;
        m_pSensorStates[j] = nullptr;
        m_pSensorControls[j] = nullptr;
        m_pCameras[j] = nullptr;
    }
}

// ---- facts about the camera -------------------------------------------------------

const char *CApBase::GetPartNumber()
{
    return has_sensor(m_pCamera) ? m_pCamera->sensor->part_number : "";
}

int CApBase::CheckSensorState(unsigned flags)
{
    *tl_pnFlags() = static_cast<int>(misc_checkSensorState(m_pSensorControl, flags));
    return *tl_pnFlags();
}

int CApBase::GetImageFormat(unsigned *width, unsigned *height, char *typeName, unsigned size)
{
    if (!has_sensor(m_pCamera)) {
        *tl_pnRet() = MI_SENSOR_NOT_INITIALIZED;
        return 0;
    }
    mi_u32 bitsPerClock = 0, clocksPerPixel = 0;
    mi_getMode(m_pCamera, MI_BITS_PER_CLOCK, &bitsPerClock);
    mi_getMode(m_pCamera, MI_CLOCKS_PER_PIXEL, &clocksPerPixel);
    const _mi_sensor_t *s = m_pCamera->sensor;
    int found = ImageTypeSymbolToName(typeName, static_cast<int>(size), static_cast<int>(s->image_type),
                                      static_cast<int>(bitsPerClock), static_cast<int>(clocksPerPixel));
    if (width)
        *width = s->width;
    if (height)
        *height = s->height;
    *tl_pnRet() = 0;
    return found;
}

void CApBase::SetState(const char *stateName, int value)
{
    if (m_pColorPipe)
        m_pColorPipe->SetState(stateName, value);
}

// ---- stream buffers -----------------------------------------------------------------

int CApBase::AllocStreamBuffers()
{
    if (m_n < 0)
        return 0;
    // Nothing to stream and nothing allocated: not a failure of the buffers.
    if (!has_sensor(m_pCamera))
        return 1;
    if (!m_pCCamera || !m_pDisplay || m_pbAlive->load())
        return 0;
    // The three buffers trade places with every frame: they take one size,
    // read once. A script's thread may change the frame meanwhile; the size
    // is passed on to the transport under the lock its changes take, so that
    // none is undone by the size read before it.
    unsigned size = 0;
    {
        const mi_reg_lock_t hold(m_pCamera);
        const mi_frame_geometry_t frame = mi_getFrameGeometry(m_pCamera);
        misc_updateFrameSize(m_pSensorControl, frame.width, frame.height, 0, 0);
        misc_updateBufferSize(m_pSensorControl);
        size = mi_getFrameGeometry(m_pCamera).buffer_size;
    }
    if (!m_pTripleBuffer->Alloc(size) || !m_pCCamera->Alloc(size) || !m_pDisplay->Alloc(size)) {
        FreeStreamBuffers();
        return 0;
    }
    m_pDisplay->MouseConstrain();
    if (m_pColorPipe) {
        // A script's run of the pipeline may be setting it.
        int width = 0, height = 0;
        m_pColorPipe->OutSize(&width, &height);
        m_pRightMouse->Constrain(width, height, false);
    }
    return 1;
}

void CApBase::FreeStreamBuffers()
{
    if (m_pTripleBuffer)
        m_pTripleBuffer->Free();
    if (m_pCCamera)
        m_pCCamera->Free();
    if (m_pDisplay)
        m_pDisplay->Free();
}
