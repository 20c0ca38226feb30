/*
 * Turns a stored position into a register or bitfield description and reads or writes the value
 * behind it. Each accessor first resolves the position through Reg() or Bif(), which answer null
 * when the camera, chip, register or field is not there; the accessors then give 0 or an empty
 * text. Sensor values go through the camera object's register calls, and so through its write
 * gate, while board-chip values go through ChipAccess() as bursts of one. A bitfield handle wraps
 * a register handle and does its writes as read, merge and write of the whole register.
 */
#include "apregister.h"

#include "apbase.h"
#include "reg_helpers.h"

#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_sensorreg.h"

namespace {

// The described range when there is one, else the data type's own.
double range_end(mi_u32 datatype, mi_u32 minimum, mi_u32 maximum, mi_u32 widthMask, bool upper)
{
    int type = static_cast<int>(datatype);
    // Both ends 0 counts as no described range: 0 to 63 is used as given, 0 to 0 falls through to
    // the limits of the data type.
    if (minimum != 0 || maximum != 0)
        return mi_Int2Double(type, upper ? maximum : minimum, widthMask);
    return upper ? mi_DataTypeMaximum(type, widthMask) : mi_DataTypeMinimum(type, widthMask);
}

} // namespace

// ---- CApRegister ----------------------------------------------------------------------

const _mi_chip_t *CApRegister::Chip() const
{
    const _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    // Chip -1, the sensor, is turned away here too, so callers must test for it before asking for
    // a chip.
    if (!cam || m_nChip < 0 || m_nChip >= cam->num_chips || !cam->chip)
        return nullptr;
    return &cam->chip[m_nChip];
}

// The index is checked against the count on every call, because the description may have changed
// since the handle was made. A non-null answer also proves that m_pApBase and its camera are set,
// and for a board chip that Chip() is not null; the methods below rely on this.
_mi_reg_data_t *CApRegister::Reg() const
{
    const _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    if (!cam || m_nReg < 0)
        return nullptr;
    if (m_nChip == -1) {
        const _mi_sensor_t *s = cam->sensor;
        return s && s->regs && static_cast<mi_u32>(m_nReg) < s->num_regs ? &s->regs[m_nReg] : nullptr;
    }
    const _mi_chip_t *chip = Chip();
    return chip && chip->regs && static_cast<mi_u32>(m_nReg) < chip->num_regs ? &chip->regs[m_nReg] : nullptr;
}

// A null text is kept as an empty one, so callers get a usable string even when the position names
// nothing.
const char *CApRegister::Text(const char *text)
{
    m_strText = text ? text : "";
    return m_strText.c_str();
}

const char *CApRegister::Symbol()
{
    const _mi_reg_data_t *reg = Reg();
    return Text(reg ? reg->unique_desc : nullptr);
}

const char *CApRegister::DisplayName()
{
    const _mi_reg_data_t *reg = Reg();
    return Text(reg ? reg->display_name : nullptr);
}

const char *CApRegister::Detail()
{
    const _mi_reg_data_t *reg = Reg();
    return Text(reg ? reg->detail : nullptr);
}

unsigned CApRegister::Mask() const
{
    const _mi_reg_data_t *reg = Reg();
    return reg ? reg->mask : 0;
}

double CApRegister::Minimum() const
{
    const _mi_reg_data_t *reg = Reg();
    return reg ? range_end(reg->datatype, reg->minimum, reg->maximum, reg->mask, false) : 0;
}

double CApRegister::Maximum() const
{
    const _mi_reg_data_t *reg = Reg();
    return reg ? range_end(reg->datatype, reg->minimum, reg->maximum, reg->mask, true) : 0;
}

unsigned CApRegister::Addr() const
{
    const _mi_reg_data_t *reg = Reg();
    return reg ? reg->reg_addr : 0;
}

unsigned CApRegister::Rw() const
{
    const _mi_reg_data_t *reg = Reg();
    return reg ? reg->rw : 0;
}

unsigned CApRegister::Confidential() const
{
    const _mi_reg_data_t *reg = Reg();
    return reg ? reg->confidential : 0;
}

int CApRegister::NumBitfields() const
{
    const _mi_reg_data_t *reg = Reg();
    return reg ? static_cast<int>(reg->num_bitfields) : 0;
}

// `value` is the source of a write and the target of a read. The widths come from the chip's
// description, and a count of 1 lets the address of `value` stand for the array.
int CApRegister::ChipAccess(bool write, unsigned &value) const
{
    const _mi_chip_t *chip = Chip();
    const _mi_reg_data_t *reg = Reg();
    if (!chip || !reg)
        return MI_CAMERA_ERROR;
    int addrBits = static_cast<int>(chip->addr_size), dataBits = static_cast<int>(chip->data_size);
    return write ? m_pApBase->SetRegisters(0, chip->base_addr, reg->reg_addr, addrBits, dataBits, 1, &value)
                 : m_pApBase->GetRegisters(0, chip->base_addr, reg->reg_addr, addrBits, dataBits, 1, &value);
}

// The scope is keyed by record for the sensor and by ship and register address for a board chip.
// An unresolved register gets mask 0. Chip() needs no test in the last line, since Reg() has
// already gone through it.
mi_field_write_scope_t CApRegister::FieldWrite(unsigned mask) const
{
    _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    const _mi_reg_data_t *reg = Reg();
    if (m_nChip == -1 || !reg)
        return mi_field_write_scope_t(cam, reg, reg ? mask : 0, 0);
    return mi_field_write_scope_t(cam, mi_ship_reg_t{Chip()->base_addr, reg->reg_addr}, mask);
}

// Sensor registers go by their record, not their symbol: a register may have
// no symbol (the image-file camera names its pedestal only when the file
// gives one) or share it with a register of another address space.
unsigned CApRegister::Value(unsigned useCache) const
{
    _mi_reg_data_t *reg = Reg();
    unsigned v = 0;
    if (!reg)
        return 0;
    int r = m_nChip == -1 ? m_pApBase->GetSensorRegisterPtr(reg, &v, useCache) : ChipAccess(false, v);
    // A failed read gives 0, which the caller cannot tell from a register that holds 0.
    return r == MI_CAMERA_SUCCESS ? v : 0;
}

// The answer is the gate's flags, not success: a refused write shows as APBASE_REFUSED, but the
// error code of a failed one is not passed on. Board chips have no gate, so they give 0 whatever
// the outcome.
int CApRegister::SetValue(unsigned value)
{
    _mi_reg_data_t *reg = Reg();
    if (!reg)
        return 0;
    if (m_nChip != -1) {
        ChipAccess(true, value);
        return 0;
    }
    int flags = 0;
    m_pApBase->SetSensorRegisterPtr(reg, value, &flags);
    return flags;
}

// ---- CApBitfield ------------------------------------------------------------------------

void CApBitfield::Attach(CApBase *apbase, int chip, int reg, int bitfield)
{
    // Nothing is checked here; a position that does not exist shows only when Reg() or Bif()
    // resolves it.
    m_Register = CApRegister(apbase, chip, reg);
    m_nBitfield = bitfield;
}

mi_bitfield_t *CApBitfield::Bif() const
{
    _mi_reg_data_t *reg = Reg();
    if (!reg || !reg->bitfields || m_nBitfield < 0 || static_cast<mi_u32>(m_nBitfield) >= reg->num_bitfields)
        return nullptr;
    return &reg->bitfields[m_nBitfield];
}

const char *CApBitfield::Symbol()
{
    const mi_bitfield_t *bf = Bif();
    m_strText = bf ? bf->name : "";
    return m_strText.c_str();
}

const char *CApBitfield::DisplayName()
{
    const mi_bitfield_t *bf = Bif();
    m_strText = bf ? bf->display_name : "";
    return m_strText.c_str();
}

const char *CApBitfield::Detail()
{
    const mi_bitfield_t *bf = Bif();
    m_strText = bf ? bf->detail : "";
    return m_strText.c_str();
}

unsigned CApBitfield::Mask() const
{
    const mi_bitfield_t *bf = Bif();
    return bf ? bf->mask : 0;
}

// The field's mask moved down to bit 0: 0x0F00 becomes 0x0F. Minimum() and Maximum() pass this one
// on because field values are counted from bit 0, not from their place in the register.
unsigned CApBitfield::AdjustedMask() const
{
    unsigned mask = Mask();
    return BitMaskAdjust(mask, mask, false);
}

double CApBitfield::Minimum() const
{
    const mi_bitfield_t *bf = Bif();
    return bf ? range_end(bf->datatype, bf->minimum, bf->maximum, AdjustedMask(), false) : 0;
}

double CApBitfield::Maximum() const
{
    const mi_bitfield_t *bf = Bif();
    return bf ? range_end(bf->datatype, bf->minimum, bf->maximum, AdjustedMask(), true) : 0;
}

unsigned CApBitfield::Confidential() const
{
    const mi_bitfield_t *bf = Bif();
    return bf ? bf->confidential : 0;
}

unsigned CApBitfield::Value(unsigned useCache) const
{
    const mi_bitfield_t *bf = Bif();
    unsigned v = 0;
    if (!bf)
        return 0;
    // There is no read of a field alone: the whole register is fetched and the field cut out. With
    // mask 0x0F00, a register value of 0x1534 gives 5.
    int r = m_Register.m_nChip == -1 ? apbase()->GetSensorRegisterPtr(Reg(), &v, useCache)
                                     : m_Register.ChipAccess(false, v);
    return r == MI_CAMERA_SUCCESS ? BitMaskAdjust(bf->mask, v, false) : 0;
}

// A register that cannot be read is not written: merging the field into an
// unknown value would overwrite the register's other fields.
int CApBitfield::SetValue(unsigned value)
{
    const mi_bitfield_t *bf = Bif();
    if (!bf)
        return 0;
    const bool sensor = nChip() == -1;
    unsigned old = 0;
    // Read with useCache 0. GetSensorRegisterPtr refuses a write-only register, so a field in one
    // is never written.
    if ((sensor ? apbase()->GetSensorRegisterPtr(Reg(), &old, 0) : m_Register.ChipAccess(false, old)) !=
        MI_CAMERA_SUCCESS)
        return 0;
    // With old 0x1234, mask 0x0F00 and value 5, this keeps 0x1034, adds 0x0500 and gives 0x1534.
    // The outer mask drops bits too high for the field, so 0x15 gives the same result.
    unsigned merged = (old & ~bf->mask) | (bf->mask & BitMaskAdjust(bf->mask, value, true));
    // Must stay alive until the write below. The gate picks the mask up with mi_TakeFieldWriteMask
    // and then writes only these bits under the register lock, so a change another thread made to
    // a neighbouring field since the read above is kept.
    const mi_field_write_scope_t field = m_Register.FieldWrite(bf->mask);
    if (!sensor) {
        m_Register.ChipAccess(true, merged);
        return 0;
    }
    int flags = 0;
    apbase()->SetSensorRegisterPtr(Reg(), merged, &flags);
    return flags;
}
