// The page tree of the control-page dialogs: a tree view that reports each
// change of its current index.
#pragma once

#include <QTreeView>

class PageTreeView : public QTreeView {
    Q_OBJECT
  public:
    using QTreeView::QTreeView;

  Q_SIGNALS:
    void currentItemChanged(const QModelIndex &current, const QModelIndex &previous);

  protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        Q_EMIT currentItemChanged(current, previous);
    }
};
