// The item model behind the Registers dock: the registers of one page (an
// address space of the sensor, a board chip, or the favourites) with their
// bitfields as child rows, in the columns Address, Display Name and Value.
// It also keeps the favourites and the column formats of the sensor.
#pragma once

#include "regmodelitem.h"

#include <QAbstractItemModel>
#include <QList>

class CApBase;
struct _mi_addr_space_t;

// Main thread only. Reads and writes reach the device synchronously.
//
// Indexes: a register row carries the internal id -1, a bitfield row the
// row number of its register. Only column 0 of a register row has children,
// as views and item-model checks expect of a tree.
class RegisterModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    RegisterModel(QObject *parent, CApBase *camera);
    ~RegisterModel() override;

    CApBase *camera() const { return m_pApBase; }

    // kind: bit 0 a chip page (found by its text), bit 1 the favourites,
    // neither an address space of the sensor.
    void Populate(const QString &page, int kind);
    // The registers of the board's chip n, whatever the page is called.
    void PopulateChip(int chip);
    void Repopulate();
    void RefreshFromHardware(const QModelIndex &index);
    // A sensor register written elsewhere (a page, a preset, a script, the
    // automatic exposure), named as the camera object reports it: its rows
    // read it again. The model's own writes read back by themselves.
    void RegisterWritten(int addrType, unsigned space, unsigned address);
    // Rows first to last whose registers change by themselves read them
    // again; only a value that moved is redrawn.
    void RereadChangingRows(int first, int last);

    int formatAdr() const { return m_nFormatAdr; }
    int formatSym() const { return m_nFormatSym; }
    int formatVal() const { return m_nFormatVal; }
    void setFormatAdr(int v) { setFormat(m_nFormatAdr, v, 0); }
    void setFormatSym(int v) { setFormat(m_nFormatSym, v, 1); }
    void setFormatVal(int v) { setFormat(m_nFormatVal, v, 2); }
    bool showReserved() const { return m_bShowReserved; }
    void setShowReserved(bool on);
    bool expandAll() const { return m_bExpandAll; }

    // What names a row across a re-listing of the page or a new model:
    // its chip, its register's address space and address, and its bitfield
    // (-1 for the register itself).
    struct RowKey {
        bool valid = false;
        int chip = -1;
        const _mi_addr_space_t *space = nullptr;
        unsigned address = 0;
        int bit = -1;
    };
    RowKey keyOf(const QModelIndex &index) const;
    // The row the key names on the page listed now; invalid when not there.
    QModelIndex findRow(const RowKey &key) const;
    QModelIndex findSensorRegister(const _mi_reg_data_t *reg) const;
    QModelIndex findSensorBitfield(const QModelIndex &registerIndex, int bit) const;
    int hierarchyLevel(const QModelIndex &index) const;
    RegModelItem &itemFromIndex(const QModelIndex &index);
    const RegModelItem &constItemFromIndex(const QModelIndex &index) const;
    int pageChip() const { return m_nChip; }

    void addToFavorite(const QModelIndex &index);
    void addToFavorite(const QString &symbol);
    void removeFromFavorite(const QList<QModelIndex> &indexes);
    QString FavoritesString() const;
    void FavoritesString(const char *text);
    int favoriteCount() const { return static_cast<int>(m_Favorites.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Why the last write did not go through; empty when it did, and once
    // the value it concerned was read again.
    QString lastWriteStatus() const { return m_sWriteStatus; }
    void forgetWriteStatus() { m_sWriteStatus.clear(); }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  private:
    void setFormat(int &format, int v, int column);
    const _mi_addr_space_t *pageSpace() const;
    bool locate(const QModelIndex &index, int *row, int *bit) const;
    typed_value_t valueOf(const RegModelItem &item, const QVariant &value) const;
    void readBack(const QModelIndex &index);
    void rereadRow(int row);
    static bool sameRegister(const RegModelItem &item, const RowKey &key);
    static int bitOf(const RegModelItem &item);
    static QString writeStatus(const RegModelItem &item, int result);
    static QString typingStatus(const RegModelItem &item, const typed_value_t &value);
    void showRows(const QList<RegModelItem> &rows);
    void loadOptions();
    void saveOptions();

    CApBase *m_pApBase;
    int m_nChip = -1;
    unsigned m_nSpaceType = 0;
    unsigned m_nSpaceValue = 0;
    int m_nFormatAdr = 0;
    int m_nFormatSym = 0;
    int m_nFormatVal = 0;
    bool m_bShowReserved = false;
    bool m_bExpandAll = false;
    QList<RegModelItem> m_Rows;
    QList<RegModelItem> m_Favorites;
    QString m_sWriteStatus;
    bool m_bWriting = false;
};
