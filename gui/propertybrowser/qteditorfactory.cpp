/*
 * Opens spin boxes on integer and floating properties and keeps them in step with the property's
 * manager in both directions. A change in the manager arrives by signal at a slot that looks up
 * the open editors of that property and updates them with their signals blocked. A change made by
 * the user comes from the editor's own signal, is traced back to its property through sender(),
 * and is written to the manager, whose signal then updates the other editors on the same property.
 * The lookups run through m_editors, so an editor has to be in there before its signals can be
 * handled.
 */
#include "qteditorfactory.h"

#include <QSignalBlocker>

namespace {

// Finds the property that the signalling editor was opened on. Null comes back when the sender is
// not a tracked editor or when the property's manager is not registered with this factory, so a
// caller that gets a property can use *manager without a check.
template <class Editor, class Manager, class Factory>
QtProperty *senderProperty(const QtEditorTracker<Editor> &editors, Factory *factory, QObject *sender,
                           Manager **manager) {
    QtProperty *property = editors.property(sender);
    *manager = property ? factory->propertyManager(property) : nullptr;
    return *manager ? property : nullptr;
}

// Runs change on each editor with that editor's signals held back. Without the blocker, setting a
// value or range here could emit valueChanged, and slotSetValue would write the editor's rounded
// or bounded number back into the manager.
template <class Editor, class Change> void changeEditors(const QList<Editor *> &editors, Change change) {
    for (Editor *editor : editors) {
        const QSignalBlocker blocker(editor);
        change(editor);
    }
}

} // namespace

void QtSpinBoxFactory::connectPropertyManager(QtIntPropertyManager *manager) {
    connect(manager, &QtIntPropertyManager::valueChanged, this, &QtSpinBoxFactory::slotPropertyChanged);
    connect(manager, &QtIntPropertyManager::rangeChanged, this, &QtSpinBoxFactory::slotRangeChanged);
    connect(manager, &QtIntPropertyManager::singleStepChanged, this, &QtSpinBoxFactory::slotSingleStepChanged);
}

// Each connection made in connectPropertyManager needs its counterpart here, or a removed manager
// would go on driving this factory's slots.
void QtSpinBoxFactory::disconnectPropertyManager(QtIntPropertyManager *manager) {
    disconnect(manager, &QtIntPropertyManager::valueChanged, this, &QtSpinBoxFactory::slotPropertyChanged);
    disconnect(manager, &QtIntPropertyManager::rangeChanged, this, &QtSpinBoxFactory::slotRangeChanged);
    disconnect(manager, &QtIntPropertyManager::singleStepChanged, this, &QtSpinBoxFactory::slotSingleStepChanged);
}

QWidget *QtSpinBoxFactory::createEditor(QtIntPropertyManager *manager, QtProperty *property, QWidget *parent) {
    auto *editor = new QRegSpinBox(parent);
    m_editors.add(property, editor);
    editor->setSingleStep(manager->singleStep(property));
    // A new QSpinBox allows only 0 to 99, so the range goes in before the value; a value of 300
    // would not survive the other order.
    editor->setRange(manager->minimum(property), manager->maximum(property));
    editor->setValue(static_cast<double>(manager->value(property)));
    editor->setHexFormat(manager->isInHex(property));
    // With tracking off, valueChanged waits until the entry is finished, so typing 250 does not
    // send 2 and 25 to the manager on the way.
    editor->setKeyboardTracking(false);
    // Connected after the setup above, so that filling the editor does not write back to the
    // manager.
    connect(editor, &QSpinBox::valueChanged, this, &QtSpinBoxFactory::slotSetValue);
    connect(editor, &QObject::destroyed, this, &QtSpinBoxFactory::slotEditorDestroyed);
    connect(editor, &QRegSpinBox::hexFormatChanged, this, &QtSpinBoxFactory::slotSetHexFormat);
    return editor;
}

void QtSpinBoxFactory::slotPropertyChanged(QtProperty *property, int value) {
    // The editor that started a change already holds the value and is passed over, which leaves
    // its text alone; other editors on the property are brought up to it.
    changeEditors(m_editors.editors(property), [value](QRegSpinBox *editor) {
        if (editor->value() != value)
            editor->setValue(static_cast<double>(value));
    });
}

void QtSpinBoxFactory::slotRangeChanged(QtProperty *property, int min, int max) {
    QtIntPropertyManager *manager = propertyManager(property);
    if (!manager)
        return;
    changeEditors(m_editors.editors(property), [&](QRegSpinBox *editor) {
        // The manager has already fitted its value to the new range when this signal comes. With
        // value 80 and a new range of 0 to 50, the editor gets the range first, then 50, and the
        // valueChanged that follows finds nothing left to do.
        editor->setRange(min, max);
        editor->setValue(static_cast<double>(manager->value(property)));
    });
}

void QtSpinBoxFactory::slotSingleStepChanged(QtProperty *property, int step) {
    changeEditors(m_editors.editors(property), [step](QRegSpinBox *editor) { editor->setSingleStep(step); });
}

void QtSpinBoxFactory::slotSetValue(int value) {
    QtIntPropertyManager *manager = nullptr;
    QtProperty *property = senderProperty(m_editors, this, sender(), &manager);
    if (!property)
        return;
    // The form goes in before the value, so whoever reads valueText on the signals from setValue
    // gets the new number in the form it was typed.
    if (auto *editor = qobject_cast<QRegSpinBox *>(sender()))
        manager->setisInHex(property, editor->hexFormat);
    manager->setValue(property, value);
}

// Carries a change of form alone: typing 0x10 over 16 leaves the value as it was, so valueChanged
// would not bring the flag over.
void QtSpinBoxFactory::slotSetHexFormat(bool inHex) {
    QtIntPropertyManager *manager = nullptr;
    if (QtProperty *property = senderProperty(m_editors, this, sender(), &manager))
        manager->setisInHex(property, inHex);
}

void QtDoubleSpinBoxFactory::connectPropertyManager(QtDoublePropertyManager *manager) {
    using M = QtDoublePropertyManager;
    using F = QtDoubleSpinBoxFactory;
    connect(manager, &M::valueChanged, this, &F::slotPropertyChanged);
    connect(manager, &M::rangeChanged, this, &F::slotRangeChanged);
    connect(manager, &M::singleStepChanged, this, &F::slotSingleStepChanged);
    connect(manager, &M::decimalsChanged, this, &F::slotDecimalsChanged);
    connect(manager, &M::dataTypeChanged, this, &F::slotDataTypeChanged);
    connect(manager, &M::isInHexChanged, this, &F::slotIsInHexChangedChanged);
    connect(manager, &M::maskChanged, this, &F::slotMaskChanged);
}

void QtDoubleSpinBoxFactory::disconnectPropertyManager(QtDoublePropertyManager *manager) {
    // Drops every connection from this manager to the factory, so a signal added to
    // connectPropertyManager needs no matching line here.
    disconnect(manager, nullptr, this, nullptr);
}

QWidget *QtDoubleSpinBoxFactory::createEditor(QtDoublePropertyManager *manager, QtProperty *property,
                                              QWidget *parent) {
    auto *editor = new QRegDoubleSpinBox(parent);
    m_editors.add(property, editor);
    editor->setSingleStep(manager->singleStep(property));
    // Decimals come before the range and the value because QDoubleSpinBox rounds both to its
    // precision, two places at first: 1.234 would be cut to 1.23 and stay so.
    editor->setDecimals(manager->decimals(property));
    editor->setMask(manager->mask(property));
    editor->setDataType(manager->dataType(property));
    editor->setRange(manager->minimum(property), manager->maximum(property));
    editor->setValue(manager->value(property));
    editor->setHexFormat(manager->isInHex(property));
    editor->setKeyboardTracking(false);
    connect(editor, &QDoubleSpinBox::valueChanged, this, &QtDoubleSpinBoxFactory::slotSetValue);
    connect(editor, &QRegDoubleSpinBox::hexFormatChanged, this, &QtDoubleSpinBoxFactory::slotSetHexFormat);
    connect(editor, &QObject::destroyed, this, &QtDoubleSpinBoxFactory::slotEditorDestroyed);
    return editor;
}

// Shared path of the slots that carry manager changes to editors. With checkManager false, change
// may be handed a null manager and must not use it, as in slotPropertyChanged; with true, nothing
// happens unless the property's manager is registered here.
template <class Change>
void QtDoubleSpinBoxFactory::forEachEditor(QtProperty *property, bool checkManager, Change change) {
    QtDoublePropertyManager *manager = propertyManager(property);
    if (checkManager && !manager)
        return;
    changeEditors(m_editors.editors(property), [&](QRegDoubleSpinBox *editor) { change(editor, manager); });
}

void QtDoubleSpinBoxFactory::slotPropertyChanged(QtProperty *property, double value) {
    forEachEditor(property, false, [value](QRegDoubleSpinBox *editor, QtDoublePropertyManager *) {
        if (editor->value() != value)
            editor->setValue(value);
    });
}

void QtDoubleSpinBoxFactory::slotRangeChanged(QtProperty *property, double min, double max) {
    forEachEditor(property, true, [&](QRegDoubleSpinBox *editor, QtDoublePropertyManager *manager) {
        editor->setRange(min, max);
        editor->setValue(manager->value(property));
    });
}

void QtDoubleSpinBoxFactory::slotSingleStepChanged(QtProperty *property, double step) {
    forEachEditor(property, true,
                  [step](QRegDoubleSpinBox *editor, QtDoublePropertyManager *) { editor->setSingleStep(step); });
}

void QtDoubleSpinBoxFactory::slotDecimalsChanged(QtProperty *property, int prec) {
    forEachEditor(property, true, [&](QRegDoubleSpinBox *editor, QtDoublePropertyManager *manager) {
        // The manager does not round its value when the decimals change, so setting it again
        // brings back digits the editor had dropped: 1.2345 shown as 1.23 becomes 1.2345 when prec
        // goes from 2 to 4.
        editor->setDecimals(prec);
        editor->setValue(manager->value(property));
        editor->setHexFormat(manager->isInHex(property));
    });
}

void QtDoubleSpinBoxFactory::slotDataTypeChanged(QtProperty *property, int dataType) {
    forEachEditor(property, true,
                  [dataType](QRegDoubleSpinBox *editor, QtDoublePropertyManager *) { editor->setDataType(dataType); });
}

void QtDoubleSpinBoxFactory::slotIsInHexChangedChanged(QtProperty *property, bool inHex) {
    forEachEditor(property, true,
                  [inHex](QRegDoubleSpinBox *editor, QtDoublePropertyManager *) { editor->setHexFormat(inHex); });
}

void QtDoubleSpinBoxFactory::slotMaskChanged(QtProperty *property, mi_u32 mask) {
    forEachEditor(property, true, [&](QRegDoubleSpinBox *editor, QtDoublePropertyManager *manager) {
        // setMask only stores the mask, so the value is set after it, with the new mask in place.
        editor->setMask(mask);
        editor->setValue(manager->value(property));
    });
}

void QtDoubleSpinBoxFactory::slotSetValue(double value) {
    QtDoublePropertyManager *manager = nullptr;
    QtProperty *property = senderProperty(m_editors, this, sender(), &manager);
    if (!property)
        return;
    // If the flag differs, this emits isInHexChanged, which sets the form on the property's open
    // editors before the new value reaches them.
    if (auto *editor = qobject_cast<QRegDoubleSpinBox *>(sender()))
        manager->setisInHex(property, editor->hexFormat);
    manager->setValue(property, value);
}

void QtDoubleSpinBoxFactory::slotSetHexFormat(bool inHex) {
    QtDoublePropertyManager *manager = nullptr;
    if (QtProperty *property = senderProperty(m_editors, this, sender(), &manager))
        manager->setisInHex(property, inHex);
}
