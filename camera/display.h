// The display and processing worker of one camera slot: it takes the newest
// frame from the triple buffer (or, during a still capture, from the capture
// state machine), runs it through the colour pipeline's stages in a fixed
// order over two work buffers, applies the register writes the stages
// queued and hands the 32-bit RGB result to the image callback.
#pragma once

#include "image_loans.h"
#include "mouse.h"
#include "triple_buffer.h"

#include "colorpipe/png_frame.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/misc_reglist.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct _mi_camera_t;
struct _mi_reg_data_t;
struct _mi_sensorControl_t;
struct CSensorState;
class CColorPipe;
class CCapture;

// A copy of one pipeline run's 32-bit RGB output (zeros where the run gave
// none) and the pipeline's output size.
struct CDisplayOutput {
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
};

using display_image_callback_t = void (*)(void *context, unsigned char *image, int imageType, int width, int height,
                                          int bytesPerRow);

// Threads: Thread, ColorPipe, ProcessRegList and the capture collection run
// on the display thread, which owns the display buffer, the work buffers and
// the register list while it runs; Create, Alloc and Free run while it does
// not. The capture object is shared with the main thread's half of the
// capture machine under m_CaptureLock. The hold and the pause counter are
// shared with the main and grab threads and are atomic; the sensor rate
// fields are written here and read by the information panel.
class CDisplay {
  public:
    CDisplay();
    ~CDisplay();
    CDisplay(const CDisplay &) = delete;
    CDisplay &operator=(const CDisplay &) = delete;

    void Create(CSensorState *state, void *user);
    void Destroy();
    unsigned char *Alloc(unsigned size);
    void Free();
    void Thread();
    bool GetNextImage(unsigned char *&image, unsigned &size);
    // The stages; the RGB32 image shown, or null.
    unsigned char *ColorPipe(unsigned char *frame, unsigned size);
    // The same run from another thread (a script), its output copied out
    // before the pipeline is free again.
    void ColorPipeCopy(unsigned char *frame, unsigned size, CDisplayOutput &out);
    void Pause(bool on);
    void BeginAccessRegs();
    void EndAccessRegs();
    void Sync(bool on);
    void ProcessRegList();
    void UpdateSensorFps();
    bool JudiciousUpdateSensorFps(const CFrameCounter &displayCounter);
    void MouseConstrain();
    // Where the left selection lies in the frame the sensor sent, as the
    // last frame shown placed it; not held when no frame was shown or the
    // selection has no one place there.
    MouseSource MouseSourceOf();
    // A stored selection's sensor place: the next frame the view shows puts
    // the selection over it, once; PlaceRestoredSource does it.
    void RestoreMouseSource(const MouseSource &source);
    void PlaceRestoredSource();
    // The selection type of the mouse record, 0 without one.
    int MouseMode();
    // The left selection: true and its corners, ordered, when it holds a
    // dragged box.
    bool SelectionBox(int &x0, int &x1, int &y0, int &y1);
    // Reads only the frame being processed, within its size.
    void GetCursorRawData(const unsigned char *frame);
    void MouseEvents(unsigned char *rgb);
    void MouseHorizontalLine(unsigned char *rgb, int y);
    void MouseVerticalLine(unsigned char *rgb, int x);
    void MouseLine(unsigned char *rgb, int x0, int y0, int x1, int y1);
    void MagnifyBox(unsigned char *rgb);
    // 0 when a start failed, else 1.
    int AP_CaptureStateMachine();
    // The main thread need not wait for a frame the display thread prepares
    // (a still's frame takes seconds of processing on a slow machine): a
    // step that does not wait and finds the capture's buffers held answers
    // kCaptureBusy, and the display thread starts no other frame for a
    // while, so that the step, tried again soon, gets them once that frame
    // is done.
    static constexpr int kCaptureBusy = -1;
    // The step of `state` as AP_CaptureStateMachine runs it, or nothing
    // once the machine has moved on from that state (the step of the state
    // it moved to is run for that one).
    int AP_TryCaptureStep(int state);
    // The registers the last still could not put back are written again;
    // 0 once none wait, else the failure of the write.
    int RetryRestore(bool wait = true);
    // The failure of the last write of those registers; 0 when none wait.
    int UnrestoredFailure() const { return m_nUnrestored.load(); }
    // Whether the stages can hold and process the current frame at all
    // (its bytes, its longest row and column): one they cannot is never
    // shown.
    bool CanShowFrame() const;
    bool DT_CaptureStateMachine(unsigned char *&image, unsigned &size);
    void AverageRawData(unsigned char *frame, unsigned char *target);
    void ArrangeFramesChronologically();

    CSensorState *m_pSensorState = nullptr;
    _mi_camera_t *m_pCamera = nullptr;
    _mi_sensorControl_t *m_pSensorControl = nullptr;
    void *m_pUser = nullptr;
    std::atomic<uint64_t> m_nThreadId{0};
    CColorPipe *m_pColorPipe;
    CCapture *m_pCapture = nullptr;
    CFrameCounter m_DisplayFrames;
    CMouse *m_pMouse = nullptr;
    CMouse *m_pRightMouse = nullptr;
    // Guards both mouse records: the main thread's view writes them while
    // this thread fits them to the image and draws them.
    std::mutex m_MouseLock;
    // Under m_MouseLock.
    MouseSource m_RestoredSource;
    // Set before a stream starts, or through SetImageCallback while other
    // threads may show images through them.
    void *m_pImageContext = nullptr;
    display_image_callback_t m_pfnImage = nullptr;
    void SetImageCallback(display_image_callback_t callback, void *context);
    // The image the callback is given is on offer here: a callback that
    // claims it may keep the buffer past its return (see image_loans.h).
    CImageLoans m_ImageLoans;
    bool m_bSimultaneousAccess = false;
    // Set while a video recording of this display runs.
    std::atomic<bool> m_bRecording{false};
    std::atomic<double> m_dSensorFrameTime{0};
    std::atomic<double> m_dSensorFps{0};
    unsigned m_nLastHwFrameCount = 0;
    unsigned m_nLastSensorFrameCount = 0;
    CFrameCounter m_HwFrames;
    CFrameCounter m_SensorFrames;
    // Counted by the display thread as it starts: the frame counters are
    // measured afresh after a stream that stood still (main thread).
    std::atomic<unsigned> m_nStreamStarts{0};
    unsigned m_nMeasuredStarts = 0;
    double m_dComputedFrameTime = 0;
    double m_dMeasuredFrameTime = 0;
    double m_dJudiciousRate = 1.0;
    int m_nJudiciousCalls = 0;
    // The sensor's frame-buffer size as of the last Alloc: the grab thread's
    // transport may touch the description's own field while it grabs.
    unsigned m_nFrameBufferSize = 0;
    unsigned char *m_pDisplayBuffer = nullptr;
    unsigned m_nDisplayBufferSize = 0;
    bool m_bHoldsFrame = false;
    std::atomic<bool> *m_pbAlive = nullptr;
    std::atomic<int> *m_pnGrabPause = nullptr;
    // The grab worker's busy flag (see CCamera::m_bBusy).
    const std::atomic<bool> *m_pbGrabBusy = nullptr;
    CTripleBuffer *m_pTripleBuffer = nullptr;
    std::atomic<int> m_nHold{0};
    unsigned char *m_pWork[2] = {nullptr, nullptr};
    unsigned m_nWorkSize = 0;
    const unsigned char *m_pInput = nullptr;
    unsigned m_nInputSize = 0;
    // The size at which the main window last showed the image; 0 before.
    // Written by the main thread while this thread draws overlays.
    std::atomic<int> m_nShownWidth{0};
    std::atomic<int> m_nShownHeight{0};
    bool m_bPendingPause = false;
    mi_regList_t m_RegList{};
    critical_section_t m_Lock;
    std::atomic<int> m_nFailedDemosaics{0};
    // Why the last frame run through the stages was not shown for want of
    // a decode (OtherSize, Undecodable), None when it was decoded or needed
    // none. Written by the thread that runs the stages; the window reads it
    // for its status line.
    std::atomic<PngFrame> m_LastUndecoded{PngFrame::None};

  private:
    using CaptureHold = std::unique_lock<std::recursive_mutex>;
    // The capture's frames and images change hands here. The display thread
    // holds it from choosing a frame until the stages are done with it, so
    // the main thread's half of the capture machine never frees, reallocates
    // or saves from them under a frame being prepared; it is never held
    // while the image callback runs, since that may wait for the main
    // thread. Recursive: a capture that fails runs the rest of the machine
    // on the thread that holds it.
    std::recursive_mutex m_CaptureLock;
    // Holders waiting for m_CaptureLock outside the display thread, which
    // then stays out of it, so that the main thread is not kept waiting by
    // one pass after another.
    std::atomic<int> m_nCaptureClaims{0};
    // Until when (steady clock, ns) a step that did not wait wants the
    // buffers: the display thread starts no frame meanwhile. Bounded, so
    // that a step that never comes back holds up no stream for long.
    std::atomic<int64_t> m_nClaimWantedUntil{0};
    struct CaptureClaim;
    bool TryHoldCapture(CaptureHold &hold);
    int RunApState();
    // The display whose pass the calling thread is in, from choosing a frame
    // until the stages are done with it.
    static thread_local const CDisplay *t_pDisplayPass;
    // A still ended inside a pass whose frames are not yet freed; under
    // m_CaptureLock.
    bool m_bCaptureSpent = false;
    void FreeCapture();
    void FreeSpentCapture();
    // What the last still must still put back, kept while it cannot be
    // written. The main-thread half adds to it and writes it under
    // m_CaptureLock; a write of one of its registers that holds, from any
    // thread, takes that register out, so that a retry never undoes a newer
    // write. Under m_UnrestoredLock, which is taken inside the register lock
    // and never held while registers are written.
    std::mutex m_UnrestoredLock;
    mi_regList_t m_Unrestored{};
    std::atomic<int> m_nUnrestored{0};
    bool m_bWritingUnrestored = false; // a write that waits for the window may bring a retry here
    int WriteUnrestored();
    int WriteUnrestoredEntry(const mi_regListEntry_t &entry);
    static void UnrestoredWritten(void *display, const _mi_reg_data_t *reg, mi_u32 mask);
    static bool PutBackDue(void *display, const _mi_reg_data_t *reg);
    bool IsWrittenBy(const mi_regListEntry_t &entry, const _mi_reg_data_t *reg, mi_u32 mask);
    // One pipeline run at a time over the pipeline and the work buffers;
    // never held while the image callback runs, since that may wait for
    // the main thread. Taken after m_CaptureLock.
    std::mutex m_PipeRunLock;
    // A PNG frame's decoded samples, before they go to a work buffer; under
    // m_PipeRunLock.
    std::vector<unsigned char> m_PngPixels;
    // Guards the image callback, its context and m_nShowing: the display
    // thread sets them at its start and clears them at its end, while a
    // script's run of the pipeline may be showing its image through them.
    // Not held while the callback runs (its hand-off waits for the main
    // thread, which may show a script's image itself); the clearing waits
    // for the shows in progress instead, which the window serves while it
    // joins the thread.
    std::mutex m_ImageCallbackLock;
    std::condition_variable m_ShowEnded;
    int m_nShowing = 0;
    bool HasImageCallback();
    void ShowImage(unsigned char *rgb, int width, int height);
    unsigned char *RunPipe(unsigned char *frame, unsigned size, CDisplayOutput *out, CaptureHold &capture);
    unsigned char *RunStages(unsigned char *frame, unsigned size, CDisplayOutput *out, std::unique_lock<std::mutex> &lock,
                             CaptureHold &capture);
    void CopyOutput(const unsigned char *rgb, size_t rgbBytes, CDisplayOutput &out);
    struct Stages;
    struct AverageJob;
    bool PullDisplayFrame(unsigned char *&image, unsigned &size);
    void ReleasePendingPause();
    bool CollectStill(unsigned char *&image, unsigned &size);
    bool TakeStill(unsigned char *&image, unsigned &size);
    void AwaitGrabInFlight() const;
    bool PullVideoStill(unsigned char *&image, unsigned &size, bool &refused);
    void StoreVideoStill(const unsigned char *image, unsigned size, bool secondPhase);
    bool FinishCollection();
    bool ShowCapturedFrame(unsigned char *&image, unsigned &size);
    bool Review(unsigned char *&image, unsigned &size);
    void StepFrame(int direction);
    int ApState(mi_regList_t &list);
    int ApRequest(mi_regList_t &list);
    int ApStart(mi_regList_t &list);
    void ApSave();
    void ApEnd(mi_regList_t &list, bool stillMode);
    int WriteRegList(mi_regList_t *list);
    void DropUndescribed(mi_regList_t *list);
    void WritePipelineRegList();
    int CaptureState() const;
    void SetCaptureState(int state);
    bool SensorStillMode() const;
    bool BestPicture() const;
    unsigned BufferBytes(const unsigned char *buffer) const;
    bool PrepareAverage(unsigned char *frame, unsigned char *target, AverageJob &job);
    void AccumulateAverageRawData(AverageJob &job);
    void DisCombineRawData(AverageJob &job);
    void WriteBackAverage(AverageJob &job, int divisor);
    void DottedPixel(unsigned char *rgb, int x, int y, int step, uint32_t colour);
    void ConstrainMouseLocked();
    void PlaceRestoredSourceLocked();
    // What each of the two work buffers needs for a frame of that geometry;
    // 0 without a sensor.
    unsigned long long WorkBytes(const mi_frame_geometry_t &frame) const;
    bool EnsureWorkBuffers();
    void FreeWorkBuffers();
    bool UpdatePipeline();
    bool DecodePngStage(Stages &st);
    void RawStages(Stages &st);
    void CorrectionStages(Stages &st);
    void RgbStages(Stages &st);
    unsigned char *Deliver(Stages &st);
    void NoColorImage(Stages &st);
    bool KeepsColorImage(const Stages &st) const;
    bool OfferImage(unsigned char *rgb);
    // True when an overlay was drawn (the mouse's selection aside).
    bool DrawOverlays(unsigned char *rgb, bool paused);
    void ReadColorFilterCode();
    bool ApplyRegListEntry(const mi_regListEntry_t &entry);
    void WriteRegListValue(_mi_reg_data_t *reg, mi_u32 value);
    double MeasuredFrameTime();
    bool RateMoved(const CFrameCounter &displayCounter);
};
