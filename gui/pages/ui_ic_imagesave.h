// The form of the image save options page.
#pragma once

#include "ui_named.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

// Builds the form for saving images: two format lists side by side, the path and options below,
// and the save controls with a file text area at the bottom. setupUi assigns the pointers, which
// hold nothing usable before it, and may run once per page widget because it installs the page's
// layout. The widgets are children of the page and are deleted with it. The lists start without
// items, and no signal is connected here.
class Ui_IC_ImageSave {
  public:
    QLabel *label;
    QLabel *label_2;
    QListWidget *listWidget_Raw;
    QListWidget *listWidget_Rgb;
    QLabel *label_Quality;
    QLineEdit *lineEdit_Quality;
    QLabel *label_Percent;
    QCheckBox *checkBox_Txt;
    QLineEdit *lineEdit_Path;
    QCheckBox *checkBox_AutoSave;
    QCheckBox *checkBox_MouseRect;
    QPushButton *pushButton_Browse;
    QPushButton *pushButton_Save;
    // Read-only to the user; code can still set or append text.
    QPlainTextEdit *plainTextEdit_Files;
    QPushButton *pushButton_Folder;
    QPushButton *pushButton_Done;

    void setupUi(QWidget *page)
    {
        page->setObjectName("IC_ImageSave");
        auto *outer = new QVBoxLayout(page);
        // The nested layouts of this form start without a parent; addLayout hands each one to the
        // layout around it.
        auto *lists = new QGridLayout();
        label = ui_named(new QLabel(QWidget::tr("Raw Data File Formats"), page), "label");
        label_2 = ui_named(new QLabel(QWidget::tr("RGB Image File Formats"), page), "label_2");
        listWidget_Raw = ui_named(new QListWidget(page), "listWidget_Raw");
        listWidget_Rgb = ui_named(new QListWidget(page), "listWidget_Rgb");
        lists->addWidget(label, 0, 0);
        lists->addWidget(label_2, 0, 1);
        // Row 1, column 0, three rows high: the raw list stands beside the RGB list (row 1), the
        // quality line (row 2) and the info-text check box (row 3). Another row in the right
        // column needs this span raised to 4 to stay level.
        lists->addWidget(listWidget_Raw, 1, 0, 3, 1);
        lists->addWidget(listWidget_Rgb, 1, 1);
        auto *quality = new QHBoxLayout();
        label_Quality = ui_named(new QLabel(QWidget::tr("JPEG Quality:"), page), "label_Quality");
        // No validator or starting text is set, so the field begins empty and takes any typed
        // text.
        lineEdit_Quality = ui_named(new QLineEdit(page), "lineEdit_Quality");
        label_Percent = ui_named(new QLabel(QWidget::tr("%"), page), "label_Percent");
        quality->addWidget(label_Quality);
        quality->addWidget(lineEdit_Quality);
        quality->addWidget(label_Percent);
        lists->addLayout(quality, 2, 1);
        checkBox_Txt = ui_named(new QCheckBox(QWidget::tr("Info Text file (register dump)"), page), "checkBox_Txt");
        lists->addWidget(checkBox_Txt, 3, 1);
        outer->addLayout(lists);
        lineEdit_Path = ui_named(new QLineEdit(page), "lineEdit_Path");
        outer->addWidget(lineEdit_Path);
        auto *options = new QHBoxLayout();
        auto *checks = new QVBoxLayout();
        checkBox_AutoSave =
            ui_named(new QCheckBox(QWidget::tr("Auto File Name Increment and Save"), page), "checkBox_AutoSave");
        checkBox_MouseRect =
            ui_named(new QCheckBox(QWidget::tr("Save Mouse Selection Rectangle Only"), page), "checkBox_MouseRect");
        // Check boxes are not exclusive by default, so both options can be on together.
        checks->addWidget(checkBox_AutoSave);
        checks->addWidget(checkBox_MouseRect);
        options->addLayout(checks);
        pushButton_Browse = ui_named(new QPushButton(QWidget::tr("Browse..."), page), "pushButton_Browse");
        options->addWidget(pushButton_Browse);
        outer->addLayout(options);
        auto *files = new QHBoxLayout();
        pushButton_Save = ui_named(new QPushButton(QWidget::tr("Save"), page), "pushButton_Save");
        plainTextEdit_Files = ui_named(new QPlainTextEdit(page), "plainTextEdit_Files");
        plainTextEdit_Files->setReadOnly(true);
        auto *right = new QVBoxLayout();
        pushButton_Folder = ui_named(new QPushButton(QWidget::tr("Folder..."), page), "pushButton_Folder");
        pushButton_Done = ui_named(new QPushButton(QWidget::tr("Done"), page), "pushButton_Done");
        right->addWidget(pushButton_Folder);
        right->addWidget(pushButton_Done);
        // The order of these calls gives the row from left to right: Save, the text area, then
        // Folder above Done.
        files->addWidget(pushButton_Save);
        files->addWidget(plainTextEdit_Files);
        files->addLayout(right);
        outer->addLayout(files);
    }
};
