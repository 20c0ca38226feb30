// The form of the data-interpretation page.
#pragma once

#include "ui_named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

// Builds the widgets of the data-interpretation page and keeps raw pointers to them for the code
// that drives the page. setupUi has to run before a pointer is read, since none has an initial
// value, and once per page widget, since a QWidget takes a single layout. Each group box is
// created with the page as parent, filled, and placed in one vertical layout; the Qt parent chain
// then owns the widgets, so no destructor is needed. No signals are connected here, and combo
// boxes, edits and check states keep Qt's starting values.
class Ui_IC_Demosaicing {
  public:
    QGroupBox *groupBox;
    // Left without entries by setupUi, so the code that fills it decides what an index means.
    QComboBox *comboBox_Filter;
    QGroupBox *groupBox_2;
    // A check box takes no part in the radio buttons' exclusion, so Auto can be on while one of
    // the four patterns stays selected.
    QCheckBox *checkBox_BayerAuto;
    // The four patterns exclude each other through their shared parent groupBox_2; none is checked
    // after setupUi.
    QRadioButton *radioButton_Bayer0;
    QRadioButton *radioButton_Bayer1;
    QRadioButton *radioButton_Bayer2;
    QRadioButton *radioButton_Bayer3;
    QGroupBox *groupBox_3;
    // Here the automatic choice is a radio button, so selecting it clears Off and On, unlike the
    // Auto check box of the Bayer group.
    QRadioButton *radioButton_BlackAuto;
    QRadioButton *radioButton_BlackOff;
    QRadioButton *radioButton_BlackOn;
    QLabel *label_BlackLevel;
    QLineEdit *lineEdit_BlackLevel;
    QGroupBox *groupBox_Deinterlace;
    QRadioButton *radioButton_DelaceAuto;
    QRadioButton *radioButton_DelaceOff;
    QRadioButton *radioButton_DelaceTop;
    QRadioButton *radioButton_DelaceBottom;
    QGroupBox *groupBox_LumaRange;
    QCheckBox *checkBox_LumaAuto;
    QLabel *label_Black;
    QLineEdit *lineEdit_Black;
    QLabel *label_White;
    QLineEdit *lineEdit_White;
    QGroupBox *groupBox_4;
    QComboBox *comboBox_Channel;
    QLabel *label;
    QComboBox *comboBox_BwColor;

    void setupUi(QWidget *page)
    {
        page->setObjectName("IC_Demosaicing");
        page->setWindowTitle(QWidget::tr("Data Interpretation"));
        auto *outer = new QVBoxLayout(page);

        groupBox = ui_named(new QGroupBox(QWidget::tr("Filter"), page), "groupBox");
        comboBox_Filter = ui_named(new QComboBox(groupBox), "comboBox_Filter");
        (new QVBoxLayout(groupBox))->addWidget(comboBox_Filter);
        outer->addWidget(groupBox);

        groupBox_2 = ui_named(new QGroupBox(QWidget::tr("Bayer Pattern"), page), "groupBox_2");
        auto *bayer = new QHBoxLayout(groupBox_2);
        checkBox_BayerAuto = ui_named(new QCheckBox(QWidget::tr("Auto"), groupBox_2), "checkBox_BayerAuto");
        bayer->addWidget(checkBox_BayerAuto);
        // The newline breaks the caption into the two rows of a 2x2 tile: "G R\nB G" shows G R
        // above B G.
        radioButton_Bayer0 = radio(groupBox_2, bayer, "G R\nB G", "radioButton_Bayer0");
        radioButton_Bayer1 = radio(groupBox_2, bayer, "R G\nG B", "radioButton_Bayer1");
        radioButton_Bayer2 = radio(groupBox_2, bayer, "B G\nG R", "radioButton_Bayer2");
        radioButton_Bayer3 = radio(groupBox_2, bayer, "G B\nR G", "radioButton_Bayer3");
        outer->addWidget(groupBox_2);

        groupBox_3 =
            ui_named(new QGroupBox(QWidget::tr("True Black Subtraction (Bayer Data Pedestal)"), page), "groupBox_3");
        auto *black = new QHBoxLayout(groupBox_3);
        // groupBox_3 as parent keeps this choice apart from the Bayer and de-interlacing ones:
        // Qt's automatic exclusion works among siblings.
        radioButton_BlackAuto = radio(groupBox_3, black, "Automatic", "radioButton_BlackAuto");
        radioButton_BlackOff = radio(groupBox_3, black, "Off", "radioButton_BlackOff");
        radioButton_BlackOn = radio(groupBox_3, black, "On", "radioButton_BlackOn");
        label_BlackLevel = ui_named(new QLabel(QWidget::tr("Level:"), groupBox_3), "label_BlackLevel");
        label_BlackLevel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lineEdit_BlackLevel = ui_named(new QLineEdit(groupBox_3), "lineEdit_BlackLevel");
        black->addWidget(label_BlackLevel);
        black->addWidget(lineEdit_BlackLevel);
        outer->addWidget(groupBox_3);

        // Created without a parent; outer takes ownership in addLayout below.
        auto *row = new QHBoxLayout();
        groupBox_Deinterlace = ui_named(new QGroupBox(QWidget::tr("De-Interlacing"), page), "groupBox_Deinterlace");
        auto *delace = new QVBoxLayout(groupBox_Deinterlace);
        radioButton_DelaceAuto = radio(groupBox_Deinterlace, delace, "Automatic", "radioButton_DelaceAuto");
        radioButton_DelaceOff = radio(groupBox_Deinterlace, delace, "Off", "radioButton_DelaceOff");
        radioButton_DelaceTop = radio(groupBox_Deinterlace, delace, "Top Field First", "radioButton_DelaceTop");
        radioButton_DelaceBottom =
            radio(groupBox_Deinterlace, delace, "Bottom Field First", "radioButton_DelaceBottom");
        // Both boxes of this row get stretch 1, so spare width is shared evenly between them.
        row->addWidget(groupBox_Deinterlace, 1);
        groupBox_LumaRange = ui_named(new QGroupBox(QWidget::tr("Luma Range (YCbCr)"), page), "groupBox_LumaRange");
        auto *luma = new QGridLayout(groupBox_LumaRange);
        checkBox_LumaAuto = ui_named(new QCheckBox(QWidget::tr("Automatic"), groupBox_LumaRange), "checkBox_LumaAuto");
        label_Black = ui_named(new QLabel(QWidget::tr("Black:"), groupBox_LumaRange), "label_Black");
        lineEdit_Black = ui_named(new QLineEdit(groupBox_LumaRange), "lineEdit_Black");
        label_White = ui_named(new QLabel(QWidget::tr("White:"), groupBox_LumaRange), "label_White");
        lineEdit_White = ui_named(new QLineEdit(groupBox_LumaRange), "lineEdit_White");
        // Row 0, column 0, one row high and two columns wide: the check box spans the caption and
        // edit columns used by rows 1 and 2.
        luma->addWidget(checkBox_LumaAuto, 0, 0, 1, 2);
        luma->addWidget(label_Black, 1, 0);
        luma->addWidget(lineEdit_Black, 1, 1);
        luma->addWidget(label_White, 2, 0);
        luma->addWidget(lineEdit_White, 2, 1);
        row->addWidget(groupBox_LumaRange, 1);
        outer->addLayout(row);

        groupBox_4 = ui_named(new QGroupBox(QWidget::tr("Display Color Channel"), page), "groupBox_4");
        auto *channel = new QHBoxLayout(groupBox_4);
        comboBox_Channel = ui_named(new QComboBox(groupBox_4), "comboBox_Channel");
        label = ui_named(new QLabel(QWidget::tr("in"), groupBox_4), "label");
        label->setAlignment(Qt::AlignCenter);
        comboBox_BwColor = ui_named(new QComboBox(groupBox_4), "comboBox_BwColor");
        channel->addWidget(comboBox_Channel);
        channel->addWidget(label);
        channel->addWidget(comboBox_BwColor);
        outer->addWidget(groupBox_4);
        // The stretch takes up spare height, which keeps the groups together at the top of a tall
        // page.
        outer->addStretch();
    }

  private:
    // The parent decides which buttons exclude each other, the layout where the button appears.
    // QBoxLayout is the common base that lets the same helper serve the horizontal Bayer and black
    // rows and the vertical de-interlacing column.
    static QRadioButton *radio(QWidget *parent, QBoxLayout *layout, const char *text, const char *name)
    {
        // The translation is looked up by the exact caption passed in, line break included; the
        // object name stays untranslated, so lookups by name work in any language.
        auto *button = ui_named(new QRadioButton(QWidget::tr(text), parent), name);
        layout->addWidget(button);
        return button;
    }
};
