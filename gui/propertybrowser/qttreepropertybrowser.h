// A two-column tree (name, value) of properties, each row edited in place
// through the editor factory set for its manager. One property may show in
// several rows (a browser item each). Rows redraw when the manager reports
// propertyChanged.
#pragma once

#include "qtpropertybrowser.h"

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class QtTreePropertyBrowser;

// One row of the tree. Only the browser can create it, in createItem, and removeItem deletes it,
// so a pointer kept by a caller dies when the property is removed or the browser cleared.
class QtBrowserItem {
  public:
    QtProperty *property() const { return m_pProperty; }
    QtBrowserItem *parent() const { return m_pParent; }
    QList<QtBrowserItem *> children() const { return m_children; }
    QtTreePropertyBrowser *browser() const { return m_pBrowser; }

  private:
    friend class QtTreePropertyBrowser;
    QtBrowserItem(QtTreePropertyBrowser *browser, QtProperty *property, QtBrowserItem *parent)
        : m_pBrowser(browser), m_pProperty(property), m_pParent(parent) {}
    QtTreePropertyBrowser *m_pBrowser;
    QtProperty *m_pProperty;
    QtBrowserItem *m_pParent;
    QList<QtBrowserItem *> m_children;
    // Set by createItem right after construction and deleted together with this item.
    QTreeWidgetItem *m_pTreeItem = nullptr;
};

class QtTreePropertyBrowser : public QWidget {
    Q_OBJECT
  public:
    // The values index a table in setResizeMode, so a new or moved entry must be matched there.
    enum ResizeMode { Interactive, Stretch, Fixed, ResizeToContents };

    explicit QtTreePropertyBrowser(QWidget *parent = nullptr);
    ~QtTreePropertyBrowser() override;

    // A template so that the factory gets the manager in its concrete type, while the map keeps
    // both as base pointers. Neither may be null. A later call for the same manager replaces its
    // factory in the map.
    template <class PropertyManager>
    void setFactoryForManager(PropertyManager *manager, QtAbstractEditorFactory<PropertyManager> *factory) {
        factory->addPropertyManager(manager);
        m_factories.insert(manager, factory);
        watchManager(manager);
    }

    QList<QtProperty *> properties() const;
    // Gives a copy, empty if the property has no row.
    QList<QtBrowserItem *> items(QtProperty *property) const { return m_items.value(property); }
    QList<QtBrowserItem *> topLevelItems() const { return m_topLevel; }
    QtBrowserItem *topLevelItem(QtProperty *property) const;
    QtBrowserItem *addProperty(QtProperty *property);
    void removeProperty(QtProperty *property);
    void clear();

    void setPropertiesWithoutValueMarked(bool mark);
    bool propertiesWithoutValueMarked() const { return m_bMarkWithoutValue; }
    void setResizeMode(ResizeMode mode);
    void setHeaderVisible(bool visible);
    void setRootIsDecorated(bool show);
    void setExpanded(QtBrowserItem *item, bool expanded);
    bool isExpanded(QtBrowserItem *item) const;
    bool isItemVisible(QtBrowserItem *item) const;
    void editItem(QtBrowserItem *item);

    // The row's name column: the name, with the register data type in
    // brackets unless it is empty or "unsigned".
    static QString itemLabel(const QtProperty *property);

  private:
    // The delegate needs the private createEditor, which takes a tree widget item.
    friend class QtPropertyEditorDelegate;
    void watchManager(QtAbstractPropertyManager *manager);
    QtBrowserItem *createItem(QtProperty *property, QtBrowserItem *parent, int index);
    void removeItem(QtBrowserItem *item);
    void updateItem(QtBrowserItem *item);
    void slotPropertyInserted(QtProperty *property, QtProperty *parent, QtProperty *after);
    void slotPropertyRemoved(QtProperty *property, QtProperty *parent);
    void slotPropertyChanged(QtProperty *property);
    QWidget *createEditor(QTreeWidgetItem *treeItem, QWidget *parent);

    QTreeWidget *m_pTree;
    bool m_bMarkWithoutValue = false;
    // Top-level rows in display order, matching the top-level items of the tree widget index by
    // index.
    QList<QtBrowserItem *> m_topLevel;
    // All rows of a property, at any depth. A key is present only while it has at least one row.
    QMap<QtProperty *, QList<QtBrowserItem *>> m_items;
    // Leads from the tree widget's item, which is all the delegate knows, to the browser item.
    QMap<QTreeWidgetItem *, QtBrowserItem *> m_fromTree;
    QMap<QtAbstractPropertyManager *, QtAbstractEditorFactoryBase *> m_factories;
    // Managers already connected, so that each is connected once. A destroyed manager leaves this
    // set and m_factories.
    QSet<QtAbstractPropertyManager *> m_watched;
};
