// One application object for the widget tests of this folder.
#pragma once

#include <QApplication>

inline QApplication &testApp() {
    static int argc = 1;
    static char name[] = "test_propertybrowser";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    return *static_cast<QApplication *>(QCoreApplication::instance());
}
