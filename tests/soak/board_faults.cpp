#include "board_faults.h"

#include "devicelib/mi_errors.h"

namespace {

BoardFaults *gFaults = nullptr;
mi_grab_fn gGrab = nullptr;
mi_read_reg_fn gRead = nullptr;
mi_write_reg_fn gWrite = nullptr;

// Takes one from a fault count that other threads may also take from.
bool take(std::atomic<int> &count)
{
    int n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

// The NACKs in a row this thread's transfer has met: the device library
// asks again on the same thread up to the camera's retry count.
thread_local mi_u32 tNackRun = 0;

// The answer of the board's bus to the next transfer, or 0 to let it through.
int transfer_fault(_mi_camera_t *cam)
{
    BoardFaults &f = *gFaults;
    ++f.transfers;
    if (f.unplugged) {
        tNackRun = 0;
        ++f.unanswered;
        return MI_CAMERA_ERROR;
    }
    if (take(f.nacks)) {
        ++f.nacked;
        if (++tNackRun > cam->context->nackRetries) {
            tNackRun = 0;
            ++f.failedTransfers;
        }
        return MI_I2C_NACK_ERROR;
    }
    tNackRun = 0;
    if (take(f.timeouts)) {
        ++f.timedOut;
        ++f.failedTransfers;
        return MI_I2C_TIMEOUT;
    }
    return MI_CAMERA_SUCCESS;
}

int read_register(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    const int fault = transfer_fault(cam);
    return fault ? fault : gRead(cam, ship, addr, value);
}

int write_register(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    const int fault = transfer_fault(cam);
    return fault ? fault : gWrite(cam, ship, addr, value);
}

// The plug-in answers a grab it cannot make with a grab error and, having no
// frame-data entry, no frame size.
int grab_frame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    BoardFaults &f = *gFaults;
    if (f.unplugged || take(f.failedGrabs)) {
        ++f.lostGrabs;
        ++f.droppedGrabs;
        return MI_GRAB_FRAME_ERROR;
    }
    const int r = gGrab(cam, buffer, size);
    if (r == MI_CAMERA_SUCCESS)
        ++f.frames;
    else
        ++f.lostGrabs;
    return r;
}

} // namespace

FaultMark fault_mark(const BoardFaults &faults)
{
    return {faults.unplugged.load(), faults.unplugs.load(), faults.droppedGrabs.load(), faults.failedTransfers.load()};
}

bool transfer_fault_over(const FaultMark &start, const FaultMark &end)
{
    return start.unplugged || end.unplugged || end.unplugs != start.unplugs ||
           end.failedTransfers != start.failedTransfers;
}

bool still_fault_over(const FaultMark &start, const FaultMark &end)
{
    return transfer_fault_over(start, end) || end.droppedGrabs != start.droppedGrabs;
}

void board_faults_install(_mi_camera_t *camera, BoardFaults *faults)
{
    gFaults = faults;
    gGrab = camera->grabFrame;
    gRead = camera->context->rawReadRegister;
    gWrite = camera->context->rawWriteRegister;
    camera->grabFrame = grab_frame;
    camera->context->rawReadRegister = read_register;
    camera->context->rawWriteRegister = write_register;
}
