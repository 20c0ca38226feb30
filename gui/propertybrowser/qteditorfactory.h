// Editor factories for integer and floating properties: their editors are
// the register spin boxes, and the hex form typed into an editor comes back
// into the property's flag.
#pragma once

#include "qregspinbox.h"
#include "qtpropertymanager.h"

// Serves properties of QtIntPropertyManager with QRegSpinBox editors. Slots that take a QtProperty
// carry manager changes to the open editors; slotSetValue and slotSetHexFormat carry user input
// the other way and find the property through sender(), so they do nothing when called directly.
class QtSpinBoxFactory : public QtAbstractEditorFactory<QtIntPropertyManager> {
    Q_OBJECT
  public:
    explicit QtSpinBoxFactory(QObject *parent = nullptr) : QtAbstractEditorFactory(parent) {}
    // Deletes the open editors while the factory is still whole, because each deletion emits
    // destroyed, which calls slotEditorDestroyed.
    ~QtSpinBoxFactory() override { m_editors.deleteAll(); }
    using QtAbstractEditorFactory::createEditor;

  protected:
    void connectPropertyManager(QtIntPropertyManager *manager) override;
    QWidget *createEditor(QtIntPropertyManager *manager, QtProperty *property, QWidget *parent) override;
    void disconnectPropertyManager(QtIntPropertyManager *manager) override;

  private Q_SLOTS:
    void slotPropertyChanged(QtProperty *property, int value);
    void slotRangeChanged(QtProperty *property, int min, int max);
    void slotSingleStepChanged(QtProperty *property, int step);
    void slotSetValue(int value);
    void slotSetStringValue(QString) {}
    void slotSetHexFormat(bool inHex);
    // An editor may be deleted by its parent widget first; forgetting it here keeps deleteAll from
    // deleting it a second time.
    void slotEditorDestroyed(QObject *object) { m_editors.remove(object); }

  private:
    QtEditorTracker<QRegSpinBox> m_editors;
};

// The floating counterpart of QtSpinBoxFactory. It also follows the property's decimals, data
// type, mask and hex flag, of which the editor holds its own copies that the slots have to
// refresh.
class QtDoubleSpinBoxFactory : public QtAbstractEditorFactory<QtDoublePropertyManager> {
    Q_OBJECT
  public:
    explicit QtDoubleSpinBoxFactory(QObject *parent = nullptr) : QtAbstractEditorFactory(parent) {}
    ~QtDoubleSpinBoxFactory() override { m_editors.deleteAll(); }
    using QtAbstractEditorFactory::createEditor;

  protected:
    void connectPropertyManager(QtDoublePropertyManager *manager) override;
    QWidget *createEditor(QtDoublePropertyManager *manager, QtProperty *property, QWidget *parent) override;
    void disconnectPropertyManager(QtDoublePropertyManager *manager) override;

  private Q_SLOTS:
    void slotPropertyChanged(QtProperty *property, double value);
    void slotRangeChanged(QtProperty *property, double min, double max);
    void slotSingleStepChanged(QtProperty *property, double step);
    void slotDecimalsChanged(QtProperty *property, int prec);
    void slotDataTypeChanged(QtProperty *property, int dataType);
    void slotIsInHexChangedChanged(QtProperty *property, bool inHex);
    void slotMaskChanged(QtProperty *property, mi_u32 mask);
    void slotSetValue(double value);
    void slotSetHexFormat(bool inHex);
    void slotEditorDestroyed(QObject *object) { m_editors.remove(object); }

  private:
    // Changes an editor without its signals coming back here.
    template <class Change> void forEachEditor(QtProperty *property, bool checkManager, Change change);
    // Holds plain pointers, which stay valid because slotEditorDestroyed takes out editors as they
    // go.
    QtEditorTracker<QRegDoubleSpinBox> m_editors;
};
