// Gives a widget of a page form its object name, by which tests and
// scripts find it.
#pragma once

#include <QObject>

template <typename W> W *ui_named(W *widget, const char *name)
{
    widget->setObjectName(name);
    return widget;
}
