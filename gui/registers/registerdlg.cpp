/*
 * Runs the register window: the page list decides what the model lists, and the tree and the
 * detail pane share that one model. A change of the list's current entry calls CreateModel by
 * signal, so code that moves the list also relists the model. Listing resets the model and voids
 * its indexes; the row last shown is therefore kept as a key in m_Shown, and reselect looks it up
 * after the reset. A timer rereads the rows in view while the window is visible.
 */
#include "registerdlg.h"

#include "registermodel.h"
#include "vistrelx.h"

#include "camera/apbase.h"
#include "devicelib/mi_ascii.h"

#include <QAction>
#include <QSignalBlocker>
#include <QTimer>


namespace {

constexpr int kRegisterSearch = 57636;
constexpr int kRereadMs = 500;
// The chip an entry of the page list stands for, beside its page kind.
constexpr int kChipRole = Qt::UserRole + 1;

_mi_sensor_t *sensor_of(const CApBase *ap)
{
    return ap && ap->m_pCamera ? ap->m_pCamera->sensor : nullptr;
}

// The register row of an index in view; the fallback when none is there.
int register_row(const QModelIndex &index, int fallback)
{
    if (!index.isValid())
        return fallback;
    // A bitfield's parent is its register, so a bitfield in row 3 under register 12 answers 12.
    return index.parent().isValid() ? index.parent().row() : index.row();
}

} // namespace

RegisterDlg::RegisterDlg(VistrelX *mainWindow)
    : QDialog(nullptr), m_pMainWindow(mainWindow), m_pRereadTimer(new QTimer(this))
{
    ui.setupUi(this);
    connect(m_pRereadTimer, &QTimer::timeout, this, &RegisterDlg::RereadShownRows);
    m_pRereadTimer->start(kRereadMs);
    connect(ui.comboBox_Page, &QComboBox::currentIndexChanged, this, &RegisterDlg::CreateModel);
    connect(ui.btnSearchReg, &QPushButton::clicked, this, &RegisterDlg::OnBnClickedRgstrSearch);
    connect(ui.treeView_Regs, &RegisterView::mostRecentSelection, ui.widgetRegView,
            &RegisterViewWidget::UpdateRegisterInfo);
    connect(ui.treeView_Regs, &RegisterView::mostRecentSelection, this, [this](const QModelIndex &index) {
        if (m_pModel)
            m_Shown = m_pModel->keyOf(index);
    });
}

RegisterDlg::~RegisterDlg()
{
    // The model is made without a parent, so nothing but dropModel deletes it.
    dropModel();
}

void RegisterDlg::dropModel()
{
    if (!m_pModel)
        return;
    // Both views let go of the model before it is deleted. The delete is immediate, not deferred,
    // because the model's destructor saves the options that the next model's constructor loads.
    ui.treeView_Regs->setModel(nullptr);
    ui.widgetRegView->setModel(nullptr);
    delete m_pModel;
    m_pModel = nullptr;
}

void RegisterDlg::setCamera(CApBase *camera)
{
    m_pApBase = camera;
    // The key holds a pointer to an address space of the previous camera's sensor, so it must not
    // outlive the change.
    m_Shown = {};
    if (camera && camera->m_n != -1) {
        CreatePageSelection();
        CreateModel();
    }
}

// A chip entry carries its chip, so that a page listed under another label
// than the chip's name still lists the chip's registers.
void RegisterDlg::CreatePageSelection()
{
    QComboBox *pages = ui.comboBox_Page;
    pages->clear();
    const _mi_sensor_t *sensor = sensor_of(m_pApBase);
    if (sensor && sensor->addr_spaces) {
        const _mi_addr_space_list_t *list = sensor->addr_spaces;
        for (mi_u32 i = 0; list->spaces && i < list->num_spaces; ++i)
            pages->addItem(QIcon(), QString::fromUtf8(list->spaces[i].description), int(SensorPage));
    } else {
        // This label matches no address space, so Populate leaves type and value at 0, pageSpace
        // answers null, and the page lists the registers without a space record.
        pages->addItem(QIcon(), "Sensor");
    }
    const _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    for (int c = 0; cam && cam->chip && c < cam->num_chips; ++c) {
        const _mi_chip_t &chip = cam->chip[c];
        if (chip.num_regs == 0)
            continue;
        bool quelt = osal_stricmp(chip.chip_name, "Quelt Bridge Unit") == 0;
        pages->addItem(QIcon(), quelt ? QString("QELT") : QString::fromUtf8(chip.chip_name), int(ChipPage));
        // Chips without registers are skipped, so the position in the list does not tell the chip.
        // With chips 0, 1 and 2 and chip 1 empty, the second chip entry carries 2.
        pages->setItemData(pages->count() - 1, c, kChipRole);
    }
    pages->addItem(QIcon(), "Favorites", int(FavoritesPage));
}

void RegisterDlg::CreateModel()
{
    if (!m_pModel) {
        m_pModel = new RegisterModel(nullptr, m_pApBase);
        ui.treeView_Regs->setModel(m_pModel);
        ui.widgetRegView->setModel(m_pModel);
        // Connected after the setModel calls, because slots run in the order of connection: the
        // views have handled the reset before reselect picks a row. It also precedes the first
        // listing, so a model made by Refresh gets the old row back.
        connect(m_pModel, &QAbstractItemModel::modelReset, this, &RegisterDlg::reselect);
    }
    QComboBox *pages = ui.comboBox_Page;
    int kind = pages->currentData().toInt();
    QVariant chip = pages->currentData(kChipRole);
    // The kind is tested by bits, 1 for a chip and 2 for favourites. An empty page list gives 0
    // and no chip, and so goes to Populate as a sensor page.
    if ((kind & 1) && chip.isValid())
        m_pModel->PopulateChip(chip.toInt());
    else
        m_pModel->Populate(pages->currentText(), kind);
}

// The page in view stays in view where it is still offered, and is listed
// once, with every value read from the device.
void RegisterDlg::Refresh()
{
    // Keeps the moment without a model from being painted.
    setUpdatesEnabled(false);
    const QComboBox *pages = ui.comboBox_Page;
    const QString text = pages->currentText();
    const QVariant kind = pages->currentData(), chip = pages->currentData(kChipRole);
    dropModel();
    {
        // Clearing the list, adding the first entry and choosing another one each change the
        // current index. Unblocked, each change would make CreateModel list a page; blocked, the
        // one call below does it.
        const QSignalBlocker listing(ui.comboBox_Page);
        CreatePageSelection();
        listPageAgain(text, kind, chip);
    }
    CreateModel();
    setUpdatesEnabled(true);
}

void RegisterDlg::listPageAgain(const QString &text, const QVariant &kind, const QVariant &chip)
{
    // Text, kind and chip must all agree, since entries of different kinds may share a label.
    // Without a match the first entry stays current, as it became when the list was refilled.
    QComboBox *pages = ui.comboBox_Page;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->itemText(i) == text && pages->itemData(i) == kind && pages->itemData(i, kChipRole) == chip) {
            pages->setCurrentIndex(i);
            return;
        }
}

void RegisterDlg::reselect()
{
    const QModelIndex row = m_pModel ? m_pModel->findRow(m_Shown) : QModelIndex();
    if (!row.isValid()) {
        // Forgotten for good, so that a later page which happens to hold the register does not
        // bring the selection back.
        m_Shown = {};
        return;
    }
    RegisterView *tree = ui.treeView_Regs;
    if (row.parent().isValid())
        tree->expand(row.parent());
    tree->selectionModel()->setCurrentIndex(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

bool RegisterDlg::isCurrentFavorite() const
{
    return (ui.comboBox_Page->currentData().toInt() & 2) != 0;
}

void RegisterDlg::OnBnClickedRgstrSearch()
{
    if (QAction *search = m_pMainWindow ? m_pMainWindow->action(kRegisterSearch) : nullptr)
        search->trigger();
}

void RegisterDlg::SetCurrentPage(_mi_reg_data_t *reg, int)
{
    int entry = 0;
    if (reg && reg->addr_space_rec) {
        // The label must match the text that CreatePageSelection took from the same description. A
        // register without a space record, or with one that is not listed, leads to the first
        // page.
        int found = ui.comboBox_Page->findText(QString::fromUtf8(reg->addr_space_rec->description),
                                               Qt::MatchExactly | Qt::MatchCaseSensitive);
        entry = found < 0 ? 0 : found;
    }
    ui.comboBox_Page->setCurrentIndex(entry);
}

void RegisterDlg::SelectRegister(int reg, int bit)
{
    _mi_sensor_t *sensor = sensor_of(m_pApBase);
    if (!sensor || !m_pModel || reg < 0 || static_cast<mi_u32>(reg) >= sensor->num_regs)
        return;
    _mi_reg_data_t *record = &sensor->regs[reg];
    // This must come first: a changed index runs CreateModel before the call returns, so the
    // search below already sees the rows of the register's page.
    SetCurrentPage(record, bit);
    QModelIndex idx = m_pModel->findSensorRegister(record);
    m_pModel->RefreshFromHardware(idx);
    RegisterView *tree = ui.treeView_Regs;
    // A bit of -1, or one past the register's bitfields, selects the register itself.
    if (idx.isValid() && bit >= 0 && static_cast<mi_u32>(bit) < record->num_bitfields) {
        if (!tree->isExpanded(idx))
            tree->expand(idx);
        idx = m_pModel->findSensorBitfield(idx, bit);
    }
    // Cleared before the validity test, so that a register missing from the page leaves nothing
    // selected rather than the previous row.
    tree->selectionModel()->clearSelection();
    if (!idx.isValid())
        return;
    tree->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->scrollTo(idx, QAbstractItemView::PositionAtCenter);
}

void RegisterDlg::SelectRegister(_mi_reg_data_t *reg, mi_bitfield_t *bit)
{
    _mi_sensor_t *sensor = sensor_of(m_pApBase);
    // The record must lie in this sensor's own array, because its distance from the start becomes
    // the index: regs + 5 gives 5. A bitfield that is not in the register's array gives -1, and
    // the register alone is selected.
    if (!sensor || !reg || reg < sensor->regs || reg >= sensor->regs + sensor->num_regs)
        return;
    int bitIndex = -1;
    if (bit && reg->bitfields && bit >= reg->bitfields && bit < reg->bitfields + reg->num_bitfields)
        bitIndex = static_cast<int>(bit - reg->bitfields);
    SelectRegister(static_cast<int>(reg - sensor->regs), bitIndex);
}

// ---- values that change elsewhere ----------------------------------------------------

void RegisterDlg::RegisterWritten(int addrType, unsigned space, unsigned address)
{
    if (m_pModel)
        m_pModel->RegisterWritten(addrType, space, address);
}

void RegisterDlg::RereadShownRows()
{
    // The timer runs on while the window is hidden; this test is what keeps it from reading the
    // device then.
    if (!m_pModel || !isVisible())
        return;
    const RegisterView *tree = ui.treeView_Regs;
    const int bottom = tree->viewport()->height() - 1;
    // If the rows end above the lower edge, no index is found there and the last row stands in. If
    // the top line is a bitfield, its register is still included although it has scrolled out of
    // view.
    m_pModel->RereadChangingRows(register_row(tree->indexAt(QPoint(0, 0)), 0),
                                 register_row(tree->indexAt(QPoint(0, bottom)), m_pModel->rowCount() - 1));
}

// ---- formats, passed to the model ----------------------------------------------------

void RegisterDlg::setFormatAdr(int v)
{
    // The formats live in the model. With no model a setter does nothing, and the getters below
    // answer 0 or false.
    if (m_pModel)
        m_pModel->setFormatAdr(v);
}

void RegisterDlg::setFormatSym(int v)
{
    if (m_pModel)
        m_pModel->setFormatSym(v);
}

void RegisterDlg::setFormatVal(int v)
{
    if (m_pModel)
        m_pModel->setFormatVal(v);
}

void RegisterDlg::setShowReserved(bool on)
{
    if (m_pModel)
        m_pModel->setShowReserved(on);
}

int RegisterDlg::formatAdr() const
{
    return m_pModel ? m_pModel->formatAdr() : 0;
}

int RegisterDlg::formatSym() const
{
    return m_pModel ? m_pModel->formatSym() : 0;
}

int RegisterDlg::formatVal() const
{
    return m_pModel ? m_pModel->formatVal() : 0;
}

bool RegisterDlg::showReserved() const
{
    return m_pModel ? m_pModel->showReserved() : false;
}

QSize RegisterDlg::sizeHint() const
{
    QSize hint = QDialog::sizeHint();
    // The width comes from tableWidth, 400 + 4 = 404; the height stays what the layout asks for.
    hint.setWidth(tableWidth() + 4);
    return hint;
}
