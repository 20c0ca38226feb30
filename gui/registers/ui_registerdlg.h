// The Registers dock's form, as the designer lays it out.
#pragma once

#include "registerview.h"
#include "registerviewwidget.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the dock from top to bottom: a row with the page box and the search button, the register
// tree, and the detail pane for the current row. The member pointers are not initialised, so
// setupUi() has to run before any of them is used, and once per dialog. The dialog becomes the
// parent of the widgets and deletes them; this class only points to them. Signals are not
// connected here, and neither the page box nor the tree is filled.
class Ui_RegisterDlg {
  public:
    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayout;
    QLabel *label_Page;
    QComboBox *comboBox_Page;
    QPushButton *btnSearchReg;
    RegisterView *treeView_Regs;
    RegisterViewWidget *widgetRegView;

    void setupUi(QDialog *RegisterDlg)
    {
        if (RegisterDlg->objectName().isEmpty())
            RegisterDlg->setObjectName("RegisterDlg");
        RegisterDlg->resize(400, 301);
        verticalLayout = new QVBoxLayout(RegisterDlg);
        verticalLayout->setObjectName("verticalLayout");
        verticalLayout->setSpacing(2);
        verticalLayout->setContentsMargins(0, 2, 0, 0);
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName("horizontalLayout");
        horizontalLayout->setSpacing(6);
        label_Page = new QLabel(RegisterDlg);
        label_Page->setObjectName("label_Page");
        label_Page->setText(QDialog::tr("Page:"));
        horizontalLayout->addWidget(label_Page, 1);
        comboBox_Page = new QComboBox(RegisterDlg);
        comboBox_Page->setObjectName("comboBox_Page");
        // With stretch 10 against the label's 1, the box takes most of the extra width; the button
        // has no stretch.
        horizontalLayout->addWidget(comboBox_Page, 10);
        btnSearchReg = new QPushButton(RegisterDlg);
        btnSearchReg->setObjectName("btnSearchReg");
        btnSearchReg->setText(QDialog::tr("Search"));
        horizontalLayout->addWidget(btnSearchReg);
        verticalLayout->addLayout(horizontalLayout, 1);
        treeView_Regs = new RegisterView(RegisterDlg);
        treeView_Regs->setObjectName("treeView_Regs");
        treeView_Regs->setSelectionMode(QAbstractItemView::ExtendedSelection);
        treeView_Regs->setIconSize(QSize(16, 16));
        treeView_Regs->setRootIsDecorated(true);
        // Lets the view measure one row and use that height for all, which keeps large trees quick
        // but requires rows of equal height.
        treeView_Regs->setUniformRowHeights(true);
        // The stretches 1, 100 and 10 give the tree about 100 of 111 parts of the spare height.
        verticalLayout->addWidget(treeView_Regs, 100);
        widgetRegView = new RegisterViewWidget(RegisterDlg);
        widgetRegView->setObjectName("widgetRegView");
        verticalLayout->addWidget(widgetRegView, 10);
        RegisterDlg->setWindowTitle(QDialog::tr("RegisterDlg"));
    }
};
