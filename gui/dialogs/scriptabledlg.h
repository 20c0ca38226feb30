// The user control panel: one tab of script-built controls per tab title,
// refreshed from a timer while shown. Main thread only.
#pragma once

#include "scripting/pyhelpers.h"

#include <QDialog>

class QHBoxLayout;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QscriptableWidget;

// Raw pointers, set by setupUi and not before; Qt's parent links own the objects. tab and
// verticalLayout_2 belong to the placeholder page and dangle once addScriptableTab has deleted it,
// so use neither after that.
struct Ui_QScriptableDlg {
    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayout;
    QToolButton *toolButtonExpand;
    QToolButton *toolButtonRefreshOn;
    QTabWidget *tabWidget;
    QWidget *tab;
    QVBoxLayout *verticalLayout_2;
    void setupUi(QDialog *dialog);
};

class QScriptableDlg : public QDialog {
    Q_OBJECT
  public:
    explicit QScriptableDlg(QWidget *parent);
    ~QScriptableDlg() override;

    QscriptableWidget *addScriptableTab(const QString &title);
    // The value passed here and to the next three calls does not set the row: the page ignores it
    // and reads the first value through the getter.
    void addCheckBox(const QString &tab, const QString &group, const QString &label, bool value, PyObject *getter,
                     PyObject *setter, PyObject *enable, const QString &tooltip, int refreshCount);
    void addStringEditBox(const QString &tab, const QString &group, const QString &label, const QString &value,
                          PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount,
                          const QString &tooltip);
    // Negative limits come as their 32-bit patterns: min 0xFFFFFFF6 with max 10 gives a row from
    // -10 to 10.
    void addSpinBox(const QString &tab, const QString &group, const QString &label, int value, PyObject *getter,
                    PyObject *setter, PyObject *enable, int refreshCount, unsigned min, unsigned max, unsigned step,
                    const QString &tooltip);
    void addDoubleSpinBox(const QString &tab, const QString &group, const QString &label, double value,
                          PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount, double min,
                          double max, double step, int decimals, const QString &tooltip);
    // names and values are tuples matched by position: entry i shows names[i] and stands for
    // values[i].
    void addEnumerationList(const QString &tab, const QString &group, const QString &label, PyObject *getter,
                            PyObject *setter, PyObject *names, PyObject *values, PyObject *enable,
                            int refreshCount, const QString &tooltip);
    // Reads the value again but not the enabled state. False means that no such control exists,
    // not that the getter failed.
    bool refreshControl(const QString &tab, const QString &group, const QString &label);
    bool removeScriptTab(const QString &title);
    bool removeScriptControlGroup(const QString &tab, const QString &group);
    bool removeScriptControlByLabel(const QString &tab, const QString &group, const QString &label);
    bool removeAllScriptControls();

    // Only stores the number: a timer already running at 1000 ms keeps that period after
    // setRefreshInterval(250) until startRefreshTimer is called.
    void setRefreshInterval(int ms) { m_nRefreshInterval = ms; }
    int refreshInterval() const { return m_nRefreshInterval; }
    void setParentVisible(bool visible) { m_bParentVisible = visible; }
    QTimer *refreshTimer() const { return m_pTimer; }
    const Ui_QScriptableDlg &ui() const { return m_ui; }

  public Q_SLOTS:
    void RefreshDialog();
    void startRefreshTimer();
    void stopRefreshTimer();
    void refreshTimerSlot();
    void refreshEnable(bool enable);

  private:
    QscriptableWidget *findTab(const QString &title) const;

    Ui_QScriptableDlg m_ui;
    // True until addScriptableTab creates its first page, and not set back when the tabs are
    // removed.
    bool m_bFirstTab = true;
    QTimer *m_pTimer;
    int m_nRefreshInterval = 1000;
    bool m_bParentVisible = false;
};
