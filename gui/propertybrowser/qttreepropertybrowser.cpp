/*
 * Shows properties as rows of a tree widget and keeps the rows in step with the property managers.
 * addProperty watches the property's manager and createItem builds a row for the property and,
 * recursively, for its sub-properties. From then on the manager's signals drive the insertion,
 * removal and redrawing of rows. Each row is a pair of a browser item and a tree widget item, and
 * m_items and m_fromTree lead from a property or a tree item back to the browser item. createItem
 * and removeItem must keep both maps and the parent's child list in agreement. An edit starts in
 * the delegate, which asks the browser for an editor from the factory of the property's manager.
 */
#include "qttreepropertybrowser.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

// Editors come from the property's factory and talk to its manager directly,
// so the model never carries the value back.
class QtPropertyEditorDelegate : public QStyledItemDelegate {
  public:
    QtPropertyEditorDelegate(QtTreePropertyBrowser *browser, QTreeWidget *tree)
        : QStyledItemDelegate(tree), m_pBrowser(browser), m_pTree(tree) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override {
        // The editable flag set in updateItem holds for the whole row, so the name column has to
        // be refused here.
        if (index.column() != 1)
            return nullptr;
        return m_pBrowser->createEditor(m_pTree->itemFromIndex(index), parent);
    }
    // The base class would load the cell's text into the editor, over the value the factory has
    // put there.
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

  private:
    QtTreePropertyBrowser *m_pBrowser;
    QTreeWidget *m_pTree;
};

QtTreePropertyBrowser::QtTreePropertyBrowser(QWidget *parent) : QWidget(parent), m_pTree(new QTreeWidget(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pTree);
    m_pTree->setColumnCount(2);
    m_pTree->setHeaderLabels({tr("Property"), tr("Value")});
    m_pTree->setAlternatingRowColors(true);
    // With CurrentChanged, merely moving to another row opens its editor, so stepping through the
    // tree with the keys edits row after row.
    m_pTree->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_pTree->setItemDelegate(new QtPropertyEditorDelegate(this, m_pTree));
    setFocusProxy(m_pTree);
}

// The managers are disconnected by hand because the handlers use the maps, which are gone by the
// time the base class destructor deletes child objects. A manager among those children would
// otherwise still signal into them.
QtTreePropertyBrowser::~QtTreePropertyBrowser() {
    clear();
    for (QtAbstractPropertyManager *manager : std::as_const(m_watched))
        disconnect(manager, nullptr, this, nullptr);
}

void QtTreePropertyBrowser::watchManager(QtAbstractPropertyManager *manager) {
    // A second set of connections would make every inserted property appear twice under its
    // parent.
    if (m_watched.contains(manager))
        return;
    m_watched.insert(manager);
    using M = QtAbstractPropertyManager;
    using B = QtTreePropertyBrowser;
    connect(manager, &M::propertyInserted, this, &B::slotPropertyInserted);
    connect(manager, &M::propertyRemoved, this, &B::slotPropertyRemoved);
    connect(manager, &M::propertyChanged, this, &B::slotPropertyChanged);
    // Removes a top-level row only; rows below a parent are taken out through propertyRemoved.
    connect(manager, &M::propertyDestroyed, this, [this](QtProperty *property) { removeProperty(property); });
    // The pointer serves purely as a key here, since the manager is already being destroyed.
    connect(manager, &QObject::destroyed, this, [this, manager] {
        m_watched.remove(manager);
        m_factories.remove(manager);
    });
}

QList<QtProperty *> QtTreePropertyBrowser::properties() const {
    QList<QtProperty *> list;
    for (QtBrowserItem *item : m_topLevel)
        list.append(item->property());
    return list;
}

QtBrowserItem *QtTreePropertyBrowser::topLevelItem(QtProperty *property) const {
    for (QtBrowserItem *item : m_topLevel)
        if (item->property() == property)
            return item;
    return nullptr;
}

QtBrowserItem *QtTreePropertyBrowser::addProperty(QtProperty *property) {
    if (!property)
        return nullptr;
    // A property has at most one top-level row, so adding it again returns the row it has. It may
    // still appear elsewhere as a sub-property.
    if (QtBrowserItem *existing = topLevelItem(property))
        return existing;
    watchManager(property->propertyManager());
    return createItem(property, nullptr, static_cast<int>(m_topLevel.size()));
}

void QtTreePropertyBrowser::removeProperty(QtProperty *property) {
    if (QtBrowserItem *item = topLevelItem(property))
        removeItem(item);
}

void QtTreePropertyBrowser::clear() {
    // removeItem takes the item out of m_topLevel, which is what ends the loop.
    while (!m_topLevel.isEmpty())
        removeItem(m_topLevel.first());
}

// The index counts both in the browser item's list and in the tree, so the two must hold the same
// rows in the same order.
QtBrowserItem *QtTreePropertyBrowser::createItem(QtProperty *property, QtBrowserItem *parent, int index) {
    auto *item = new QtBrowserItem(this, property, parent);
    auto *treeItem = new QTreeWidgetItem;
    item->m_pTreeItem = treeItem;
    if (parent) {
        parent->m_children.insert(index, item);
        parent->m_pTreeItem->insertChild(index, treeItem);
    } else {
        m_topLevel.insert(index, item);
        m_pTree->insertTopLevelItem(index, treeItem);
    }
    m_fromTree.insert(treeItem, item);
    m_items[property].append(item);
    // Expanding takes effect only once the item is in a tree, so it follows the insertion. The
    // same goes for the column span set in updateItem.
    treeItem->setExpanded(true);
    const QList<QtProperty *> children = property->subProperties();
    for (int i = 0; i < children.size(); ++i)
        createItem(children[i], item, i);
    updateItem(item);
    return item;
}

void QtTreePropertyBrowser::removeItem(QtBrowserItem *item) {
    // Children go first, because deleting a tree widget item also deletes its child items and
    // would leave the children's browser items with dangling pointers.
    while (!item->m_children.isEmpty())
        removeItem(item->m_children.last());
    if (item->m_pParent)
        item->m_pParent->m_children.removeAll(item);
    else
        m_topLevel.removeAll(item);
    QList<QtBrowserItem *> &list = m_items[item->m_pProperty];
    list.removeAll(item);
    // Drops the key with the last row, so m_items lists just the properties on show. The reference
    // taken above is invalid after this.
    if (list.isEmpty())
        m_items.remove(item->m_pProperty);
    m_fromTree.remove(item->m_pTreeItem);
    delete item->m_pTreeItem;
    delete item;
}

QString QtTreePropertyBrowser::itemLabel(const QtProperty *property) {
    const QString type = property->propertyDataTypeString();
    if (type.isEmpty() || type.compare(QLatin1String("unsigned"), Qt::CaseInsensitive) == 0)
        return property->propertyName();
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name stays as it
    // is. A name Gain with type float gives "Gain [float]".
    return QStringLiteral("%1 [%2]").arg(property->propertyName(), type);
}

void QtTreePropertyBrowser::updateItem(QtBrowserItem *item) {
    QtProperty *property = item->m_pProperty;
    QTreeWidgetItem *treeItem = item->m_pTreeItem;
    treeItem->setText(0, itemLabel(property));
    treeItem->setToolTip(0, property->propertyName());
    treeItem->setText(1, property->valueText());
    treeItem->setToolTip(1, property->toolTip());
    treeItem->setStatusTip(0, property->toolTip());
    bool enabled = property->isEnabled();
    // Walks up until a disabled ancestor is found: a row is enabled only if its property and all
    // those above it are.
    for (QtBrowserItem *up = item->m_pParent; up && enabled; up = up->m_pParent)
        enabled = up->m_pProperty->isEnabled();
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (enabled)
        flags |= Qt::ItemIsEnabled;
    if (enabled && property->hasValue())
        flags |= Qt::ItemIsEditable;
    treeItem->setFlags(flags);
    // A marked row has no value to show, so it gets a darker background and its name spans both
    // columns. An empty brush restores the normal look.
    const bool marked = m_bMarkWithoutValue && !property->hasValue();
    const QBrush background = marked ? QApplication::palette().brush(QPalette::Midlight) : QBrush();
    treeItem->setBackground(0, background);
    treeItem->setBackground(1, background);
    treeItem->setFirstColumnSpanned(marked);
}

void QtTreePropertyBrowser::slotPropertyInserted(QtProperty *property, QtProperty *parent, QtProperty *after) {
    const QList<QtBrowserItem *> parents = m_items.value(parent);
    for (QtBrowserItem *parentItem : parents) {
        // Without a predecessor, or if it isn't among the children, the new row comes first. If it
        // sits at position 2, the new row gets index 3.
        int index = 0;
        for (int i = 0; after && i < parentItem->m_children.size(); ++i)
            if (parentItem->m_children[i]->m_pProperty == after)
                index = i + 1;
        createItem(property, parentItem, index);
    }
}

void QtTreePropertyBrowser::slotPropertyRemoved(QtProperty *property, QtProperty *parent) {
    const QList<QtBrowserItem *> parents = m_items.value(parent);
    for (QtBrowserItem *parentItem : parents)
        for (QtBrowserItem *child : parentItem->m_children)
            if (child->m_pProperty == property) {
                removeItem(child);
                // removeItem has just changed the list being walked, so the loop must not go on.
                break;
            }
}

void QtTreePropertyBrowser::slotPropertyChanged(QtProperty *property) {
    for (QtBrowserItem *item : m_items.value(property))
        updateItem(item);
}

QWidget *QtTreePropertyBrowser::createEditor(QTreeWidgetItem *treeItem, QWidget *parent) {
    QtBrowserItem *item = m_fromTree.value(treeItem);
    if (!item)
        return nullptr;
    // Without a factory for the manager the row opens no editor, even if its flags allow editing.
    QtAbstractEditorFactoryBase *factory = m_factories.value(item->m_pProperty->propertyManager());
    return factory ? factory->createEditor(item->m_pProperty, parent) : nullptr;
}

void QtTreePropertyBrowser::setPropertiesWithoutValueMarked(bool mark) {
    if (m_bMarkWithoutValue == mark)
        return;
    m_bMarkWithoutValue = mark;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        for (QtBrowserItem *item : it.value())
            updateItem(item);
}

void QtTreePropertyBrowser::setResizeMode(ResizeMode mode) {
    // Indexed by the browser's own ResizeMode, so the order must follow that enum: Fixed is 2 and
    // picks the third entry.
    static const QHeaderView::ResizeMode modes[] = {QHeaderView::Interactive, QHeaderView::Stretch,
                                                    QHeaderView::Fixed, QHeaderView::ResizeToContents};
    m_pTree->header()->setSectionResizeMode(modes[mode]);
}

void QtTreePropertyBrowser::setHeaderVisible(bool visible) { m_pTree->header()->setVisible(visible); }

void QtTreePropertyBrowser::setRootIsDecorated(bool show) { m_pTree->setRootIsDecorated(show); }

void QtTreePropertyBrowser::setExpanded(QtBrowserItem *item, bool expanded) {
    if (item && item->m_pTreeItem)
        item->m_pTreeItem->setExpanded(expanded);
}

bool QtTreePropertyBrowser::isExpanded(QtBrowserItem *item) const {
    return item && item->m_pTreeItem && item->m_pTreeItem->isExpanded();
}

// Looks at the row's own hidden flag alone; a row below a collapsed parent still counts as
// visible.
bool QtTreePropertyBrowser::isItemVisible(QtBrowserItem *item) const {
    return item && item->m_pTreeItem && !item->m_pTreeItem->isHidden();
}

void QtTreePropertyBrowser::editItem(QtBrowserItem *item) {
    if (!item || !item->m_pTreeItem)
        return;
    m_pTree->setCurrentItem(item->m_pTreeItem, 1);
    m_pTree->editItem(item->m_pTreeItem, 1);
}
