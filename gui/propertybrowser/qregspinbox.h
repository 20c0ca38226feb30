// Spin boxes that take a register value typed in decimal or as "0x" hex,
// and show it in the form of the text they last read, with a decimal point
// whatever the user's locale. Only text that is wholly such a number within
// the box's range is taken; any other is refused whole, never read in part.
#pragma once

#include "devicelib/mi_errors.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

class QRegularExpressionValidator;

// A box's reading of typed text: taken, with the value and whether it came
// as "0x" hex; or not, with why when the text is not empty.
struct RegReading {
    bool taken = false;
    bool hex = false;
    double value = 0;
    QString why;
};

// The raw register bits of a typed value as "0x%02X". A type outside the
// known ones has no conversion: its value shows as the unsigned number that
// the hex text reads back as.
QString regHexText(int dataType, double value, mi_u32 mask);

// Reads "0x" text as the 32-bit pattern; false when the text is not hex or
// does not fit 32 bits.
bool regHexPattern(const QString &text, mi_u32 *raw);

class QRegSpinBox : public QSpinBox {
    Q_OBJECT
  public:
    explicit QRegSpinBox(QWidget *parent);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
    int valueFromText(const QString &text) const override;
    RegReading read(const QString &text) const;
    QString textFromValue(int value) const override;

    QRegularExpressionValidator *validator;
    mutable bool hexFormat = false;

  Q_SIGNALS:
    void hexFormatChanged(bool inHexFormat);

  public Q_SLOTS:
    void setHexFormat(bool inHex) { hexFormat = inHex; }
    void setValue(double val);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class QRegDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
  public:
    explicit QRegDoubleSpinBox(QWidget *parent);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
    double valueFromText(const QString &text) const override;
    RegReading read(const QString &text) const;
    QString textFromValue(double value) const override;
    void setDataType(int type) { dataType = type; }
    void setMask(mi_u32 registerMask) { mask = registerMask; }

    QRegularExpressionValidator *validator;
    int dataType = 1;
    mi_u32 mask = 0xFFFF;
    mutable bool hexFormat = false;

  Q_SIGNALS:
    void hexFormatChanged(bool inHexFormat);

  public Q_SLOTS:
    void setHexFormat(bool inHex) { hexFormat = inHex; }
    void setValue(double val);
};
