// The detail pane's form, as the designer lays it out.
#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

// Creates the controls of the detail pane and stacks them in one vertical layout: value and
// information boxes side by side, the bit tables, the detail text, the write status and the
// refresh row. Each part appends itself to verticalLayout, so that layout must exist first and the
// order of the calls is the order on screen. The widgets belong to the Qt parent they end up
// under, and the members are plain pointers that are valid only after setupUi(). Connecting
// signals and filling in values is left to the user of the form.
class Ui_RegView {
  public:
    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayoutValueInfor;
    QGroupBox *groupBoxValue;
    QGridLayout *gridLayoutBoxValue;
    QPushButton *pushButtonValueRefresh;
    QLineEdit *lineEditValueSet;
    QPushButton *pushButtonValueSet;
    QSlider *sliderSetValue;
    QGroupBox *groupboxMinMax;
    QGridLayout *gridLayoutInofrmation;
    QLabel *labelMask;
    QLabel *labelMin;
    QLabel *labelDefault;
    QLabel *labelMax;
    QPushButton *pushButtonSetDefault;
    QLabel *labelType;
    QStackedWidget *stackedWidget;
    QWidget *page16;
    QVBoxLayout *page16Layout;
    QTableWidget *tableCheckBoxes16;
    QWidget *page32;
    QVBoxLayout *page32Layout;
    QTableWidget *tableCheckBoxes32;
    QLineEdit *lineEdit;
    QLabel *labelWriteStatus;
    QHBoxLayout *horizontalLayoutRefreshAllsdat;
    QPushButton *pushButtonRefreshAll;
    QLabel *labelSDatFile;

    void setupUi(QWidget *RegView)
    {
        if (RegView->objectName().isEmpty())
            RegView->setObjectName("RegView");
        RegView->setWindowTitle("Form");
        verticalLayout = new QVBoxLayout(RegView);
        verticalLayout->setObjectName("verticalLayout");
        verticalLayout->setSpacing(2);
        verticalLayout->setContentsMargins(0, 0, 2, 0);
        setupValueInfo(RegView);
        setupBitTables(RegView);
        lineEdit = named(new QLineEdit(RegView), "lineEdit");
        // Read-only still lets the user select and copy the text, which a disabled field would
        // not.
        lineEdit->setReadOnly(true);
        verticalLayout->addWidget(lineEdit);
        // Why the last write did not go through; empty after one that did.
        labelWriteStatus = named(new QLabel(RegView), "labelWriteStatus");
        // A long reason breaks into several lines instead of forcing the pane to grow wider.
        labelWriteStatus->setWordWrap(true);
        labelWriteStatus->setStyleSheet("QLabel {color: #AA0000;}");
        verticalLayout->addWidget(labelWriteStatus);
        // Takes up the spare height, so the controls above stay together at the top and the
        // refresh row sits at the bottom.
        verticalLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        horizontalLayoutRefreshAllsdat = new QHBoxLayout();
        horizontalLayoutRefreshAllsdat->setObjectName("horizontalLayoutRefreshAllsdat");
        pushButtonRefreshAll = named(new QPushButton("Refresh All", RegView), "pushButtonRefreshAll");
        horizontalLayoutRefreshAllsdat->addWidget(pushButtonRefreshAll);
        horizontalLayoutRefreshAllsdat->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        labelSDatFile = named(new QLabel("sdat file name", RegView), "labelSDatFile");
        // Mirrors the label's default left alignment, so the file name ends at the right edge of
        // the pane.
        labelSDatFile->setLayoutDirection(Qt::RightToLeft);
        horizontalLayoutRefreshAllsdat->addWidget(labelSDatFile);
        verticalLayout->addLayout(horizontalLayoutRefreshAllsdat);
    }

  private:
    // Hands the widget back with its own type, so creating, naming and storing it fit in one
    // expression.
    template <typename W> static W *named(W *widget, const char *name)
    {
        widget->setObjectName(name);
        return widget;
    }

    // Uses groupboxMinMax as parent and gridLayoutInofrmation for the place, so both have to be
    // created before the first call.
    QLabel *infoLabel(const char *text, const char *name, int row, int column)
    {
        QLabel *label = named(new QLabel(text, groupboxMinMax), name);
        gridLayoutInofrmation->addWidget(label, row, column);
        return label;
    }

    void setupValueInfo(QWidget *RegView)
    {
        // Made without a parent; it joins the pane when it is added to verticalLayout at the end
        // of this method.
        horizontalLayoutValueInfor = new QHBoxLayout();
        horizontalLayoutValueInfor->setObjectName("horizontalLayoutValueInfor");
        groupBoxValue = named(new QGroupBox("Value", RegView), "groupBoxValue");
        gridLayoutBoxValue = new QGridLayout(groupBoxValue);
        gridLayoutBoxValue->setObjectName("gridLayoutBoxValue");
        gridLayoutBoxValue->setSpacing(3);
        gridLayoutBoxValue->setContentsMargins(6, 0, 6, 0);
        pushButtonValueRefresh = named(new QPushButton("Refresh", groupBoxValue), "pushButtonValueRefresh");
        gridLayoutBoxValue->addWidget(pushButtonValueRefresh, 0, 1);
        lineEditValueSet = named(new QLineEdit(groupBoxValue), "lineEditValueSet");
        gridLayoutBoxValue->addWidget(lineEditValueSet, 1, 0);
        pushButtonValueSet = named(new QPushButton("Set", groupBoxValue), "pushButtonValueSet");
        // Inside a dialog, Enter presses the default button, unless another auto-default button
        // has the focus.
        pushButtonValueSet->setDefault(true);
        gridLayoutBoxValue->addWidget(pushButtonValueSet, 1, 1);
        sliderSetValue = named(new QSlider(Qt::Horizontal, groupBoxValue), "sliderSetValue");
        // A starting range of 100 positions; with a tick interval of 10 the marks fall at 0, 10
        // and so on up to 90.
        sliderSetValue->setRange(0, 99);
        sliderSetValue->setValue(0);
        sliderSetValue->setTickPosition(QSlider::TicksBelow);
        sliderSetValue->setTickInterval(10);
        // Starts in row 2, column 0 and spans one row and two columns, so the slider runs under
        // both the field and the buttons.
        gridLayoutBoxValue->addWidget(sliderSetValue, 2, 0, 1, 2);
        horizontalLayoutValueInfor->addWidget(groupBoxValue);

        groupboxMinMax = named(new QGroupBox("Information", RegView), "groupboxMinMax");
        gridLayoutInofrmation = new QGridLayout(groupboxMinMax);
        gridLayoutInofrmation->setObjectName("gridLayoutInofrmation");
        gridLayoutInofrmation->setContentsMargins(2, 0, 2, 0);
        labelMask = infoLabel("Mask: 0x0000", "labelMask", 0, 0);
        labelMin = infoLabel("Min: 0x0000", "labelMin", 0, 1);
        labelDefault = infoLabel("Def: 0x0000", "labelDefault", 1, 0);
        labelMax = infoLabel("Max: 0x0000", "labelMax", 1, 1);
        pushButtonSetDefault = named(new QPushButton("Set Default", groupboxMinMax), "pushButtonSetDefault");
        gridLayoutInofrmation->addWidget(pushButtonSetDefault, 2, 0);
        labelType = infoLabel("Type", "labelType", 2, 1);
        horizontalLayoutValueInfor->addWidget(groupboxMinMax);
        verticalLayout->addLayout(horizontalLayoutValueInfor);
    }

    // Makes a table of two rows with the given number of columns; the 16 and 32 bit pages differ
    // only in that number.
    static QTableWidget *bitTable(QWidget *page, const char *name, int columns)
    {
        QTableWidget *table = named(new QTableWidget(2, columns, page), name);
        table->setMaximumHeight(50);
        table->setFrameShape(QFrame::NoFrame);
        // Keeps the table from scrolling by itself when the current cell changes or the mouse is
        // dragged near an edge.
        table->setAutoScroll(false);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setShowGrid(false);
        table->setCornerButtonEnabled(false);
        // Hidden headers still decide the cell sizes, so both are set up although neither is seen.
        for (QHeaderView *header : {table->horizontalHeader(), table->verticalHeader()}) {
            header->setVisible(false);
            header->setDefaultSectionSize(10);
            header->setMinimumSectionSize(10);
            // Shares the space evenly among the sections, down to the minimum of 10 pixels. At a
            // width of 320 pixels the 16 columns get 20 each and the 32 columns get 10 each; a
            // narrower table can no longer show all 32 at once.
            header->setSectionResizeMode(QHeaderView::Stretch);
        }
        table->setStyleSheet("QTableView {background-color: #F0F2C2;}");
        return table;
    }

    void setupBitTables(QWidget *RegView)
    {
        stackedWidget = named(new QStackedWidget(RegView), "stackedWidget");
        // This height rules over the table's own maximum of 50: with no frame and no margins, the
        // two rows share 38 pixels, 19 each.
        stackedWidget->setFixedHeight(38);
        // Created without a parent; adding the page to the stack below makes the stack its owner.
        page16 = named(new QWidget(), "page16");
        page16Layout = new QVBoxLayout(page16);
        // The default margins would take a good part of the 38 pixels from the two rows.
        page16Layout->setContentsMargins(0, 0, 0, 0);
        tableCheckBoxes16 = bitTable(page16, "tableCheckBoxes16", 16);
        page16Layout->addWidget(tableCheckBoxes16);
        stackedWidget->addWidget(page16);
        page32 = named(new QWidget(), "page32");
        page32Layout = new QVBoxLayout(page32);
        page32Layout->setContentsMargins(0, 0, 0, 0);
        tableCheckBoxes32 = bitTable(page32, "tableCheckBoxes32", 32);
        page32Layout->addWidget(tableCheckBoxes32);
        // Pages are numbered in the order they are added, so the 16 bit page is index 0 and this
        // one index 1. Code that picks a page by number depends on that order.
        stackedWidget->addWidget(page32);
        stackedWidget->setCurrentIndex(0);
        verticalLayout->addWidget(stackedWidget);
    }
};
