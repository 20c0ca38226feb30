// The still-capture state machine: the main-thread half starts, saves and
// ends a capture; the display-thread half collects the stills, averages
// them and serves the captured frames to the stage driver.
#include "display.h"

#include "apbase.h"
#include "sensor_state.h"

#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_reglookup.h"
#include "sensorlib/misc_snapshot.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

enum ECapStates {
    CAP_IDLE = 0,
    CAP_REQUESTED = 1,
    CAP_PREPARE = 2,
    CAP_COLLECT = 3,
    CAP_SHOW = 4,
    CAP_NEXT = 5,
    CAP_PREVIOUS = 6,
    CAP_SAVE = 7,
    CAP_DONE = 8,
    CAP_REVIEW = 9,
    CAP_FAILED = 10,
    CAP_COLLECT_AFTER_TRIGGER = 11,
    CAP_PICK = 12,
    CAP_START = 13,
};

constexpr int kRegListCapacity = 100;
constexpr int kJpegSpeedTags = 27; // MI_JPEG_SPEEDTAGS
constexpr int kReviewMs = 66;
// How long a step that did not wait keeps the display thread from starting
// a frame: it comes back well within it.
constexpr std::chrono::milliseconds kClaimWanted{100};

// The states whose step the main-thread half has anything to do in.
bool HasMainThreadStep(int state)
{
    for (int s : {CAP_REQUESTED, CAP_START, CAP_SAVE, CAP_DONE, CAP_REVIEW, CAP_FAILED})
        if (state == s)
            return true;
    return false;
}

// Best-picture frames that end in this trailer are not stored: the marker
// FF D9 FF BA, then two 16-bit words whose product, doubled, is the
// marker's offset + 2. Only the first 640 x 480 x 2 + 2 bytes are searched.
constexpr unsigned kTrailerScanBytes = 614402;

unsigned le16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

bool has_best_picture_trailer(const unsigned char *frame, unsigned size)
{
    unsigned limit = std::min(size, kTrailerScanBytes);
    for (unsigned i = 0; i + 8 <= limit; i += 2) {
        if (frame[i] != 0xFF || frame[i + 1] != 0xD9 || frame[i + 2] != 0xFF || frame[i + 3] != 0xBA)
            continue;
        unsigned long long product = 2ULL * le16(frame + i + 4) * le16(frame + i + 6);
        if (i + 2ULL == product)
            return true;
    }
    return false;
}

} // namespace

// ---- shared helpers ---------------------------------------------------------------

int CDisplay::CaptureState() const
{
    return m_pColorPipe->GetState(CAPTURE_MODE);
}

void CDisplay::SetCaptureState(int state)
{
    m_pColorPipe->SetState(CAPTURE_MODE, state);
}

bool CDisplay::SensorStillMode() const
{
    return m_pColorPipe->GetState(STILL_MODE) && !m_pColorPipe->GetState(BEST_PICTURE_MODE);
}

bool CDisplay::BestPicture() const
{
    return m_pColorPipe->GetState(BEST_PICTURE_MODE) != 0;
}

// 0, or the first failure among the writes.
int CDisplay::WriteRegList(mi_regList_t *list)
{
    CSensorState *state = m_pSensorState;
    if (!state || !state->SetRegisterList || !state->pHostContext)
        return MI_CAMERA_SUCCESS;
    DropUndescribed(list);
    return state->SetRegisterList(state->pHostContext, list);
}

// A register the sensor lacks can never be written: it is left out rather
// than failing every still of a sensor that has no such register.
void CDisplay::DropUndescribed(mi_regList_t *list)
{
    mi_u32 kept = 0;
    for (mi_u32 i = 0; i < list->count; ++i) {
        const mi_regListEntry_t &e = list->items[i];
        const bool described = e.bitfield_name[0] ? mi_ExistsBitfield(m_pCamera, e.reg_name, e.bitfield_name)
                                                  : mi_ExistsRegister(m_pCamera, e.reg_name);
        if (described)
            list->items[kept++] = e;
    }
    list->count = kept;
}

// The pipeline's queued writes go once, failed or not, as the display's own
// queue does between frames.
void CDisplay::WritePipelineRegList()
{
    static_cast<void>(WriteRegList(&m_pColorPipe->m_RegList));
    m_pColorPipe->m_RegList.count = 0;
}

// ---- the main-thread half -----------------------------------------------------------

// The capture's buffers for one step of the main-thread half: it waits for
// the display thread to finish the frame it prepares, and keeps it from
// starting another meanwhile; or, not waiting, it takes them only when they
// are free and else asks the display thread to start no frame for a while.
struct CDisplay::CaptureClaim {
    CDisplay &d;
    bool held = true;
    CaptureClaim(CDisplay &display, bool wait) : d(display)
    {
        ++d.m_nCaptureClaims;
        if (wait)
            d.m_CaptureLock.lock();
        else
            held = d.m_CaptureLock.try_lock();
        const auto now = std::chrono::steady_clock::now();
        d.m_nClaimWantedUntil = held ? 0 : (now + kClaimWanted).time_since_epoch().count();
        if (!held)
            --d.m_nCaptureClaims;
    }
    ~CaptureClaim()
    {
        if (!held)
            return;
        d.m_CaptureLock.unlock();
        --d.m_nCaptureClaims;
    }
    CaptureClaim(const CaptureClaim &) = delete;
    CaptureClaim &operator=(const CaptureClaim &) = delete;
};

int CDisplay::AP_CaptureStateMachine()
{
    if (!m_pCapture)
        return 1;
    CaptureClaim claim(*this, true);
    return RunApState();
}

int CDisplay::AP_TryCaptureStep(int state)
{
    if (!m_pCapture || !HasMainThreadStep(state))
        return 1;
    CaptureClaim claim(*this, false);
    if (!claim.held)
        return kCaptureBusy;
    return CaptureState() == state ? RunApState() : 1;
}

int CDisplay::RunApState()
{
    mi_regList_t list{};
    misc_CreateRegList(&list, kRegListCapacity);
    const int result = ApState(list);
    misc_DestroyRegList(&list);
    return result;
}

int CDisplay::ApState(mi_regList_t &list)
{
    bool stillMode = m_pColorPipe->GetState(STILL_MODE) != 0;
    switch (CaptureState()) {
    case CAP_REQUESTED:
        return ApRequest(list);
    case CAP_START:
        return ApStart(list);
    case CAP_SAVE:
        ApSave();
        return 1;
    case CAP_DONE:
        ApEnd(list, stillMode);
        SetCaptureState(CAP_IDLE);
        FreeCapture();
        return 1;
    case CAP_REVIEW:
        WritePipelineRegList();
        return 1;
    case CAP_FAILED:
        WritePipelineRegList();
        SetCaptureState(CAP_DONE);
        return 1;
    default:
        return 1;
    }
}

// A step run inside a pass of the display thread (a host that runs the
// machine where the state is set) may end the still under the frame that
// pass is about to show: its frames go once the pass is done with them.
void CDisplay::FreeCapture()
{
    m_bCaptureSpent = t_pDisplayPass == this;
    if (!m_bCaptureSpent)
        m_pCapture->FreeBuffers();
}

void CDisplay::FreeSpentCapture()
{
    if (m_bCaptureSpent && CaptureState() == CAP_IDLE)
        FreeCapture();
}

// A still begins only from the preview's own registers: what the last one
// could not put back goes first, and a still whose registers cannot be
// saved or set fails instead of being taken in a window nobody chose.
int CDisplay::ApRequest(mi_regList_t &list)
{
    if (m_pColorPipe->GetState(STILL_MODE) &&
        (WriteUnrestored() != MI_CAMERA_SUCCESS || m_pCapture->SetSnapshotRegisters(&list) != MI_CAMERA_SUCCESS ||
         WriteRegList(&list) != MI_CAMERA_SUCCESS)) {
        SetCaptureState(CAP_FAILED);
        return 0;
    }
    SetCaptureState(CAP_START);
    return 1;
}

// What a still puts back waits, with anything an earlier still could not
// put back, until a write of it holds; its failure stays in m_nUnrestored
// for the window to report and retry.
void CDisplay::ApEnd(mi_regList_t &list, bool stillMode)
{
    if (stillMode)
        m_pCapture->RestoreSnapshotRegisters(&list);
    {
        std::lock_guard<std::mutex> hold(m_UnrestoredLock);
        misc_AppendRegListtoRegList(&m_Unrestored, &list);
    }
    WriteUnrestored();
}

namespace {

// The put-back entry a thread is writing, and for which display: that write
// takes out only its own entry, never a later entry of the same register
// that the put-back has yet to write.
thread_local const CDisplay *t_puttingBackFor = nullptr;
thread_local const mi_regListEntry_t *t_puttingBack = nullptr;

bool same_entry(const mi_regListEntry_t &a, const mi_regListEntry_t &b)
{
    return a.value == b.value && strcmp(a.reg_name, b.reg_name) == 0 && strcmp(a.bitfield_name, b.bitfield_name) == 0;
}

// Passes over what waits: a still that ends from inside one of the writes'
// waits adds its entries behind the copy being written.
constexpr int kPutBackPasses = 4;

} // namespace

// The writes are made from a copy, entry by entry: each one that holds takes
// its own entry out, and any other write of a register takes that
// register's entries out as it would at any time, so what is left is what
// failed.
int CDisplay::WriteUnrestored()
{
    if (m_bWritingUnrestored) // a retry from inside the write's own wait for the window
        return m_nUnrestored.load();
    m_bWritingUnrestored = true;
    int first = MI_CAMERA_SUCCESS;
    for (int pass = 0; pass < kPutBackPasses && first == MI_CAMERA_SUCCESS; ++pass) {
        mi_regList_t pending{};
        {
            std::lock_guard<std::mutex> hold(m_UnrestoredLock);
            if (m_Unrestored.count == 0)
                break;
            if (misc_CreateRegList(&pending, static_cast<int>(m_Unrestored.count)) == 0)
                misc_AppendRegListtoRegList(&pending, &m_Unrestored);
        }
        if (pending.count == 0)
            first = MI_CAMERA_ERROR;
        for (mi_u32 i = 0; i < pending.count; ++i) {
            const int r = WriteUnrestoredEntry(pending.items[i]);
            if (first == MI_CAMERA_SUCCESS)
                first = r;
        }
        misc_DestroyRegList(&pending);
    }
    m_bWritingUnrestored = false;
    std::lock_guard<std::mutex> hold(m_UnrestoredLock);
    m_nUnrestored = m_Unrestored.count == 0 ? MI_CAMERA_SUCCESS : (first ? first : MI_CAMERA_ERROR);
    return m_nUnrestored.load();
}

// An entry of a register the sensor lacks is taken out as written: it never
// can be. Another thread's write of the register may land after the entry
// was copied: the entry is then no longer owed, and the gate, asking under
// the register lock just before the write, leaves it out.
int CDisplay::WriteUnrestoredEntry(const mi_regListEntry_t &entry)
{
    mi_regListEntry_t copy = entry;
    mi_regList_t one{&copy, 1, 1};
    t_puttingBackFor = this;
    t_puttingBack = &entry;
    const CApBase::WriteDueScope due({&CDisplay::PutBackDue, this});
    const int r = WriteRegList(&one);
    t_puttingBackFor = nullptr;
    t_puttingBack = nullptr;
    if (r != MI_CAMERA_SUCCESS)
        return r;
    std::lock_guard<std::mutex> hold(m_UnrestoredLock);
    mi_regList_t &list = m_Unrestored;
    for (mi_u32 i = 0; i < list.count; ++i)
        if (same_entry(list.items[i], entry)) {
            std::copy(list.items + i + 1, list.items + list.count, list.items + i);
            --list.count;
            break;
        }
    return r;
}

bool CDisplay::PutBackDue(void *display, const _mi_reg_data_t *reg)
{
    auto *d = static_cast<CDisplay *>(display);
    if (t_puttingBackFor != d || !d->IsWrittenBy(*t_puttingBack, reg, ~0u))
        return true;
    std::lock_guard<std::mutex> hold(d->m_UnrestoredLock);
    const mi_regList_t &list = d->m_Unrestored;
    return std::any_of(list.items, list.items + list.count,
                       [](const mi_regListEntry_t &e) { return same_entry(e, *t_puttingBack); });
}

bool CDisplay::IsWrittenBy(const mi_regListEntry_t &entry, const _mi_reg_data_t *reg, mi_u32 mask)
{
    if (mi_FindRegister(m_pCamera, entry.reg_name) != reg)
        return false;
    if (!entry.bitfield_name[0])
        return true;
    const mi_bitfield_t *bf = mi_FindBitfield(m_pCamera, entry.reg_name, entry.bitfield_name);
    return !bf || (bf->mask & mask) != 0;
}

// An entry of a whole register goes with any write of it; one of a bitfield
// stays when the write touched only the register's other bits. The
// put-back's own write of an entry is left to the put-back.
void CDisplay::UnrestoredWritten(void *display, const _mi_reg_data_t *reg, mi_u32 mask)
{
    auto *d = static_cast<CDisplay *>(display);
    if (t_puttingBackFor == d && d->IsWrittenBy(*t_puttingBack, reg, mask))
        return;
    std::lock_guard<std::mutex> hold(d->m_UnrestoredLock);
    mi_regList_t &list = d->m_Unrestored;
    if (list.count == 0)
        return;
    mi_u32 kept = 0;
    for (mi_u32 i = 0; i < list.count; ++i)
        if (!d->IsWrittenBy(list.items[i], reg, mask))
            list.items[kept++] = list.items[i];
    list.count = kept;
    if (kept == 0)
        d->m_nUnrestored = MI_CAMERA_SUCCESS;
}

int CDisplay::RetryRestore(bool wait)
{
    if (m_nUnrestored.load() == MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    CaptureClaim claim(*this, wait);
    return claim.held ? WriteUnrestored() : kCaptureBusy;
}

// A buffer set-up that failed has already moved the machine on (to 10, or
// through it to 0 when the machine runs on this thread): collecting into
// buffers that are not there must not start over it.
int CDisplay::ApStart(mi_regList_t &list)
{
    int stillMode = m_pColorPipe->GetState(STILL_MODE);
    if (stillMode == 4 || stillMode == 5)
        m_pColorPipe->SetState(BEST_PICTURE_MODE, 1);
    if (m_pCapture->StartSnapshot(0, &list) != 0) {
        SetCaptureState(CAP_FAILED);
        return 0;
    }
    if (CaptureState() != CAP_START || m_pCapture->m_nFrameBuffers < 1) {
        if (CaptureState() == CAP_START)
            SetCaptureState(CAP_FAILED);
        return 0;
    }
    if (WriteRegList(&list) != MI_CAMERA_SUCCESS) {
        SetCaptureState(CAP_FAILED);
        return 0;
    }
    SetCaptureState(CAP_PREPARE);
    return 1;
}

void CDisplay::ApSave()
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const bool wanted = m_pColorPipe->GetState(SAVE_SELECTION_RECTANGLE) != 0;
    const bool useBox = wanted && SelectionBox(x0, x1, y0, y1);
    const tagRECT box{x0, y0, x1 + 1, y1 + 1};
    const std::string unplaced = m_pCapture->SetSaveSelection(useBox ? &box : nullptr);
    const bool saved = m_pCapture->SaveImage() != 0;
    // The list of saved files says why the files hold more than was asked.
    // Pure Raw keeps the frame as the camera delivered it, whole; so do a
    // camera JPEG frame's raw files, though its colour files hold the box.
    if (saved && wanted && !useBox)
        m_pCapture->m_strSavedFiles += "No rectangle is selected with the mouse: the whole frame was saved\n";
    else if (saved && useBox && m_pColorPipe->GetState(PURE_RAW))
        m_pCapture->m_strSavedFiles += "Pure Raw saves the frame as the camera delivered it: the whole frame was "
                                       "saved, not the selected rectangle\n";
    else if (saved && !unplaced.empty())
        m_pCapture->m_strSavedFiles += (unplaced + "\n").c_str();
    else if (saved && useBox && m_pCapture->m_bJpegFrameFileWritten)
        m_pCapture->m_strSavedFiles += "A JPEG frame's raw files are saved as the camera delivered it: they hold "
                                       "the whole frame, not the selected rectangle\n";
    // A failed save ends the still, so that the view goes back to live
    // frames instead of holding a still that cannot be kept.
    SetCaptureState(saved ? CAP_REVIEW : CAP_DONE);
}

// ---- the display-thread half ----------------------------------------------------------

bool CDisplay::DT_CaptureStateMachine(unsigned char *&image, unsigned &size)
{
    if (!m_pCapture) {
        Sleep(1);
        return false;
    }
    CCapture &c = *m_pCapture;
    switch (CaptureState()) {
    case CAP_PREPARE:
        c.m_nAveraged = c.m_nCaptured = c.m_nCurrent = c.m_nAfterTrigger = c.m_nTaken = 0;
        c.m_bReview = c.m_bAutoSavePending = true;
        if (SensorStillMode() && !m_bPendingPause) {
            Pause(true);
            m_bPendingPause = true;
        }
        SetCaptureState(CAP_COLLECT);
        return CollectStill(image, size);
    case CAP_COLLECT:
    case CAP_COLLECT_AFTER_TRIGGER:
        return CollectStill(image, size);
    case CAP_SHOW:
        return ShowCapturedFrame(image, size);
    case CAP_NEXT:
        StepFrame(1);
        return false;
    case CAP_PREVIOUS:
        StepFrame(-1);
        return false;
    case CAP_SAVE:
        Sleep(10);
        return false;
    case CAP_REVIEW:
        return Review(image, size);
    case CAP_FAILED:
        Sleep(10);
        c.m_bReview = false;
        return false;
    case CAP_PICK:
        c.m_nCurrent = std::max(0, std::min(c.m_nPick, c.m_nCaptured - 1));
        SetCaptureState(CAP_SHOW);
        return false;
    default:
        // The main thread moves the machine on; nothing to show meanwhile.
        Sleep(1);
        return true;
    }
}

bool CDisplay::CollectStill(unsigned char *&image, unsigned &size)
{
    CCapture &c = *m_pCapture;
    bool secondPhase = CaptureState() == CAP_COLLECT_AFTER_TRIGGER;
    if (secondPhase && c.m_nAfterTrigger == 0 && c.m_nTaken > 0) {
        c.m_nAfterTrigger = 1;
        if (c.m_nCaptureFrames == 1) {
            c.m_nCaptured = 1;
            c.m_nCurrent = 0;
            SetCaptureState(CAP_SHOW);
            return FinishCollection();
        }
    }
    bool still = SensorStillMode(), refused = false;
    if (still ? !TakeStill(image, size) : !PullVideoStill(image, size, refused))
        return still;
    if (m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE)) {
        AverageRawData(image, c.m_ppFrames ? c.m_ppFrames[0] : nullptr);
        if (c.m_nAveraged < c.m_nCaptureFrames)
            return false;
        c.m_nCaptured = 1;
        c.m_nCurrent = 0;
        SetCaptureState(CAP_SHOW);
    } else if (still) {
        c.m_nCurrent = 0;
        c.m_nAfterTrigger = 0;
        SetCaptureState(CAP_SHOW);
    } else if (!refused) {
        StoreVideoStill(image, size, secondPhase);
    }
    return FinishCollection();
}

// The board answers one grab at a time, and a pass of the grab worker that
// began before the pause was raised may still be grabbing. Once the counter
// is up, a worker that is not busy starts no grab.
void CDisplay::AwaitGrabInFlight() const
{
    while (m_pbGrabBusy && m_pbGrabBusy->load())
        Sleep(1);
}

// False when the still failed; the machine is then in state 10.
bool CDisplay::TakeStill(unsigned char *&image, unsigned &size)
{
    CCapture &c = *m_pCapture;
    AwaitGrabInFlight();
    bool combine = m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE) == 2;
    if (c.m_nFrameBuffers < 1 || !c.m_ppFrames || c.TakeSnapshot(0) != 0 || (combine && c.m_nCaptured < 2) ||
        (combine && c.m_nFrameBuffers < 2)) {
        SetCaptureState(CAP_FAILED);
        return false;
    }
    image = c.m_ppFrames[combine ? 1 : 0];
    size = static_cast<unsigned>(c.m_nFrameSize);
    return true;
}

bool CDisplay::PullVideoStill(unsigned char *&image, unsigned &size, bool &refused)
{
    int delay = m_pColorPipe->GetState(DELAY_BEFORE_SNAP);
    if (delay > 0)
        Sleep(static_cast<uint32_t>(delay));
    if (!PullDisplayFrame(image, size))
        return false;
    refused =
        BestPicture() && m_pColorPipe->NormalizedType() != kJpegSpeedTags && has_best_picture_trailer(image, size);
    return true;
}

// A capture that got fewer buffers than frames wanted uses the buffers it has.
void CDisplay::StoreVideoStill(const unsigned char *image, unsigned size, bool secondPhase)
{
    CCapture &c = *m_pCapture;
    int wanted = std::min(c.m_nCaptureFrames, c.m_nFrameBuffers);
    bool best = BestPicture();
    if (best)
        ArrangeFramesChronologically();
    if (c.m_ppFrames && c.m_nCurrent >= 0 && c.m_nCurrent < c.m_nFrameBuffers && c.m_ppFrames[c.m_nCurrent]) {
        unsigned bytes = std::min({size, m_nFrameBufferSize, static_cast<unsigned>(std::max(0, c.m_nFrameSize))});
        memcpy(c.m_ppFrames[c.m_nCurrent], image, bytes);
        ++c.m_nCurrent;
        ++c.m_nTaken;
        if (secondPhase)
            ++c.m_nAfterTrigger;
    }
    if (best && c.m_nAfterTrigger > c.m_nCaptureFrames / 2) {
        c.m_nCurrent = 0;
        c.m_nCaptured = std::min(c.m_nTaken, wanted);
        SetCaptureState(CAP_SHOW);
    } else if (!best && c.m_nCurrent >= wanted) {
        c.m_nCurrent = 0;
        c.m_nCaptured = wanted;
        SetCaptureState(CAP_SHOW);
    }
}

bool CDisplay::FinishCollection()
{
    int now = CaptureState();
    if (now == CAP_SHOW) {
        if (m_pColorPipe->GetState(SAVE_TXT))
            misc_getRegisterStates(m_pSensorControl, m_pCapture->m_pRegDump);
        else if (m_pCapture->m_pRegDump)
            m_pCapture->m_pRegDump->count = 0;
        return false;
    }
    return now != CAP_COLLECT_AFTER_TRIGGER;
}

// The pause is released only by whoever holds it: state 4 is passed many
// times, and a release it does not own would let the grab worker run into
// another caller's register access.
bool CDisplay::ShowCapturedFrame(unsigned char *&image, unsigned &size)
{
    ReleasePendingPause();
    if (BestPicture()) {
        m_pColorPipe->SetState(BEST_PICTURE_MODE, 0);
        m_pCapture->EndSnapshot();
    }
    m_pCapture->CurrentFrame(image, size);
    return true;
}

void CDisplay::StepFrame(int direction)
{
    CCapture &c = *m_pCapture;
    if (direction > 0)
        c.m_nCurrent = c.m_nCurrent + 1 >= c.m_nCaptured ? 0 : c.m_nCurrent + 1;
    else if (c.m_nCurrent > 0)
        --c.m_nCurrent;
    SetCaptureState(CAP_SHOW);
}

bool CDisplay::Review(unsigned char *&image, unsigned &size)
{
    CCapture &c = *m_pCapture;
    if (c.m_bReview) {
        if (c.m_bAutoSave && c.m_bAutoSavePending) {
            c.m_bAutoSavePending = false;
            SetCaptureState(CAP_SAVE);
            return false;
        }
        bool averaged = m_pColorPipe->GetState(STILL_CAPTURE_AVERAGE) != 0;
        if (c.m_nCaptured > 1 && c.m_nCurrent < c.m_nCaptured - 1 && !averaged) {
            SetCaptureState(CAP_NEXT);
            c.m_bAutoSavePending = true;
        } else {
            c.m_bReview = false;
            c.m_nPick = m_pColorPipe->GetState(STILL_MODE) == 4 ? (c.m_nCaptured - 1) / 2 : 0;
            SetCaptureState(CAP_PICK);
        }
    }
    c.CurrentFrame(image, size);
    Sleep(kReviewMs);
    return true;
}

// The ring of the newest frames: once every buffer is full the oldest
// becomes the last and is overwritten next.
void CDisplay::ArrangeFramesChronologically()
{
    CCapture *c = m_pCapture;
    if (!c || !c->m_ppFrames || c->m_nFrameBuffers < 1 || c->m_nCurrent < c->m_nFrameBuffers)
        return;
    int n = c->m_nFrameBuffers;
    std::rotate(c->m_ppFrames, c->m_ppFrames + 1, c->m_ppFrames + n);
    std::rotate(c->m_pnFrameBytes, c->m_pnFrameBytes + 1, c->m_pnFrameBytes + n);
    c->m_nCurrent = n - 1;
}
