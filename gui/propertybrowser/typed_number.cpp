/*
 * Maps the locale's decimal mark to a point: 1,5 typed under German becomes 1.5.
 */
#include "typed_number.h"

#include <QLocale>

QByteArray TypedNumberText(const QString &typed)
{
    const QString mark = QLocale().decimalPoint();
    QString text = typed;
    if (mark != QLatin1String("."))
        text.replace(mark, QLatin1String("."));
    return text.toLatin1();
}
