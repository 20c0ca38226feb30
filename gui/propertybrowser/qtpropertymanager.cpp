/*
 * Holds the values, limits and display settings of integer and floating properties and announces
 * changes to them. Setters find the property's entry in m_values, ignore a property without one,
 * and hand the entry to storeValue, storeRange or storeField, which store first and emit only if
 * something differs. That check also ends the round trip with the editors, as writing back an
 * equal value raises no further signal. Both managers go through the same templates, so a rule
 * changed there changes for both.
 */
#include "qtpropertymanager.h"

#include "qregspinbox.h"

#include <algorithm>

namespace {

// The value and range rules both numeric managers share: the value stays in
// [minimum, maximum]; a change is told as propertyChanged, then valueChanged.
template <class Data, class Value, class Emit>
void storeValue(Data &data, Value val, Emit emitChanged) {
    // Needs minVal <= maxVal, which storeRange keeps. In a range of 0 to 100, setting 120 stores
    // 100, and setting 120 again emits nothing.
    const Value bounded = std::clamp(val, data.minVal, data.maxVal);
    if (data.val == bounded)
        return;
    data.val = bounded;
    emitChanged();
}

// Limits and refitted value are all stored before any signal, so a listener to rangeChanged reads
// a value that fits. Going from 0..100 to 0..50 with value 80 stores 50 and emits rangeChanged,
// then the value signals; with value 30 it emits rangeChanged alone.
template <class Data, class Value, class EmitRange, class EmitValue>
void storeRange(Data &data, Value minVal, Value maxVal, EmitRange emitRange, EmitValue emitValue) {
    // Limits in the wrong order are swapped, 10 and 2 giving 2 to 10, as std::clamp is undefined
    // when the lower limit exceeds the upper.
    if (maxVal < minVal)
        std::swap(minVal, maxVal);
    if (data.minVal == minVal && data.maxVal == maxVal)
        return;
    data.minVal = minVal;
    data.maxVal = maxVal;
    const Value old = data.val;
    data.val = std::clamp(data.val, minVal, maxVal);
    emitRange();
    if (old != data.val)
        emitValue();
}

template <class Field, class Emit> bool storeField(Field &field, Field val, Emit emitChanged) {
    if (field == val)
        return false;
    field = val;
    emitChanged();
    return true;
}

// The operations both numeric managers share, emitting each manager's own
// signals.
template <class Manager, class Map, class Value>
void setValueOf(Manager *manager, Map &values, QtProperty *property, Value val) {
    auto it = values.find(property);
    if (it == values.end())
        return;
    // The signal reads it->val after the store, so listeners get the bounded value and not the one
    // asked for.
    storeValue(*it, val, [&] {
        Q_EMIT manager->propertyChanged(property);
        Q_EMIT manager->valueChanged(property, it->val);
    });
}

template <class Manager, class Map, class Value>
void setRangeOf(Manager *manager, Map &values, QtProperty *property, Value minVal, Value maxVal) {
    auto it = values.find(property);
    if (it == values.end())
        return;
    storeRange(*it, minVal, maxVal, [&] { Q_EMIT manager->rangeChanged(property, it->minVal, it->maxVal); },
               [&] {
                   Q_EMIT manager->propertyChanged(property);
                   Q_EMIT manager->valueChanged(property, it->val);
               });
}

template <class Manager, class Map> void setHexOf(Manager *manager, Map &values, QtProperty *property, bool inHex) {
    auto it = values.find(property);
    if (it != values.end())
        storeField(it->hex, inHex, [&] { Q_EMIT manager->isInHexChanged(property, inHex); });
}

} // namespace

void QtIntPropertyManager::setValue(QtProperty *property, int val) { setValueOf(this, m_values, property, val); }

// Raises the maximum too if needed: with 0 to 100, a minimum of 150 gives 150 to 150, where
// handing 150 and 100 to setRange would be swapped into 100 to 150.
void QtIntPropertyManager::setMinimum(QtProperty *property, int minVal) {
    if (m_values.contains(property))
        setRange(property, minVal, std::max(minVal, maximum(property)));
}

// Pulls the minimum down in the same way: with 20 to 100, a maximum of 10 gives 10 to 10.
void QtIntPropertyManager::setMaximum(QtProperty *property, int maxVal) {
    if (m_values.contains(property))
        setRange(property, std::min(maxVal, minimum(property)), maxVal);
}

void QtIntPropertyManager::setRange(QtProperty *property, int minVal, int maxVal) {
    setRangeOf(this, m_values, property, minVal, maxVal);
}

// A negative step is stored as 0, and the signal carries the stored step.
void QtIntPropertyManager::setSingleStep(QtProperty *property, int step) {
    auto it = m_values.find(property);
    if (it != m_values.end())
        storeField(it->singleStep, std::max(step, 0), [&] { Q_EMIT singleStepChanged(property, it->singleStep); });
}

void QtIntPropertyManager::setisInHex(QtProperty *property, bool inHex) { setHexOf(this, m_values, property, inHex); }

// Hex is padded to four digits, 10 giving 0x000A; a negative value shows its 32-bit pattern, -1
// giving 0xFFFFFFFF. A property without an entry gives empty text.
QString QtIntPropertyManager::valueText(const QtProperty *property) const {
    auto it = m_values.find(property);
    if (it == m_values.end())
        return QString();
    if (it->hex)
        return QString::asprintf("0x%04X", static_cast<unsigned>(it->val));
    return QString::number(it->val);
}

// A property without an entry gives 0, which a caller cannot tell from a stored 0.
int QtDoublePropertyManager::dataType(const QtProperty *property) const {
    auto it = m_values.find(property);
    return it == m_values.end() ? 0 : it->dataType;
}

mi_u32 QtDoublePropertyManager::mask(const QtProperty *property) const {
    auto it = m_values.find(property);
    return it == m_values.end() ? 0 : it->mask;
}

void QtDoublePropertyManager::setValue(QtProperty *property, double val) { setValueOf(this, m_values, property, val); }

void QtDoublePropertyManager::setMinimum(QtProperty *property, double minVal) {
    if (m_values.contains(property))
        setRange(property, minVal, std::max(minVal, maximum(property)));
}

void QtDoublePropertyManager::setMaximum(QtProperty *property, double maxVal) {
    if (m_values.contains(property))
        setRange(property, std::min(maxVal, minimum(property)), maxVal);
}

void QtDoublePropertyManager::setRange(QtProperty *property, double minVal, double maxVal) {
    setRangeOf(this, m_values, property, minVal, maxVal);
}

void QtDoublePropertyManager::setSingleStep(QtProperty *property, double step) {
    auto it = m_values.find(property);
    if (it != m_values.end())
        storeField(it->singleStep, std::max(step, 0.0), [&] { Q_EMIT singleStepChanged(property, it->singleStep); });
}

// Precision is held to 0 to 13, so 15 is stored as 13. The stored value keeps its digits;
// valueText rounds only what it shows.
void QtDoublePropertyManager::setDecimals(QtProperty *property, int prec) {
    auto it = m_values.find(property);
    if (it != m_values.end())
        storeField(it->decimals, std::clamp(prec, 0, 13), [&] { Q_EMIT decimalsChanged(property, it->decimals); });
}

void QtDoublePropertyManager::setDataType(QtProperty *property, int type) {
    auto it = m_values.find(property);
    if (it != m_values.end())
        storeField(it->dataType, type, [&] { Q_EMIT dataTypeChanged(property, type); });
}

void QtDoublePropertyManager::setMask(QtProperty *property, mi_u32 registerMask) {
    auto it = m_values.find(property);
    if (it != m_values.end())
        storeField(it->mask, registerMask, [&] { Q_EMIT maskChanged(property, registerMask); });
}

void QtDoublePropertyManager::setisInHex(QtProperty *property, bool inHex) { setHexOf(this, m_values, property, inHex); }

// Decimal text has fixed notation with the stored number of places, 1.5 with two giving 1.50. In
// hex form the decimals play no part; the data type and mask go into the text instead.
QString QtDoublePropertyManager::valueText(const QtProperty *property) const {
    auto it = m_values.find(property);
    if (it == m_values.end())
        return QString();
    if (it->hex)
        return regHexText(it->dataType, it->val, it->mask);
    return QString::number(it->val, 'f', it->decimals);
}
