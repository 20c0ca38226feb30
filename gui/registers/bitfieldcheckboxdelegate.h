// Draws and edits the check-box row of the detail pane's bit tables: row 1
// cells hold a bit's state (display role) and whether it may be changed
// (user role); each cell's check box reports a click by its column.
#pragma once

#include <QStyledItemDelegate>

class QSignalMapper;

// Main thread only.
class BitfieldCheckboxDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit BitfieldCheckboxDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  Q_SIGNALS:
    void RegisterBitClicked(int col);

  private:
    QSignalMapper *m_pMapper;
};
