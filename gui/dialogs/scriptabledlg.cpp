/*
 * Hosts the script-built control pages as tabs and keeps the front one up to date. Each add call
 * goes through addScriptableTab, which finds or creates the page by title, and then hands its
 * arguments to that page, where the callbacks are kept and called. The refresh and remove calls
 * that take a title use findTab instead, so they never create a page. While the timer runs, it
 * drives RefreshDialog, which asks the current page alone to refresh. A page has its updates
 * stopped before it is taken out and deleted.
 */
#include "scriptabledlg.h"

#include "scriptablewidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An icon whose files are missing still counts as an icon and leaves the
// button blank: without both pictures the button says what it does instead.
QToolButton *makeToolButton(QDialog *dialog, const char *name, const char *on, const char *off, const QString &label) {
    auto *button = new QToolButton(dialog);
    button->setObjectName(name);
    button->setText("...");
    button->setCheckable(true);
    // Both buttons start checked, which has to agree with the state the dialog starts in: the
    // constructor starts the refresh timer without a click.
    button->setChecked(true);
    const QPixmap onPicture(QString::fromLatin1(on)), offPicture(QString::fromLatin1(off));
    if (onPicture.isNull() || offPicture.isNull()) {
        button->setText(label);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    }
    QIcon icon;
    icon.addPixmap(onPicture, QIcon::Normal, QIcon::On);
    icon.addPixmap(offPicture, QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    return button;
}

} // namespace

// Fills every pointer of the struct, so it has to run before the constructor connects the buttons.
// The objects made here without a parent are taken over by the layouts and the tab widget, so in
// the end the dialog owns them all.
void Ui_QScriptableDlg::setupUi(QDialog *dialog) {
    dialog->setObjectName("QScriptableDlg");
    dialog->setWindowTitle("QScriptableDlg");
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setSpacing(4);
    verticalLayout->setContentsMargins(2, 2, 2, 2);
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setSpacing(6);
    toolButtonExpand = makeToolButton(dialog, "toolButtonExpand", ":/Vistrel/images/navigate_minus.png",
                                      ":/Vistrel/images/navigate_plus.png", QDialog::tr("Expand/Collapse"));
    toolButtonExpand->setToolTip(QDialog::tr("Expand/Collapse"));
    toolButtonRefreshOn = makeToolButton(dialog, "toolButtonRefreshOn", ":/Vistrel/images/nav_refresh_red.png",
                                         ":/Vistrel/images/nav_refresh_green.png", QDialog::tr("Refresh"));
    toolButtonRefreshOn->setToolTip(QDialog::tr("Refresh controls in a timer."));
    horizontalLayout->addWidget(toolButtonExpand);
    horizontalLayout->addWidget(toolButtonRefreshOn);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    tabWidget = new QTabWidget(dialog);
    tabWidget->setObjectName("tabWidget");
    // A placeholder page, a plain QWidget: findTab's cast turns it into null even for the title
    // Sample1, and addScriptableTab deletes it when the first real page arrives.
    tab = new QWidget;
    tab->setObjectName("tab");
    verticalLayout_2 = new QVBoxLayout(tab);
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    tabWidget->addTab(tab, "Sample1");
    tabWidget->setCurrentIndex(0);
    verticalLayout->addWidget(tabWidget);
}

QScriptableDlg::QScriptableDlg(QWidget *parent) : QDialog(parent), m_pTimer(new QTimer(this)) {
    m_ui.setupUi(this);
    connect(m_pTimer, &QTimer::timeout, this, &QScriptableDlg::RefreshDialog);
    connect(m_ui.toolButtonRefreshOn, &QToolButton::clicked, this, &QScriptableDlg::refreshEnable);
    m_ui.toolButtonRefreshOn->setToolTip(tr("Stop refresh timer"));
    startRefreshTimer();
}

QScriptableDlg::~QScriptableDlg() {
    // The pages go while m_ui and the tab widget still exist; Qt deletes the dialog's other
    // children only after this body has ended.
    removeAllScriptControls();
    m_pTimer->stop();
}

// Titles match without regard to case, so Gain and gain are one tab. The first tab with the title
// decides: if it is not a QscriptableWidget, the result is null and later tabs are not looked at.
QscriptableWidget *QScriptableDlg::findTab(const QString &title) const {
    for (int i = 0; i < m_ui.tabWidget->count(); ++i)
        if (m_ui.tabWidget->tabText(i).compare(title, Qt::CaseInsensitive) == 0)
            return qobject_cast<QscriptableWidget *>(m_ui.tabWidget->widget(i));
    return nullptr;
}

QscriptableWidget *QScriptableDlg::addScriptableTab(const QString &title) {
    if (QscriptableWidget *page = findTab(title))
        return page;
    auto *page = new QscriptableWidget;
    page->setAttribute(Qt::WA_DeleteOnClose);
    // Done once per dialog: after the last page has been removed the tab widget stays empty, the
    // placeholder does not come back.
    if (m_bFirstTab) {
        m_bFirstTab = false;
        while (m_ui.tabWidget->count() > 0) {
            QWidget *placeholder = m_ui.tabWidget->widget(0);
            m_ui.tabWidget->removeTab(0);
            delete placeholder;
        }
    }
    m_ui.tabWidget->addTab(page, title);
    // Each page listens to the shared button itself, so one click reaches the hidden tabs too. The
    // connection ends when the page is deleted.
    connect(m_ui.toolButtonExpand, &QToolButton::clicked, page, &QscriptableWidget::setExpandAll);
    return page;
}

void QScriptableDlg::addCheckBox(const QString &tab, const QString &group, const QString &label, bool value,
                                 PyObject *getter, PyObject *setter, PyObject *enable, const QString &tooltip,
                                 int refreshCount) {
    addScriptableTab(tab)->addCheckBox(group, label, value, getter, setter, enable, tooltip, refreshCount);
}

void QScriptableDlg::addStringEditBox(const QString &tab, const QString &group, const QString &label,
                                      const QString &value, PyObject *getter, PyObject *setter, PyObject *enable,
                                      int refreshCount, const QString &tooltip) {
    addScriptableTab(tab)->addStringEditBox(group, label, value, getter, setter, enable, refreshCount, tooltip);
}

void QScriptableDlg::addSpinBox(const QString &tab, const QString &group, const QString &label, int value,
                                PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount,
                                unsigned min, unsigned max, unsigned step, const QString &tooltip) {
    addScriptableTab(tab)->addSpinBox(group, label, value, getter, setter, enable, refreshCount, min, max, step,
                                      tooltip);
}

void QScriptableDlg::addDoubleSpinBox(const QString &tab, const QString &group, const QString &label, double value,
                                      PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount,
                                      double min, double max, double step, int decimals, const QString &tooltip) {
    addScriptableTab(tab)->addDoubleSpinBox(group, label, value, getter, setter, enable, refreshCount, min, max,
                                            step, decimals, tooltip);
}

void QScriptableDlg::addEnumerationList(const QString &tab, const QString &group, const QString &label,
                                        PyObject *getter, PyObject *setter, PyObject *names, PyObject *values,
                                        PyObject *enable, int refreshCount, const QString &tooltip) {
    addScriptableTab(tab)->addEnumerationList(group, label, getter, setter, names, values, enable, refreshCount,
                                              tooltip);
}

bool QScriptableDlg::refreshControl(const QString &tab, const QString &group, const QString &label) {
    QscriptableWidget *page = findTab(tab);
    return page && page->refreshControl(group, label);
}

bool QScriptableDlg::removeScriptTab(const QString &title) {
    QscriptableWidget *page = findTab(title);
    if (!page)
        return false;
    page->stopUpdates();
    // From here on findTab no longer sees the page, so the same title can be added again at once
    // and gets a new page, although deleteLater frees the old one only after control is back in
    // the event loop.
    m_ui.tabWidget->removeTab(m_ui.tabWidget->indexOf(page));
    page->deleteLater();
    return true;
}

bool QScriptableDlg::removeScriptControlGroup(const QString &tab, const QString &group) {
    QscriptableWidget *page = findTab(tab);
    return page && page->removeScriptControlGroup(group);
}

bool QScriptableDlg::removeScriptControlByLabel(const QString &tab, const QString &group, const QString &label) {
    QscriptableWidget *page = findTab(tab);
    return page && page->removeScriptControlByLabel(group, label);
}

bool QScriptableDlg::removeAllScriptControls() {
    // Runs from the last tab down, since removeTab shifts the later tabs: going up from 0 would
    // skip the page that moves into the freed index.
    for (int i = m_ui.tabWidget->count() - 1; i >= 0; --i) {
        if (auto *page = qobject_cast<QscriptableWidget *>(m_ui.tabWidget->widget(i))) {
            page->stopUpdates();
            m_ui.tabWidget->removeTab(i);
            delete page;
        }
    }
    m_ui.tabWidget->clear();
    return true;
}

// Timer ticks go on while the dialog is hidden but do no work then. With no tabs left
// currentWidget is null, the cast yields null and the tick does nothing.
void QScriptableDlg::RefreshDialog() {
    if (!isVisible())
        return;
    if (auto *page = qobject_cast<QscriptableWidget *>(m_ui.tabWidget->currentWidget()))
        page->refresh();
}

void QScriptableDlg::refreshTimerSlot() {
    auto *page = qobject_cast<QscriptableWidget *>(m_ui.tabWidget->currentWidget());
    if (page && page->isVisible())
        page->refreshLoop();
}

// QTimer::start on a running timer restarts it, so a call here also puts a changed interval into
// effect.
void QScriptableDlg::startRefreshTimer() { m_pTimer->start(m_nRefreshInterval); }

void QScriptableDlg::stopRefreshTimer() { m_pTimer->stop(); }

// The tooltip names what the next click will do, not the current state.
void QScriptableDlg::refreshEnable(bool enable) {
    if (enable) {
        startRefreshTimer();
        m_ui.toolButtonRefreshOn->setToolTip(tr("Stop refresh timer"));
    } else {
        stopRefreshTimer();
        m_ui.toolButtonRefreshOn->setToolTip(tr("Start refresh timer"));
    }
}
