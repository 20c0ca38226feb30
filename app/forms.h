// Small pieces the hand-written forms share: named widgets and the frame of
// an application-modal dialog.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

template <typename Widget, typename... Args> Widget *named(QWidget *parent, const char *name, Args &&...args)
{
    auto *w = new Widget(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    return w;
}

inline void frame_dialog(QDialog *dialog, const char *name, const QString &title, int width, int height)
{
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->resize(width, height);
}

// A default button and a Cancel button side by side.
struct ButtonRow {
    QHBoxLayout *layout;
    QPushButton *accept;
    QPushButton *cancel;
};

inline ButtonRow button_row(QDialog *dialog, const char *acceptName, const QString &acceptText)
{
    ButtonRow row{new QHBoxLayout, named<QPushButton>(dialog, acceptName, acceptText),
                  named<QPushButton>(dialog, "pushButton_Cancel", QDialog::tr("Cancel"))};
    row.accept->setDefault(true);
    row.layout->addWidget(row.accept);
    row.layout->addWidget(row.cancel);
    return row;
}
