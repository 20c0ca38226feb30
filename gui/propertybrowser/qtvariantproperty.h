// Properties of any of the browser's value types behind one manager: bool,
// int, double, string, enumeration and group rows. Int and double values live
// in the register-aware sub-managers, so a double property also takes the
// register data type and mask as its attributes "dataType" and "registerMask".
#pragma once

#include "qteditorfactory.h"

#include <QMetaType>
#include <QVariant>

class QtVariantPropertyManager;

// A row keeps nothing but the pointer to its manager. Types, values and enumeration names stand in
// the manager's maps under the row's address, so a row has no meaning apart from the manager that
// made it.
class QtVariantProperty : public QtProperty {
  public:
    QVariant value() const;
    QVariant attributeValue(const QString &attribute) const;
    int valueType() const;
    int propertyType() const;
    void setValue(const QVariant &value);
    void setAttribute(const QString &attribute, const QVariant &value);

  protected:
    // Protected, with the manager as a friend, so that rows come from the manager, which has to
    // enter them in its maps.
    explicit QtVariantProperty(QtVariantPropertyManager *manager);

  private:
    friend class QtVariantPropertyManager;
    QtVariantPropertyManager *m_pVariantManager;
};

class QtVariantPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
  public:
    explicit QtVariantPropertyManager(QObject *parent = nullptr);
    ~QtVariantPropertyManager() override;

    virtual QtVariantProperty *addProperty(int propertyType, const QString &name = QString());
    int propertyType(const QtProperty *property) const;
    int valueType(const QtProperty *property) const;
    QtVariantProperty *variantProperty(const QtProperty *property) const;
    virtual bool isPropertyTypeSupported(int propertyType) const;
    // Takes a type id, where the overload above takes a row. Enumeration and group rows have ids
    // of their own, from enumTypeId and groupTypeId.
    virtual int valueType(int propertyType) const;
    virtual QVariant value(const QtProperty *property) const;
    virtual QStringList attributes(int propertyType) const;
    virtual int attributeType(int propertyType, const QString &attribute) const;
    virtual QVariant attributeValue(const QtProperty *property, const QString &attribute) const;

    static int enumTypeId();
    static int groupTypeId();

  public Q_SLOTS:
    virtual void setValue(QtProperty *property, const QVariant &val);
    virtual void setAttribute(QtProperty *property, const QString &attribute, const QVariant &value);

  Q_SIGNALS:
    void valueChanged(QtProperty *property, const QVariant &val);
    void attributeChanged(QtProperty *property, const QString &attribute, const QVariant &val);

  protected:
    bool hasValue(const QtProperty *property) const override;
    QString valueText(const QtProperty *property) const override;
    void initializeProperty(QtProperty *property) override;
    void uninitializeProperty(QtProperty *property) override;
    QtProperty *createProperty() override;

  private:
    // Lets the editor factory reach the int and double sub-managers, for which there is no public
    // accessor.
    friend class QtVariantEditorFactory;
    // The first argument is a property of a sub-manager, not a row of this manager; m_fromInternal
    // leads from the one to the other.
    void forwardValue(QtProperty *internal, const QVariant &value);
    void storeOwnValue(QtProperty *property, const QVariant &value);
    void setEnumNames(QtProperty *property, const QStringList &names);

    QtIntPropertyManager *m_pIntManager;
    QtDoublePropertyManager *m_pDoubleManager;
    // Starts at 0, which is QMetaType::UnknownType. createProperty and initializeProperty have no
    // type parameter, so a type given to addProperty has to reach them through a member.
    int m_nCreatingType = 0;
    QMap<const QtProperty *, int> m_types;
    // This map and m_fromInternal are the two directions of one link and have to change together.
    // The keys are plain addresses: an entry left behind by a deleted property could be taken for
    // a new one at the same address.
    QMap<const QtProperty *, QtProperty *> m_internal;
    QMap<const QtProperty *, QtVariantProperty *> m_fromInternal;
    // Bool, string and enumeration values, kept here.
    QMap<const QtProperty *, QVariant> m_values;
    QMap<const QtProperty *, QStringList> m_enumNames;
};

class QtVariantEditorFactory : public QtAbstractEditorFactory<QtVariantPropertyManager> {
    Q_OBJECT
  public:
    explicit QtVariantEditorFactory(QObject *parent = nullptr);
    ~QtVariantEditorFactory() override;
    using QtAbstractEditorFactory::createEditor;

  protected:
    void connectPropertyManager(QtVariantPropertyManager *manager) override;
    QWidget *createEditor(QtVariantPropertyManager *manager, QtProperty *property, QWidget *parent) override;
    void disconnectPropertyManager(QtVariantPropertyManager *manager) override;

  private:
    // Rows redraw from propertyChanged: valueChanged may be muted by users.
    void slotPropertyChanged(QtProperty *property);
    QWidget *createOwnEditor(QtVariantPropertyManager *manager, QtProperty *property, QWidget *parent);
    void showValue(QWidget *editor, const QVariant &value);

    QtSpinBoxFactory *m_pSpinBoxFactory;
    QtDoubleSpinBoxFactory *m_pDoubleSpinBoxFactory;
    // Typed as plain QWidget, so that one tracker serves editors of different classes. showValue
    // takes a QWidget too and has to find out the class before it can set a value.
    QtEditorTracker<QWidget> m_editors;
};
