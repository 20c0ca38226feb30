/*
 * Answers a camera's slots from a FakeBoard that the test owns. A slot receives just the camera
 * pointer, so a global map leads from it to the board, and a camera without an entry gets an
 * error. One mutex guards that map, the other the logs of pushes and modes. Modes the board does
 * not keep itself pass on to the library's own functions.
 */
#include "fake_board.h"

#include "devicelib/mi_errors.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_shared.h"

#include <map>
#include <mutex>

namespace {

std::mutex gBoardsMutex;
std::map<const _mi_camera_t *, FakeBoard *> gBoards;
// The hooks of two threads may push sizes and set modes at once; the test
// reads the log once they are done.
std::mutex gLogMutex;

// The lock covers the lookup alone, and the returned pointer is used after it is released. The
// board must therefore outlive any slot call still running, even once it is removed from the map.
FakeBoard *board_of(const _mi_camera_t *cam)
{
    std::lock_guard<std::mutex> lock(gBoardsMutex);
    auto it = gBoards.find(cam);
    return it == gBoards.end() ? nullptr : it->second;
}

int update_frame_size(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bits, int clocks)
{
    FakeBoard *b = board_of(cam);
    if (!b || !cam->sensor)
        return MI_SENSOR_NOT_INITIALIZED;
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        // Logged as asked, before zeros are sorted out: a push of 0 x 480 is recorded whole but
        // changes only the sensor's height. Bits and clocks go no further than the log.
        b->pushes.push_back({width, height, bits, clocks});
    }
    // As a board's own layout does, the sizes are stored whole: the frame
    // readers read them on their own threads.
    if (width)
        mi_updateShared(cam->sensor->width, width);
    if (height)
        mi_updateShared(cam->sensor->height, height);
    return MI_CAMERA_SUCCESS;
}

int update_buffer_size(_mi_camera_t *cam, mi_u32 size)
{
    if (!board_of(cam) || !cam->sensor)
        return MI_SENSOR_NOT_INITIALIZED;
    mi_updateShared(cam->sensor->buffer_size, size);
    return MI_CAMERA_SUCCESS;
}

int set_mode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    FakeBoard *b = board_of(cam);
    if (!b)
        return MI_CAMERA_ERROR;
    // The register-cache switch stays out of the log but still reaches _SetMode below.
    if (mode != MI_USE_REG_CACHE) {
        std::lock_guard<std::mutex> lock(gLogMutex);
        b->modes.push_back({mode, value});
    }
    if (mode != MI_GRABFRAME_TIMEOUT)
        return _SetMode(cam, mode, value);
    b->grabTimeout = value;
    return MI_CAMERA_SUCCESS;
}

int get_mode(_mi_camera_t *cam, int mode, mi_u32 *value)
{
    FakeBoard *b = board_of(cam);
    if (!b || !value)
        return MI_CAMERA_ERROR;
    if (mode == MI_GRABFRAME_TIMEOUT) {
        *value = b->grabTimeout;
        return MI_CAMERA_SUCCESS;
    }
    // Without a measured clock in the script, the question falls through to _GetMode.
    if (mode == MI_PIXCLK_FREQ && b->pixelClock) {
        *value = *b->pixelClock;
        return MI_CAMERA_SUCCESS;
    }
    return _GetMode(cam, mode, value);
}

int get_frame_data(_mi_camera_t *cam, _mi_frame_data_t *data)
{
    FakeBoard *b = board_of(cam);
    if (!b || !data)
        return MI_CAMERA_ERROR;
    data->data[2] = b->frameLength;
    return MI_CAMERA_SUCCESS;
}

// A board checks the caller's buffer against the frame before it reads.
int grab_frame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    FakeBoard *b = board_of(cam);
    if (!b)
        return MI_CAMERA_ERROR;
    if (!cam->sensor)
        return MI_SENSOR_NOT_INITIALIZED;
    // A refused grab returns before anything is counted and uses up no scripted answer. The buffer
    // is only checked, never filled.
    if (!buffer || size < cam->sensor->buffer_size)
        return MI_BUFFER_SIZE_ERROR;
    b->timeoutAtGrab.push_back(b->grabTimeout);
    ++b->grabCalls;
    // Runs after the count goes up, so the hook sees this grab's own number, and before the script
    // is read, so it can still change this grab's answer.
    if (b->onGrab)
        b->onGrab();
    if (b->grabs.empty())
        return MI_CAMERA_SUCCESS;
    // Each answer serves one grab: with {5, 0} the first grab returns 5, the second 0, and later
    // ones succeed.
    int r = b->grabs.front();
    b->grabs.erase(b->grabs.begin());
    return r;
}

} // namespace

void install_fake_board(_mi_camera_t *cam, FakeBoard *board)
{
    {
        // The board is entered before the slots are filled, so a call through a new slot finds it.
        // Installing again on the same camera replaces the board.
        std::lock_guard<std::mutex> lock(gBoardsMutex);
        gBoards[cam] = board;
    }
    cam->updateFrameSize = update_frame_size;
    cam->updateBufferSize = update_buffer_size;
    cam->setMode = set_mode;
    cam->getMode = get_mode;
    cam->getFrameData = get_frame_data;
    cam->grabFrame = grab_frame;
}

// The slots stay in the camera and answer with errors from here on. Removing a camera that has no
// board does nothing, which lets a rig's teardown call this unconditionally.
void remove_fake_board(_mi_camera_t *cam)
{
    std::lock_guard<std::mutex> lock(gBoardsMutex);
    gBoards.erase(cam);
}
