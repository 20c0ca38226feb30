/*
 * Links properties into a tree and reports changes to them through their manager. Setters store a
 * new value and emit propertyChanged only if it differs. Linking updates both sides, the parent's
 * ordered child list and the child's parent set, before propertyInserted goes out, while a removal
 * is announced before the link is cut. Managers own their properties: addProperty creates and
 * lists one, and deleting a property takes it off that list.
 */
#include "qtpropertybrowser.h"

QtProperty::QtProperty(QtAbstractPropertyManager *manager) : m_pManager(manager) {}

// Announces first and unlinks afterwards, so listeners still find the property in its place.
// Children are only detached, not deleted, since they belong to their own managers.
QtProperty::~QtProperty() {
    for (QtProperty *parent : std::as_const(m_parentItems))
        parent->m_pManager->propertyRemoved(this, parent);
    m_pManager->propertyDestroyed(this);
    m_pManager->uninitializeProperty(this);
    for (QtProperty *child : std::as_const(m_subItems))
        child->m_parentItems.remove(this);
    for (QtProperty *parent : std::as_const(m_parentItems))
        parent->m_subItems.removeAll(this);
    m_pManager->forgetProperty(this);
}

bool QtProperty::hasValue() const { return m_pManager->hasValue(this); }

QString QtProperty::valueText() const { return m_pManager->valueText(this); }

void QtProperty::propertyChanged() { Q_EMIT m_pManager->propertyChanged(this); }

void QtProperty::setPropertyDataTypeString(const QString &text) {
    if (m_dataTypeString == text)
        return;
    m_dataTypeString = text;
    propertyChanged();
}

void QtProperty::setPropertyDataType(const mi_data_types &type) {
    if (m_dataType == type)
        return;
    m_dataType = type;
    propertyChanged();
}

void QtProperty::setToolTip(const QString &text) {
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    propertyChanged();
}

void QtProperty::setPropertyName(const QString &text) {
    if (m_name == text)
        return;
    m_name = text;
    propertyChanged();
}

void QtProperty::setEnabled(bool enable) {
    if (m_enabled == enable)
        return;
    m_enabled = enable;
    propertyChanged();
}

void QtProperty::addSubProperty(QtProperty *property) {
    insertSubProperty(property, m_subItems.isEmpty() ? nullptr : m_subItems.last());
}

void QtProperty::insertSubProperty(QtProperty *property, QtProperty *afterProperty) {
    if (!property || property == this || m_subItems.contains(property))
        return;
    // Without afterProperty the place is the front. One that is not a child gives -1 + 1 = 0, the
    // front as well; the second child gives 1 + 1 = 2.
    const qsizetype at = afterProperty ? m_subItems.indexOf(afterProperty) + 1 : 0;
    m_subItems.insert(at, property);
    property->m_parentItems.insert(this);
    Q_EMIT m_pManager->propertyInserted(property, this, afterProperty);
}

void QtProperty::removeSubProperty(QtProperty *property) {
    if (!m_subItems.contains(property))
        return;
    Q_EMIT m_pManager->propertyRemoved(property, this);
    m_subItems.removeAll(property);
    property->m_parentItems.remove(this);
}

QtAbstractPropertyManager::QtAbstractPropertyManager(QObject *parent) : QObject(parent) {}

// The subclass part is already gone here, so deleted properties reach this class's empty
// uninitializeProperty; a subclass that needs its own version run has to clear earlier.
QtAbstractPropertyManager::~QtAbstractPropertyManager() { clear(); }

void QtAbstractPropertyManager::clear() const {
    // Each delete takes the property off m_properties through forgetProperty, which is what ends
    // the loop.
    while (!m_properties.isEmpty())
        delete m_properties.first();
}

QtProperty *QtAbstractPropertyManager::addProperty(const QString &name) {
    QtProperty *property = createProperty();
    if (!property)
        return nullptr;
    property->m_name = name;
    m_properties.append(property);
    initializeProperty(property);
    return property;
}

QtProperty *QtAbstractPropertyManager::createProperty() { return new QtProperty(this); }

void QtAbstractPropertyManager::forgetProperty(QtProperty *property) { m_properties.removeAll(property); }
