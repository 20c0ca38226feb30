#include "treepropertydlg.h"

#include "controlpage.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_shared.h"

#include <QLabel>
#include <QStandardItemModel>

#include <algorithm>

namespace {

const int kPageRole = Qt::UserRole + 1;
// Room beside the longest title, so that it never meets the list's edge.
const int kListMargin = 8;

} // namespace

TreePropertyDlg::TreePropertyDlg(QWidget *parent) : QDialog(parent), m_pModel(new QStandardItemModel)
{
    ui.setupUi(this);
    connect(ui.treeView_Pages, &PageTreeView::currentItemChanged, this, &TreePropertyDlg::treeCurrentItemChanged);
    connect(ui.pushButton_Refresh, &QPushButton::clicked, this, &TreePropertyDlg::onRefresh);
    connect(ui.checkBox_Hex, &QCheckBox::clicked, this, &TreePropertyDlg::dataFormatChanged);
}

TreePropertyDlg::~TreePropertyDlg()
{
    // The pages go while the dialog is whole. Left to the base class, a
    // field mid-edit would end its entry as the closing dialog takes the
    // focus from it, and store it through a dialog half destroyed.
    qDeleteAll(ui.stackedWidget_Pages->findChildren<ControlPage *>(Qt::FindDirectChildrenOnly));
    // The view lets go of the model before the model goes.
    ui.treeView_Pages->setModel(nullptr);
    delete m_pModel;
}

void TreePropertyDlg::beginAddingPages()
{
    m_pModel->clear();
}

QWidget *TreePropertyDlg::pageParent() const
{
    return ui.stackedWidget_Pages;
}

void TreePropertyDlg::addPage(const QIcon &icon, const QString &title, ControlPage *page)
{
    auto *item = new QStandardItem(icon, title);
    item->setData(QVariant::fromValue(page), kPageRole);
    item->setEditable(false);
    m_pModel->invisibleRootItem()->appendRow(item);
    ui.stackedWidget_Pages->addWidget(page);
    page->OnPageAdded();
}

void TreePropertyDlg::finishedAddingPages()
{
    ui.treeView_Pages->setModel(m_pModel);
    if (m_pModel->rowCount() == 0) {
        showNoPages();
        return;
    }
    // The list takes the width of its longest title; a wider dialog widens the page.
    PageTreeView *list = ui.treeView_Pages;
    int titles = 0;
    for (int row = 0; row < m_pModel->rowCount(); ++row)
        titles = std::max(titles, list->sizeHintForIndex(m_pModel->index(row, 0)).width());
    const int listWidth = titles + 2 * list->frameWidth() + kListMargin;
    const QMargins margins = ui.verticalLayout->contentsMargins();
    const int pagesWidth = std::max(ui.stackedWidget_Pages->minimumSizeHint().width(),
                                    width() - listWidth - ui.splitter->handleWidth() - margins.left() - margins.right());
    resize(std::max(width(), listWidth + ui.splitter->handleWidth() + pagesWidth + margins.left() + margins.right()),
           height());
    ui.splitter->setStretchFactor(0, 0);
    ui.splitter->setStretchFactor(1, 1);
    ui.splitter->setSizes({listWidth, pagesWidth});
}

QString TreePropertyDlg::noPagesText() const
{
    return tr("No pages for this sensor.");
}

// An empty frame would look like a failure to draw; the dialog says why.
void TreePropertyDlg::showNoPages()
{
    auto *why = new QLabel(noPagesText(), ui.stackedWidget_Pages);
    why->setObjectName("label_NoPages");
    why->setWordWrap(true);
    why->setAlignment(Qt::AlignCenter);
    why->setMargin(12);
    ui.stackedWidget_Pages->addWidget(why);
    ui.stackedWidget_Pages->setCurrentWidget(why);
    ui.treeView_Pages->hide();
    ui.pushButton_Refresh->setEnabled(false);
    ui.checkBox_Hex->setEnabled(false);
}

ControlPage *TreePropertyDlg::pageAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    return m_pModel->index(index.row(), 0).data(kPageRole).value<ControlPage *>();
}

ControlPage *TreePropertyDlg::currentPage() const
{
    if (ui.treeView_Pages->model() != m_pModel)
        return nullptr;
    return pageAt(ui.treeView_Pages->currentIndex());
}

void TreePropertyDlg::selectPage(const QString &title)
{
    const QList<QStandardItem *> found = m_pModel->findItems(title, Qt::MatchEndsWith, 0);
    if (!found.isEmpty())
        ui.treeView_Pages->setCurrentIndex(found.first()->index());
}

void TreePropertyDlg::refresh(bool invalidateCache)
{
    if (ControlPage *page = currentPage()) {
        page->Refresh(invalidateCache);
        page->RetellRefusal();
    }
}

// Said as the focus went to the page list, the entry ended on the way to
// another page: what it said outlives its page.
void TreePropertyDlg::showEntryStatus(const QString &text)
{
    m_bStatusOfLeaving = !text.isEmpty() && ui.treeView_Pages->hasFocus();
    setStatusLine(text);
}

void TreePropertyDlg::setStatusLine(const QString &text)
{
    ui.label_Status->setText(text);
    ui.label_Status->setVisible(!text.isEmpty());
}

void TreePropertyDlg::MonitorAdd(unsigned space, unsigned addressType, unsigned address, unsigned value,
                                 ControlPage *page, unsigned id)
{
    m_Monitors.push_back(RegMonitor{addressType, space, address, value, page, id});
}

void TreePropertyDlg::MonitorAdd(_mi_camera_t *camera, const char *registerName, unsigned value, ControlPage *page,
                                 int id)
{
    const _mi_reg_data_t *reg = camera ? mi_FindRegister(camera, registerName) : nullptr;
    if (!reg)
        return;
    const _mi_addr_space_t *space = reg->addr_space_rec;
    MonitorAdd(space ? space->value : 0, space ? space->type : 0, reg->reg_addr, value, page,
               static_cast<unsigned>(id));
}

void TreePropertyDlg::MonitorRecord(const mi_shared_t<double> *value, ControlPage *page, int id)
{
    if (value)
        m_RecordMonitors.push_back(RecordMonitor{value, mi_loadShared(*value), page, static_cast<unsigned>(id)});
}

void TreePropertyDlg::Check(int addressType, unsigned space, unsigned address, unsigned value, int maskMatch)
{
    ControlPage *current = currentPage();
    if (!current)
        return;
    std::vector<unsigned> told;
    // By index: a page told of a change may watch more registers.
    for (size_t i = 0; i < m_Monitors.size(); ++i) {
        RegMonitor &m = m_Monitors[i];
        const bool sameSpace = m.space == space || (maskMatch && (m.space & space) != 0);
        if (m.address != address || m.value == value || m.addressType != static_cast<unsigned>(addressType) ||
            !sameSpace)
            continue;
        m.value = value;
        if (m.page == current) {
            current->OnRegChanged(static_cast<int>(m.id), value);
            told.push_back(m.id);
        }
    }
    checkRecord(current, told);
    current->RetellRefusal();
}

// The record is brought up to date before the write is told here, on
// whichever thread wrote; a page already told with the id has shown it.
void TreePropertyDlg::checkRecord(ControlPage *current, const std::vector<unsigned> &told)
{
    for (size_t i = 0; i < m_RecordMonitors.size(); ++i) {
        RecordMonitor &m = m_RecordMonitors[i];
        const double now = mi_loadShared(*m.value);
        if (now == m.last)
            continue;
        m.last = now;
        if (m.page == current && std::find(told.begin(), told.end(), m.id) == told.end())
            current->OnRegChanged(static_cast<int>(m.id), 0);
    }
}

void TreePropertyDlg::onRefresh()
{
    refresh(true);
}

void TreePropertyDlg::dataFormatChanged()
{
    if (ControlPage *page = currentPage())
        page->SetIntFormat(ui.checkBox_Hex->isChecked() ? ControlPage::Hex : ControlPage::Decimal);
}

void TreePropertyDlg::onStateChanged(TState state, int value)
{
    if (ControlPage *page = currentPage()) {
        page->OnAutoUpdate(state, value);
        page->RetellRefusal();
    }
}

// A refusal of the entry the change ended would otherwise be cleared with
// the page it was made on, and never seen: it is told on the next page,
// with the page it came from. One told before the change is not carried.
void TreePropertyDlg::treeCurrentItemChanged(const QModelIndex &current, const QModelIndex &previous)
{
    ControlPage *left = pageAt(previous);
    if (left) {
        left->ForgetRefusal();
        left->OnLeaveActive();
        left->hide();
    }
    const bool carried = left && m_bStatusOfLeaving;
    setStatusLine(carried ? tr("%1: %2").arg(previous.data().toString(), ui.label_Status->text()) : QString());
    m_bStatusOfLeaving = false;
    ControlPage *page = pageAt(current);
    if (!page)
        return;
    page->OnSetActive();
    ui.stackedWidget_Pages->setCurrentIndex(current.row());
    page->show();
    ui.checkBox_Hex->setEnabled(page->IsFormatControlSupported());
    ui.checkBox_Hex->setChecked(page->GetIntFormat() == ControlPage::Hex);
}
