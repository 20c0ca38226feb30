/*
 * Presents a page of registers as a tree of two levels, registers and their bitfields, with the
 * columns address, name and value. Populate and PopulateChip choose the page and fill m_Rows
 * inside a model reset; indexes from the views are led back to an item of m_Rows by locate. An
 * edit runs through setData: the value is converted, written and read back, so that the cell shows
 * what the read returned, and m_sWriteStatus keeps the message for the user. Formats and
 * favourites are loaded by the constructor and saved by the destructor.
 */
#include "registermodel.h"

#include "options.h"

#include "camera/apbase.h"
#include "camera/value_text.h"
#include "gui/propertybrowser/typed_number.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_reglookup.h"


#include <algorithm>

namespace {

// The internal id that marks an index as a register row. A bitfield index carries its register's
// row there instead: bitfield 2 of register row 5 has row 2 and id 5.
constexpr quintptr kRegisterId = static_cast<quintptr>(-1);

enum : int {
    OPT_FORMAT_ADDRESS = 143,
    OPT_FORMAT_SYMBOL = 144,
    OPT_FORMAT_VALUE = 145,
    OPT_EXPAND_ALL = 146,
    OPT_SHOW_RESERVED = 147,
};
constexpr const char *kFavoritesKey = "RegisterDlg Favorites Dev";

TOptionID opt(int id)
{
    return static_cast<TOptionID>(id);
}

const _mi_sensor_t *sensor_of(const CApBase *ap)
{
    return ap && ap->m_pCamera ? ap->m_pCamera->sensor : nullptr;
}

} // namespace

RegisterModel::RegisterModel(QObject *parent, CApBase *camera) : QAbstractItemModel(parent), m_pApBase(camera)
{
    loadOptions();
}

RegisterModel::~RegisterModel()
{
    saveOptions();
}

void RegisterModel::loadOptions()
{
    COptions options(m_pApBase);
    m_bShowReserved = options.GetBool(opt(OPT_SHOW_RESERVED));
    m_nFormatAdr = options.GetInt(opt(OPT_FORMAT_ADDRESS));
    m_nFormatSym = options.GetInt(opt(OPT_FORMAT_SYMBOL));
    m_nFormatVal = options.GetInt(opt(OPT_FORMAT_VALUE));
    m_bExpandAll = options.GetBool(opt(OPT_EXPAND_ALL));
    // The favourites are stored as one string: FavoritesString with a text sets the list, and
    // without one it gives the text that saveOptions stores.
    std::string favorites = options.GetStr(kFavoritesKey, "");
    FavoritesString(favorites.c_str());
}

void RegisterModel::saveOptions()
{
    COptions options(m_pApBase);
    options.SetBool(opt(OPT_SHOW_RESERVED), m_bShowReserved);
    options.SetInt(opt(OPT_FORMAT_ADDRESS), m_nFormatAdr);
    options.SetInt(opt(OPT_FORMAT_SYMBOL), m_nFormatSym);
    options.SetInt(opt(OPT_FORMAT_VALUE), m_nFormatVal);
    options.SetBool(opt(OPT_EXPAND_ALL), m_bExpandAll);
    // The temporary byte array lives until the whole statement ends, so the pointer holds for the
    // call but must not be kept.
    options.SetStr(kFavoritesKey, FavoritesString().toLatin1().constData());
}

// ---- listing pages --------------------------------------------------------------

void RegisterModel::showRows(const QList<RegModelItem> &rows)
{
    beginResetModel();
    m_Rows = rows;
    endResetModel();
}

void RegisterModel::Populate(const QString &page, int kind)
{
    // The page state is reset first, so that a name without a match does not inherit the chip or
    // space of the page before.
    m_nChip = -1;
    m_nSpaceType = 0;
    m_nSpaceValue = 0;
    QByteArray text = page.toUtf8();
    if (kind & 1) {
        // -2 is neither the sensor page (-1) nor a chip index (0 and up), so Repopulate then lists
        // nothing.
        m_nChip = m_pApBase ? mi_FindChip(m_pApBase->m_pCamera, text.constData()) : -2;
        Repopulate();
        return;
    }
    if (kind & 2) {
        showRows(m_Favorites);
        return;
    }
    const _mi_sensor_t *sensor = sensor_of(m_pApBase);
    const _mi_addr_space_list_t *list = sensor ? sensor->addr_spaces : nullptr;
    for (mi_u32 i = 0; list && list->spaces && i < list->num_spaces; ++i) {
        const _mi_addr_space_t &space = list->spaces[i];
        // Name and description both count, without regard to case, since the page list shows the
        // description. The first match wins; with none, type and value stay 0.
        if (osal_stricmp(space.name, text.constData()) == 0 || osal_stricmp(space.description, text.constData()) == 0) {
            m_nSpaceType = space.type;
            m_nSpaceValue = space.value;
            break;
        }
    }
    Repopulate();
}

void RegisterModel::PopulateChip(int chip)
{
    m_nChip = chip;
    m_nSpaceType = 0;
    m_nSpaceValue = 0;
    Repopulate();
}

const _mi_addr_space_t *RegisterModel::pageSpace() const
{
    // Null is a meaningful answer: it stands for the page of registers that have no space record,
    // and Repopulate and findSensorRegister rely on that.
    const _mi_sensor_t *sensor = sensor_of(m_pApBase);
    const _mi_addr_space_list_t *list = sensor ? sensor->addr_spaces : nullptr;
    for (mi_u32 i = 0; list && list->spaces && i < list->num_spaces; ++i)
        if (list->spaces[i].type == m_nSpaceType && list->spaces[i].value == m_nSpaceValue)
            return &list->spaces[i];
    return nullptr;
}

void RegisterModel::Repopulate()
{
    beginResetModel();
    m_Rows.clear();
    const _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    if (m_nChip == -1 && sensor_of(m_pApBase)) {
        const _mi_sensor_t *sensor = sensor_of(m_pApBase);
        const _mi_addr_space_t *space = pageSpace();
        for (mi_u32 i = 0; sensor->regs && i < sensor->num_regs; ++i)
            if (sensor->regs[i].addr_space_rec == space)
                m_Rows.append(RegModelItem(m_pApBase, -1, static_cast<int>(i)));
    } else if (cam && m_nChip >= 0 && m_nChip < cam->num_chips && cam->chip) {
        for (mi_u32 i = 0; i < cam->chip[m_nChip].num_regs; ++i)
            m_Rows.append(RegModelItem(m_pApBase, m_nChip, static_cast<int>(i)));
    }
    // A chip index out of range or a missing camera ends here with no rows, and rowCount then
    // makes room for the message row.
    endResetModel();
}

void RegisterModel::RefreshFromHardware(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    itemFromIndex(index).readValue();
    // The message belonged to an earlier write and no longer fits the value just read. readBack
    // keeps it, because setData has just set it.
    m_sWriteStatus.clear();
    QModelIndex cell = index.sibling(index.row(), 2);
    Q_EMIT dataChanged(cell, cell);
}

// The register and, for whoever shows them, its bitfields.
void RegisterModel::rereadRow(int row)
{
    // When reread answers false, no signal goes out and the message stays.
    if (!m_Rows[row].reread())
        return;
    m_sWriteStatus.clear();
    const QModelIndex cell = index(row, 2);
    Q_EMIT dataChanged(cell, cell);
    // Bitfields hang from column 0; index would find no children under the value cell. Their
    // values are parts of the register's, so their cells need signals of their own.
    const QModelIndex parent = index(row, 0);
    for (int b = 0; b < m_Rows[row].bitfieldCount(); ++b) {
        const QModelIndex field = index(b, 2, parent);
        Q_EMIT dataChanged(field, field);
    }
}

void RegisterModel::RegisterWritten(int addrType, unsigned space, unsigned address)
{
    // Set while setData writes. setData reads the row back itself, so a report of its own write
    // needs no second read here.
    if (m_bWriting)
        return;
    for (int r = 0; r < m_Rows.size(); ++r) {
        const _mi_reg_data_t *reg = m_Rows[r].chip() == -1 ? m_Rows[r].regRecord() : nullptr;
        const _mi_addr_space_t *rec = reg ? reg->addr_space_rec : nullptr;
        // A register without a space record counts as type 0, space 0. The loop goes on after a
        // hit, because a favourites page may show the same register in several rows.
        if (reg && reg->reg_addr == address && (rec ? static_cast<int>(rec->type) : 0) == addrType &&
            (rec ? rec->value : 0) == space)
            rereadRow(r);
    }
}

void RegisterModel::RereadChangingRows(int first, int last)
{
    // Both ends are clamped: for rows -1 to 40 on a page of 10, rows 0 to 9 are looked at. On an
    // empty page the loop does not run, although rowCount answers 1.
    for (int r = std::max(first, 0); r <= last && r < m_Rows.size(); ++r)
        if (m_Rows[r].changesByItself())
            rereadRow(r);
}

void RegisterModel::setFormat(int &format, int v, int column)
{
    // The format is a reference to the column's own member, so one body serves the three formats.
    // An unchanged value sends no signal.
    if (format == v)
        return;
    format = v;
    int last = rowCount() - 1;
    Q_EMIT dataChanged(index(0, column), index(last, column));
}

void RegisterModel::setShowReserved(bool on)
{
    if (m_bShowReserved == on)
        return;
    m_bShowReserved = on;
    Repopulate();
}

// ---- finding rows -----------------------------------------------------------------

// A register outside every address space belongs to the sensor page that
// names no space, so that it can be selected there too.
QModelIndex RegisterModel::findSensorRegister(const _mi_reg_data_t *reg) const
{
    if (!reg || m_nChip != -1)
        return {};
    // A register with a space record must carry the space value of the page; one without needs a
    // page without a space.
    if (reg->addr_space_rec ? reg->addr_space_rec->value != m_nSpaceValue : pageSpace() != nullptr)
        return {};
    for (int r = 0; r < m_Rows.size(); ++r) {
        const _mi_reg_data_t *row = m_Rows[r].regRecord();
        // Within one space the address identifies the register; the first row that has it is
        // answered.
        if (row && row->reg_addr == reg->reg_addr)
            return createIndex(r, 0, kRegisterId);
    }
    return {};
}

int RegisterModel::bitOf(const RegModelItem &item)
{
    const mi_bitfield_t *bf = item.bifRecord();
    const _mi_reg_data_t *reg = item.regRecord();
    // The position comes from pointer distance: bitfields + 3 gives 3. A register row has no
    // bitfield record and gives -1.
    return bf && reg ? static_cast<int>(bf - reg->bitfields) : -1;
}

bool RegisterModel::sameRegister(const RegModelItem &item, const RowKey &key)
{
    const _mi_reg_data_t *reg = item.regRecord();
    // Chip, space and address are compared, not the row number, so a key still finds its register
    // after the page has been listed anew.
    return reg && item.chip() == key.chip && reg->addr_space_rec == key.space && reg->reg_addr == key.address;
}

RegisterModel::RowKey RegisterModel::keyOf(const QModelIndex &index) const
{
    const RegModelItem &item = constItemFromIndex(index);
    const _mi_reg_data_t *reg = item.regRecord();
    // A bitfield item without its record would get bit -1 and pass for its register, so it gives
    // an invalid key instead.
    if (!reg || (item.isBitfield() && !item.bifRecord()))
        return {};
    return RowKey{true, item.chip(), reg->addr_space_rec, reg->reg_addr, bitOf(item)};
}

// A favourite may be a bitfield row of its own.
QModelIndex RegisterModel::findRow(const RowKey &key) const
{
    if (!key.valid)
        return {};
    for (int r = 0; r < m_Rows.size(); ++r) {
        const RegModelItem &row = m_Rows[r];
        // A bitfield standing in a row of its own counts only if it is the bitfield wanted.
        if (!sameRegister(row, key) || (row.isBitfield() && bitOf(row) != key.bit))
            continue;
        // Either the row itself is the bitfield, or the key names a whole register; in both cases
        // the top-level row is the answer.
        if (row.isBitfield() || key.bit < 0)
            return createIndex(r, 0, kRegisterId);
        // The bitfield is looked for below its register: key bit 2 under register row 4 gives an
        // index with row 2 and id 4. If it is not there, the outer loop goes on to later rows.
        for (int b = 0; b < row.bitfieldCount(); ++b)
            if (bitOf(row.bitfield(b)) == key.bit)
                return createIndex(b, 0, static_cast<quintptr>(r));
    }
    return {};
}

QModelIndex RegisterModel::findSensorBitfield(const QModelIndex &registerIndex, int bit) const
{
    // The bit is not checked against the register here; RegisterDlg::SelectRegister does that
    // before it calls.
    if (hierarchyLevel(registerIndex) != 1)
        return {};
    return createIndex(bit, 0, static_cast<quintptr>(registerIndex.row()));
}

int RegisterModel::hierarchyLevel(const QModelIndex &index) const
{
    // 0 is the root, 1 a register row, 2 a bitfield.
    if (!index.isValid())
        return 0;
    return index.internalId() == kRegisterId ? 1 : 2;
}

// The row and bitfield an index names; false for the root, the message
// row and rows that do not exist.
bool RegisterModel::locate(const QModelIndex &index, int *row, int *bit) const
{
    int level = hierarchyLevel(index);
    *row = level == 1 ? index.row() : static_cast<int>(index.internalId());
    *bit = level == 1 ? -1 : index.row();
    // The level has to be tested as well as the row: an invalid index has internal id 0, which
    // would otherwise pass for row 0. The message row fails because m_Rows is empty.
    if (level == 0 || *row < 0 || *row >= m_Rows.size())
        return false;
    return level == 1 || (*bit >= 0 && *bit < m_Rows[*row].bitfieldCount());
}

const RegModelItem &RegisterModel::constItemFromIndex(const QModelIndex &index) const
{
    // Static, because the method returns a reference and needs an object that outlives the call.
    static const RegModelItem empty;
    int row = 0, bit = 0;
    if (!locate(index, &row, &bit))
        return empty;
    return bit < 0 ? m_Rows[row] : m_Rows[row].bitfield(bit);
}

// An index that names no row answers the shared empty item, which reading
// and writing leave as it is.
RegModelItem &RegisterModel::itemFromIndex(const QModelIndex &index)
{
    static RegModelItem empty;
    int row = 0, bit = 0;
    if (!locate(index, &row, &bit))
        return empty;
    return bit < 0 ? m_Rows[row] : m_Rows[row].bitfield(bit);
}

// ---- the item-model interface --------------------------------------------------------

QModelIndex RegisterModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex checks row and column against rowCount and columnCount, so a position outside the
    // tree gives an invalid index.
    if (!hasIndex(row, column, parent))
        return {};
    int level = hierarchyLevel(parent);
    if (level == 0)
        return createIndex(row, column, kRegisterId);
    if (level == 1)
        return createIndex(row, column, static_cast<quintptr>(parent.row()));
    return {};
}

QModelIndex RegisterModel::parent(const QModelIndex &index) const
{
    if (hierarchyLevel(index) != 2)
        return {};
    // A parent index lies in column 0, whichever column the child is in; rowCount gives children
    // to that column alone.
    return createIndex(static_cast<int>(index.internalId()), 0, kRegisterId);
}

int RegisterModel::rowCount(const QModelIndex &parent) const
{
    int level = hierarchyLevel(parent);
    // An empty page still has one row, for the message that data returns. Loops over registers
    // must therefore go by m_Rows.size(), not by rowCount.
    if (level == 0)
        return m_Rows.isEmpty() ? 1 : static_cast<int>(m_Rows.size());
    // The size test covers the message row, which is at level 1 but has no item in m_Rows.
    if (level == 1 && parent.column() == 0 && parent.row() < m_Rows.size())
        return m_Rows[parent.row()].bitfieldCount();
    return 0;
}

int RegisterModel::columnCount(const QModelIndex &parent) const
{
    return hierarchyLevel(parent) < 2 ? 3 : 0;
}

QVariant RegisterModel::data(const QModelIndex &index, int role) const
{
    int level = hierarchyLevel(index);
    int column = index.column();
    if (level == 1 && index.row() < m_Rows.size()) {
        // The column decides which of the three formats the item gets.
        int format = column == 0 ? m_nFormatAdr : column == 1 ? m_nFormatSym : m_nFormatVal;
        return m_Rows[index.row()].data(column, role, format);
    }
    if (level == 1 && m_Rows.isEmpty())
        return column == 1 && role == Qt::DisplayRole ? QVariant(tr("No items to show in this view")) : QVariant();
    if (level == 2) {
        // A bitfield's first column gets format 0 and does not follow the address format.
        int format = column == 0 ? 0 : column == 1 ? m_nFormatSym : m_nFormatVal;
        return constItemFromIndex(index).data(column, role, format);
    }
    return {};
}

// Numbers are raw values; anything else is text, converted by the Value
// format and the row's data type.
typed_value_t RegisterModel::valueOf(const RegModelItem &item, const QVariant &value) const
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // Numbers are cut to the mask rather than refused: with mask 0xFF, 0x1FF becomes 0xFF, and
        // so does -1. The status is therefore OK for any number, and range messages arise from
        // text alone.
        const unsigned raw = static_cast<unsigned>(value.toLongLong()) & item.mask();
        return typed_value_t{TYPED_VALUE_OK, MI_HEX, static_cast<double>(raw), raw};
    }
    default:
        return item.valueFromText(TypedNumberText(value.toString()).constData(), m_nFormatVal);
    }
}

void RegisterModel::readBack(const QModelIndex &index)
{
    // Leaves m_sWriteStatus alone, unlike RefreshFromHardware, so that setData's message survives
    // the read and is in place when the signal arrives.
    itemFromIndex(index).readValue();
    QModelIndex cell = index.sibling(index.row(), 2);
    Q_EMIT dataChanged(cell, cell);
}

namespace {

// The display name of the row, or of its register; the symbol when there is
// none.
QString shown_name(const RegModelItem &item, bool ofRegister)
{
    // With ofRegister set, a bitfield item answers the name of its register; the read-only message
    // needs that, since the access right belongs to the register.
    const bool bitfield = item.isBitfield() && !ofRegister;
    CApBitfield field = item.bitfieldHandle();
    QString name = QString::fromUtf8(bitfield ? field.DisplayName() : item.registerHandle().DisplayName());
    if (!name.isEmpty())
        return name;
    return bitfield || !item.regRecord() ? item.symbol() : QString::fromUtf8(item.regRecord()->unique_desc);
}

bool read_only(const RegModelItem &item)
{
    // A bitfield takes the access right of its register. An item without a record does not count
    // as read-only.
    const _mi_reg_data_t *reg = item.regRecord();
    return reg && reg->rw == MI_RW_READONLY;
}

} // namespace

// Empty for a write that went through; otherwise what the device answered,
// so a write that did not stick does not pass for one that did.
QString RegisterModel::writeStatus(const RegModelItem &item, int result)
{
    if (result == MI_CAMERA_SUCCESS)
        return {};
    const QString name = shown_name(item, false);
    if (result == APBASE_REFUSED)
        return tr("Writing %1 was refused.").arg(name);
    // Both texts go into one arg call, which replaces in a single pass, so a percent sign and
    // digit inside the name is not taken for a placeholder.
    return tr("Writing %1 failed: %2.").arg(name, QString::fromLatin1(mi_getErrorMessage(result)));
}

// Why typed text was not written, in the terms it was read in.
QString RegisterModel::typingStatus(const RegModelItem &item, const typed_value_t &value)
{
    const QString name = shown_name(item, false);
    // Called for a status other than TYPED_VALUE_OK. After the two tests for text that is not a
    // number, the rest is reported as out of range.
    if (value.status == TYPED_NOT_A_NUMBER && value.type == MI_HEX)
        return tr("Not a hexadecimal number: nothing was written to %1.").arg(name);
    if (value.status == TYPED_NOT_A_NUMBER)
        return tr("Not a number of type %1: nothing was written to %2.")
            .arg(QString::fromLatin1(Format2Name(value.type).c_str()), name);
    double lo = 0, hi = 0;
    // The limits follow from the data type and the mask and are printed in that same type, so the
    // user sees them in the form the text was read in.
    FormatValueRange(value.type, item.mask(), &lo, &hi);
    auto shown = [&](double v) { return QString::fromLatin1(FormatDouble2Str(value.type, v, item.mask()).c_str()); };
    return tr("Outside the range of %1 (%2 to %3): nothing was written.").arg(name, shown(lo), shown(hi));
}

bool RegisterModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    // The reference points into m_Rows, so the page must not be listed anew before this method has
    // finished with it.
    RegModelItem &item = itemFromIndex(index);
    // The message row and indexes that name no row end here.
    if (item.isEmpty())
        return false;
    // The chip keeps a read-only register's value whatever is sent; the write
    // would only leave the cache holding a value the chip never took.
    if (read_only(item)) {
        m_sWriteStatus = tr("%1 is read-only: nothing was written.").arg(shown_name(item, true));
        // Reading back replaces the typed text in the cell with the register's value and tells the
        // views about the message.
        readBack(index);
        return true;
    }
    const typed_value_t typed = valueOf(item, value);
    if (typed.status != TYPED_VALUE_OK) {
        // The message is set before the signal, so that a view which answers the signal finds the
        // new text.
        m_sWriteStatus = typingStatus(item, typed);
        // Nothing was read or written; the views learn that there is news.
        const QModelIndex cell = index.sibling(index.row(), 2);
        Q_EMIT dataChanged(cell, cell);
        return false;
    }
    // The flag covers the write alone; RegisterWritten ignores reports while it is set, and the
    // reads below do the updating.
    m_bWriting = true;
    m_sWriteStatus = writeStatus(item, item.writeRaw(typed.raw));
    m_bWriting = false;
    // Done after a failed write too, so the cell goes back to what the read returns and not to
    // what was typed.
    readBack(index);
    if (hierarchyLevel(index) == 2) {
        // Writing a bitfield changes the register that holds it, so the register's own value is
        // read again as well.
        readBack(parent(index));
        return true;
    }
    int n = item.registerHandle().NumBitfields();
    // A register write may change its bitfields, so they are read one by one. The parent is taken
    // at column 0, where the children hang, and this-> is needed because the parameter hides the
    // method index.
    for (int b = 0; b < n; ++b)
        readBack(this->index(b, 2, index.sibling(index.row(), 0)));
    return true;
}

QVariant RegisterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return tr("Address");
    case 1:
        return tr("Display Name");
    case 2:
        return tr("Value");
    default:
        return {};
    }
}

Qt::ItemFlags RegisterModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Value cells are editable whatever the register's access right. setData turns read-only
    // registers and the message row away, and for a read-only register the user thus gets a
    // message.
    return index.column() == 2 ? f | Qt::ItemIsEditable : f;
}
