// The register tree of the Registers dock: header clicks switch a column's
// format, the context menu adds rows to the favourites or removes them, and
// the current row is handed to the detail pane.
#pragma once

#include <QTreeView>

class QAction;
class RegisterModel;

// Main thread only.
class RegisterView : public QTreeView {
    Q_OBJECT

  public:
    explicit RegisterView(QWidget *parent = nullptr);

    // The one context-menu entry for a position in the viewport, or null
    // where there is no item.
    QAction *contextAction(const QPoint &pos) const;
    int addressWidth() const { return m_nAddrWidth; }
    int valueWidth() const { return m_nValueWidth; }

  public Q_SLOTS:
    void clicked_header(int section);
    void addToFavorite();
    void RemoveFromFavorite();
    void headerResizedByUser(int section, int oldSize, int newSize);

  Q_SIGNALS:
    void mostRecentSelection(const QModelIndex &index, bool cached);

  protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    RegisterModel *registerModel() const;
    bool onFavorites() const;

    QAction *m_pAddToFavorite;
    QAction *m_pRemoveFromFavorite;
    int m_nAddrWidth = 100;
    int m_nValueWidth = 100;
    int m_nResizing = 0;
};
