/*
 * Builds the rows of the register tree from the camera's register and bitfield handles, keeps each
 * row's last raw value, and turns it into the text, icon and colours a view asks for.
 * Constructors, reads and writes all store through setCached(), so the raw value and its converted
 * double change together. A register row creates its bitfield rows when built, and reread() later
 * refreshes them from a single register read. A write updates only the row it is made on, so the
 * related rows show it after the next reread().
 */
#include "regmodelitem.h"

#include "camera/apbase.h"
#include "camera/reg_helpers.h"
#include "camera/tl_context.h"

#include "devicelib/mi_datatypes.h"

#include <QBrush>
#include <QColor>

#include <cstring>

namespace {

// One shared empty row, built on first use, gives the const bitfield() something to refer to when
// there are no children.
const RegModelItem &empty_item()
{
    static const RegModelItem empty;
    return empty;
}

QIcon access_icon(unsigned rw)
{
    static const char *const names[] = {":/VistrelX/Resources/reg_ro.png", ":/VistrelX/Resources/reg_rw.png",
                                        ":/VistrelX/Resources/reg_wo.png"};
    // The access code is the index into the names; a code of 3 or more gives a null icon, which
    // data() shows as no decoration.
    return rw < 3 ? QIcon(QString::fromLatin1(names[rw])) : QIcon();
}

QString hex_or_decimal(unsigned value, int format)
{
    char text[32];
    // Four hexadecimal digits are a minimum, not a limit: 0x1F becomes 0x001F and 0x12345 keeps
    // its five digits.
    snprintf(text, sizeof text, format == 0 ? "0x%04X" : "%d", value);
    return QString::fromLatin1(text);
}

} // namespace

RegModelItem::RegModelItem(CApBase *apbase, int chip, int reg)
    : m_nChip(chip), m_nReg(reg), m_Register(apbase, chip, reg)
{
    readValue();
    m_sTooltip = QString::fromUtf8(m_Register.Detail());
    if (m_Register.Reg())
        m_Icon = access_icon(m_Register.Rw());
    int n = m_Register.NumBitfields();
    for (int b = 0; b < n; ++b)
        m_Children.append(RegModelItem(apbase, chip, reg, b));
    // bitfieldCount() leaves this last row out, but bitfield() can reach it. With three bitfields,
    // index 7 is clamped to 3 and finds the empty row instead of a real bitfield.
    m_Children.append(RegModelItem());
}

RegModelItem::RegModelItem(CApBase *apbase, int chip, int reg, int bit)
    : m_bBitfield(true), m_nChip(chip), m_nReg(reg), m_Bitfield(apbase, chip, reg, bit)
{
    readValue();
    m_sTooltip = QString::fromUtf8(m_Bitfield.Detail());
}

RegModelItem &RegModelItem::bitfield(int i)
{
    static RegModelItem empty; // reading and writing an empty item change nothing
    if (m_Children.isEmpty())
        return empty;
    // A negative index is clamped to 0 and so gives the first bitfield, or the trailing empty row
    // when the register has none.
    return m_Children[qBound(0, i, static_cast<int>(m_Children.size()) - 1)];
}

const RegModelItem &RegModelItem::bitfield(int i) const
{
    if (m_Children.isEmpty())
        return empty_item();
    return m_Children[qBound(0, i, static_cast<int>(m_Children.size()) - 1)];
}

CApRegister RegModelItem::registerHandle() const
{
    // A bitfield row never fills m_Register, so a handle to the register around it is made from
    // the stored chip and register numbers.
    return m_bBitfield ? CApRegister(m_Bitfield.apbase(), m_nChip, m_nReg) : m_Register;
}

int RegModelItem::dataType() const
{
    if (m_bBitfield) {
        const mi_bitfield_t *bf = m_Bitfield.Bif();
        return bf ? static_cast<int>(bf->datatype) : 0;
    }
    const _mi_reg_data_t *reg = m_Register.Reg();
    return reg ? static_cast<int>(reg->datatype) : 0;
}

unsigned RegModelItem::mask() const
{
    return m_bBitfield ? m_Bitfield.AdjustedMask() : m_Register.Mask();
}

QString RegModelItem::symbol() const
{
    return QString::fromUtf8(m_bBitfield ? m_Bitfield.Symbol() : m_Register.Symbol());
}

void RegModelItem::setCached(unsigned raw)
{
    m_nValue = raw;
    // The double depends on data type and mask as well as on the raw bits; the background colour
    // compares it with the limits.
    m_dValue = mi_Int2Double(dataType(), raw, mask());
}

void RegModelItem::readValue()
{
    if (isEmpty())
        return;
    // A row whose handle has no record caches 0 without asking the device.
    if (m_bBitfield)
        setCached(m_Bitfield.Bif() ? m_Bitfield.Value(0) : 0);
    else
        setCached(m_Register.Reg() ? m_Register.Value(0) : 0);
}

bool RegModelItem::reread()
{
    if (m_bBitfield || !m_Register.Reg())
        return false;
    const unsigned before = m_nValue;
    readValue();
    bool changed = m_nValue != before;
    // Children are compared even when the register's own value is unchanged: after writeRaw() on
    // the register row the register already holds the new value while its bitfields still show the
    // old one.
    for (int b = 0; b < bitfieldCount(); ++b) {
        RegModelItem &child = m_Children[b];
        const unsigned was = child.m_nValue;
        // Each bitfield is cut out of the value just read, so all of them belong to the same
        // moment and cost no further device access.
        child.setCached(child.m_Bitfield.Bif() ? BitMaskAdjust(child.m_Bitfield.Mask(), m_nValue, false) : 0);
        changed = changed || child.m_nValue != was;
    }
    return changed;
}

bool RegModelItem::changesByItself() const
{
    const _mi_reg_data_t *reg = regRecord();
    // For a bitfield row, regRecord() gives the register it is part of, so the bitfield answers as
    // its register does.
    return reg && (reg->volat || reg->rw == MI_RW_READONLY);
}

typed_value_t RegModelItem::valueFromText(const char *text, int format) const
{
    // An emptied field is not a 0: it reads as no number.
    if (!text)
        text = "";
    // The prefix wins over the data type: "0x10" typed into a float row is taken as hexadecimal in
    // the decimal display too.
    bool hex = format == 0 || strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0;
    return FormatStr2Value(hex ? 0 : dataType(), text, mask());
}

int RegModelItem::writeRaw(unsigned raw)
{
    if (isEmpty())
        return MI_CAMERA_SUCCESS;
    // The cache takes the value before the outcome is known, so after a refused or failed write it
    // holds what was asked for until the next read.
    setCached(raw);
    *tl_pnRet() = MI_CAMERA_SUCCESS;
    int flags = m_bBitfield ? m_Bitfield.SetValue(raw) : m_Register.SetValue(raw);
    if (flags & APBASE_REFUSED)
        return APBASE_REFUSED;
    // The result slot was set to success just before the write, so an error left by an earlier
    // call is not reported as this one's.
    return *tl_pnRet();
}

int RegModelItem::setValue(const char *text, int format)
{
    const typed_value_t value = valueFromText(text, format);
    // Text that does not convert leaves the cached value as it was, too.
    return value.status == TYPED_VALUE_OK ? writeRaw(value.raw) : MI_CAMERA_ERROR;
}

QVariant RegModelItem::displayText(int column, int format) const
{
    // A bitfield has no address of its own, so its mask stands in the address column.
    if (column == 0)
        return hex_or_decimal(m_bBitfield ? m_Bitfield.Mask() : m_Register.Addr(), format);
    if (column == 1) {
        if (format == 1)
            return symbol();
        return QString::fromUtf8(m_bBitfield ? m_Bitfield.DisplayName() : m_Register.DisplayName());
    }
    if (column == 2) {
        char text[128];
        mi_Int2Str(format == 0 ? 0 : dataType(), m_nValue, mask(), text, sizeof text);
        return QString::fromLatin1(text);
    }
    return {};
}

QVariant RegModelItem::data(int column, int role, int format) const
{
    if (isEmpty())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(column, format);
    case Qt::DecorationRole:
        return column == 0 && !m_bBitfield && !m_Icon.isNull() ? QVariant(m_Icon) : QVariant();
    case Qt::ToolTipRole:
        return m_sTooltip;
    case Qt::BackgroundRole: {
        if (column != 2)
            return {};
        double lo = m_bBitfield ? m_Bitfield.Minimum() : m_Register.Minimum();
        double hi = m_bBitfield ? m_Bitfield.Maximum() : m_Register.Maximum();
        // The float types' own range is 0 to 0: without a described range
        // every value but 0 would be marked, so they are held to what the
        // type can hold instead.
        const int type = dataType();
        if (lo == 0 && hi == 0 && (type == MI_FLOAT || type == MI_FLOAT16))
            FormatValueRange(type, mask(), &lo, &hi);
        // Both limits belong to the range: with limits 0 and 100, a value of 100 stays plain and
        // 101 is tinted.
        return m_dValue < lo || m_dValue > hi ? QVariant(QBrush(QColor(255, 248, 187))) : QVariant();
    }
    case Qt::ForegroundRole: {
        if (column != 1)
            return {};
        unsigned level = m_bBitfield ? m_Bitfield.Confidential() : m_Register.Confidential();
        if (level == 1)
            return QColor(170, 0, 0);
        return level == 2 ? QVariant(QColor(17, 102, 0)) : QVariant();
    }
    default:
        return {};
    }
}
