/*
 * Gives a table cell a check box as its editor and turns the box's state changes into
 * RegisterBitClicked with the cell's column. The view fills the box from the model through
 * setEditorData and stores it through setModelData. One signal mapper serves all the boxes and
 * carries the column from createEditor to the signal.
 */
#include "bitfieldcheckboxdelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalMapper>

BitfieldCheckboxDelegate::BitfieldCheckboxDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_pMapper(new QSignalMapper(this))
{
    connect(m_pMapper, &QSignalMapper::mappedInt, this, &BitfieldCheckboxDelegate::RegisterBitClicked);
}

QWidget *BitfieldCheckboxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                const QModelIndex &index) const
{
    auto *box = new QCheckBox(parent);
    connect(box, &QCheckBox::stateChanged, m_pMapper, qOverload<>(&QSignalMapper::map));
    // The column is fixed when the box is made. QSignalMapper drops the entry itself when the box
    // is destroyed, so closing an editor needs no clean-up here.
    m_pMapper->setMapping(box, index.column());
    return box;
}

void BitfieldCheckboxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QCheckBox *>(editor);
    if (!box)
        return;
    box->setEnabled(index.data(Qt::UserRole).toBool());
    box->setChecked(index.data(Qt::DisplayRole).toBool());
}

void BitfieldCheckboxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                            const QModelIndex &index) const
{
    // Qt::Checked is 2 and Qt::Unchecked is 0, so a ticked box reaches the model as 2, not as 1.
    if (auto *box = qobject_cast<QCheckBox *>(editor))
        model->setData(index, static_cast<int>(box->checkState()), Qt::EditRole);
}

void BitfieldCheckboxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                    const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

void BitfieldCheckboxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (!index.isValid() || index.row() != 1) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem box(option);
    box.checkState = Qt::Checked;
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
}
