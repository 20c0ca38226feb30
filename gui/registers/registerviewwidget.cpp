/*
 * Shows one register or bitfield in detail and writes what the user changes back through the
 * model. UpdateRegisterInfo() makes a row current and works out the pane's type, mask and range,
 * which the write handlers then rely on. The Set and Default buttons, the bit boxes and the slider
 * each end in setData() followed by finishWrite(), which shows the value the register then has.
 * While m_nUpdating is above zero the controls are being filled by code, and the slider, box and
 * Enter handlers ignore their signals.
 */
#include "registerviewwidget.h"

#include "bitfieldcheckboxdelegate.h"
#include "registermodel.h"

#include "camera/apbase.h"
#include "camera/path_utils.h"
#include "camera/reg_helpers.h"
#include "camera/value_text.h"
#include "devicelib/mi_sensorreg.h"
#include "presets/inifile.h"

#include <cmath>

namespace {

QString text_of(const CStdStr<char> &text)
{
    return QString::fromLatin1(text.c_str());
}

} // namespace

RegisterViewWidget::RegisterViewWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_pDelegate(new BitfieldCheckboxDelegate(this))
{
    ui.setupUi(this);
    // Needs the tables made by setupUi() and the delegate made in the initializer list.
    fillBitTables();
    connect(ui.pushButtonValueRefresh, &QPushButton::clicked, this, &RegisterViewWidget::OnRgstrValueRefresh);
    connect(ui.pushButtonValueSet, &QPushButton::clicked, this, &RegisterViewWidget::OnButtonSet);
    connect(ui.pushButtonSetDefault, &QPushButton::clicked, this, &RegisterViewWidget::OnButtonDefault);
    connect(m_pDelegate, &BitfieldCheckboxDelegate::RegisterBitClicked, this, &RegisterViewWidget::OnRgstrBit);
    connect(ui.lineEditValueSet, &QLineEdit::returnPressed, this, &RegisterViewWidget::OnEnterPressedValue);
    connect(ui.sliderSetValue, &QSlider::valueChanged, this, &RegisterViewWidget::OnSliderValuePosChanged);
    connect(ui.pushButtonRefreshAll, &QPushButton::clicked, this, &RegisterViewWidget::OnRefreshAllRegisters);
    showNothing();
}

// Row 0 labels the bits (every bit in the 16-bit table, every fourth in the
// 32-bit one); row 1 holds one check box per bit, the highest bit leftmost.
void RegisterViewWidget::fillBitTables()
{
    for (QTableWidget *table : {ui.tableCheckBoxes16, ui.tableCheckBoxes32}) {
        int columns = table->columnCount();
        bool wide = columns == 32;
        table->setItemDelegateForRow(1, m_pDelegate);
        for (int j = 0; j < columns; ++j) {
            auto *label = new QTableWidgetItem();
            // A label names its bit; text typed over it would misname it.
            label->setFlags(label->flags() & ~Qt::ItemIsEditable);
            if (!wide || j % 4 == 0) {
                // The highest bit is on the left: column 0 is bit 15 or bit 31, and column 4 of
                // the wide table is bit 27. There a label spans four columns, so "31" stands over
                // bits 31 to 28.
                label->setText(QString("%1").arg(columns - 1 - j));
                label->setTextAlignment(Qt::AlignLeft | (wide ? Qt::AlignBottom : Qt::AlignVCenter));
                if (wide)
                    table->setSpan(0, j, 1, 4);
            }
            table->setItem(0, j, label);
            auto *bit = new QTableWidgetItem();
            table->setItem(1, j, bit);
            // Keeps the delegate's check box open without a click. The item must already be in the
            // table, or it has no cell to open an editor for.
            table->openPersistentEditor(bit);
        }
    }
}

void RegisterViewWidget::setModel(RegisterModel *model)
{
    m_pModel = model;
    // The current index belongs to the model set before, so it is dropped first.
    showNothing();
    if (!model)
        return;
    const CApBase *ap = model->camera();
    if (ap && ap->m_pCamera && ap->m_pCamera->sensor)
        ui.labelSDatFile->setText(text_of(GetFileNameFromPath(ap->m_pCamera->sensor->file_name)));
    // Another row moving (a counter further up the page) leaves the pane,
    // and whatever is being typed into it, alone.
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        // With no current row, OnModelDataChanged() only brings the write status up to date.
        if (!m_CurrentIndex.isValid() || concernsCurrent(first, last))
            OnModelDataChanged();
    });
    connect(model, &QAbstractItemModel::modelReset, this, &RegisterViewWidget::OnModelReset);
}

// Whether the changed cells hold the current row's register or bitfields.
bool RegisterViewWidget::concernsCurrent(const QModelIndex &first, const QModelIndex &last) const
{
    // Bitfields are compared by their register's row, since all of them share its value: a pane on
    // a field of row 5 is concerned by a change to rows 4 to 6.
    auto registerRow = [](const QModelIndex &i) { return i.parent().isValid() ? i.parent().row() : i.row(); };
    const int row = registerRow(m_CurrentIndex);
    return row >= registerRow(first) && row <= registerRow(last);
}

// Asked before each write or refresh, as an index of another model would name an unrelated row.
bool RegisterViewWidget::usable() const
{
    return m_pModel && m_CurrentIndex.isValid() && m_CurrentIndex.model() == m_pModel;
}

// What the controls show stays, but nothing they do would reach a row.
void RegisterViewWidget::showNothing()
{
    m_CurrentIndex = QModelIndex();
    ui.labelWriteStatus->clear();
    for (QWidget *w : std::initializer_list<QWidget *>{ui.pushButtonValueRefresh, ui.lineEditValueSet,
                                                       ui.pushButtonValueSet, ui.pushButtonSetDefault,
                                                       ui.sliderSetValue, ui.stackedWidget})
        w->setEnabled(false);
}

// ---- showing a row -------------------------------------------------------------------

void RegisterViewWidget::showBits(unsigned value, unsigned changeable, bool wide)
{
    QTableWidget *table = wide ? ui.tableCheckBoxes32 : ui.tableCheckBoxes16;
    int bits = wide ? 32 : 16;
    for (int i = 0; i < bits; ++i) {
        // Bit i lies in column bits - 1 - i. With value 0x0090 and changeable 0x00F0, boxes 7 and
        // 4 are ticked and boxes 7 to 4 are marked as changeable.
        QTableWidgetItem *cell = table->item(1, bits - 1 - i);
        cell->setData(Qt::DisplayRole, ((value >> i) & 1u) != 0);
        cell->setData(Qt::UserRole, ((changeable >> i) & 1u) != 0);
    }
    // OnRgstrBit() takes the width of the register from this page number, so the two must agree.
    ui.stackedWidget->setCurrentIndex(wide ? 1 : 0);
}

// Uses m_nPaneType and m_nPaneMask, which must already be set for this item.
RegisterViewWidget::Range RegisterViewWidget::rangeOf(const RegModelItem &item) const
{
    Range r;
    const mi_bitfield_t *bf = item.bifRecord();
    const _mi_reg_data_t *reg = item.regRecord();
    unsigned min = bf ? bf->minimum : reg->minimum, max = bf ? bf->maximum : reg->maximum;
    r.lo = FormatInt2Double(m_nPaneType, min, m_nPaneMask);
    r.hi = FormatInt2Double(m_nPaneType, max, m_nPaneMask);
    // Both limits zero means that the record gives no range, so the limits of the data type under
    // the mask are used.
    if (min == 0 && max == 0) {
        r.lo = FormatMinimum(m_nPaneType, m_nPaneMask);
        r.hi = FormatMaximum(m_nPaneType, m_nPaneMask);
    }
    r.step = FormatStep(m_nPaneType, m_nPaneMask);
    // A type without a step of its own gets 1/64 of the range: 0 to 32 moves by 0.5. When both
    // limits are equal the step stays 0 and showSlider() turns the slider off.
    if (r.step == 0)
        r.step = (r.hi - r.lo) * 0.015625;
    return r;
}

void RegisterViewWidget::showSlider(const RegModelItem &item, unsigned value, bool writeOnly)
{
    m_Range = rangeOf(item);
    double n = m_Range.step > 0 ? std::floor((m_Range.hi - m_Range.lo) / m_Range.step) : 0;
    QSlider *slider = ui.sliderSetValue;
    // Allows 1 to 65535 whole steps, so 0 to 65535 by 1 just fits. The negated test also catches a
    // count that is not a number. With steps 0 the slider rests on a dummy range.
    if (m_Range.step == 0 || writeOnly || !(n >= 1 && n <= 65535)) {
        slider->setEnabled(false);
        slider->setRange(0, 1);
        slider->setValue(0);
        m_Range.steps = 0;
        return;
    }
    m_Range.steps = static_cast<int>(n);
    slider->setEnabled(true);
    slider->setRange(0, m_Range.steps);
    // From 17 steps on there are about 16 ticks, 255 steps giving one every 15; below that each
    // step has its own.
    slider->setTickInterval(m_Range.steps >= 17 ? m_Range.steps / 16 : 1);
    // The value is that of the whole register, while the range is in the field's own numbers, so
    // the field is taken out first.
    unsigned x = item.isBitfield() ? BitMaskAdjust(item.bifRecord()->mask, value, false) : value;
    double number = FormatInt2Double(m_nPaneType, x, m_nPaneMask);
    // A value between two steps shows at the lower one: with lo -10 and step 0.5, -8.2 gives 3.6
    // and so position 3. A value outside the range rests at the nearer end.
    double position = std::floor((number - m_Range.lo) / m_Range.step);
    slider->setValue(static_cast<int>(qBound(0.0, position, static_cast<double>(m_Range.steps))));
}

void RegisterViewWidget::showTexts(const RegModelItem &item, bool bitfield)
{
    const _mi_reg_data_t *reg = item.regRecord();
    const mi_bitfield_t *bf = item.bifRecord();
    // Value format 0 shows everything as type 0, whatever the register's data type is.
    int displayType = m_pModel->formatVal() != 0 ? m_nPaneType : 0;
    unsigned dflt = bitfield ? BitMaskAdjust(bf->mask, reg->default_val, false) : reg->default_val;
    ui.labelMask->setText("Mask: " + text_of(FormatInt2Str(0, bitfield ? bf->mask : reg->mask, reg->mask)));
    ui.labelDefault->setText("Def: " + text_of(FormatInt2Str(displayType, dflt, m_nPaneMask)));
    double lo = m_Range.lo, hi = m_Range.hi;
    // The range is held as numbers of the pane's type, so for type 0 both ends are turned back
    // into raw values.
    if (displayType == 0) {
        lo = FormatDouble2Int(m_nPaneType, lo, m_nPaneMask);
        hi = FormatDouble2Int(m_nPaneType, hi, m_nPaneMask);
    }
    ui.labelMin->setText("Min: " + text_of(FormatDouble2Str(displayType, lo, m_nPaneMask)));
    ui.labelMax->setText("Max: " + text_of(FormatDouble2Str(displayType, hi, m_nPaneMask)));
    ui.labelType->setText("Type: " + text_of(Format2Name(m_nPaneType)));
    ui.lineEdit->setText(QString::fromUtf8(bitfield ? bf->detail : reg->detail));
    ui.lineEditValueSet->setText(item.data(2, Qt::DisplayRole, 0).toString());
}

// The value is read through the row's own handle, so that a board chip's
// register is read from the chip and not from the sensor at its address.
void RegisterViewWidget::UpdateRegisterInfo(const QModelIndex &index, bool cached)
{
    if (!index.isValid() || !m_pModel || index.model() != m_pModel)
        return;
    // Why a write to the row shown before was refused is no news here.
    if (index != m_CurrentIndex) {
        ui.labelWriteStatus->clear();
        m_pModel->forgetWriteStatus();
    }
    const RegModelItem item = m_pModel->constItemFromIndex(index);
    const _mi_reg_data_t *reg = item.regRecord();
    bool bitfield = item.isBitfield() && item.bifRecord();
    // A row without a register record, or a bitfield row without its field record, has nothing to
    // show.
    if (!reg || (item.isBitfield() && !bitfield)) {
        showNothing();
        return;
    }
    m_CurrentIndex = index;
    // Filling the slider emits valueChanged, which would write to the device without this. Do not
    // return before the matching decrement, or the slider, the boxes and Enter would stop writing
    // for good.
    ++m_nUpdating;
    ui.stackedWidget->setEnabled(true);
    bool writeOnly = reg->rw == MI_RW_WRITEONLY;
    ui.pushButtonValueRefresh->setEnabled(!writeOnly);
    // A write-only register can still be set as a whole, but not one field of it, as the bits
    // beside it cannot be read.
    for (QWidget *w : {static_cast<QWidget *>(ui.lineEditValueSet), static_cast<QWidget *>(ui.pushButtonValueSet),
                       static_cast<QWidget *>(ui.pushButtonSetDefault)})
        w->setEnabled(!(bitfield && writeOnly));
    m_nPaneType = static_cast<int>(reg->datatype);
    // A bitfield is handled as a number of its own, so its mask goes through the same adjustment
    // as its value.
    m_nPaneMask = bitfield ? BitMaskAdjust(item.bifRecord()->mask, item.bifRecord()->mask, false) : reg->mask;
    // A write-only register is not read: it shows 0 and none of its boxes can be changed. For a
    // bitfield only the field's own bits can.
    unsigned value = writeOnly ? 0 : item.registerHandle().Value(cached ? 1 : 0);
    unsigned changeable = writeOnly ? 0 : bitfield ? item.bifRecord()->mask : reg->mask;
    CApBase *ap = m_pModel->camera();
    // A data mask up to 0xFFFF uses the 16-bit table, anything above it the 32-bit one.
    showBits(value, changeable, DataMask(ap ? ap->m_pCamera : nullptr, reg) > 0xFFFF);
    // Must come before showTexts(), which prints the m_Range filled in here.
    showSlider(item, value, writeOnly);
    showTexts(item, bitfield);
    --m_nUpdating;
}

// ---- writing --------------------------------------------------------------------------

void RegisterViewWidget::finishWrite()
{
    // The cached value is enough, because the model reads back its own writes. Passing the current
    // index again keeps the write status, which a change of row would clear.
    UpdateRegisterInfo(m_CurrentIndex, true);
    showWriteStatus();
}

void RegisterViewWidget::showWriteStatus()
{
    ui.labelWriteStatus->setText(m_pModel ? m_pModel->lastWriteStatus() : QString());
}

void RegisterViewWidget::OnButtonSet()
{
    if (!usable())
        return;
    // The result is not checked here: after a refused write finishWrite() replaces the typed text
    // with the register's value and shows the reason.
    m_pModel->setData(m_CurrentIndex, ui.lineEditValueSet->text(), Qt::EditRole);
    finishWrite();
}

void RegisterViewWidget::OnEnterPressedValue()
{
    if (m_nUpdating == 0)
        OnButtonSet();
}

void RegisterViewWidget::OnButtonDefault()
{
    if (!usable())
        return;
    const RegModelItem &item = m_pModel->constItemFromIndex(m_CurrentIndex);
    const _mi_reg_data_t *reg = item.regRecord();
    if (!reg)
        return;
    const mi_bitfield_t *bf = item.bifRecord();
    // The record holds the default of the whole register, so a bitfield takes only its own part.
    unsigned dflt = bf ? BitMaskAdjust(bf->mask, reg->default_val, false) : reg->default_val;
    m_pModel->setData(m_CurrentIndex, dflt, Qt::EditRole);
    finishWrite();
}

void RegisterViewWidget::OnRgstrBit(int col)
{
    if (m_nUpdating > 0 || !usable())
        return;
    bool wide = ui.stackedWidget->currentIndex() == 1;
    // Column 3 of the 16-bit table is bit 12, mask 0x1000.
    unsigned bit = 1u << ((wide ? 31 : 15) - col);
    // The boxes count the bits of the register, so the write goes to the register row even when a
    // bitfield is current.
    QModelIndex row = m_pModel->hierarchyLevel(m_CurrentIndex) == 2 ? m_CurrentIndex.parent() : m_CurrentIndex;
    const CApRegister &reg = m_pModel->constItemFromIndex(row).registerHandle();
    // Read from the device and not from the cache, so that the flip starts from the register's
    // present state: 0x1234 with bit 12 flipped becomes 0x0234.
    unsigned value = reg.Value(0);
    {
        // The box's bit goes in alone: another thread may write the
        // register's other bits between the read above and the write.
        const mi_field_write_scope_t one = reg.FieldWrite(bit);
        m_pModel->setData(row, value ^ bit, Qt::EditRole);
    }
    finishWrite();
}

// Position p stands for lo + p x step in the pane's data type; that number
// is what is written, so signed registers and stored minimums land where
// the slider shows them.
void RegisterViewWidget::OnSliderValuePosChanged(int position)
{
    if (m_nUpdating > 0 || !usable())
        return;
    // Reading back moves the slider, and without this its signal would enter here again and write
    // once more. The check above ensures the counter was 0, so setting it back to 0 at the end is
    // right.
    m_nUpdating = 1;
    // With lo -10 and step 0.5, position 3 is -8.5, which is then turned into the raw value for
    // the register.
    unsigned raw = FormatDouble2Int(m_nPaneType, m_Range.lo + position * m_Range.step, m_nPaneMask);
    int shown = m_pModel->formatVal() == 0 ? 0 : m_nPaneType;
    ui.lineEditValueSet->setText(text_of(FormatInt2Str(shown, raw, m_nPaneMask)));
    m_pModel->setData(m_CurrentIndex, raw, Qt::EditRole);
    finishWrite();
    m_nUpdating = 0;
}

// ---- other handlers -------------------------------------------------------------------

void RegisterViewWidget::OnRgstrValueRefresh()
{
    if (!usable())
        return;
    // The model's read brings the tree row up to date; the pane then reads the register itself,
    // past the cache.
    m_pModel->RefreshFromHardware(m_CurrentIndex);
    UpdateRegisterInfo(m_CurrentIndex, false);
}

void RegisterViewWidget::OnRefreshAllRegisters() {}

// Edits in the tree write through the model too: their outcome shows here.
void RegisterViewWidget::OnModelDataChanged()
{
    if (m_CurrentIndex.isValid())
        UpdateRegisterInfo(m_CurrentIndex, true);
    showWriteStatus();
}

void RegisterViewWidget::OnModelReset()
{
    // A reset makes all indexes invalid. The pane stays disabled until UpdateRegisterInfo() gets a
    // row of the new listing.
    showNothing();
}
