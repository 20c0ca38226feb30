// The C library's locale and Qt's switched together for one test, as the
// program's start takes both from the environment, and put back
// afterwards. Qt's goes to the widgets made from then on and to those that
// are there, which pass it on to their own: a widget takes its parent's
// locale only when it is made.
#pragma once

#include "locale_scope.h"

#include <QApplication>
#include <QLocale>
#include <QWidget>

class QtLocaleScope {
  public:
    explicit QtLocaleScope(const char *name) : m_c(name) { use(QLocale(QString::fromLatin1(name))); }
    ~QtLocaleScope() { use(m_before); }
    QtLocaleScope(const QtLocaleScope &) = delete;
    QtLocaleScope &operator=(const QtLocaleScope &) = delete;

  private:
    static void use(const QLocale &locale)
    {
        QLocale::setDefault(locale);
        for (QWidget *top : QApplication::topLevelWidgets())
            top->setLocale(locale);
    }

    LocaleScope m_c;
    QLocale m_before = QLocale();
};
