// One row of the register tree: a register with its bitfields as children,
// or one bitfield. Rows keep the value they last read or wrote; reading and
// writing go through the register and bitfield handles, so every write
// passes the camera object's register gate.
#pragma once

#include "camera/apregister.h"
#include "camera/value_text.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

class CApBase;

// A value type: copied whole, children included. Main thread only.
class RegModelItem {
  public:
    // The empty item: no register; reading and writing it do nothing.
    RegModelItem() = default;
    // A register (chip -1 the sensor, n the board's chip n), read at once,
    // with one child per bitfield and a trailing empty child.
    RegModelItem(CApBase *apbase, int chip, int reg);
    // One bitfield of that register, read at once.
    RegModelItem(CApBase *apbase, int chip, int reg, int bit);

    QVariant data(int column, int role, int format) const;
    // Reads the value from the device, the register cache bypassed.
    void readValue();
    // A register row: reads the register once and takes its bitfields from
    // that value; true when the row or one of its bitfields now shows
    // another value.
    bool reread();
    // A register whose value the device changes by itself: read-only (a
    // status or a counter) or described as volatile.
    bool changesByItself() const;
    // Chip -1 for a sensor register, n for a register of the board's chip n.
    int chip() const { return m_nChip; }
    // Converts the text (hexadecimal with format 0 or a "0x" prefix, else by
    // the data type), keeps it as the cached value and writes it; text that
    // is no value of the row writes nothing and answers MI_CAMERA_ERROR.
    int setValue(const char *text, int format);
    // Keeps the raw value as the cached value and writes it; answers the
    // device's result, or APBASE_REFUSED when the write was not let through.
    int writeRaw(unsigned raw);
    // The value a text stands for in this row, or why it stands for none.
    typed_value_t valueFromText(const char *text, int format) const;

    int bitfieldCount() const { return m_Children.isEmpty() ? 0 : static_cast<int>(m_Children.size()) - 1; }
    RegModelItem &bitfield(int i);
    const RegModelItem &bitfield(int i) const;

    bool isEmpty() const { return !m_bBitfield && !m_Register.Reg(); }
    bool isBitfield() const { return m_bBitfield; }
    // The register of the row; for a bitfield row, the register it is part of.
    CApRegister registerHandle() const;
    const CApBitfield &bitfieldHandle() const { return m_Bitfield; }
    _mi_reg_data_t *regRecord() const { return registerHandle().Reg(); }
    mi_bitfield_t *bifRecord() const { return m_bBitfield ? m_Bitfield.Bif() : nullptr; }
    int dataType() const;
    unsigned mask() const;
    QString symbol() const;
    unsigned cachedValue() const { return m_nValue; }

  private:
    void setCached(unsigned raw);
    QVariant displayText(int column, int format) const;

    bool m_bBitfield = false;
    int m_nChip = -1, m_nReg = -1;
    mutable CApRegister m_Register;
    mutable CApBitfield m_Bitfield;
    unsigned m_nValue = 0;
    double m_dValue = 0;
    QString m_sTooltip;
    QIcon m_Icon;
    QList<RegModelItem> m_Children;
};
