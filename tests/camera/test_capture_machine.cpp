// The still-capture state machine on a camera of the simulated board: the
// main-thread half starting and ending a capture, the display-thread half
// collecting frames, stepping through them and reviewing them.
#include "row_still_family.h"
#include "stream_rig.h"
#include "temp_folder.h"

#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "sensorlib/misc_families.h"
#include "sensorlib/misc_snapshot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every state the main window's handler was told of.
struct StateLog {
    std::vector<int> captureStates;
    static void Changed(void *ctx, const char *name, int value)
    {
        if (std::string(name) == "Capture Mode")
            static_cast<StateLog *>(ctx)->captureStates.push_back(value);
    }
};

int gStartResult = 0;
int failing_start(_mi_sensorControl_t *, int, mi_regList_t *, int)
{
    return gStartResult;
}

// A still of the sensor's own mode: frame i filled with 0x40 + i.
int gTakeCalls = 0;
int take_frames(_mi_sensorControl_t *, unsigned char **buffers, int length, int *, int count, int *taken,
                mi_regList_t *, int)
{
    ++gTakeCalls;
    for (int i = 0; i < count; ++i)
        memset(buffers[i], 0x40 + i, static_cast<size_t>(length));
    *taken = count;
    return 0;
}

class CaptureRig : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        prepareChip();
        ap = bind(description());
        ASSERT_NE(ap, nullptr);
        ASSERT_EQ(ap->AllocStreamBuffers(), 1);
        d = ap->m_pDisplay;
        pipe = ap->m_pColorPipe;
        // The rig's sensor has an on-chip processor and so starts in its own
        // still mode; the cases ask for the sensor's stills where they want them.
        pipe->SetState(STILL_MODE, 0);
    }
    void TearDown() override
    {
        misc_registerFamily(misc_routeFamily(MISC_ROLE_TAKE_SNAPSHOT, kStreamPartId), nullptr);
        misc_registerFamily(misc_routeFamily(MISC_ROLE_FIRMWARE_STILL, kFirmwareStillPart), nullptr);
        ap->FreeStreamBuffers();
        StreamRig::TearDown();
    }
    // The grab worker hands the display a frame filled with the value.
    void push_frame(unsigned char value)
    {
        memset(ap->m_pCCamera->m_pBuffer, value, ap->m_pCamera->sensor->buffer_size);
        ap->m_pTripleBuffer->Push(&ap->m_pCCamera->m_pBuffer);
    }
    bool pass(unsigned char *&image, unsigned &size)
    {
        image = nullptr;
        size = 0;
        return d->DT_CaptureStateMachine(image, size);
    }
    bool pass()
    {
        unsigned char *image;
        unsigned size;
        return pass(image, size);
    }
    int state() const { return pipe->GetState(CAPTURE_MODE); }
    CCapture &capture() { return *d->m_pCapture; }
    // The sensor the rig binds, and what its chip holds before the probe.
    virtual std::string description() const { return kStreamSensor; }
    virtual void prepareChip() {}
    // Each step as the main window runs it when told of the state.
    void step(int state)
    {
        pipe->SetState(CAPTURE_MODE, state);
        for (int now = state;;) {
            d->AP_CaptureStateMachine();
            const int next = this->state();
            if (next == now || next == 0 || next == 2)
                return;
            now = next;
        }
    }
    // The sensor's family takes its stills with this grabber.
    void take_with(decltype(misc_family_t::takeSnapshot) take)
    {
        stills.takeSnapshot = take;
        misc_registerFamily(misc_routeFamily(MISC_ROLE_TAKE_SNAPSHOT, kStreamPartId), &stills);
    }
    // Stills of this part are sequenced by its firmware.
    static constexpr mi_u32 kFirmwareStillPart = 55;
    void start_with(decltype(misc_family_t::startSnapshot) start)
    {
        ap->m_pCamera->sensor->sensor_type = kFirmwareStillPart;
        stills.startSnapshot = start;
        misc_registerFamily(misc_routeFamily(MISC_ROLE_FIRMWARE_STILL, kFirmwareStillPart), &stills);
    }
    misc_family_t stills{};

    CApBase *ap = nullptr;
    CDisplay *d = nullptr;
    CColorPipe *pipe = nullptr;
};

} // namespace

TEST_F(CaptureRig, VideoStillsAreCollectedIntoTheCaptureAndShownFromTheFirst)
{
    pipe->SetState(NUM_CAPTURE_FRAMES, 3);
    pipe->SetState(CAPTURE_MODE, 1);
    ASSERT_EQ(state(), 2) << "without a main window the start runs where the state was set";
    ASSERT_EQ(capture().m_nFrameBuffers, 3);
    for (unsigned char v : {0x11, 0x22, 0x33}) {
        EXPECT_FALSE(pass()) << "nothing fresh yet";
        push_frame(v);
        pass();
    }
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(capture().m_nCaptured, 3);
    EXPECT_EQ(capture().m_nCurrent, 0);
    unsigned bytes = ap->m_pCamera->sensor->buffer_size;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<unsigned char>(capture().m_ppFrames[i], capture().m_ppFrames[i] + bytes),
                  std::vector<unsigned char>(bytes, static_cast<unsigned char>(0x11 * (i + 1))));
    unsigned char *image;
    unsigned size;
    EXPECT_TRUE(pass(image, size));
    EXPECT_EQ(image, capture().m_ppFrames[0]);
    EXPECT_EQ(size, bytes);
}

TEST_F(CaptureRig, FewerBuffersThanFramesWantedEndTheCollectionWhenFull)
{
    pipe->SetState(NUM_CAPTURE_FRAMES, 3);
    pipe->SetState(CAPTURE_MODE, 1);
    capture().m_nFrameBuffers = 2; // as if the third allocation had failed
    free(capture().m_ppFrames[2]);
    capture().m_ppFrames[2] = nullptr;
    for (unsigned char v : {1, 2}) {
        push_frame(v);
        pass();
    }
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(capture().m_nCaptured, 2);
}

struct StepCase {
    const char *name;
    int state, captured, current, expected;
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

class CaptureSteps : public CaptureRig, public ::testing::WithParamInterface<StepCase> {};

TEST_P(CaptureSteps, StepThroughTheCapturedFrames)
{
    const StepCase &c = GetParam();
    capture().m_nCaptured = c.captured;
    capture().m_nCurrent = c.current;
    pipe->SetState(CAPTURE_MODE, c.state);
    EXPECT_FALSE(pass());
    EXPECT_EQ(capture().m_nCurrent, c.expected);
    EXPECT_EQ(state(), 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureSteps,
                         ::testing::Values(StepCase{"NextWrapsAfterTheLast", 5, 3, 2, 0},
                                           StepCase{"NextMovesOn", 5, 3, 0, 1},
                                           StepCase{"PreviousStopsAtTheFirst", 6, 3, 0, 0},
                                           StepCase{"PreviousMovesBack", 6, 3, 2, 1},
                                           StepCase{"PickIsBoundedByTheCaptured", 12, 2, 0, 0}));

TEST_F(CaptureRig, ReviewShowsEveryFrameThenPicksTheMiddleOneInBestPictureMode)
{
    pipe->SetState(NUM_CAPTURE_FRAMES, 5);
    pipe->SetState(CAPTURE_MODE, 1);
    pipe->SetState(STILL_MODE, 4);
    CCapture &c = capture();
    c.m_bAutoSave = false;
    c.m_bReview = true;
    c.m_nCaptured = 5;
    c.m_nCurrent = 0;
    pipe->SetState(CAPTURE_MODE, 9);
    for (int shown = 0; shown < 4; ++shown) {
        unsigned char *image;
        unsigned size;
        EXPECT_TRUE(pass(image, size));
        EXPECT_EQ(image, c.m_ppFrames[shown]);
        ASSERT_EQ(state(), 5);
        pass();
        ASSERT_EQ(state(), 4);
        pipe->SetState(CAPTURE_MODE, 9); // what the colour copy of the shown frame does
    }
    EXPECT_TRUE(pass());
    EXPECT_EQ(state(), 12);
    EXPECT_FALSE(pass());
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(c.m_nCurrent, 2);
}

TEST_F(CaptureRig, ReviewSavesEachFrameWhenSavingAutomatically)
{
    TempFolder folder;
    pipe->SetState(NUM_CAPTURE_FRAMES, 2);
    pipe->SetState(CAPTURE_MODE, 1);
    CCapture &c = capture();
    c.m_strCaptureFile = folder.path() + "/snap";
    c.m_bReview = c.m_bAutoSavePending = true;
    c.m_nCaptured = 2;
    pipe->SetState(CAPTURE_MODE, 9);
    EXPECT_FALSE(pass());
    EXPECT_EQ(c.m_nSaves, 1) << "state 7 saved on this thread and came back to 9";
    EXPECT_EQ(state(), 9);
    pass();
    EXPECT_EQ(state(), 5);
}

// A save that cannot be made ends the still, so that the view goes back to
// live frames; the message names the path that was tried.
TEST_F(CaptureRig, FailedSaveEndsTheStill)
{
    TempFolder folder;
    static std::vector<std::string> messages;
    messages.clear();
    ap->m_pSensorState->ErrorMessage = [](void *, const char *text, unsigned) {
        messages.emplace_back(text);
        return 1;
    };
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    pipe->SetState(CAPTURE_MODE, 1);
    push_frame(1);
    pass();
    ASSERT_EQ(state(), 4);
    capture().m_strCaptureFile = folder.path() + "/missing/deeper/snap";
    StateLog log;
    ap->m_Callbacks.StateChanged = StateLog::Changed;
    ap->m_Callbacks.context[AP_CB_STATE_CHANGED] = &log;
    pipe->SetState(CAPTURE_MODE, 7);
    d->AP_CaptureStateMachine();
    EXPECT_EQ(state(), 8) << "not back to the review";
    d->AP_CaptureStateMachine();
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(log.captureStates, (std::vector<int>{7, 8, 0}));
    EXPECT_EQ(capture().m_ppFrames, nullptr) << "the buffers are freed";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "There was a problem finding the capture path " + folder.path() + "/missing/deeper/snap");
}

// Each stream of a multi-stream still gets a colour image of its own before
// its files are written.
TEST_F(CaptureRig, SavingSeveralStreamsRemakesTheColourImageForEach)
{
    TempFolder folder;
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    pipe->SetState(CAPTURE_MODE, 1);
    push_frame(1);
    pass();
    ASSERT_EQ(state(), 4);
    CCapture &c = capture();
    c.m_strCaptureFile = folder.path() + "/snap";
    ap->m_pSensorControl->stream_mask = 3;
    pipe->SetState(SUBIMAGE, 2);
    pipe->SetState(SAVE_TXT, 1);
    pipe->SetState(CAPTURE_MODE, 7);
    c.m_nColorWidth = c.m_nColorHeight = 1;
    c.SaveImage();
    EXPECT_EQ(c.m_nColorWidth, pipe->m_nOutWidth) << "the pipeline ran again";
    EXPECT_GT(c.m_nColorWidth, 1);
    EXPECT_EQ(pipe->GetState(SUBIMAGE), 2) << "the stream choice comes back";
    EXPECT_EQ(pipe->GetState(SAVE_TXT), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/snap0000_info.txt"));
}

TEST_F(CaptureRig, FailedStartEndsInStateTenAndIsUndone)
{
    StateLog log;
    ap->m_Callbacks.StateChanged = StateLog::Changed;
    ap->m_Callbacks.context[AP_CB_STATE_CHANGED] = &log;
    start_with(failing_start);
    gStartResult = MI_CAMERA_TIMEOUT;
    pipe->SetState(STILL_MODE, 1);
    pipe->SetState(NUM_CAPTURE_FRAMES, 2);
    pipe->SetState(CAPTURE_MODE, 13);
    EXPECT_EQ(d->AP_CaptureStateMachine(), 0);
    EXPECT_EQ(state(), 10);
    EXPECT_EQ(d->AP_CaptureStateMachine(), 1);
    EXPECT_EQ(state(), 8);
    EXPECT_EQ(d->AP_CaptureStateMachine(), 1);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(capture().m_ppFrames, nullptr) << "the buffers are freed";
    EXPECT_EQ(log.captureStates, (std::vector<int>{13, 10, 8, 0}));
}

TEST_F(CaptureRig, FailedBufferSetUpDoesNotStartTheCollection)
{
    pipe->SetState(NUM_CAPTURE_FRAMES, 0); // nothing to allocate
    pipe->SetState(CAPTURE_MODE, 1);
    EXPECT_EQ(state(), 0) << "10, then through 8 back to 0 on this thread";
    EXPECT_EQ(capture().m_ppFrames, nullptr);
}

TEST_F(CaptureRig, SensorStillModePausesTheGrabWorkerUntilTheFrameIsShown)
{
    take_with(take_frames);
    gTakeCalls = 0;
    pipe->SetState(STILL_MODE, 1);
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    pipe->SetState(CAPTURE_MODE, 1);
    ASSERT_EQ(state(), 2);
    EXPECT_FALSE(pass());
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(gTakeCalls, 1);
    EXPECT_EQ(ap->m_pCCamera->m_nPause, 1);
    unsigned char *image;
    unsigned size;
    EXPECT_TRUE(pass(image, size));
    EXPECT_EQ(ap->m_pCCamera->m_nPause, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image[0], 0x40);
    pass();
    EXPECT_EQ(ap->m_pCCamera->m_nPause, 0) << "showing again releases nothing it does not hold";
    unsigned char *next;
    EXPECT_FALSE(d->GetNextImage(next, size));
    EXPECT_EQ(ap->m_pCCamera->m_nPause, 0);
}

namespace {

using namespace std::chrono_literals;

// The board's grab, shared by the grab worker and a still's take: the first
// grab is held until the gate opens, and the grabs in flight at once are
// counted, since the board answers one grab at a time.
struct GrabGate {
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    int inFlight = 0;
    int mostInFlight = 0;
    bool open = false;
};
GrabGate *gGate;

int gated_grab(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    std::unique_lock<std::mutex> g(gGate->lock);
    const bool first = gGate->entered++ == 0;
    gGate->mostInFlight = std::max(gGate->mostInFlight, ++gGate->inFlight);
    gGate->changed.notify_all();
    if (first)
        gGate->changed.wait(g, [] { return gGate->open; });
    --gGate->inFlight;
    memset(buffer, 0x40, std::min<mi_u32>(size, cam->sensor->buffer_size));
    return MI_CAMERA_SUCCESS;
}

// A family's take: its frames come from the board's grab, as every family's do.
int take_by_grabbing(_mi_sensorControl_t *record, unsigned char **buffers, int length, int *lengths, int count,
                     int *taken, mi_regList_t *list, int pureRaw)
{
    return misc_grabStillFrames(record, buffers, length, lengths, count, taken, pureRaw, nullptr, nullptr, list);
}

} // namespace

// The TSan soak's race, made certain: the grab worker is inside a grab when
// the still starts, and the display thread's take must not grab beside it.
TEST_F(CaptureRig, SensorStillTakeWaitsForTheGrabWorkersGrabInFlight)
{
    GrabGate gate;
    gGate = &gate;
    ap->m_pCamera->grabFrame = gated_grab;
    take_with(take_by_grabbing);
    pipe->SetState(STILL_MODE, 1);
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);

    ap->m_pbAlive->store(true);
    std::thread worker([&] {
        ap->m_pCCamera->Thread();
        mi_ExitThread();
    });
    bool grabbing = false;
    {
        std::unique_lock<std::mutex> g(gate.lock);
        grabbing = gate.changed.wait_for(g, 30s, [&] { return gate.entered == 1; });
    }
    pipe->SetState(CAPTURE_MODE, 1);
    std::thread display([&] {
        pass();
        mi_ExitThread();
    });
    {
        // Time for a take that does not wait to reach the board.
        std::unique_lock<std::mutex> g(gate.lock);
        gate.changed.wait_for(g, 500ms, [&] { return gate.entered > 1; });
        gate.open = true;
    }
    gate.changed.notify_all();
    display.join();
    ap->m_pbAlive->store(false);
    worker.join();

    ASSERT_TRUE(grabbing) << "the grab worker never grabbed";
    EXPECT_EQ(gate.mostInFlight, 1) << "the still's take grabbed while the worker's grab was in flight";
    EXPECT_EQ(state(), 4) << "the still was taken";
}

namespace {

// The colour pipe's state hook with the user's Done landing between the
// display thread's move of a still to "shown" and the machine's step that
// move runs there, as no host callback takes the step to another thread.
// The user's own step waits for the display thread's pass.
struct DoneMeanwhile {
    CColorPipe *pipe = nullptr;
    ColorPipeStateCallback host = nullptr;
    void *hostContext = nullptr;
    std::atomic<bool> sent{false};
    std::thread user;

    static void Changed(void *ctx, TState state, int value)
    {
        auto *d = static_cast<DoneMeanwhile *>(ctx);
        if (state == CAPTURE_MODE && value == 4 && !d->sent.exchange(true)) {
            d->user = std::thread([d] {
                d->pipe->SetState(CAPTURE_MODE, 8);
                mi_ExitThread();
            });
            while (d->pipe->GetState(CAPTURE_MODE) != 8)
                std::this_thread::yield();
        }
        d->host(d->hostContext, state, value);
    }
};

} // namespace

// A sensor still ended while the display thread shows it: the pass that took
// it goes on to show the frame it holds, and the frames are let go after.
TEST_F(CaptureRig, StillEndedWhileTheDisplayThreadShowsItIsFreedOnlyAfterThePass)
{
    take_with(take_frames);
    pipe->SetState(STILL_MODE, 1);
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    DoneMeanwhile done;
    done.pipe = pipe;
    done.host = pipe->m_pfnStateChanged;
    done.hostContext = pipe->m_pStateContext;
    pipe->m_pfnStateChanged = DoneMeanwhile::Changed;
    pipe->m_pStateContext = &done;
    {
        StreamWorkers workers(*ap);
        ASSERT_TRUE(workers.awaitFrames(1));
        pipe->SetState(CAPTURE_MODE, 1);
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!(done.sent.load() && state() == 0) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(state(), 0) << "the still never ended";
        EXPECT_TRUE(workers.awaitFrames(2)) << "the stream did not go on after the still";
        workers.stop();
        if (done.user.joinable())
            done.user.join();
    }
    pipe->m_pfnStateChanged = done.host;
    pipe->m_pStateContext = done.hostContext;
    EXPECT_EQ(capture().m_ppFrames, nullptr) << "the ended still's frames are kept";
}

TEST_F(CaptureRig, CombiningTwoFramesFailsWhenTheStillHasOnlyOne)
{
    take_with([](_mi_sensorControl_t *, unsigned char **, int, int *, int, int *taken, mi_regList_t *, int) {
        *taken = 1;
        return 0;
    });
    pipe->SetState(STILL_MODE, 1);
    pipe->SetState(STILL_CAPTURE_AVERAGE, 2);
    pipe->SetState(CAPTURE_MODE, 1);
    ASSERT_EQ(capture().m_nFrameBuffers, 2);
    EXPECT_TRUE(pass());
    EXPECT_EQ(state(), 0) << "10, then through 8 back to 0 on this thread";
}

TEST_F(CaptureRig, VideoAveragingShowsOneFrameOnceAllWereAdded)
{
    pipe->SetState(NUM_CAPTURE_FRAMES, 2);
    pipe->SetState(STILL_CAPTURE_AVERAGE, 1);
    pipe->SetState(CAPTURE_MODE, 1);
    ASSERT_EQ(capture().m_nFrameBuffers, 1);
    push_frame(10);
    EXPECT_FALSE(pass());
    EXPECT_EQ(state(), 3);
    push_frame(21);
    EXPECT_FALSE(pass());
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(capture().m_nCaptured, 1);
    EXPECT_EQ(capture().m_ppFrames[0][0], 15);
    EXPECT_EQ(capture().m_ppFrames[0][capture().m_nWorkSize - 1], 15);
}

TEST_F(CaptureRig, SaveTextRecordsTheRegisterStatesWhenTheCollectionEnds)
{
    for (int saveTxt : {0, 1}) {
        pipe->SetState(SAVE_TXT, saveTxt);
        pipe->SetState(NUM_CAPTURE_FRAMES, 1);
        pipe->SetState(CAPTURE_MODE, 1);
        push_frame(1);
        pass();
        ASSERT_EQ(state(), 4);
        // The plan the buffer set-up built from the sensor's registers.
        _misc_regDump_ *dump = capture().m_pRegDump;
        ASSERT_NE(dump, nullptr);
        EXPECT_EQ(dump->states_valid, saveTxt);
        if (saveTxt)
            EXPECT_GT(dump->count, 0);
        else
            EXPECT_EQ(dump->count, 0);
        pipe->SetState(CAPTURE_MODE, 8);
    }
}

// ---- the preview registers a still puts back ----------------------------------------------

namespace {

constexpr mi_u32 kPreviewRow = 0x000C; // the description's default

} // namespace

class StillRegisters : public CaptureRig {
  protected:
    void SetUp() override
    {
        CaptureRig::SetUp();
        ap->m_pCamera->sensor->sensor_type = RowStillFamily::kPart;
        ap->m_Callbacks.StateChanged = StateLog::Changed;
        ap->m_Callbacks.context[AP_CB_STATE_CHANGED] = &log;
        pipe->SetState(STILL_MODE, 1);
        pipe->SetState(NUM_CAPTURE_FRAMES, 1);
        sensor().regs[0x01] = kPreviewRow;
    }
    // A still ended while the sensor's bus answers nothing but NACKs.
    void still_ended_on_a_failing_bus()
    {
        step(1);
        ASSERT_EQ(state(), 2);
        ASSERT_EQ(sensor().regs[0x01], 0u) << "the still's full window";
        sensor().nacks = 1000000;
        step(8);
        ASSERT_EQ(state(), 0);
        ASSERT_EQ(sensor().regs[0x01], 0u) << "the put-back failed";
    }
    RowStillFamily still;
    StateLog log;
};

// A save that keeps nothing is the preview left to the sensor's own firmware;
// only a save whose reads failed stops the still before its window is set.
TEST_F(StillRegisters, OnlyAPreviewThatCouldNotBeReadStopsTheStill)
{
    struct Case {
        const char *name;
        bool keepsNothing;
        unsigned nacks;
        int state;
        mi_u32 row;
    } cases[] = {
        {"keeps nothing", true, 0, 2, 0},
        {"read fails", false, 1000000, 0, kPreviewRow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowStillFamily::keepsNothing = c.keepsNothing;
        sensor().regs[0x01] = kPreviewRow;
        sensor().nacks = c.nacks;
        step(1);
        EXPECT_EQ(state(), c.state);
        sensor().nacks = 0;
        EXPECT_EQ(sensor().regs[0x01], c.row);
        if (state() == 2)
            step(8);
        ASSERT_EQ(state(), 0);
    }
}

TEST_F(StillRegisters, NextStillPutsBackFirstWhatTheLastOneCouldNot)
{
    still_ended_on_a_failing_bus();
    sensor().nacks = 0;
    step(1);
    EXPECT_EQ(state(), 2);
    step(8);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(sensor().regs[0x01], kPreviewRow) << "the second still saved the first one's window as the preview";
}

TEST_F(StillRegisters, NextStillFailsWhileTheLastOnesRegistersCannotBePutBack)
{
    still_ended_on_a_failing_bus();
    log.captureStates.clear();
    step(1);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(log.captureStates, (std::vector<int>{1, 10, 8, 0}));
    EXPECT_EQ(RowStillFamily::saves, 1) << "no preview saved from a window that is not the preview's";
    sensor().nacks = 0;
    step(1);
    step(8);
    EXPECT_EQ(sensor().regs[0x01], kPreviewRow);
}

namespace {

constexpr mi_u32 kModeSelect = 0x01;

} // namespace

// The generic SMIA-style family on a sensor with its register map: its
// put-back is framed by the mode register, "MODE_SELECT" 0 first and the
// preview's mode last.
class SmiaStillPutBack : public CaptureRig {
  protected:
    void SetUp() override
    {
        CaptureRig::SetUp();
        ASSERT_EQ(ap->m_pCamera->sensor->sensor_type, 27u) << "a part of the generic family";
        pipe->SetState(STILL_MODE, 1);
        pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    }
    std::string description() const override { return std::string(VISTREL_TEST_DATA) + "/smia_stream.sdat"; }
    // Streaming, its 64 x 48 window read out whole.
    void prepareChip() override
    {
        const mi_u32 preview[] = {0x1050, 1, 0, 63, 0, 47, 64, 48, 1, 1, 0x0100};
        for (mi_u32 addr = 0; addr < std::size(preview); ++addr)
            sensor().regs[addr] = preview[addr];
    }
};

// Cut off by the board after its first write, the put-back still owes the
// rest, its last write of the mode included: written again, it leaves the
// sensor streaming, not in the standby its first write put it in.
TEST_F(SmiaStillPutBack, CutOffAfterItsFirstWriteStillOwesTheModeItEndsWith)
{
    step(1);
    ASSERT_EQ(state(), 2);
    sensor().onWrite = [](SimSerialDevice &chip, uint32_t addr, uint32_t, uint32_t value) {
        if (addr == kModeSelect && value == 0)
            chip.nacks = 1000000;
    };
    step(8);
    ASSERT_EQ(state(), 0);
    ASSERT_EQ(sensor().regs[kModeSelect], 0u) << "the put-back's first write";
    ASSERT_NE(d->UnrestoredFailure(), 0);
    sensor().onWrite = nullptr;
    sensor().nacks = 0;
    EXPECT_EQ(d->RetryRestore(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sensor().regs[kModeSelect], 1u) << "left in standby";
    EXPECT_EQ(d->UnrestoredFailure(), 0);
}

// ---- the capture's buffers between the two halves ------------------------------------

namespace {

using namespace std::chrono_literals;

// A family that reads its stabilisation offsets out of the frame: its first
// call on the frame it waits for holds the display thread inside the stages
// until the test lets it go, then reads the frame again.
struct HeldPreparation {
    std::mutex lock;
    std::condition_variable changed;
    const unsigned char *frame = nullptr;
    bool inside = false, released = false;
    unsigned sum = 0;
};
HeldPreparation *gHeld = nullptr;

int crop_from_frame(_mi_sensorControl_t *, unsigned char *frame, int, int *x, int *y)
{
    HeldPreparation &h = *gHeld;
    std::unique_lock<std::mutex> g(h.lock);
    if (frame == h.frame && !h.inside) {
        h.inside = true;
        h.changed.notify_all();
        h.changed.wait_for(g, 30s, [&] { return h.released; });
        for (int i = 0; i < kStreamWidth; ++i)
            h.sum += frame[i];
    }
    *x = *y = 0;
    return 0;
}

constexpr mi_u32 kStabilisedPart = 71; // a part whose family finds the crop in its frames

struct HandOverCase {
    const char *name;
    std::vector<int> steps; // what the main thread sets "Capture State" to, in turn
};

void PrintTo(const HandOverCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class CaptureHandOver : public CaptureRig, public ::testing::WithParamInterface<HandOverCase> {
  protected:
    void TearDown() override
    {
        misc_registerFamily(misc_routeFamily(MISC_ROLE_DVS_CROP, kStabilisedPart), nullptr);
        CaptureRig::TearDown();
    }
    // The captured frame held in the display thread's stages.
    void stabilise_with(HeldPreparation &held)
    {
        gHeld = &held;
        held.frame = capture().m_ppFrames[0];
        ap->m_pCamera->sensor->sensor_type = kStabilisedPart;
        stills.getDvsCrop = crop_from_frame;
        misc_registerFamily(misc_routeFamily(MISC_ROLE_DVS_CROP, kStabilisedPart), &stills);
        ap->m_pSensorControl->dvs_enable = 1;
        ap->m_pSensorControl->dvs_margin_x = ap->m_pSensorControl->dvs_margin_y = 2;
    }
};

// The soak's snapshot while the display thread prepared the still, made
// certain: the display is held inside its stages on the captured frame while
// the main thread moves the machine on.
TEST_P(CaptureHandOver, TheMainThreadHalfWaitsUntilTheDisplayIsDoneWithTheCapturedFrame)
{
    TempFolder folder;
    pipe->SetState(NUM_CAPTURE_FRAMES, 1);
    pipe->SetState(CAPTURE_MODE, 1);
    capture().m_strCaptureFile = folder.path() + "/snap";
    capture().m_bAutoSave = false;
    push_frame(0x5A);
    pass();
    ASSERT_EQ(state(), 4);
    HeldPreparation held;
    stabilise_with(held);

    ap->m_pbAlive->store(true);
    std::thread display([&] {
        d->Thread();
        mi_ExitThread();
    });
    bool inside = false;
    {
        std::unique_lock<std::mutex> g(held.lock);
        inside = held.changed.wait_for(g, 30s, [&] { return held.inside; });
    }
    std::atomic<bool> done{false};
    std::thread mainHalf([&] {
        for (int s : GetParam().steps)
            pipe->SetState(CAPTURE_MODE, s);
        done = true;
        mi_ExitThread();
    });
    for (auto until = std::chrono::steady_clock::now() + 500ms; !done && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    const bool doneWhileInside = done.load();
    {
        std::lock_guard<std::mutex> g(held.lock);
        held.released = true;
    }
    held.changed.notify_all();
    mainHalf.join();
    ap->m_pbAlive->store(false);
    display.join();

    ASSERT_TRUE(inside) << "the display never prepared the captured frame";
    EXPECT_FALSE(doneWhileInside) << "the main thread's steps ran while the display used the capture's buffers";
    EXPECT_EQ(held.sum, 0x5Au * kStreamWidth) << "the frame changed under the stages";
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureHandOver,
                         ::testing::Values(HandOverCase{"EndingTheStill", {8}},
                                           HandOverCase{"EndingItAndStartingAnother", {8, 1}},
                                           HandOverCase{"SavingIt", {7}}));

// ---- best-picture frames ------------------------------------------------------------

namespace {

void put_trailer(unsigned char *frame, unsigned at, unsigned w, unsigned h)
{
    const unsigned char trailer[] = {
        0xFF, 0xD9, 0xFF, 0xBA, static_cast<unsigned char>(w), 0, static_cast<unsigned char>(h), 0};
    memcpy(frame + at, trailer, sizeof trailer);
}

} // namespace

class BestPictureRig : public CaptureRig {
  protected:
    void start(int frames)
    {
        pipe->SetState(NUM_CAPTURE_FRAMES, frames);
        pipe->SetState(CAPTURE_MODE, 1);
        pipe->SetState(BEST_PICTURE_MODE, 1);
        pipe->SetState(CAPTURE_MODE, 3);
    }
    unsigned char *grab(unsigned char value)
    {
        memset(ap->m_pCCamera->m_pBuffer, value, ap->m_pCamera->sensor->buffer_size);
        return ap->m_pCCamera->m_pBuffer;
    }
    void hand_over()
    {
        ap->m_pTripleBuffer->Push(&ap->m_pCCamera->m_pBuffer);
        pass();
    }
};

TEST_F(BestPictureRig, FramesWithTheTrailerAreNotStored)
{
    start(4);
    grab(7);
    hand_over();
    EXPECT_EQ(capture().m_nTaken, 1);
    put_trailer(grab(7), 62, 8, 4); // 62 + 2 == 2 x 8 x 4
    hand_over();
    EXPECT_EQ(capture().m_nTaken, 1) << "refused";
    put_trailer(grab(7), 60, 8, 4); // the rule does not hold there
    hand_over();
    EXPECT_EQ(capture().m_nTaken, 2);
    unsigned bytes = ap->m_pCamera->sensor->buffer_size;
    memcpy(grab(7) + bytes - 4, "\xFF\xD9\xFF\xBA", 4); // its words would lie beyond the frame
    hand_over();
    EXPECT_EQ(capture().m_nTaken, 3);
}

TEST_F(BestPictureRig, FullRingOverwritesTheOldestFrame)
{
    start(2);
    for (unsigned char v : {1, 2, 3}) {
        grab(v);
        hand_over();
    }
    EXPECT_EQ(capture().m_nTaken, 3);
    EXPECT_EQ(capture().m_ppFrames[0][0], 2);
    EXPECT_EQ(capture().m_ppFrames[1][0], 3);
    pipe->SetState(CAPTURE_MODE, 11);
    grab(4);
    hand_over();
    EXPECT_EQ(state(), 4) << "the phase starts counted, so one frame is more than half of two";
    EXPECT_EQ(capture().m_nCaptured, 2);
    EXPECT_EQ(capture().m_nCurrent, 0);
    EXPECT_EQ(capture().m_ppFrames[0][0], 3);
    EXPECT_EQ(capture().m_ppFrames[1][0], 4);
}
