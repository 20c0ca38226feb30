// The favourites: sensor registers kept by symbol per sensor, shown as a
// page of their own.
#include "registermodel.h"

#include "camera/apbase.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_reglookup.h"

#include <QSet>

#include <algorithm>

// A bitfield row stands for its register, so the parent's item is what gets stored. The page on
// screen is not listed again here.
void RegisterModel::addToFavorite(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    QModelIndex row = hierarchyLevel(index) == 2 ? parent(index) : index;
    const RegModelItem &item = constItemFromIndex(row);
    if (item.isEmpty() || item.isBitfield())
        return;
    // The symbol is all FavoritesString() saves, so an item without one could not be restored.
    QString symbol = item.symbol();
    if (symbol.isEmpty())
        return;
    for (const RegModelItem &favorite : std::as_const(m_Favorites))
        if (favorite.symbol().compare(symbol, Qt::CaseInsensitive) == 0)
            return;
    m_Favorites.append(item);
}

// Only sensor registers are found by symbol: a chip register made a
// favourite comes back only where a sensor register has its symbol.
void RegisterModel::addToFavorite(const QString &symbol)
{
    _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    QByteArray text = symbol.toUtf8();
    if (symbol.isEmpty() || !cam || !mi_ExistsRegister(cam, text.constData()))
        return;
    const _mi_sensor_t *sensor = cam->sensor;
    // There is no break at a match: each register with this symbol is added, compared without
    // regard to case.
    for (mi_u32 i = 0; sensor && sensor->regs && i < sensor->num_regs; ++i)
        if (osal_stricmp(sensor->regs[i].unique_desc, text.constData()) == 0)
            m_Favorites.append(RegModelItem(m_pApBase, -1, static_cast<int>(i)));
}

void RegisterModel::removeFromFavorite(const QList<QModelIndex> &indexes)
{
    // A register selected along with its bitfields gives the same row several times; the set keeps
    // it from being removed more than once. Rows are used as positions in m_Favorites, so the
    // indexes must come from the favourites page.
    QSet<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            rows.insert(hierarchyLevel(index) == 2 ? static_cast<int>(index.internalId()) : index.row());
    QList<int> sorted(rows.begin(), rows.end());
    // Highest row first: of rows 1 and 3, removing 1 first would shift 3 to 2.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (int row : std::as_const(sorted))
        if (row < m_Favorites.size())
            m_Favorites.removeAt(row);
    showRows(m_Favorites);
}

QString RegisterModel::FavoritesString() const
{
    QString text;
    for (const RegModelItem &favorite : m_Favorites)
        text += favorite.symbol() + QLatin1Char(',');
    return text;
}

// Replaces the whole list. The comma FavoritesString() puts after each symbol leaves an empty last
// piece, "A,B," giving A, B and "", which is skipped; null text just empties the list.
void RegisterModel::FavoritesString(const char *text)
{
    m_Favorites.clear();
    const QStringList pieces = QString::fromLatin1(text ? text : "").split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString &piece : pieces)
        if (!piece.isEmpty())
            addToFavorite(piece);
}
