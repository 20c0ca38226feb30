// The form of the control-page dialogs.
#pragma once

#include "pagetreeview.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

// Lays out the frame shared by the control-page dialogs: a page tree and a page stack in a
// splitter, a status line below, and a bottom row with Refresh and the hex switch. setupUi runs
// once per dialog, before the pointers are used. It leaves tree and stack empty and connects no
// signals, so the dialog class has to add pages and tie the tree's selection to the stack.
class Ui_TreePropertyDlg {
  public:
    QVBoxLayout *verticalLayout;
    QSplitter *splitter;
    PageTreeView *treeView_Pages;
    QStackedWidget *stackedWidget_Pages;
    QLabel *label_Status;
    QHBoxLayout *horizontalLayout_2;
    QPushButton *pushButton_Refresh;
    QCheckBox *checkBox_Hex;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName("TreePropertyDlg");
        dialog->resize(488, 397);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName("verticalLayout");
        verticalLayout->setSpacing(6);
        verticalLayout->setContentsMargins(11, 11, 11, 11);
        splitter = new QSplitter(Qt::Horizontal, dialog);
        splitter->setObjectName("splitter");
        // Keeps the user from dragging either pane shut; the tree can still shrink to its 25-pixel
        // minimum.
        splitter->setChildrenCollapsible(false);
        treeView_Pages = new PageTreeView(splitter);
        treeView_Pages->setObjectName("treeView_Pages");
        treeView_Pages->setMinimumWidth(25);
        treeView_Pages->setIconSize(QSize(16, 16));
        treeView_Pages->setRootIsDecorated(false);
        treeView_Pages->header()->setVisible(false);
        treeView_Pages->header()->setDefaultSectionSize(25);
        stackedWidget_Pages = new QStackedWidget(splitter);
        stackedWidget_Pages->setObjectName("stackedWidget_Pages");
        stackedWidget_Pages->setFrameShape(QFrame::StyledPanel);
        stackedWidget_Pages->setFrameShadow(QFrame::Raised);
        stackedWidget_Pages->setMinimumSize(0, 0);
        // addWidget moves a widget already in the splitter to the end, so tree first and stack
        // second leaves the tree on the left.
        splitter->addWidget(treeView_Pages);
        splitter->addWidget(stackedWidget_Pages);
        verticalLayout->addWidget(splitter);
        // Why an entry on the page was not stored; hidden while there is none.
        label_Status = new QLabel(dialog);
        label_Status->setObjectName("label_Status");
        // Wrapping lets a long reason grow in height instead of widening the dialog.
        label_Status->setWordWrap(true);
        label_Status->setStyleSheet("QLabel {color: #AA0000;}");
        // A hidden widget takes no room in the layout, so the line costs no space until it is
        // shown.
        label_Status->hide();
        verticalLayout->addWidget(label_Status);
        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName("horizontalLayout_2");
        horizontalLayout_2->setSpacing(6);
        horizontalLayout_2->setContentsMargins(0, 3, 0, 3);
        // A push button inside a QDialog starts as auto-default, so Return can trigger it.
        pushButton_Refresh = new QPushButton(QDialog::tr("Refresh"), dialog);
        pushButton_Refresh->setObjectName("pushButton_Refresh");
        horizontalLayout_2->addWidget(pushButton_Refresh);
        // Two equal expanding spacers, here and after the check box, share the spare width, so the
        // check box floats between Refresh and the right edge.
        horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        checkBox_Hex = new QCheckBox(QDialog::tr("Display Values in Hex"), dialog);
        checkBox_Hex->setObjectName("checkBox_Hex");
        horizontalLayout_2->addWidget(checkBox_Hex);
        horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout->addLayout(horizontalLayout_2);
        // Each call links one pair, so together they make Tab go from tree to Refresh to the hex
        // box.
        QWidget::setTabOrder(treeView_Pages, pushButton_Refresh);
        QWidget::setTabOrder(pushButton_Refresh, checkBox_Hex);
    }
};
