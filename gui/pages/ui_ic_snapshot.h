// The form of the snapshot page.
#pragma once

#include "ui_named.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

// Builds the snapshot form: frame count and averaging at the top, then the delay and timeouts, the
// trigger options and a line of instructions. setupUi fills in the pointers, so it comes before
// any use of them, and it runs once per page widget since it installs the page's layout. Widgets
// belong to the page through Qt's parent chain. Edits start empty, check boxes unchecked, and no
// signal is connected here.
class Ui_IC_Snapshot {
  public:
    QLabel *label_Frames;
    QLineEdit *lineEdit_Frames;
    QCheckBox *checkBox_Average;
    QLabel *label_Delay;
    // Captioned in milliseconds, while the two timeouts below are in seconds: half a second is 500
    // here but 0.5 there.
    QLineEdit *lineEdit_Delay;
    QLabel *label_SocTimeout;
    QLineEdit *lineEdit_SocTimeout;
    QLabel *label_Timeout;
    QLineEdit *lineEdit_Timeout;
    QCheckBox *checkBox_GlobalReset;
    QCheckBox *checkBox_ContinuousGrr;
    QCheckBox *checkBox_Smile;
    QCheckBox *checkBox_Blink;
    QCheckBox *checkBox_Face;
    QLabel *label_Faces;
    QLineEdit *lineEdit_Faces;
    QLabel *label_Message;

    void setupUi(QWidget *page)
    {
        page->setObjectName("IC_Snapshot");
        page->setWindowTitle(QWidget::tr("Snapshot"));
        auto *outer = new QVBoxLayout(page);
        auto *frames = new QHBoxLayout();
        label_Frames = ui_named(new QLabel(QWidget::tr("Total Frames:"), page), "label_Frames");
        lineEdit_Frames = ui_named(new QLineEdit(page), "lineEdit_Frames");
        frames->addWidget(label_Frames);
        frames->addWidget(lineEdit_Frames);
        outer->addLayout(frames);
        checkBox_Average = ui_named(new QCheckBox(QWidget::tr("Average into One Frame"), page), "checkBox_Average");
        outer->addWidget(checkBox_Average);
        auto *times = new QFormLayout();
        // The trailing spaces widen the caption, and the form layout sizes its label column to the
        // widest one. They are also part of the text by which a translation is found.
        label_Delay = ui_named(new QLabel(QWidget::tr("Delay Between Frames (ms):           "), page), "label_Delay");
        lineEdit_Delay = ui_named(new QLineEdit(page), "lineEdit_Delay");
        label_SocTimeout = ui_named(new QLabel(QWidget::tr("SOC Timeout (sec):"), page), "label_SocTimeout");
        lineEdit_SocTimeout = ui_named(new QLineEdit(page), "lineEdit_SocTimeout");
        label_Timeout = ui_named(new QLabel(QWidget::tr("Software Timeout (sec):"), page), "label_Timeout");
        lineEdit_Timeout = ui_named(new QLineEdit(page), "lineEdit_Timeout");
        // Passing a ready-made label, not a string, keeps the pointer and object name, but addRow
        // then sets no buddy for the field.
        times->addRow(label_Delay, lineEdit_Delay);
        times->addRow(label_SocTimeout, lineEdit_SocTimeout);
        times->addRow(label_Timeout, lineEdit_Timeout);
        outer->addLayout(times);
        checkBox_GlobalReset =
            ui_named(new QCheckBox(QWidget::tr("Use Global Reset Release (GRR)"), page), "checkBox_GlobalReset");
        checkBox_ContinuousGrr = ui_named(new QCheckBox(QWidget::tr("Continuous GRR"), page), "checkBox_ContinuousGrr");
        checkBox_Smile = ui_named(new QCheckBox(QWidget::tr("Smile Trigger"), page), "checkBox_Smile");
        checkBox_Blink = ui_named(new QCheckBox(QWidget::tr("No-Blink Trigger"), page), "checkBox_Blink");
        // The braced list needs elements of one static type, here QCheckBox *; adding another
        // widget class to it would not compile without a cast.
        for (QWidget *w : {checkBox_GlobalReset, checkBox_ContinuousGrr, checkBox_Smile, checkBox_Blink})
            outer->addWidget(w);
        auto *faces = new QHBoxLayout();
        checkBox_Face = ui_named(new QCheckBox(QWidget::tr("Face Count Trigger"), page), "checkBox_Face");
        label_Faces = ui_named(new QLabel(QWidget::tr("Faces:"), page), "label_Faces");
        lineEdit_Faces = ui_named(new QLineEdit(page), "lineEdit_Faces");
        faces->addWidget(checkBox_Face);
        faces->addWidget(label_Faces);
        faces->addWidget(lineEdit_Faces);
        outer->addLayout(faces);
        // Without word wrap the label asks for the width of the whole sentence, which counts
        // towards the page's minimum width.
        label_Message = ui_named(
            new QLabel(QWidget::tr("Click the Grab or Snapshot button on the application to take."), page),
            "label_Message");
        outer->addWidget(label_Message);
        outer->addStretch();
    }
};
