/*
 * Passes header clicks, selection changes and menu actions on to whatever RegisterModel is set at
 * that moment, and does nothing to a model of another class. The widths a user drags are
 * remembered and used at the next resize, where the middle column gets what the outer two leave.
 */
#include "registerview.h"

#include "registerdlg.h"
#include "registermodel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>

RegisterView::RegisterView(QWidget *parent)
    : QTreeView(parent), m_pAddToFavorite(new QAction(tr("&Add to Favorite"), this)),
      m_pRemoveFromFavorite(new QAction(tr("&Remove from Favorite"), this))
{
    connect(header(), &QHeaderView::sectionClicked, this, &RegisterView::clicked_header);
    connect(header(), &QHeaderView::sectionResized, this, &RegisterView::headerResizedByUser);
    connect(m_pAddToFavorite, &QAction::triggered, this, &RegisterView::addToFavorite);
    connect(m_pRemoveFromFavorite, &QAction::triggered, this, &RegisterView::RemoveFromFavorite);
    // A header reports sectionClicked only for clickable sections; without this the formats could
    // not be switched.
    header()->setSectionsClickable(true);
    resizeColumnToContents(1);
}

RegisterModel *RegisterView::registerModel() const
{
    return qobject_cast<RegisterModel *>(model());
}

// The dock is the nearest RegisterDlg up the widget tree.
bool RegisterView::onFavorites() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *dlg = qobject_cast<RegisterDlg *>(w))
            return dlg->isCurrentFavorite();
    return false;
}

void RegisterView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (selectionModel() && selectionModel()->currentIndex().isValid())
        Q_EMIT mostRecentSelection(selectionModel()->currentIndex(), true);
    QTreeView::selectionChanged(selected, deselected);
}

void RegisterView::resizeEvent(QResizeEvent *event)
{
    // While the counter is up, headerResizedByUser() ignores the width changes this causes, so
    // they are not stored as the user's. A width of 500 with 100 and 100 leaves 300.
    ++m_nResizing;
    setColumnWidth(1, event->size().width() - m_nAddrWidth - m_nValueWidth);
    --m_nResizing;
}

void RegisterView::headerResizedByUser(int section, int, int newSize)
{
    if (m_nResizing > 0)
        return;
    // Column 1 is not stored, as it takes the remainder. A value column dragged to 180 is
    // remembered as 100.
    if (section == 0)
        m_nAddrWidth = newSize;
    else if (section == 2)
        m_nValueWidth = qMin(newSize, 100);
}

void RegisterView::clicked_header(int section)
{
    RegisterModel *m = registerModel();
    if (!m)
        return;
    // The address and value columns go from any nonzero format to 0, the name column only from 1;
    // its other formats go to 1.
    if (section == 0)
        m->setFormatAdr(m->formatAdr() != 0 ? 0 : 1);
    else if (section == 1)
        m->setFormatSym(m->formatSym() == 1 ? 0 : 1);
    else if (section == 2)
        m->setFormatVal(m->formatVal() != 0 ? 0 : 1);
}

QAction *RegisterView::contextAction(const QPoint &pos) const
{
    if (!indexAt(pos).isValid())
        return nullptr;
    return onFavorites() ? m_pRemoveFromFavorite : m_pAddToFavorite;
}

void RegisterView::contextMenuEvent(QContextMenuEvent *event)
{
    QTreeView::contextMenuEvent(event);
    QAction *act = contextAction(event->pos());
    if (!act)
        return;
    QMenu menu(this);
    menu.addAction(act);
    menu.exec(event->globalPos());
}

void RegisterView::addToFavorite()
{
    RegisterModel *m = registerModel();
    if (!m || !selectionModel())
        return;
    // Works on the selection, not on the row under the mouse; selectedRows() gives one index for
    // each fully selected row.
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    for (const QModelIndex &row : rows)
        m->addToFavorite(row);
}

void RegisterView::RemoveFromFavorite()
{
    RegisterModel *m = registerModel();
    // All rows go in one call, because each removal shifts the rows after it.
    if (m && selectionModel())
        m->removeFromFavorite(selectionModel()->selectedRows(0));
}
