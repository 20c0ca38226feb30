// A dialog of control pages: the tree of page titles, the current page and
// the register monitors through which pages learn of writes made by anyone.
// Main thread only.
#pragma once

#include "colorpipe/colorpipe_states.h"
#include "ui_treepropertydlg.h"

#include <QDialog>
#include <QIcon>

#include <vector>

class ControlPage;
class QStandardItemModel;
struct _mi_camera_t;

struct RegMonitor {
    unsigned addressType;
    unsigned space;
    unsigned address;
    unsigned value;
    ControlPage *page;
    unsigned id;
};

// A value of the sensor-control record that a page shows. The record
// follows writes that no watched register tells of (a skip write moves the
// row time through the output size the family's hook sets), and a write of
// a register's own value again may bring a record that fell behind up to
// date: a page told only of changed registers would keep showing the old
// value.
struct RecordMonitor {
    const mi_shared_t<double> *value;
    double last;
    ControlPage *page;
    unsigned id;
};

class TreePropertyDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TreePropertyDlg(QWidget *parent);
    ~TreePropertyDlg() override;

    void beginAddingPages();
    QWidget *pageParent() const;
    void addPage(const QIcon &icon, const QString &title, ControlPage *page);
    void finishedAddingPages();
    ControlPage *currentPage() const;
    void selectPage(const QString &title);
    void refresh(bool invalidateCache);
    // Why the current page did not store an entry; an empty text clears it.
    void showEntryStatus(const QString &text);
    void MonitorAdd(unsigned space, unsigned addressType, unsigned address, unsigned value, ControlPage *page,
                    unsigned id);
    void MonitorAdd(_mi_camera_t *camera, const char *registerName, unsigned value, ControlPage *page, int id);
    // The page is told with `id`, as for a register, when a write leaves
    // the record's value other than the page was last told of.
    void MonitorRecord(const mi_shared_t<double> *value, ControlPage *page, int id);
    void Check(int addressType, unsigned space, unsigned address, unsigned value, int maskMatch);

  public Q_SLOTS:
    void onRefresh();
    void dataFormatChanged();
    void onStateChanged(TState state, int value);
    void treeCurrentItemChanged(const QModelIndex &current, const QModelIndex &previous);

  protected:
    ControlPage *pageAt(const QModelIndex &index) const;
    // Shown in place of the pages when the sensor supports none of them.
    virtual QString noPagesText() const;

    Ui_TreePropertyDlg ui;
    QStandardItemModel *m_pModel;
    std::vector<RegMonitor> m_Monitors;
    std::vector<RecordMonitor> m_RecordMonitors;

  private:
    void showNoPages();
    void checkRecord(ControlPage *current, const std::vector<unsigned> &told);
    void setStatusLine(const QString &text);

    bool m_bStatusOfLeaving = false; // the status line tells of an entry ended on the way to another page
};
