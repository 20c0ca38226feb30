// The core of the property browser: properties, their managers and the
// editor factories. A property belongs to one manager, which keeps its value
// and tells browsers when it changed; a factory opens editors on it.
// Everything here lives on the GUI thread.
#pragma once

#include "devicelib/mi_datatypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class QWidget;
class QtAbstractPropertyManager;

// One named entry of the tree, possibly under several parents at once. It holds no value itself:
// hasValue and valueText ask the manager. As it is not a QObject, its changes go out as signals of
// the manager.
class QtProperty {
  public:
    virtual ~QtProperty();

    QList<QtProperty *> subProperties() const { return m_subItems; }
    QtAbstractPropertyManager *propertyManager() const { return m_pManager; }
    QString toolTip() const { return m_toolTip; }
    QString propertyName() const { return m_name; }
    bool isEnabled() const { return m_enabled; }
    bool hasValue() const;
    QString valueText() const;

    // The register data type shown beside the name in the tree.
    QString propertyDataTypeString() const { return m_dataTypeString; }
    mi_data_types propertyDataType() const { return m_dataType; }
    void setPropertyDataTypeString(const QString &text);
    void setPropertyDataType(const mi_data_types &type);

    void setToolTip(const QString &text);
    void setPropertyName(const QString &text);
    void setEnabled(bool enable);

    void addSubProperty(QtProperty *property);
    // Null, the property itself and one that is already a child are ignored without a signal.
    void insertSubProperty(QtProperty *property, QtProperty *afterProperty);
    void removeSubProperty(QtProperty *property);

  protected:
    // Protected, so that properties are made in a manager's createProperty; addProperty then names
    // and lists them.
    explicit QtProperty(QtAbstractPropertyManager *manager);
    void propertyChanged();

  private:
    friend class QtAbstractPropertyManager;
    QString m_name;
    QString m_dataTypeString;
    mi_data_types m_dataType = MI_UNSIGNED;
    QString m_toolTip;
    bool m_enabled = true;
    QList<QtProperty *> m_subItems;
    // The reverse of m_subItems: a link stands in both, and the destructor relies on this set to
    // find the child lists that still point here.
    QSet<QtProperty *> m_parentItems;
    // Set at construction and used without a check, so the manager has to outlive the property;
    // its destructor deletes the ones that are left.
    QtAbstractPropertyManager *m_pManager;
};

// Creates, lists and deletes properties. Subclasses set up what they keep for a property in
// initializeProperty, which they have to provide, and can drop it in uninitializeProperty.
class QtAbstractPropertyManager : public QObject {
    Q_OBJECT
  public:
    explicit QtAbstractPropertyManager(QObject *parent = nullptr);
    ~QtAbstractPropertyManager() override;

    // In creation order.
    QList<QtProperty *> properties() const { return m_properties; }
    void clear() const;
    QtProperty *addProperty(const QString &name = QString());

  Q_SIGNALS:
    void propertyInserted(QtProperty *newProperty, QtProperty *parentProperty, QtProperty *precedingProperty);
    void propertyChanged(QtProperty *property);
    // Sent while the link is still there, both from removeSubProperty and from the property's
    // destructor.
    void propertyRemoved(QtProperty *property, QtProperty *parent);
    // Sent from the property's destructor before uninitializeProperty runs, with its name and
    // links still in place.
    void propertyDestroyed(QtProperty *property);

  protected:
    virtual bool hasValue(const QtProperty *) const { return true; }
    virtual QString valueText(const QtProperty *) const { return QString(); }
    virtual void initializeProperty(QtProperty *property) = 0;
    virtual void uninitializeProperty(QtProperty *) {}
    virtual QtProperty *createProperty();

  private:
    friend class QtProperty;
    void forgetProperty(QtProperty *property);
    QList<QtProperty *> m_properties;
};

class QtAbstractEditorFactoryBase : public QObject {
    Q_OBJECT
  public:
    virtual QWidget *createEditor(QtProperty *property, QWidget *parent) = 0;

  protected:
    explicit QtAbstractEditorFactoryBase(QObject *parent = nullptr) : QObject(parent) {}
};

// A factory serving managers of one class.
template <class PropertyManager> class QtAbstractEditorFactory : public QtAbstractEditorFactoryBase {
  public:
    explicit QtAbstractEditorFactory(QObject *parent) : QtAbstractEditorFactoryBase(parent) {}

    // Null when the property's manager has not been added to this factory.
    QWidget *createEditor(QtProperty *property, QWidget *parent) override {
        PropertyManager *manager = propertyManager(property);
        return manager ? createEditor(manager, property, parent) : nullptr;
    }
    void addPropertyManager(PropertyManager *manager) {
        if (!manager || m_managers.contains(manager))
            return;
        m_managers.insert(manager);
        connectPropertyManager(manager);
        // The manager serves only as a key here, because its subclass parts are gone by the time
        // destroyed is emitted. Its other connections end with it, so disconnectPropertyManager is
        // not needed.
        QObject::connect(manager, &QObject::destroyed, this,
                         [this, manager] { m_managers.remove(manager); });
    }
    void removePropertyManager(PropertyManager *manager) {
        if (!m_managers.remove(manager))
            return;
        QObject::disconnect(manager, &QObject::destroyed, this, nullptr);
        disconnectPropertyManager(manager);
    }
    QSet<PropertyManager *> propertyManagers() const { return m_managers; }
    // Compares addresses as base pointers, so a property of another manager class is never cast to
    // PropertyManager. A null property gives null.
    PropertyManager *propertyManager(QtProperty *property) const {
        for (PropertyManager *manager : m_managers)
            if (property && manager == property->propertyManager())
                return manager;
        return nullptr;
    }

  protected:
    virtual void connectPropertyManager(PropertyManager *manager) = 0;
    virtual QWidget *createEditor(PropertyManager *manager, QtProperty *property, QWidget *parent) = 0;
    virtual void disconnectPropertyManager(PropertyManager *manager) = 0;

  private:
    QSet<PropertyManager *> m_managers;
};

// The open editors of a factory, per property in opening order.
template <class Editor> class QtEditorTracker {
  public:
    ~QtEditorTracker() { deleteAll(); }
    void add(QtProperty *property, Editor *editor) {
        m_editors[property].append(editor);
        m_property.insert(editor, property);
    }
    QList<Editor *> editors(QtProperty *property) const { return m_editors.value(property); }
    QtProperty *property(QObject *editor) const {
        for (auto it = m_property.cbegin(); it != m_property.cend(); ++it)
            if (it.key() == editor)
                return it.value();
        return nullptr;
    }
    // Looks the object up by address without casting it to Editor, since only its QObject part is
    // left when destroyed is emitted. An unknown object is ignored.
    void remove(QObject *object) {
        for (auto it = m_property.begin(); it != m_property.end(); ++it) {
            if (it.key() != object)
                continue;
            QList<Editor *> &list = m_editors[it.value()];
            list.removeAll(it.key());
            if (list.isEmpty())
                m_editors.remove(it.value());
            // Comes last because it.key() and it.value() are read up to here; returning at once
            // avoids stepping an erased iterator.
            m_property.erase(it);
            return;
        }
    }
    void deleteAll() {
        // The maps are emptied before the deletes, since each delete can come back into remove()
        // through the destroyed signal. A second call, as from ~QtEditorTracker after a factory's
        // destructor, finds nothing left.
        const QList<Editor *> open = m_property.keys();
        m_property.clear();
        m_editors.clear();
        qDeleteAll(open);
    }

  private:
    QMap<QtProperty *, QList<Editor *>> m_editors;
    // Holds the same pairs as m_editors turned round, so add, remove and deleteAll have to change
    // both together.
    QMap<Editor *, QtProperty *> m_property;
};
