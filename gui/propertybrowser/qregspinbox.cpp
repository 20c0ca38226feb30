#include "qregspinbox.h"

#include "typed_number.h"

#include "camera/value_text.h"
#include "devicelib/mi_datatypes.h"

#include <QKeyEvent>
#include <QLocale>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolTip>

#include <cmath>
#include <functional>

namespace {

const QRegularExpression &hexShape() {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern("(0[xX])([0-9a-fA-F]+)"));
    return shape;
}

bool knownDataType(int type) { return type >= MI_HEX && type <= MI_FLOAT16; }

// Typed text that reads as hex but needs more than 32 bits cannot be typed.
// Other text is taken only when the checked reader reads it whole as a
// number within the box's range, the locale's decimal mark as the point;
// until then it stays while typing, but Return or leaving the box keeps the
// value in force and says why. A key the box's form has no place for (an
// exponent, a comma where the locale writes none) is kept too: dropped, it
// would leave a number the user did not type ("2,5" as 25).
QValidator::State validateRegText(const QRegularExpressionValidator *validator, const QString &typed, int &pos,
                                  const RegReading &reading) {
    QString text = QString::fromLatin1(TypedNumberText(typed));
    const QValidator::State state = validator->validate(text, pos);
    mi_u32 raw = 0;
    if (state == QValidator::Acceptable && text.size() > 2 && text[1].toLower() == QLatin1Char('x') &&
        !regHexPattern(text, &raw))
        return QValidator::Invalid;
    return state == QValidator::Acceptable && reading.taken ? QValidator::Acceptable : QValidator::Intermediate;
}

// A box reads and shows its numbers with a decimal point and without group
// separators whatever the user's locale, as every text of the program
// writes them: its own locale is the C one.
void showNumbersInCForm(QAbstractSpinBox *box) {
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    box->setLocale(numbers);
}

// A refused text's reason, shown at the box when it goes back to the value
// in force; an emptied box needs none.
void sayRefusal(const QAbstractSpinBox *box, const RegReading &reading) {
    if (reading.taken || reading.why.isEmpty())
        return;
    QWidget *at = box->findChild<QLineEdit *>();
    QToolTip::showText(at->mapToGlobal(QPoint(0, at->height())), reading.why, at);
}

QString outsideRange(const QString &lo, const QString &hi) {
    return QAbstractSpinBox::tr("Outside the range %1 to %2: nothing was written.").arg(lo, hi);
}

// The typed text through the camera layer's typed-value reader: "0x" text
// as the raw bits of the mask, other text as a decimal number in the form
// the box shows; either only within the box's range.
RegReading readRegText(const QRegularExpressionValidator *validator, const QString &text, bool integer,
                       int dataType, mi_u32 mask, double lo, double hi, const std::function<QString(double)> &shown) {
    RegReading r;
    if (text.trimmed().isEmpty())
        return r;
    const QByteArray latin = TypedNumberText(text);
    QString whole = QString::fromLatin1(latin);
    int pos = 0;
    if (validator->validate(whole, pos) != QValidator::Acceptable) {
        r.why = QAbstractSpinBox::tr("Not a number: nothing was written.");
        return r;
    }
    r.hex = hexShape().match(whole).hasMatch();
    typed_value_t typed{};
    if (r.hex)
        typed = FormatStr2Value(MI_HEX, latin.constData(), mask);
    else if (integer)
        typed = FormatStr2Value(MI_UNSIGNED, latin.constData(), 0xFFFFFFFF);
    else
        typed = RealStr2Value(latin.constData(), lo, hi);
    if (typed.status == TYPED_NOT_A_NUMBER) {
        r.why = QAbstractSpinBox::tr("Not a number: nothing was written.");
        return r;
    }
    if (r.hex && typed.status == TYPED_OUT_OF_RANGE) {
        r.why = outsideRange(QStringLiteral("0x00"), QString::asprintf("0x%02X", mask));
        return r;
    }
    // A 32-bit pattern stands for the int it holds, as the box shows it.
    if (r.hex && integer)
        r.value = static_cast<qint32>(typed.raw);
    else if (r.hex)
        r.value = mi_Int2Double(dataType, typed.raw, mask);
    else
        r.value = typed.number;
    r.taken = typed.status == TYPED_VALUE_OK && r.value >= lo && r.value <= hi;
    if (!r.taken)
        r.why = outsideRange(shown(lo), shown(hi));
    return r;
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
    showNumbersInCForm(this);
}

RegReading QRegSpinBox::read(const QString &text) const {
    return readRegText(validator, text, true, MI_HEX, 0xFFFFFFFF, minimum(), maximum(),
                       [this](double v) { return QSpinBox::textFromValue(static_cast<int>(v)); });
}

void QRegSpinBox::setValue(double val) {
    Q_EMIT hexFormatChanged(hexFormat);
    QSpinBox::setValue(static_cast<int>(std::trunc(std::clamp(val, -2147483648.0, 2147483647.0))));
}

QValidator::State QRegSpinBox::validate(QString &text, int &pos) const {
    return validateRegText(validator, text, pos, read(text));
}

// The base's fixup drops group separators, which would read "2,5" as 25:
// a refused text stays refused.
void QRegSpinBox::fixup(QString &text) const {
    sayRefusal(this, read(text));
}

int QRegSpinBox::valueFromText(const QString &text) const {
    const RegReading reading = read(text);
    if (!reading.taken)
        return value();
    hexFormat = reading.hex;
    return static_cast<int>(reading.value);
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
    showNumbersInCForm(this);
}

RegReading QRegDoubleSpinBox::read(const QString &text) const {
    return readRegText(validator, text, false, dataType, mask, minimum(), maximum(),
                       [this](double v) { return QDoubleSpinBox::textFromValue(v); });
}

void QRegDoubleSpinBox::setValue(double val) {
    Q_EMIT hexFormatChanged(hexFormat);
    QDoubleSpinBox::setValue(val);
}

QValidator::State QRegDoubleSpinBox::validate(QString &text, int &pos) const {
    return validateRegText(validator, text, pos, read(text));
}

void QRegDoubleSpinBox::fixup(QString &text) const {
    sayRefusal(this, read(text));
}

double QRegDoubleSpinBox::valueFromText(const QString &text) const {
    const RegReading reading = read(text);
    if (!reading.taken)
        return value();
    hexFormat = reading.hex;
    return reading.value;
}

QString QRegDoubleSpinBox::textFromValue(double value) const {
    if (hexFormat)
        return regHexText(dataType, value, mask);
    return QDoubleSpinBox::textFromValue(value);
}
