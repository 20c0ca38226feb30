// Managers of integer and floating properties. Besides value and range each
// property carries a hex flag, and a floating one the register data type and
// mask that turn its value into the raw bits shown in hex.
#pragma once

#include "qtpropertybrowser.h"

// Keeps one Data record per property in a map, and the getters read single fields out of it.
// QtVariantPropertyManager owns such a manager and creates an inner property in it for every int
// property of its own, so a property handled here need not be one that a tree shows.
class QtIntPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
  public:
    explicit QtIntPropertyManager(QObject *parent = nullptr) : QtAbstractPropertyManager(parent) {}
    // clear() must run here, while m_values and the uninitializeProperty override still exist.
    // Once the base destructor runs, a virtual call no longer reaches this class.
    ~QtIntPropertyManager() override { clear(); }

    // The map's value() returns a copy of the record, and a default one for an unknown property,
    // so such a property reads as 0 with step 1. The getters add no entry to the map.
    int value(const QtProperty *property) const { return m_values.value(property).val; }
    int minimum(const QtProperty *property) const { return m_values.value(property).minVal; }
    int maximum(const QtProperty *property) const { return m_values.value(property).maxVal; }
    int singleStep(const QtProperty *property) const { return m_values.value(property).singleStep; }
    bool isInHex(const QtProperty *property) const { return m_values.value(property).hex; }
    QString valueText(const QtProperty *property) const override;

  public Q_SLOTS:
    void setValue(QtProperty *property, int val);
    void setMinimum(QtProperty *property, int minVal);
    void setMaximum(QtProperty *property, int maxVal);
    void setRange(QtProperty *property, int minVal, int maxVal);
    void setSingleStep(QtProperty *property, int step);
    void setisInHex(QtProperty *property, bool inHex);

  Q_SIGNALS:
    void valueChanged(QtProperty *property, int val);
    // Carries both bounds even if one moved. QtVariantPropertyManager turns it into two attribute
    // changes, minimum first.
    void rangeChanged(QtProperty *property, int minVal, int maxVal);
    void singleStepChanged(QtProperty *property, int step);
    void isInHexChanged(QtProperty *property, bool inHex);


  protected:
    // The entry lives from here until uninitializeProperty. Assigning a fresh Data also resets a
    // record that was already there.
    void initializeProperty(QtProperty *property) override { m_values[property] = Data(); }
    void uninitializeProperty(QtProperty *property) override { m_values.remove(property); }

  private:
    struct Data {
        int val = 0;
        // One above the smallest int, so the default range is symmetric and -2147483648 lies
        // outside it.
        int minVal = -2147483647;
        int maxVal = 2147483647;
        int singleStep = 1;
        bool hex = false;
    };
    QMap<const QtProperty *, Data> m_values;
};

// Works like the int manager, with one record per property and defaults for an unknown one, but
// the record also holds the decimals, data type and mask.
class QtDoublePropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
  public:
    explicit QtDoublePropertyManager(QObject *parent = nullptr) : QtAbstractPropertyManager(parent) {}
    // As in the int manager, the records must be cleared before the base destructor takes over.
    ~QtDoublePropertyManager() override { clear(); }

    double value(const QtProperty *property) const { return m_values.value(property).val; }
    double minimum(const QtProperty *property) const { return m_values.value(property).minVal; }
    double maximum(const QtProperty *property) const { return m_values.value(property).maxVal; }
    double singleStep(const QtProperty *property) const { return m_values.value(property).singleStep; }
    int decimals(const QtProperty *property) const { return m_values.value(property).decimals; }
    int dataType(const QtProperty *property) const;
    mi_u32 mask(const QtProperty *property) const;
    bool isInHex(const QtProperty *property) const { return m_values.value(property).hex; }
    QString valueText(const QtProperty *property) const override;

  public Q_SLOTS:
    void setValue(QtProperty *property, double val);
    void setMinimum(QtProperty *property, double minVal);
    void setMaximum(QtProperty *property, double maxVal);
    void setRange(QtProperty *property, double minVal, double maxVal);
    void setSingleStep(QtProperty *property, double step);
    void setDecimals(QtProperty *property, int prec);
    void setDataType(QtProperty *property, int dataType);
    void setMask(QtProperty *property, mi_u32 mask);
    void setisInHex(QtProperty *property, bool inHex);

  Q_SIGNALS:
    void valueChanged(QtProperty *property, double val);
    void rangeChanged(QtProperty *property, double minVal, double maxVal);
    void singleStepChanged(QtProperty *property, double step);
    void decimalsChanged(QtProperty *property, int prec);
    void dataTypeChanged(QtProperty *property, int dataType);
    void maskChanged(QtProperty *property, mi_u32 mask);
    void isInHexChanged(QtProperty *property, bool inHex);


  protected:
    void initializeProperty(QtProperty *property) override { m_values[property] = Data(); }
    void uninitializeProperty(QtProperty *property) override { m_values.remove(property); }

  private:
    struct Data {
        double val = 0.0;
        // The same default bounds as in the int manager, written as doubles.
        double minVal = -2147483647.0;
        double maxVal = 2147483647.0;
        double singleStep = 1.0;
        int decimals = 2;
        int dataType = 1;
        // Covers the low 16 bits until setMask is called for the property.
        mi_u32 mask = 0xFFFF;
        bool hex = false;
    };
    QMap<const QtProperty *, Data> m_values;
};
