// Board registers by name, the sensor control pins and the sensor power.
#include "usb_boardregs.h"
#include "usb_layouts.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

// Turns register and bitfield names into raw USB register transfers, and builds the sensor pin and
// sensor power controls on top of them. A name is looked up only after the chip index is checked;
// the chip's address and data sizes are then set on the camera, and the transfer goes to the
// chip's base address. An absent name ends in success with no transfer, so callers that must tell
// "absent" from "done" test the lookup or the mask themselves. Pin and power changes read first
// and write only when the value differs.
usb_devlib_t gUsbDevlib;

namespace {

// The sizes stay set, as every board-register access leaves them.
void use_chip_sizes(_mi_camera_t *cam, const _mi_chip_t &chip)
{
    _SetMode(cam, MI_REG_ADDR_SIZE, chip.addr_size);
    _SetMode(cam, MI_REG_DATA_SIZE, chip.data_size);
}

// "SP_CONTROL": pins 0-7, enable bit pin, level bit pin + 8; else
// "SensorGPIOControl": pins 0-5, enable bit pin + 8, level bit pin.
struct pin_register_t {
    const char *name;
    int pins;
    int enableShift;
    int levelShift;
};

const pin_register_t *pin_register(_mi_camera_t *cam)
{
    static const pin_register_t kSp = {"SP_CONTROL", 8, 0, 8};
    static const pin_register_t kGpio = {"SensorGPIOControl", 6, 8, 0};
    // A chip that describes both registers is driven through this one, as it is tried first.
    if (_someRegister(cam, usb_demo_chip(cam), kSp.name))
        return &kSp;
    if (_someRegister(cam, usb_demo_chip(cam), kGpio.name))
        return &kGpio;
    return nullptr;
}

// `off` is inverted power: 1 switches the headboard off, 0 switches it on.
int write_power_bitfield(_mi_camera_t *cam, int chip, mi_u32 off)
{
    mi_u32 now = 0;
    if (int r = _readSomeBitfield(cam, chip, "ControlReg6", "HeadboardPower", &now))
        return r;
    return now == off ? MI_CAMERA_SUCCESS : _writeSomeBitfield(cam, chip, "ControlReg6", "HeadboardPower", off);
}

} // namespace

int usb_demo_chip(_mi_camera_t *cam)
{
    const usb_bulk_context_t *bc = usb_board(cam);
    // Without a board context the index falls back to 0, which usb_chip still checks against the
    // camera's chip count.
    return bc ? bc->demoChip : 0;
}

int usb_rx_chip(_mi_camera_t *cam)
{
    const usb_bulk_context_t *bc = usb_board(cam);
    return bc ? bc->rxChip : 0;
}

mi_u32 _merge(mi_u32 value, mi_u32 mask, mi_u32 v)
{
    if (!mask)
        return value;
    // The second `& mask` drops bits of an oversized `v` that would spill into neighbouring
    // fields. With value 0x1234 and mask 0x0F00, the bits kept are 0x1034, whatever `v` is.
    return (value & ~mask) | (_RegValue(v, mask) & mask);
}

const _mi_chip_t *usb_chip(_mi_camera_t *cam, int chip)
{
    if (!cam->chip || chip < 0 || chip >= cam->num_chips)
        return nullptr;
    return &cam->chip[chip];
}

_mi_reg_data_t *_someRegister(_mi_camera_t *cam, int chip, const char *name)
{
    return usb_chip(cam, chip) ? _registerLookup(cam, chip, name) : nullptr;
}

mi_u32 _someBitfield(_mi_camera_t *cam, int chip, const char *reg, const char *bitfield)
{
    const mi_bitfield_t *bf = _bitfieldLookup(_someRegister(cam, chip, reg), bitfield);
    return bf ? bf->mask : 0;
}

namespace {

// The register and its chip's address, with the sizes set to the chip's.
const _mi_reg_data_t *chip_register(_mi_camera_t *cam, int chip, const char *name, mi_u32 *ship)
{
    const _mi_reg_data_t *reg = _someRegister(cam, chip, name);
    if (reg) {
        // Cannot be null here: _someRegister gives a register only after the same usb_chip check
        // has passed.
        const _mi_chip_t &c = *usb_chip(cam, chip);
        use_chip_sizes(cam, c);
        *ship = c.base_addr;
    }
    return reg;
}

} // namespace

int _readSomeRegister(_mi_camera_t *cam, int chip, const char *name, mi_u32 *value)
{
    *value = 0;
    mi_u32 ship = 0;
    const _mi_reg_data_t *reg = chip_register(cam, chip, name, &ship);
    return reg ? USB_Bulk_ReadRegister(cam, ship, reg->reg_addr, value) : MI_CAMERA_SUCCESS;
}

int _readSomeBitfield(_mi_camera_t *cam, int chip, const char *reg, const char *bitfield, mi_u32 *value)
{
    mi_u32 mask = _someBitfield(cam, chip, reg, bitfield);
    mi_u32 raw = 0;
    // A failed read still stores a value below, so the result must be checked before the value is
    // used.
    int r = mask ? _readSomeRegister(cam, chip, reg, &raw) : MI_CAMERA_SUCCESS;
    *value = _BitValue(raw, mask);
    return r;
}

int _writeSomeRegister(_mi_camera_t *cam, int chip, const char *name, mi_u32 value)
{
    mi_u32 ship = 0;
    const _mi_reg_data_t *reg = chip_register(cam, chip, name, &ship);
    return reg ? USB_Bulk_WriteRegister(cam, ship, reg->reg_addr, value) : MI_CAMERA_SUCCESS;
}

int _writeSomeBitfield(_mi_camera_t *cam, int chip, const char *reg, const char *bitfield, mi_u32 value)
{
    mi_u32 mask = _someBitfield(cam, chip, reg, bitfield);
    if (!mask)
        return MI_CAMERA_SUCCESS;
    mi_u32 old = 0;
    int r;
    {
        // The block ends this object's life before the write below, so it covers the read alone.
        mi_reg_cache_scope_t uncached(0);
        r = _readSomeRegister(cam, chip, reg, &old);
    }
    if (r) // never write back bits that were not read
        return r;
    return _writeSomeRegister(cam, chip, reg, _merge(old, mask, value));
}

// Level 2 or -1 clears the pin's enable bit and leaves its level bit alone; for other levels the
// lowest bit decides, so 3 drives high. On "SP_CONTROL", pin 3 at level 1 turns 0x0000 into
// 0x0808, level 0 then gives 0x0008; level 2 turns 0x0808 into 0x0800.
int _setSP(_mi_camera_t *cam, int pin, int level)
{
    const pin_register_t *p = pin_register(cam);
    if (!p)
        return MI_CAMERA_NOT_SUPPORTED;
    // Pins 6 and 7 pass only with "SP_CONTROL". The limit also keeps both shifts below 16.
    if (pin < 0 || pin >= p->pins)
        return MI_CAMERA_ERROR;
    int chip = usb_demo_chip(cam);
    mi_u32 old = 0;
    if (int r = _readSomeRegister(cam, chip, p->name, &old))
        return r;
    mi_u32 enable = 1u << (pin + p->enableShift), bit = 1u << (pin + p->levelShift);
    mi_u32 now = old;
    if (level == 2 || level == -1)
        now &= ~enable;
    else
        now = (now | enable) & ~bit;
    if (level != 2 && level != -1 && (level & 1))
        now |= bit;
    return now == old ? MI_CAMERA_SUCCESS : _writeSomeRegister(cam, chip, p->name, now);
}

int _getSP(_mi_camera_t *cam, int pin, mi_u32 *level)
{
    *level = 0;
    const pin_register_t *p = pin_register(cam);
    if (!p)
        return MI_CAMERA_NOT_SUPPORTED;
    if (pin < 0 || pin >= p->pins)
        return MI_CAMERA_ERROR;
    mi_u32 v = 0;
    // Only the level bit is looked at, so a pin whose enable bit is clear still reports the level
    // stored for it.
    int r = _readSomeRegister(cam, usb_demo_chip(cam), p->name, &v);
    *level = (v >> (pin + p->levelShift)) & 1;
    return r;
}

int USB_Bulk_SetSensorPower(_mi_camera_t *cam, mi_u32 on, int boardOnly)
{
    mi_u32 off = on ? 0 : 1;
    if (cam->product_id == MI_PALLET_2X) {
        mi_u32 v = 0;
        int demo = usb_demo_chip(cam);
        if (int r = _readSomeRegister(cam, demo, "SENSOR_POWER", &v))
            return r;
        // Bit 0 set means off and the other bits are kept: 0x06 becomes 0x07 for off and stays
        // 0x06, unwritten, for on. `boardOnly` plays no part on this product.
        mi_u32 now = (v & ~1u) | off;
        return now == v ? MI_CAMERA_SUCCESS : _writeSomeRegister(cam, demo, "SENSOR_POWER", now);
    }
    if (!usb_is_new_board(cam))
        return MI_CAMERA_NOT_SUPPORTED;
    int rx = usb_rx_chip(cam);
    // The receiver chip's power bit comes first when it has one; `boardOnly` passes over it to the
    // demo chip's.
    if (!boardOnly && _someBitfield(cam, rx, "ControlReg6", "HeadboardPower"))
        return write_power_bitfield(cam, rx, off);
    int demo = usb_demo_chip(cam);
    if (_someBitfield(cam, demo, "ControlReg6", "HeadboardPower"))
        return write_power_bitfield(cam, demo, off);
    // Neither chip describes a power bit, so nothing is switched and the call still succeeds.
    return MI_CAMERA_SUCCESS;
}
