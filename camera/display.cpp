#include "display.h"

#include "frame_buffer.h"
#include "mouse.h"
#include "reg_helpers.h"
#include "sensor_state.h"

#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "imageproc/mipalloc.h"
#include "imageproc/mipfilters.h"
#include "sensorlib/misc_stream.h"

#include <chrono>

namespace {

constexpr int kRegListCapacity = 100;
constexpr mi_u32 kHeadShip = 0xA8; // the sensor head's identification memory
constexpr mi_u32 kColorFilterAddr = 0x1FF0;

} // namespace

CDisplay::CDisplay() : m_pColorPipe(new CColorPipe)
{
    init_critical_section(&m_Lock);
    misc_CreateRegList(&m_RegList, kRegListCapacity);
    misc_CreateRegList(&m_Unrestored, kRegListCapacity);
}

CDisplay::~CDisplay()
{
    Destroy();
    delete m_pColorPipe;
    misc_DestroyRegList(&m_RegList);
    misc_DestroyRegList(&m_Unrestored);
    delete_critical_section(&m_Lock);
}

void CDisplay::Create(CSensorState *state, void *user)
{
    m_pSensorState = state;
    m_pCamera = state ? state->pCamera : nullptr;
    m_pSensorControl = state ? state->pSensorControl : nullptr;
    m_pUser = user;
    if (state) {
        state->pColorPipe = m_pColorPipe;
        state->pDisplay = this;
    }
    m_pColorPipe->Create(m_pSensorControl);
    m_nJudiciousCalls = 0;
    m_dJudiciousRate = 1.0;
    delete m_pCapture;
    m_pCapture = new CCapture(state);
    mi_u32 simultaneous = 0;
    m_bSimultaneousAccess =
        m_pCamera && mi_getMode(m_pCamera, MI_SIMUL_REG_FRAMEGRAB, &simultaneous) == 0 && simultaneous != 0;
    if (m_pCamera) {
        ReadColorFilterCode();
        mi_SetRegisterWatch(m_pCamera, UnrestoredWritten, this);
    }
}

// The probe thread's register sizes are put back afterwards: other board
// traffic on that thread expects its own.
void CDisplay::ReadColorFilterCode()
{
    mi_u32 addrSize = 0, dataSize = 0;
    bool saved = mi_getMode(m_pCamera, MI_REG_ADDR_SIZE, &addrSize) == 0 &&
                 mi_getMode(m_pCamera, MI_REG_DATA_SIZE, &dataSize) == 0;
    mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, 16);
    mi_setMode(m_pCamera, MI_REG_DATA_SIZE, 8);
    mi_u32 code = 0;
    int r = mi_readRegister(m_pCamera, kHeadShip, kColorFilterAddr, &code);
    if (saved) {
        mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, addrSize);
        mi_setMode(m_pCamera, MI_REG_DATA_SIZE, dataSize);
    }
    if (r != MI_CAMERA_SUCCESS)
        return;
    static const int kPattern[] = {-1, 0, 3, 4, 6};
    if (code < 1 || code > 4)
        return;
    m_pColorPipe->SetState(CFA_PATTERN, kPattern[code]);
    if (code == 1)
        m_pColorPipe->SetState(MONOCHROME, 1);
}

void CDisplay::Destroy()
{
    if (!m_pCamera && !m_pCapture)
        return;
    FreeWorkBuffers();
    delete m_pCapture;
    m_pCapture = nullptr;
    Free();
    m_pColorPipe->Destroy();
    mi_ReleaseFilters();
    mi_ClearRegisterWatch(m_pCamera, this);
    m_pCamera = nullptr;
    m_pSensorControl = nullptr;
    m_pUser = nullptr;
}

unsigned char *CDisplay::Alloc(unsigned size)
{
    // A script's run of the pipeline may be sizing its work buffers by it.
    const std::lock_guard<std::mutex> run(m_PipeRunLock);
    const _mi_sensor_t *s = m_pCamera ? m_pCamera->sensor : nullptr;
    m_bHoldsFrame = false;
    m_nFrameBufferSize = size ? size : s ? s->buffer_size.load() : 0;
    return frame_buffer_alloc(m_pDisplayBuffer, m_nDisplayBufferSize, m_nFrameBufferSize);
}

void CDisplay::Free()
{
    frame_buffer_free(m_pDisplayBuffer, m_nDisplayBufferSize);
    m_bHoldsFrame = false;
}

void CDisplay::FreeWorkBuffers()
{
    mm_free(m_pWork[0]);
    mm_free(m_pWork[1]);
    m_pWork[0] = m_pWork[1] = nullptr;
    m_nWorkSize = 0;
    m_ImageLoans.DropSpares();
}

// ---- the loop -----------------------------------------------------------------------

thread_local const CDisplay *CDisplay::t_pDisplayPass = nullptr;

void CDisplay::Thread()
{
    if (!m_pCamera || !m_pCamera->sensor || !m_pDisplayBuffer || !m_pbAlive)
        return;
    m_nFailedDemosaics = 0;
    m_bPendingPause = false;
    ++m_nStreamStarts;
    MouseConstrain();
    for (;;) {
        if (!m_pbAlive->load()) {
            // A still cut off by the stream's end would otherwise keep the
            // next stream's worker paused.
            ReleasePendingPause();
            // A script's run of the pipeline may be working in them.
            const std::lock_guard<std::mutex> run(m_PipeRunLock);
            FreeWorkBuffers();
            return;
        }
        CaptureHold capture(m_CaptureLock, std::defer_lock);
        if (!TryHoldCapture(capture)) {
            Sleep(1);
            continue;
        }
        FreeSpentCapture();
        t_pDisplayPass = this;
        unsigned size = m_nFrameBufferSize;
        unsigned char *image = nullptr;
        bool got = m_pColorPipe->GetState(CAPTURE_MODE) != 0 ? DT_CaptureStateMachine(image, size)
                                                              : GetNextImage(image, size);
        if (got && RunPipe(image, size, nullptr, capture))
            m_DisplayFrames++;
        t_pDisplayPass = nullptr;
    }
}

// This thread never waits for the capture's buffers: their other holder,
// the main thread, may be waiting for this thread to end.
bool CDisplay::TryHoldCapture(CaptureHold &hold)
{
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return m_nCaptureClaims.load() == 0 && m_nClaimWantedUntil.load() <= now && hold.try_lock();
}

bool CDisplay::GetNextImage(unsigned char *&image, unsigned &size)
{
    ReleasePendingPause();
    if (m_pCapture)
        m_pCapture->m_nAveraged = 0;
    if (m_nHold.load() > 0) {
        if (!m_bHoldsFrame) {
            Sleep(1);
            return false;
        }
        Sleep(100);
        image = m_pDisplayBuffer;
        size = m_nDisplayBufferSize;
        return image != nullptr;
    }
    return PullDisplayFrame(image, size);
}

// The newest frame from the grab worker into the display buffer; with
// nothing fresh, a short wait.
bool CDisplay::PullDisplayFrame(unsigned char *&image, unsigned &size)
{
    if (!m_pTripleBuffer || !m_pTripleBuffer->Pull(&m_pDisplayBuffer)) {
        Sleep(1);
        return false;
    }
    image = m_pDisplayBuffer;
    size = m_nDisplayBufferSize;
    m_bHoldsFrame = true;
    return true;
}

void CDisplay::ReleasePendingPause()
{
    if (m_bPendingPause) {
        Pause(false);
        m_bPendingPause = false;
    }
}

// ---- pausing the grab worker and register access ---------------------------------

void CDisplay::Pause(bool on)
{
    if (!m_pnGrabPause)
        return;
    if (on) {
        m_pnGrabPause->fetch_add(1);
        return;
    }
    int n = m_pnGrabPause->load();
    while (n > 0 && !m_pnGrabPause->compare_exchange_weak(n, n - 1)) {
    }
}

void CDisplay::BeginAccessRegs()
{
    if (!m_bSimultaneousAccess)
        Pause(true);
}

void CDisplay::EndAccessRegs()
{
    if (!m_bSimultaneousAccess)
        Pause(false);
}

void CDisplay::Sync(bool on)
{
    misc_sync(m_pCamera, on ? 1 : 0, 0);
}

// False when the entry's register or bitfield is not described: the list
// ends there.
bool CDisplay::ApplyRegListEntry(const mi_regListEntry_t &entry)
{
    _mi_reg_data_t *reg = mi_FindRegister(m_pCamera, entry.reg_name);
    if (!reg)
        return false;
    if (!entry.bitfield_name[0]) {
        WriteRegListValue(reg, entry.value);
        return true;
    }
    mi_bitfield_t *bf = mi_FindBitfield(m_pCamera, entry.reg_name, entry.bitfield_name);
    if (!bf)
        return false;
    CSensorState *state = m_pSensorState;
    if (SetBitfieldThroughList(state, reg->unique_desc, bf->name, entry.value))
        return true;
    const mi_u32 bits = BitMaskAdjust(bf->mask, entry.value, true);
    if (!state || !state->SetRegister || !state->pHostContext) {
        mi_u32 cache = 1;
        mi_getMode(m_pCamera, MI_USE_REG_CACHE, &cache);
        mi_WriteSensorRegMasked(m_pCamera, reg, bf->mask, bits, cache, nullptr, nullptr);
        return true;
    }
    // A host that takes whole registers only is handed the merged value;
    // merging into an unknown value would overwrite the other fields.
    mi_u32 old = 0;
    if (mi_ReadSensorReg(m_pCamera, reg, &old) == MI_CAMERA_SUCCESS) {
        const mi_field_write_scope_t field(m_pCamera, reg, bf->mask, 0);
        WriteRegListValue(reg, (old & ~bf->mask) | bits);
    }
    return true;
}

void CDisplay::WriteRegListValue(_mi_reg_data_t *reg, mi_u32 value)
{
    CSensorState *state = m_pSensorState;
    if (state && state->SetRegister && state->pHostContext)
        state->SetRegister(state->pHostContext, reg->unique_desc, value);
    else
        mi_WriteSensorReg(m_pCamera, reg, value);
}

void CDisplay::ProcessRegList()
{
    if (m_RegList.count == 0)
        return;
    BeginAccessRegs();
    Sync(true);
    for (mi_u32 i = 0; i < m_RegList.count && ApplyRegListEntry(m_RegList.items[i]); ++i) {
    }
    Sync(false);
    EndAccessRegs();
    m_RegList.count = 0;
}

// ---- mouse records ----------------------------------------------------------------

void CDisplay::MouseConstrain()
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    ConstrainMouseLocked();
}

int CDisplay::MouseMode()
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    return m_pMouse ? m_pMouse->nMode : 0;
}

void CDisplay::ConstrainMouseLocked()
{
    if (!m_pMouse)
        return;
    int width = 0, height = 0;
    m_pColorPipe->OutSize(&width, &height);
    if (width > 0) {
        m_pMouse->Constrain(width, height, m_pColorPipe->m_bQuadrant);
        return;
    }
    if (!m_pCamera || !m_pCamera->sensor)
        return;
    // No image yet: the sensor's size bounds the record, but the first image
    // (smaller when binned) fits a record that holds no size rather than
    // scaling it from one no image had.
    const bool unsized = m_pMouse->nWidth <= 0 || m_pMouse->nHeight <= 0;
    m_pMouse->Constrain(static_cast<int>(m_pCamera->sensor->width), static_cast<int>(m_pCamera->sensor->height), false);
    if (unsized)
        m_pMouse->nWidth = m_pMouse->nHeight = 0;
}
