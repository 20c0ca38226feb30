#include "qregspinbox.h"

#include "devicelib/mi_datatypes.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cmath>

namespace {

const QRegularExpression &hexShape() {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern("(0[xX])([0-9a-fA-F]+)"));
    return shape;
}

bool knownDataType(int type) { return type >= MI_HEX && type <= MI_FLOAT16; }

// Typed text that reads as hex but needs more than 32 bits is refused, so
// that Return never writes a number other than the one shown.
QValidator::State validateRegText(const QRegularExpressionValidator *validator, QString &text, int &pos) {
    QValidator::State state = validator->validate(text, pos);
    mi_u32 raw = 0;
    if (state == QValidator::Acceptable && text.size() > 2 && text[1].toLower() == QLatin1Char('x') &&
        !regHexPattern(text, &raw))
        return QValidator::Invalid;
    return state;
}

} // namespace

bool regHexPattern(const QString &text, mi_u32 *raw) {
    const QRegularExpressionMatch match = hexShape().match(text);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const uint value = match.captured(2).toUInt(&ok, 16);
    if (ok)
        *raw = value;
    return ok;
}

QString regHexText(int dataType, double value, mi_u32 mask) {
    if (knownDataType(dataType))
        return QString::asprintf("0x%02X", mi_Double2Int(dataType, value, mask));
    const double whole = std::trunc(value);
    const mi_u32 raw = std::fabs(whole) < 4294967296.0 ? static_cast<mi_u32>(static_cast<qint64>(whole)) : 0;
    return QString::asprintf("0x%02X", raw);
}

QRegSpinBox::QRegSpinBox(QWidget *parent) : QSpinBox(parent) {
    if (objectName().isEmpty())
        setObjectName("QRegSpinBox");
    validator = new QRegularExpressionValidator(QRegularExpression("(0[xX])?([0-9a-fA-F])+"), this);
}

void QRegSpinBox::setValue(double val) {
    Q_EMIT hexFormatChanged(hexFormat);
    QSpinBox::setValue(static_cast<int>(std::trunc(std::clamp(val, -2147483648.0, 2147483647.0))));
}

QValidator::State QRegSpinBox::validate(QString &text, int &pos) const {
    return validateRegText(validator, text, pos);
}

int QRegSpinBox::valueFromText(const QString &text) const {
    hexFormat = false;
    mi_u32 raw = 0;
    if (regHexPattern(text, &raw)) {
        hexFormat = true;
        return static_cast<int>(raw);
    }
    if (hexShape().match(text).hasMatch())
        return value();
    return text.toInt();
}

QString QRegSpinBox::textFromValue(int value) const {
    if (hexFormat)
        return QString::asprintf("0x%04X", static_cast<unsigned>(value));
    return QSpinBox::textFromValue(value);
}

void QRegSpinBox::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Q_EMIT valueChanged(value());
    QSpinBox::keyPressEvent(event);
}

QRegDoubleSpinBox::QRegDoubleSpinBox(QWidget *parent) : QDoubleSpinBox(parent) {
    if (objectName().isEmpty())
        setObjectName("QRegDoubleSpinBox");
    validator = new QRegularExpressionValidator(
        QRegularExpression(R"((?:[+-]?(?:\d+\.?\d*|\d*\.?\d+)|(0[xX])([0-9a-fA-F])+))"), this);
}

void QRegDoubleSpinBox::setValue(double val) {
    Q_EMIT hexFormatChanged(hexFormat);
    QDoubleSpinBox::setValue(val);
}

QValidator::State QRegDoubleSpinBox::validate(QString &text, int &pos) const {
    return validateRegText(validator, text, pos);
}

double QRegDoubleSpinBox::valueFromText(const QString &text) const {
    hexFormat = false;
    mi_u32 raw = 0;
    if (regHexPattern(text, &raw)) {
        hexFormat = true;
        return mi_Int2Double(dataType, raw, mask);
    }
    if (hexShape().match(text).hasMatch())
        return value();
    return text.toDouble();
}

QString QRegDoubleSpinBox::textFromValue(double value) const {
    if (hexFormat)
        return regHexText(dataType, value, mask);
    return QDoubleSpinBox::textFromValue(value);
}
