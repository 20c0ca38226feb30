// The form of the exposure page.
#pragma once

#include "ui_named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

// Builds the exposure form: the auto-exposure switch, the integration time as edit and slider, and
// a gain group with one row per colour plus a global row. setupUi runs once per page widget and
// before any pointer is used; within it, the gain group and its layout must exist before colourRow
// is called, because that helper reads both members. colourRow in turn uses slider, so the
// exposure slider and the gain sliders look alike. Sliders and edits are not linked to each other
// here.
class Ui_SC_Exposure {
  public:
    QCheckBox *checkBox_AE;
    QLabel *label_PixelIntegrationTime;
    QLineEdit *lineEdit_Exposure;
    QLabel *label_ms;
    QSlider *horizontalSlider_Exposure;
    QGroupBox *groupBox_Gain;
    QVBoxLayout *verticalLayout_2;
    QCheckBox *checkBox_Absolute;
    QHBoxLayout *horizontalLayout_Red;
    QLabel *label_Red;
    QSlider *horizontalSlider_Red;
    QLineEdit *lineEdit_Red;
    QHBoxLayout *horizontalLayout_Green;
    QLabel *label_Green;
    QSlider *horizontalSlider_Green;
    QLineEdit *lineEdit_Green;
    QHBoxLayout *horizontalLayout_Blue;
    QLabel *label_Blue;
    QSlider *horizontalSlider_Blue;
    QLineEdit *lineEdit_Blue;
    QHBoxLayout *horizontalLayout_Global;
    QLabel *label_Global;
    QSlider *horizontalSlider_Global;
    QComboBox *comboBox_Global;
    QLineEdit *lineEdit_Global;
    QHBoxLayout *horizontalLayout_3;
    QCheckBox *checkBox_Lock;
    QPushButton *pushButton_DefaultGain;
    QCheckBox *checkBox_Freeze;

    void setupUi(QWidget *page)
    {
        page->setObjectName("SC_Exposure");
        // A starting size for a page shown by itself; a layout or stack that holds the page sets
        // its size instead.
        page->resize(340, 340);
        page->setWindowTitle(QWidget::tr("Exposure"));
        auto *outer = new QVBoxLayout(page);
        checkBox_AE = ui_named(new QCheckBox(QWidget::tr("Auto Exposure"), page), "checkBox_AE");
        outer->addWidget(checkBox_AE);

        auto *time = new QHBoxLayout();
        label_PixelIntegrationTime =
            ui_named(new QLabel(QWidget::tr("Pixel Integration Time"), page), "label_PixelIntegrationTime");
        lineEdit_Exposure = ui_named(new QLineEdit(page), "lineEdit_Exposure");
        label_ms = ui_named(new QLabel(QWidget::tr("ms"), page), "label_ms");
        time->addWidget(label_PixelIntegrationTime);
        time->addWidget(lineEdit_Exposure);
        time->addWidget(label_ms);
        outer->addLayout(time);
        horizontalSlider_Exposure = slider(page, "horizontalSlider_Exposure");
        outer->addWidget(horizontalSlider_Exposure);

        groupBox_Gain = ui_named(new QGroupBox(QWidget::tr("Gain"), page), "groupBox_Gain");
        // Passing groupBox_Gain installs this as the group's layout; colourRow appends its rows to
        // it.
        verticalLayout_2 = ui_named(new QVBoxLayout(groupBox_Gain), "verticalLayout_2");
        checkBox_Absolute =
            ui_named(new QCheckBox(QWidget::tr("Use absolute gain value"), groupBox_Gain), "checkBox_Absolute");
        verticalLayout_2->addWidget(checkBox_Absolute);
        // Each call appends one row, so the call order is the order on screen, below the
        // absolute-gain check box.
        horizontalLayout_Red = colourRow("Red", label_Red, horizontalSlider_Red, lineEdit_Red);
        horizontalLayout_Green = colourRow("Green", label_Green, horizontalSlider_Green, lineEdit_Green);
        horizontalLayout_Blue = colourRow("Blue", label_Blue, horizontalSlider_Blue, lineEdit_Blue);
        horizontalLayout_Global = colourRow("Global", label_Global, horizontalSlider_Global, lineEdit_Global);
        comboBox_Global = ui_named(new QComboBox(groupBox_Gain), "comboBox_Global");
        // The row already holds label (0), slider (1) and edit (2); inserting at 2 puts the combo
        // box between slider and edit and moves the edit to 3.
        horizontalLayout_Global->insertWidget(2, comboBox_Global);

        horizontalLayout_3 = ui_named(new QHBoxLayout(), "horizontalLayout_3");
        checkBox_Lock = ui_named(new QCheckBox(QWidget::tr("Lock Relative Gain"), groupBox_Gain), "checkBox_Lock");
        pushButton_DefaultGain = ui_named(new QPushButton(QWidget::tr("Default Relative Gain"), groupBox_Gain),
                                          "pushButton_DefaultGain");
        checkBox_Freeze = ui_named(new QCheckBox(QWidget::tr("Freeze Gains"), groupBox_Gain), "checkBox_Freeze");
        horizontalLayout_3->addWidget(checkBox_Lock);
        horizontalLayout_3->addWidget(pushButton_DefaultGain);
        horizontalLayout_3->addWidget(checkBox_Freeze);
        // Added after the colour rows, so these controls form the last line of the gain group.
        verticalLayout_2->addLayout(horizontalLayout_3);
        outer->addWidget(groupBox_Gain);
        outer->addStretch();
    }

  private:
    // Sets the look but no range, so a new slider runs over Qt's default 0 to 99 until other code
    // calls setRange.
    static QSlider *slider(QWidget *parent, const char *name)
    {
        auto *s = ui_named(new QSlider(Qt::Horizontal, parent), name);
        s->setInvertedAppearance(false);
        s->setTickPosition(QSlider::TicksAbove);
        return s;
    }

    // Creates one gain row and returns its layout. The pointers are taken by reference because the
    // helper assigns the caller's members: for "Red" it sets label_Red, horizontalSlider_Red and
    // lineEdit_Red, with the same object names.
    QHBoxLayout *colourRow(const char *colour, QLabel *&label, QSlider *&bar, QLineEdit *&edit)
    {
        // The untranslated word goes into the object names, while tr(colour) below gives the
        // visible caption, so the names do not change with the language.
        const QString suffix = QString::fromLatin1(colour);
        // The temporary byte array lives until the end of this full statement, long enough for
        // ui_named to turn its characters into the object name.
        auto *row = ui_named(new QHBoxLayout(), ("horizontalLayout_" + suffix).toLatin1().constData());
        label = new QLabel(QWidget::tr(colour), groupBox_Gain);
        label->setObjectName("label_" + suffix);
        bar = slider(groupBox_Gain, ("horizontalSlider_" + suffix).toLatin1().constData());
        edit = new QLineEdit(groupBox_Gain);
        edit->setObjectName("lineEdit_" + suffix);
        row->addWidget(label);
        row->addWidget(bar);
        row->addWidget(edit);
        verticalLayout_2->addLayout(row);
        return row;
    }
};
