// Registers of the board's other chips and of far sensors, and raw
// commands: no gate, no callbacks, no flags.
#include "apbase.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_follow.h"

namespace {

enum { KIND_BOARD_CHIP = 0, KIND_FAR1 = 1, KIND_FAR2 = 2 };

// Mask with the low `bits` bits set: 8 gives 0xFF, 16 gives 0xFFFF. Shifting a 32-bit value by 32
// or more is undefined in C++, so widths of 32 and up take the all-ones branch, and so do zero and
// negative widths.
unsigned width_mask(int bits)
{
    return bits <= 0 || bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

} // namespace

int CApBase::GetRegisters(int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count,
                          unsigned *values)
{
    return RegisterBurst(false, kind, ship, start, addrBits, dataBits, count, values);
}

int CApBase::SetRegisters(int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count,
                          unsigned *values)
{
    return RegisterBurst(true, kind, ship, start, addrBits, dataBits, count, values);
}

// Both directions share this path so that their checks agree. `values` must have room for `count`
// entries; a read fills it, a write takes from it. A count of 0 passes the check, and for a far
// sensor it succeeds without any transfer. Each exit also stores its result through tl_pnRet().
int CApBase::RegisterBurst(bool write, int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count,
                           unsigned *values)
{
    if (!m_pCamera || !values || count < 0)
        return *tl_pnRet() = MI_CAMERA_ERROR;
    if (kind == KIND_FAR1 || kind == KIND_FAR2)
        return *tl_pnRet() = FarRegisters(write, kind, ship, start, addrBits, dataBits, count, values);
    if (kind != KIND_BOARD_CHIP)
        return *tl_pnRet() = MI_CAMERA_ERROR;
    if (write)
        misc_followPause(MISC_PAUSE_WRITE);
    // The burst calls take no widths; these are modes of the camera, so they have to be set before
    // the transfer. They are not put back afterwards, which is why each burst sets both again.
    mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, static_cast<mi_u32>(addrBits));
    mi_setMode(m_pCamera, MI_REG_DATA_SIZE, static_cast<mi_u32>(dataBits));
    mi_u32 n = static_cast<mi_u32>(count);
    return *tl_pnRet() = write ? mi_writeRegisters(m_pCamera, ship, start, n, values)
                               : mi_readRegisters(m_pCamera, ship, start, n, values);
}

// A register description that lives for this call only, in an address space
// of the far sensor at the ship address; one value per address from start.
int CApBase::FarRegisters(bool write, int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count,
                          unsigned *values)
{
    // `reg` keeps a pointer to `space`, so both live in this frame until the last transfer. Value
    // initialisation leaves every field not set below at zero or null.
    _mi_addr_space_t space{};
    space.type = kind == KIND_FAR1 ? MI_FAR1_REG_ADDR : MI_FAR2_REG_ADDR;
    space.far_ship_addr = ship;
    space.far_addr_size = static_cast<mi_u32>(addrBits);
    space.far_data_size = static_cast<mi_u32>(dataBits);
    _mi_reg_data_t reg{};
    reg.mask = width_mask(dataBits);
    reg.rw = MI_RW_READWRITE;
    reg.datatype = 1; // unsigned
    reg.addr_span = 1;
    reg.addr_space_rec = &space;
    int r = MI_CAMERA_SUCCESS;
    // Stops at the first failure and returns its code: entries before it have been transferred,
    // later ones are untouched. With start 0x100 and count 3, values[0] to values[2] belong to
    // 0x100, 0x101 and 0x102.
    for (int i = 0; i < count && r == MI_CAMERA_SUCCESS; ++i) {
        reg.reg_addr = start + static_cast<unsigned>(i);
        r = write ? mi_WriteSensorReg(m_pCamera, &reg, values[i]) : mi_ReadSensorReg(m_pCamera, &reg, &values[i]);
    }
    return r;
}

// The command words are pointer-sized, so the buffers reach the transport
// as they are.
int CApBase::SendCommand(unsigned first, unsigned second, unsigned char *data, unsigned *dataSize, unsigned third,
                         unsigned char *reply, unsigned *replySize)
{
    if (!m_pCamera)
        return *tl_pnRet() = MI_CAMERA_ERROR;
    return *tl_pnRet() = mi_sendCommand(m_pCamera, static_cast<intptr_t>(first), static_cast<intptr_t>(second),
                                        reinterpret_cast<intptr_t>(data), reinterpret_cast<intptr_t>(dataSize),
                                        static_cast<intptr_t>(third), reinterpret_cast<intptr_t>(reply),
                                        reinterpret_cast<intptr_t>(replySize));
}
