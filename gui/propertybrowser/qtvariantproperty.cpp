/*
 * Implements a property manager whose properties hold one of several types chosen at creation. Int
 * and double properties are backed by an inner property in a dedicated manager, which keeps value,
 * range and step, while bool, string and enum values live in m_values. m_internal and
 * m_fromInternal link the two sides: calls go inward through the first, and the inner managers'
 * signals come back through the second to be emitted again for the variant property.
 * QtVariantProperty only forwards to its manager. A property must be created through addProperty
 * with a type, because initializeProperty sets up its storage from the type noted there.
 */
#include "qtvariantproperty.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// Empty tags that exist for their meta type ids, which keep enum and group apart from bool, int
// and the other real types.
struct QtEnumPropertyType {};
struct QtGroupPropertyType {};

// These names are the keys callers pass in. The editor factory spells "enumNames" out itself, so a
// change to that one must be made there as well.
const QString kMinimum = QStringLiteral("minimum");
const QString kMaximum = QStringLiteral("maximum");
const QString kSingleStep = QStringLiteral("singleStep");
const QString kDecimals = QStringLiteral("decimals");
const QString kDataType = QStringLiteral("dataType");
const QString kRegisterMask = QStringLiteral("registerMask");
const QString kEnumNames = QStringLiteral("enumNames");

} // namespace

// Specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QtEnumPropertyType)
Q_DECLARE_METATYPE(QtGroupPropertyType)

QtVariantProperty::QtVariantProperty(QtVariantPropertyManager *manager)
    : QtProperty(manager), m_pVariantManager(manager) {}

QVariant QtVariantProperty::value() const { return m_pVariantManager->value(this); }

QVariant QtVariantProperty::attributeValue(const QString &attribute) const {
    return m_pVariantManager->attributeValue(this, attribute);
}

int QtVariantProperty::valueType() const { return m_pVariantManager->valueType(this); }

int QtVariantProperty::propertyType() const { return m_pVariantManager->propertyType(this); }

void QtVariantProperty::setValue(const QVariant &value) { m_pVariantManager->setValue(this, value); }

void QtVariantProperty::setAttribute(const QString &attribute, const QVariant &value) {
    m_pVariantManager->setAttribute(this, attribute, value);
}

// The id is assigned at run time and is no compile-time constant, which is why the types are told
// apart by if chains and not by a switch.
int QtVariantPropertyManager::enumTypeId() { return qMetaTypeId<QtEnumPropertyType>(); }

int QtVariantPropertyManager::groupTypeId() { return qMetaTypeId<QtGroupPropertyType>(); }

QtVariantPropertyManager::QtVariantPropertyManager(QObject *parent)
    : QtAbstractPropertyManager(parent), m_pIntManager(new QtIntPropertyManager(this)),
      m_pDoubleManager(new QtDoublePropertyManager(this)) {
    using I = QtIntPropertyManager;
    using D = QtDoublePropertyManager;
    // The int and double arguments become QVariants here, so one forwardValue serves both
    // managers.
    connect(m_pIntManager, &I::valueChanged, this, [this](QtProperty *p, int v) { forwardValue(p, v); });
    connect(m_pDoubleManager, &D::valueChanged, this, [this](QtProperty *p, double v) { forwardValue(p, v); });
    // The connections below copy this lambda and the next one, as both locals end with the
    // constructor.
    auto range = [this](QtProperty *internal, const QVariant &min, const QVariant &max) {
        // An inner property has no entry while it is being created or after its variant property
        // is gone, and its signals are then ignored.
        if (QtVariantProperty *property = m_fromInternal.value(internal)) {
            Q_EMIT attributeChanged(property, kMinimum, min);
            Q_EMIT attributeChanged(property, kMaximum, max);
        }
    };
    auto attribute = [this](QtProperty *internal, const QString &name, const QVariant &value) {
        if (QtVariantProperty *property = m_fromInternal.value(internal))
            Q_EMIT attributeChanged(property, name, value);
    };
    connect(m_pIntManager, &I::rangeChanged, this, [range](QtProperty *p, int a, int b) { range(p, a, b); });
    connect(m_pDoubleManager, &D::rangeChanged, this, [range](QtProperty *p, double a, double b) { range(p, a, b); });
    connect(m_pIntManager, &I::singleStepChanged, this,
            [attribute](QtProperty *p, int s) { attribute(p, kSingleStep, s); });
    connect(m_pDoubleManager, &D::singleStepChanged, this,
            [attribute](QtProperty *p, double s) { attribute(p, kSingleStep, s); });
    connect(m_pDoubleManager, &D::decimalsChanged, this,
            [attribute](QtProperty *p, int d) { attribute(p, kDecimals, d); });
}

// Clears while the maps and overrides of this class still exist. The inner managers are child
// objects and are deleted later, so they are still there when the inner properties are freed.
QtVariantPropertyManager::~QtVariantPropertyManager() { clear(); }

void QtVariantPropertyManager::forwardValue(QtProperty *internal, const QVariant &value) {
    QtVariantProperty *property = m_fromInternal.value(internal);
    if (!property)
        return;
    // valueChanged carries the new value to listeners; propertyChanged is what makes the tree
    // redraw its rows and the factory refresh its editors.
    Q_EMIT valueChanged(property, value);
    Q_EMIT propertyChanged(property);
}

bool QtVariantPropertyManager::isPropertyTypeSupported(int propertyType) const {
    return propertyType == QMetaType::Bool || propertyType == QMetaType::Int || propertyType == QMetaType::Double ||
           propertyType == QMetaType::QString || propertyType == enumTypeId() || propertyType == groupTypeId();
}

// Maps the property type to the type its value is stored in: an enum is held as an int index,
// while a group or an unsupported type gives 0 for no value.
int QtVariantPropertyManager::valueType(int propertyType) const {
    if (propertyType == enumTypeId())
        return QMetaType::Int;
    if (propertyType == groupTypeId() || !isPropertyTypeSupported(propertyType))
        return 0;
    return propertyType;
}

QtVariantProperty *QtVariantPropertyManager::addProperty(int propertyType, const QString &name) {
    if (!isPropertyTypeSupported(propertyType))
        return nullptr;
    // The base class's addProperty takes just a name, so the type reaches initializeProperty
    // through this member. It is reset afterwards so that it can't leak into a later creation.
    m_nCreatingType = propertyType;
    QtProperty *property = QtAbstractPropertyManager::addProperty(name);
    m_nCreatingType = 0;
    return variantProperty(property);
}

// Every property made here is a QtVariantProperty, which is what the static_casts in
// initializeProperty and variantProperty rely on.
QtProperty *QtVariantPropertyManager::createProperty() { return new QtVariantProperty(this); }

void QtVariantPropertyManager::initializeProperty(QtProperty *property) {
    const int type = m_nCreatingType;
    m_types.insert(property, type);
    QtProperty *internal = nullptr;
    // A group matches no branch and gets neither an inner property nor a value. An enum starts at
    // -1, as it has no names yet.
    if (type == QMetaType::Int)
        internal = m_pIntManager->addProperty(property->propertyName());
    else if (type == QMetaType::Double)
        internal = m_pDoubleManager->addProperty(property->propertyName());
    else if (type == QMetaType::Bool)
        m_values.insert(property, false);
    else if (type == QMetaType::QString)
        m_values.insert(property, QString());
    else if (type == enumTypeId())
        m_values.insert(property, -1);
    if (internal) {
        // Both directions are entered together and must be removed together in
        // uninitializeProperty.
        m_internal.insert(property, internal);
        m_fromInternal.insert(internal, static_cast<QtVariantProperty *>(property));
    }
}

void QtVariantPropertyManager::uninitializeProperty(QtProperty *property) {
    if (QtProperty *internal = m_internal.take(property)) {
        // The link back goes before the inner property is deleted, so a signal sent during the
        // deletion finds no variant property.
        m_fromInternal.remove(internal);
        delete internal;
    }
    m_types.remove(property);
    m_values.remove(property);
    m_enumNames.remove(property);
}

// Returns 0 for a property this manager doesn't know.
int QtVariantPropertyManager::propertyType(const QtProperty *property) const { return m_types.value(property, 0); }

int QtVariantPropertyManager::valueType(const QtProperty *property) const {
    return m_types.contains(property) ? valueType(propertyType(property)) : 0;
}

QtVariantProperty *QtVariantPropertyManager::variantProperty(const QtProperty *property) const {
    // The lookup in m_types proves that the property belongs to this manager before it is cast.
    if (!property || !m_types.contains(property))
        return nullptr;
    return static_cast<QtVariantProperty *>(const_cast<QtProperty *>(property));
}

// Int and double values are read from the inner manager, as no copy is kept here. A group or an
// unknown property yields an invalid QVariant.
QVariant QtVariantPropertyManager::value(const QtProperty *property) const {
    const int type = propertyType(property);
    if (type == QMetaType::Int)
        return m_pIntManager->value(m_internal.value(property));
    if (type == QMetaType::Double)
        return m_pDoubleManager->value(m_internal.value(property));
    return m_values.value(property);
}

// The tree asks this to decide whether a row is editable and whether it is marked as having no
// value.
bool QtVariantPropertyManager::hasValue(const QtProperty *property) const {
    return m_types.contains(property) && propertyType(property) != groupTypeId();
}

QString QtVariantPropertyManager::valueText(const QtProperty *property) const {
    const int type = propertyType(property);
    if (QtProperty *internal = m_internal.value(property))
        return internal->valueText();
    if (type == QMetaType::Bool)
        return m_values.value(property).toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (type == QMetaType::QString)
        return m_values.value(property).toString();
    if (type == enumTypeId())
        return m_enumNames.value(property).value(m_values.value(property).toInt());
    // Reached by a group. An enum index without a name, such as -1, has already given an empty
    // string above.
    return QString();
}

void QtVariantPropertyManager::setValue(QtProperty *property, const QVariant &val) {
    const int type = valueType(property);
    QVariant converted = val;
    // The conversion works in place on the copy, and a value that can't be converted leaves the
    // property as it was. For an int property "12" becomes 12, while "abc" is ignored.
    if (!type || !val.isValid() || !converted.convert(QMetaType(type)))
        return;
    // An enum also has the value type int, so the property type is checked too; otherwise an enum
    // would go to the int manager, where it has no inner property.
    if (type == QMetaType::Int && propertyType(property) == QMetaType::Int)
        m_pIntManager->setValue(m_internal.value(property), converted.toInt());
    else if (type == QMetaType::Double)
        m_pDoubleManager->setValue(m_internal.value(property), converted.toDouble());
    else
        storeOwnValue(property, converted);
}

void QtVariantPropertyManager::storeOwnValue(QtProperty *property, const QVariant &value) {
    QVariant stored = value;
    // With three names the indexes 0 to 2 are accepted. With no names any index from 0 up is
    // refused and a negative one is stored as -1, so the names must be set before the value.
    if (propertyType(property) == enumTypeId()) {
        const qsizetype count = m_enumNames.value(property).size();
        const int index = value.toInt();
        if (index >= count || (index < 0 && count > 0))
            return;
        stored = index < 0 ? -1 : index;
    }
    // Stops here if nothing changed, which also ends the round trip when an editor writes back the
    // value it already shows.
    if (m_values.value(property) == stored)
        return;
    m_values.insert(property, stored);
    Q_EMIT valueChanged(property, stored);
    Q_EMIT propertyChanged(property);
}

QStringList QtVariantPropertyManager::attributes(int propertyType) const {
    if (propertyType == QMetaType::Int)
        return {kMaximum, kMinimum, kSingleStep};
    if (propertyType == QMetaType::Double)
        return {kDataType, kDecimals, kMaximum, kMinimum, kRegisterMask, kSingleStep};
    if (propertyType == enumTypeId())
        return {kEnumNames};
    return {};
}

// Returns 0 for an attribute the type doesn't have. For a double property the bounds and the step
// are doubles and the rest ints.
int QtVariantPropertyManager::attributeType(int propertyType, const QString &attribute) const {
    if (!attributes(propertyType).contains(attribute))
        return 0;
    if (attribute == kEnumNames)
        return QMetaType::QStringList;
    if (propertyType == QMetaType::Double && attribute != kDecimals && attribute != kDataType &&
        attribute != kRegisterMask)
        return QMetaType::Double;
    return QMetaType::Int;
}

// An invalid result means that the property has no such attribute, and setAttribute uses it as its
// check.
QVariant QtVariantPropertyManager::attributeValue(const QtProperty *property, const QString &attribute) const {
    const int type = propertyType(property);
    QtProperty *internal = m_internal.value(property);
    if (type == QMetaType::Int && internal) {
        if (attribute == kMinimum)
            return m_pIntManager->minimum(internal);
        if (attribute == kMaximum)
            return m_pIntManager->maximum(internal);
        if (attribute == kSingleStep)
            return m_pIntManager->singleStep(internal);
    } else if (type == QMetaType::Double && internal) {
        const QtDoublePropertyManager *d = m_pDoubleManager;
        if (attribute == kMinimum)
            return d->minimum(internal);
        if (attribute == kMaximum)
            return d->maximum(internal);
        if (attribute == kSingleStep)
            return d->singleStep(internal);
        if (attribute == kDecimals)
            return d->decimals(internal);
        if (attribute == kDataType)
            return d->dataType(internal);
        // Cast to uint so that a mask with the top bit set, such as 0x80000000, stays positive.
        // setAttribute reads it back with toUInt.
        if (attribute == kRegisterMask)
            return QVariant(static_cast<uint>(d->mask(internal)));
    } else if (type == enumTypeId() && attribute == kEnumNames) {
        return m_enumNames.value(property);
    }
    return QVariant();
}

void QtVariantPropertyManager::setAttribute(QtProperty *property, const QString &attribute, const QVariant &value) {
    // Lets through only attributes the property really has. The last else of each branch below
    // depends on it: singleStep for an int, the mask for a double, the names for an enum.
    if (!attributeValue(property, attribute).isValid() || !value.isValid())
        return;
    const int type = propertyType(property);
    QtProperty *internal = m_internal.value(property);
    if (type == QMetaType::Int) {
        if (attribute == kMinimum)
            m_pIntManager->setMinimum(internal, value.toInt());
        else if (attribute == kMaximum)
            m_pIntManager->setMaximum(internal, value.toInt());
        else
            m_pIntManager->setSingleStep(internal, value.toInt());
    } else if (type == QMetaType::Double) {
        QtDoublePropertyManager *d = m_pDoubleManager;
        if (attribute == kMinimum)
            d->setMinimum(internal, value.toDouble());
        else if (attribute == kMaximum)
            d->setMaximum(internal, value.toDouble());
        else if (attribute == kSingleStep)
            d->setSingleStep(internal, value.toDouble());
        else if (attribute == kDecimals)
            d->setDecimals(internal, value.toInt());
        else if (attribute == kDataType)
            d->setDataType(internal, value.toInt());
        else
            d->setMask(internal, value.toUInt());
    } else {
        setEnumNames(property, value.toStringList());
    }
}

// Replaces the names and keeps the index valid for them. An index still in range stays, any other
// becomes 0, and an empty list gives -1. So index 4 with three new names turns into 0, and so does
// the initial -1 once the first names arrive.
void QtVariantPropertyManager::setEnumNames(QtProperty *property, const QStringList &names) {
    if (m_enumNames.value(property) == names)
        return;
    m_enumNames.insert(property, names);
    const int index = m_values.value(property).toInt();
    const int fixed = names.isEmpty() ? -1 : (index >= 0 && index < names.size() ? index : 0);
    Q_EMIT attributeChanged(property, kEnumNames, names);
    if (fixed != index) {
        m_values.insert(property, fixed);
        Q_EMIT valueChanged(property, fixed);
    }
    // Sent even if the index stayed the same, because the text shown for it may have changed.
    Q_EMIT propertyChanged(property);
}
