// The main window's form: object names are part of the saved window state.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWidget>

// Builds the fixed children of a main window: a central widget, a menu bar, three toolbars and a
// status bar. setupUi makes them with the window as parent, so Qt frees them and the pointers here
// only borrow. VistrelX's constructor calls it before it creates actions and menus and restores
// the stored layout.
class Ui_VistrelXClass {
  public:
    QWidget *centralWidget = nullptr;
    QMenuBar *menuBar = nullptr;
    QToolBar *mainToolBar = nullptr;
    QToolBar *userToolBar = nullptr;
    QToolBar *userToolBar2 = nullptr;
    QStatusBar *statusBar = nullptr;

    void setupUi(QMainWindow *window)
    {
        window->setObjectName("VistrelXClass");
        window->resize(600, 400);
        window->setWindowIcon(QIcon(":/VistrelX/Resources/VistrelX.ico"));
        window->setWindowTitle("VistrelX");
        centralWidget = new QWidget(window);
        centralWidget->setObjectName("centralWidget");
        // The constructor of VistrelX later puts its QMdiArea here; QMainWindow then deletes this
        // widget.
        window->setCentralWidget(centralWidget);
        menuBar = new QMenuBar(window);
        menuBar->setObjectName("menuBar");
        menuBar->setGeometry(0, 0, 600, 20);
        window->setMenuBar(menuBar);
        mainToolBar = toolBar(window, "mainToolBar", "VistrelX", Qt::TopToolBarArea);
        userToolBar = toolBar(window, "userToolBar", "User Toolbar", Qt::TopToolBarArea);
        userToolBar2 = toolBar(window, "userToolBar2", "User Toolbar 2", Qt::RightToolBarArea);
        statusBar = new QStatusBar(window);
        statusBar->setObjectName("statusBar");
        window->setStatusBar(statusBar);
    }

  private:
    static QToolBar *toolBar(QMainWindow *window, const char *name, const char *title, Qt::ToolBarArea area)
    {
        auto *bar = new QToolBar(window);
        // restoreState matches toolbars by this name, so a renamed one loses its stored place.
        bar->setObjectName(name);
        bar->setWindowTitle(title);
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        window->addToolBar(area, bar);
        return bar;
    }
};
