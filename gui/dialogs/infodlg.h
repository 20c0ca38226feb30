// The information panel: what the window is connected to and how the stream
// runs, as a two-column table kept current by a 200 ms tick.
//
// Threads: main thread only. The counters, rates and clocks it shows are
// written by the stream threads and read here without a lock, for display.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QMap>
#include <QVector>

#include <cstdint>

class CApBase;
class QTableView;
class QTimer;
class VistrelX;

class InfoModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum InfoKey {
        Sensor,
        PartNumber,
        SensorVersion,
        Variant,
        Blank1,
        BuildName,
        BuildVersion,
        BuildDate,
        Blank2,
        DemoBoard,
        Firmware,
        ArrayClock,
        PixelClock,
        Width,
        Height,
        ImageType,
        Blank3,
        Frames,
        DroppedFrames,
        Blank4,
        FpsSensor,
        FpsDatalink,
        FpsDisplay,
        CursorPos,
        KeyCount
    };

    // The rows are decided here, once: the "Variant" row only for a sensor
    // that has a product variant.
    InfoModel(QObject *parent, CApBase *camera);

    void Add(InfoKey key, const QString &label, const QString &value, const QString &tooltip);
    void updateItem(InfoKey key, const QString &value);
    // The row of the key, or -1 when it has none.
    int rowOf(InfoKey key) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  private:
    CApBase *m_pApBase;
    QMap<InfoKey, QString> m_Labels;
    QMap<InfoKey, QString> m_Values;
    QMap<InfoKey, QString> m_Tooltips;
    QVector<InfoKey> m_Keys;
    int m_nRowOfKey[KeyCount] = {};
};

// The pixel clock an array clock gives at the array-to-pixel clock ratio,
// truncated to whole hertz; a ratio of 0 or one that is not finite (or a
// result out of range) keeps the current value rather than make one up.
int32_t PixelClockFromArray(int32_t arrayClock, double ratio, int32_t current);

class InfoDlg : public QDialog {
    Q_OBJECT
  public:
    explicit InfoDlg(VistrelX *mainWindow);
    ~InfoDlg() override;

    void setCamera(CApBase *camera);
    void Refresh();
    void CreateModel();
    int tableWidth() const;
    QSize sizeHint() const override;

    InfoModel *model() const { return m_pModel; }
    QTableView *tableView() const { return m_pTable; }
    QTimer *timer() const { return m_pTimer; }
    int countdown() const { return m_nCountdown; }
    // How often the slow rows were rewritten.
    int refreshes() const { return m_nRefreshes; }

  public Q_SLOTS:
    void UpdateInfo();

  private:
    void write(InfoModel::InfoKey key, const QString &value);
    void repaintValue(InfoModel::InfoKey key);
    void writeClocks();

    VistrelX *m_pWindow;
    CApBase *m_pApBase = nullptr;
    QTableView *m_pTable;
    InfoModel *m_pModel = nullptr;
    QTimer *m_pTimer = nullptr;
    int m_nCountdown = 0;
    int m_nRefreshes = 0;
};
