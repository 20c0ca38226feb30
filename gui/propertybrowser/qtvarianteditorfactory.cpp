/*
 * Creates the editors for variant properties and keeps them in step with the manager. Int and
 * double properties go to spin box factories, which work on the inner property behind the variant
 * one; bool, string and enum properties get a check box, line edit or combo box made here. An edit
 * in one of these calls the manager's setValue, whose propertyChanged comes back to
 * slotPropertyChanged and refreshes all editors of that property. m_editors ties editors to
 * properties and must lose an entry when either side dies.
 */
#include "qtvariantproperty.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

QtVariantEditorFactory::QtVariantEditorFactory(QObject *parent)
    : QtAbstractEditorFactory(parent), m_pSpinBoxFactory(new QtSpinBoxFactory(this)),
      m_pDoubleSpinBoxFactory(new QtDoubleSpinBoxFactory(this)) {}

QtVariantEditorFactory::~QtVariantEditorFactory() { m_editors.deleteAll(); }

void QtVariantEditorFactory::connectPropertyManager(QtVariantPropertyManager *manager) {
    // The inner properties belong to the inner managers, so the spin box factories must know those
    // and not the variant manager.
    m_pSpinBoxFactory->addPropertyManager(manager->m_pIntManager);
    m_pDoubleSpinBoxFactory->addPropertyManager(manager->m_pDoubleManager);
    connect(manager, &QtAbstractPropertyManager::propertyChanged, this, &QtVariantEditorFactory::slotPropertyChanged);
    connect(manager, &QtAbstractPropertyManager::propertyDestroyed, this, [this](QtProperty *property) {
        // The editor widgets may outlive the property; once unlisted, their edits find no target
        // and are dropped.
        for (QWidget *editor : m_editors.editors(property))
            m_editors.remove(editor);
    });
}

void QtVariantEditorFactory::disconnectPropertyManager(QtVariantPropertyManager *manager) {
    m_pSpinBoxFactory->removePropertyManager(manager->m_pIntManager);
    m_pDoubleSpinBoxFactory->removePropertyManager(manager->m_pDoubleManager);
    disconnect(manager, nullptr, this, nullptr);
}

QWidget *QtVariantEditorFactory::createEditor(QtVariantPropertyManager *manager, QtProperty *property,
                                              QWidget *parent) {
    const int type = manager->propertyType(property);
    // The spin box changes the inner property, and the variant manager passes that change on as
    // its own.
    if (type == QMetaType::Int)
        return m_pSpinBoxFactory->createEditor(manager->m_internal.value(property), parent);
    if (type == QMetaType::Double)
        return m_pDoubleSpinBoxFactory->createEditor(manager->m_internal.value(property), parent);
    return createOwnEditor(manager, property, parent);
}

QWidget *QtVariantEditorFactory::createOwnEditor(QtVariantPropertyManager *manager, QtProperty *property,
                                                 QWidget *parent) {
    const int type = manager->propertyType(property);
    QWidget *editor = nullptr;
    // The editor's property is looked up at each edit: it may be gone.
    auto store = [this, manager](QObject *from, const QVariant &value) {
        if (QtProperty *target = m_editors.property(from))
            manager->setValue(target, value);
    };
    if (type == QMetaType::Bool) {
        auto *box = new QCheckBox(parent);
        connect(box, &QCheckBox::toggled, this, [store, box](bool on) { store(box, on); });
        editor = box;
    } else if (type == QMetaType::QString) {
        auto *line = new QLineEdit(parent);
        // Text that goes to the script as it is, not a number.
        line->setObjectName("lineEdit_Text");
        connect(line, &QLineEdit::editingFinished, this, [store, line] { store(line, line->text()); });
        editor = line;
    } else if (type == QtVariantPropertyManager::enumTypeId()) {
        auto *combo = new QComboBox(parent);
        connect(combo, &QComboBox::currentIndexChanged, this, [store, combo](int index) { store(combo, index); });
        editor = combo;
    } else {
        // Reached for a group, for example, which has no value to edit.
        return nullptr;
    }
    m_editors.add(property, editor);
    // By now only the QObject part of the editor is left, so the pointer can serve as a key but
    // not as a widget.
    connect(editor, &QObject::destroyed, this, [this](QObject *object) { m_editors.remove(object); });
    // Filling the editor would otherwise fire the signals connected above and write a value back,
    // such as index 0 when a combo box gets its first names.
    const QSignalBlocker blocker(editor);
    showValue(editor, manager->value(property));
    return editor;
}

void QtVariantEditorFactory::slotPropertyChanged(QtProperty *property) {
    QtVariantPropertyManager *manager = propertyManager(property);
    if (!manager)
        return;
    for (QWidget *editor : m_editors.editors(property)) {
        const QSignalBlocker blocker(editor);
        showValue(editor, manager->value(property));
    }
}

void QtVariantEditorFactory::showValue(QWidget *editor, const QVariant &value) {
    if (auto *box = qobject_cast<QCheckBox *>(editor)) {
        box->setChecked(value.toBool());
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // Setting the same text again would move the cursor to the end and drop the undo history,
        // for instance when the change came from this very line edit.
        if (line->text() != value.toString())
            line->setText(value.toString());
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        QtProperty *property = m_editors.property(editor);
        const QStringList names =
            property ? propertyManager(property)->attributeValue(property, "enumNames").toStringList() : QStringList();
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        // The list is rebuilt only if the names differ, so a plain change of value just moves the
        // index. Callers block signals, since clear() and addItems() change the current index too.
        if (shown != names) {
            combo->clear();
            combo->addItems(names);
        }
        combo->setCurrentIndex(value.toInt());
    }
}
