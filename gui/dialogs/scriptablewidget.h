// One tab of the user control panel: a tree of controls that scripts add,
// each bound to Python callables that read, write and enable it. Lives on
// the GUI thread; every Python call takes the interpreter lock itself, and a
// refresh pass holds the write side of m_lock.
#pragma once

#include "pycallbacks.h"

#include <QReadWriteLock>
#include <QWidget>

#include <map>

// Only pointers to these types appear here, so forward declarations are enough. Code that looks
// inside one, or converts a QtVariantProperty to its base QtProperty, has to include the property
// browser headers itself.
class QtProperty;
class QtTreePropertyBrowser;
class QtVariantEditorFactory;
class QtVariantProperty;
class QtVariantPropertyManager;

class QscriptableWidget : public QWidget {
    Q_OBJECT
  public:
    explicit QscriptableWidget(QWidget *parent = nullptr);
    ~QscriptableWidget() override;

    // The tooltip comes before refreshCount here, while the other adders take refreshCount first
    // and the tooltip last.
    void addCheckBox(const QString &group, const QString &label, bool value, PyObject *getter, PyObject *setter,
                     PyObject *enable, const QString &tooltip, int refreshCount);
    void addSpinBox(const QString &group, const QString &label, int value, PyObject *getter, PyObject *setter,
                    PyObject *enable, int refreshCount, unsigned min, unsigned max, unsigned step,
                    const QString &tooltip);
    void addDoubleSpinBox(const QString &group, const QString &label, double value, PyObject *getter,
                          PyObject *setter, PyObject *enable, int refreshCount, double min, double max, double step,
                          int decimals, const QString &tooltip);
    void addStringEditBox(const QString &group, const QString &label, const QString &value, PyObject *getter,
                          PyObject *setter, PyObject *enable, int refreshCount, const QString &tooltip);
    // Takes no starting value, unlike the other adders; the names and values arrive as Python
    // objects.
    void addEnumerationList(const QString &group, const QString &label, PyObject *getter, PyObject *setter,
                            PyObject *names, PyObject *values, PyObject *enable, int refreshCount,
                            const QString &tooltip);

    // Only emits: the work is done by the slots connected to the signal, so over a queued
    // connection this returns before a control has been read.
    void refresh() { Q_EMIT itemsUpdated(true); }
    void refreshLoop() { Q_EMIT itemsUpdated(true); }
    bool refreshControl(const QString &group, const QString &label);
    QtProperty *getTopItem(const QString &group, const QString &label);
    void stopUpdates();
    void blockChangeSignal();
    void unblockChangeSignal();
    bool removeScriptControlGroup(const QString &group);
    bool removeScriptControlByLabel(const QString &group, const QString &label);

    // For the panel's own checks: the control's property, or null.
    QtVariantProperty *control(const QString &group, const QString &label) const;
    QtTreePropertyBrowser *browser() const { return m_pTree; }
    QtVariantPropertyManager *manager() const { return m_pManager; }

  Q_SIGNALS:
    void itemsUpdated(bool refreshLoop);

  public Q_SLOTS:
    void setExpandAll(bool expand);
    // Has the signature of QtVariantPropertyManager::valueChanged, which fires for values set by
    // code as well as for the user's edits. Once the two are connected, a value written by a
    // refresh comes back here unless the signal is blocked meanwhile.
    void changeValue(QtProperty *property, const QVariant &value);
    void updateItems(bool refreshLoop);
    void updateValue(QtVariantProperty *property);
    void enableItem(QtVariantProperty *property);
    void updateItem(QtVariantProperty *property);
    void extendLabel(QtVariantProperty *property);

  protected:
    void showEvent(QShowEvent *event) override;
    // Hiding the tab does nothing here, so being out of sight does not by itself end the updates.
    void hideEvent(QHideEvent *) override {}

  private:
    QtVariantProperty *createControl(int type, const QString &label, PyObject *getter, PyObject *setter,
                                     PyObject *enable, int refreshCount);
    void finishControl(QtVariantProperty *property, const QString &tooltip);
    void placeControl(QtVariantProperty *property, const QString &group, const QString &label);
    void deleteControl(QtProperty *property);
    QtProperty *groupRow(const QString &group) const;
    PyCallbacks *callbacks(const QtProperty *property);
    PyObject *registerSource(const QtProperty *property);

    QtVariantPropertyManager *m_pManager;
    QtVariantEditorFactory *m_pFactory;
    QtTreePropertyBrowser *m_pTree;
    // Not recursive, as constructed by default: code reached from a refresh pass, which holds the
    // write side, would deadlock if it locked again on the same thread.
    QReadWriteLock m_lock;
    // A std::map leaves its elements in place, so a pointer to one control's PyCallbacks stays
    // valid while others are added or removed, until its own entry is erased. The key is a bare
    // address and does not keep the property alive.
    std::map<const QtProperty *, PyCallbacks> m_controls;
    bool m_bStopped = false;
};
