// Another writer let in between one writer's read of a register and its
// write, without a host to hold the writer at: it runs on the writer's own
// thread, under the recursive register lock the writer holds, just before
// the writer's second transfer of the register's address, the first being
// the read its value came from. A write made of two accesses then writes
// over it; one that reads again under the lock of its write keeps it.
#pragma once

#include "devicelib/mi_camera.h"

#include <functional>
#include <utility>

class TransferHold {
  public:
    TransferHold(_mi_camera_t *cam, mi_u32 addr, std::function<void()> other) : m_cam(cam)
    {
        s_addr = addr;
        s_other = std::move(other);
        s_transfers = 0;
        s_read = cam->context->rawReadSensorRegisters;
        s_write = cam->context->rawWriteSensorRegisters;
        cam->context->rawReadSensorRegisters = read;
        cam->context->rawWriteSensorRegisters = write;
    }
    ~TransferHold()
    {
        m_cam->context->rawReadSensorRegisters = s_read;
        m_cam->context->rawWriteSensorRegisters = s_write;
        s_other = nullptr;
    }
    TransferHold(const TransferHold &) = delete;
    TransferHold &operator=(const TransferHold &) = delete;

  private:
    static void before(mi_u32 addr)
    {
        if (addr != s_addr || !s_other || ++s_transfers != 2)
            return;
        auto other = std::move(s_other);
        s_other = nullptr;
        other();
    }
    static int read(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
    {
        before(addr);
        return s_read(cam, page, addr, count, vals);
    }
    static int write(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *vals)
    {
        before(addr);
        return s_write(cam, page, addr, count, vals);
    }

    _mi_camera_t *m_cam;
    static inline mi_u32 s_addr = 0;
    static inline int s_transfers = 0;
    static inline std::function<void()> s_other;
    static inline mi_sensor_regs_fn s_read = nullptr, s_write = nullptr;
};
