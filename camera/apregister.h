// Handles to one register or one bitfield by position (chip, register,
// bitfield) on a camera object, for the register browser and the scripts.
// They resolve the description on every call and never keep pointers into
// it, so a description read again in place does not leave them dangling.
// Chip -1 is the sensor itself; chips 0 and up are the board's other chips.
#pragma once

#include "std_string.h"

#include "devicelib/mi_sensor.h"
#include "devicelib/mi_sensorreg.h"

class CApBase;

// Texts are answered from the handle's own copy, valid until the next text
// accessor call on the same handle. Threads: a handle belongs to the thread
// that uses it; register traffic is serialised by the device library.
class CApRegister {
  public:
    CApRegister() = default;
    CApRegister(CApBase *apbase, int chip, int reg) : m_pApBase(apbase), m_nChip(chip), m_nReg(reg) {}

    // Null unless the position names a described register.
    _mi_reg_data_t *Reg() const;
    CApBase *apbase() const { return m_pApBase; }
    int nChip() const { return m_nChip; }

    const char *Symbol();
    const char *DisplayName();
    const char *Detail();
    unsigned Mask() const;
    double Minimum() const;
    double Maximum() const;
    unsigned Addr() const;
    unsigned Rw() const;
    unsigned Confidential() const;
    int NumBitfields() const;
    unsigned Value(unsigned useCache) const;
    // The register-write flags of a sensor register; 0 for a board chip.
    int SetValue(unsigned value);
    // While it lives, the calling thread's next write of this register puts
    // the bits of `mask` alone, on a board chip as on the sensor.
    mi_field_write_scope_t FieldWrite(unsigned mask) const;

  private:
    friend class CApBitfield;
    const _mi_chip_t *Chip() const;
    // Board-chip registers, without the gate; MI_CAMERA_SUCCESS or an error.
    int ChipAccess(bool write, unsigned &value) const;
    const char *Text(const char *text);

    CApBase *m_pApBase = nullptr;
    int m_nChip = 0;
    int m_nReg = 0;
    CStdStr<char> m_strText;
};

class CApBitfield {
  public:
    CApBitfield() = default;
    CApBitfield(CApBase *apbase, int chip, int reg, int bitfield) { Attach(apbase, chip, reg, bitfield); }
    void Attach(CApBase *apbase, int chip, int reg, int bitfield);

    _mi_reg_data_t *Reg() const { return m_Register.Reg(); }
    // Null unless the register resolves and has the bitfield.
    mi_bitfield_t *Bif() const;
    CApBase *apbase() const { return m_Register.m_pApBase; }
    int nChip() const { return m_Register.m_nChip; }

    const char *Symbol();
    const char *DisplayName();
    const char *Detail();
    unsigned Mask() const;
    unsigned AdjustedMask() const;
    double Minimum() const;
    double Maximum() const;
    unsigned Confidential() const;
    unsigned Value(unsigned useCache) const;
    // The other bits of the register stay as they were.
    int SetValue(unsigned value);

  private:
    CApRegister m_Register{nullptr, -1, 0};
    int m_nBitfield = 0;
    CStdStr<char> m_strText;
};
