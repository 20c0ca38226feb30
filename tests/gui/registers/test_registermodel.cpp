// The register tree model on the simulated board: its tree shape, what
// listing a page reads, how edits are converted and read back, the cells,
// the column formats and the favourites.
#include "reg_rig.h"

#include "app/options.h"
#include "devicelib/mi_datatypes.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTreeView>

namespace {

// Tests the model without a dock around it. Most tests change the register descriptions or the
// simulated device first and then call listed(), so that the listing picks the changes up.
class ModelRig : public BoundRig {
  protected:
    // The model was built on the rig's camera object, so it is given up through this hook. Left to
    // the member's destructor, it would live on past TearDown.
    void dropBrowser() override { model.reset(); }
    // A fresh model on a page; dropped with the rig.
    RegisterModel &listed(const QString &page, int kind)
    {
        // Any earlier model is destroyed here, together with the references and indexes taken from
        // it. In these tests kind 0 goes with the sensor page, 1 with a chip page and 2 with
        // Favorites.
        model = std::make_unique<RegisterModel>(nullptr, ap);
        model->Populate(page, kind);
        return *model;
    }
    // The index belongs to the page listed at the moment. After another Populate the same row
    // number may stand for a different register.
    QModelIndex row(int r, int column = 0) { return model->index(r, column); }
    QString cell(const QModelIndex &index, int role = Qt::DisplayRole) { return model->data(index, role).toString(); }

    std::unique_ptr<RegisterModel> model;
};

} // namespace

TEST_F(ModelRig, EveryPageKindIsASoundTreeAndBitfieldRowsExpand)
{
    const std::pair<QString, int> pages[] = {{"Sensor", 0}, {"SIMFPGA", 1}, {"NOCHIP", 1}, {"Favorites", 2}};
    // The listing has to exist before row() can index it. C++17 guarantees that order, as the
    // object expression is evaluated before the arguments. The favourite gives the Favorites page
    // a register with bitfields to check, where it would otherwise have just its message row.
    listed("Sensor", 0).addToFavorite(row(kReadMode));
    for (const auto &[page, kind] : pages) {
        model->Populate(page, kind);
        // The tester checks the model as soon as it is constructed, and in Fatal mode a broken
        // rule ends the program. A new one is made for each page, after the page has been
        // populated.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    model->Populate("Sensor", 0);
    QTreeView view;
    view.setModel(model.get());
    QModelIndex readMode = row(kReadMode);
    EXPECT_EQ(model->rowCount(readMode), 2);
    EXPECT_EQ(model->rowCount(row(kRowStart)), 0) << "a register without bitfields has no child rows";
    view.expand(readMode);
    EXPECT_TRUE(view.isExpanded(readMode));
    EXPECT_EQ(cell(model->index(0, 1, readMode)), "Mirror");
}

TEST_F(ModelRig, ListingReadsEachRegisterAndBitfieldOnceAndFavoritesNothing)
{
    // The count is taken before the model is made, so reads by its constructor would be noticed
    // too.
    size_t before = reads_of(kSimSensorShip);
    RegisterModel &m = listed("Sensor", 0);
    ASSERT_EQ(m.rowCount(), 6);
    // 6 registers less the write-only one, and READ_MODE's two bitfields.
    EXPECT_EQ(reads_of(kSimSensorShip) - before, 5u + 2u);
    m.addToFavorite(row(kReadMode));
    before = reads_of(kSimSensorShip);
    // The Favorites page is filled from what the model kept when the register was added, so the
    // device is not asked again.
    m.Populate("Favorites", 2);
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(reads_of(kSimSensorShip), before);
}

TEST_F(ModelRig, WriteOnlyRegistersAreNeverRead)
{
    listed("Sensor", 0);
    size_t before = reads_of(kSimSensorShip);
    // Neither a refresh nor the read-back that normally follows an edit may touch this register.
    model->RefreshFromHardware(row(kReset));
    model->setData(row(kReset, 2), "0x1", Qt::EditRole);
    EXPECT_EQ(reads_of(kSimSensorShip), before);
    // The value has arrived, so the unchanged read count is not simply due to nothing having been
    // sent.
    EXPECT_EQ(sensor().regs[0x0D], 1u);
}

// value is a QVariant because the model takes both typed text and plain integers, and it treats
// them differently.
struct EditCase {
    const char *name;
    int reg;
    QVariant value;
    int valueFormat;
    int dataType;
    uint32_t written;
};

class EditTable : public ModelRig, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditTable, ValueCellWritesTheConvertedValue)
{
    const EditCase &c = GetParam();
    // The description is changed before the page is listed, so the listing already works with the
    // new type.
    reg(c.reg).datatype = static_cast<mi_u32>(c.dataType);
    listed("Sensor", 0).setFormatVal(c.valueFormat);
    // The device is changed behind the model's back, and no case writes 0x5A. An edit that never
    // reached the register would therefore fail the check below.
    sensor().regs[reg(c.reg).reg_addr] = 0x5A;
    EXPECT_TRUE(model->setData(row(c.reg, 2), c.value, Qt::EditRole));
    EXPECT_EQ(sensor().regs[reg(c.reg).reg_addr], c.written);
    EXPECT_EQ(model->constItemFromIndex(row(c.reg)).cachedValue(), c.written) << "read back";
}

// A 0x prefix means hexadecimal under either format. Without it "10" is 16 under format 0 and 10
// under format 1. An integer is cut to the register's mask, so 0x1F5 becomes 0xF5 in eight bits,
// and -1 on the signed byte is stored as 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditTable,
    ::testing::Values(EditCase{"HexTextWithHexFormat", kOutputFormat, QVariant("0x10"), 0, 1, 16},
                      EditCase{"HexTextWhateverTheFormat", kOutputFormat, QVariant("0x10"), 1, 1, 16},
                      EditCase{"PlainTextIsHexWithFormat0", kOutputFormat, QVariant("10"), 0, 1, 16},
                      EditCase{"PlainTextByUnsignedType", kOutputFormat, QVariant("10"), 1, 1, 10},
                      EditCase{"IntegerIsMasked", kGlobalGain, QVariant(0x1F5), 1, 1, 0xF5},
                      EditCase{"NegativeTextOnSigned8Bit", kGlobalGain, QVariant("-1"), 1, 34, 0xFF}),
    [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

// The Value cell's text, typed back as it stands, leaves the register as
// it was: the register's data type shows every code in a text that reads
// back as that code.
struct ShownCase {
    const char *name;
    int dataType;
    uint32_t mask, raw;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ShownCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ShownCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShownValueTable : public ModelRig, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownValueTable, WritingTheShownTextBackChangesNothing)
{
    const ShownCase &c = GetParam();
    reg(kOutputFormat).datatype = static_cast<mi_u32>(c.dataType);
    reg(kOutputFormat).mask = c.mask;
    sensor().regs[reg(kOutputFormat).reg_addr] = c.raw;
    listed("Sensor", 0).setFormatVal(1);
    const QString shown = cell(row(kOutputFormat, 2));
    // The blanks on both sides show that surrounding space does not stop the text from being read
    // as a number.
    EXPECT_TRUE(model->setData(row(kOutputFormat, 2), " " + shown + " ", Qt::EditRole))
        << model->lastWriteStatus().toStdString();
    EXPECT_EQ(sensor().regs[reg(kOutputFormat).reg_addr], c.raw)
        << "written back from \"" << shown.toStdString() << "\"";
    EXPECT_EQ(cell(row(kOutputFormat, 2)), shown);
}

// These codes are easily lost in a text. The fixed-point cases need enough decimals to tell
// neighbouring codes apart. 0x8000 in sign and magnitude is a zero with its sign bit set, which a
// plain "0" would turn into 0x0000. In the last case the field is the high byte, so its sign is
// bit 15 and not bit 7.
INSTANTIATE_TEST_SUITE_P(Codes, ShownValueTable,
                         ::testing::Values(ShownCase{"Ufixed20", MI_UFIXED1 + 19, 0xFFFF, 0x000B},
                                           ShownCase{"Fixed27", MI_FIXED1 + 26, 0xFFFF, 0xFFFE},
                                           ShownCase{"SignMagnitudeMinusZero", MI_SIGNMAG, 0xFFFF, 0x8000},
                                           ShownCase{"SignedHighByte", MI_SIGNED, 0xFF00, 0x8100}),
                         [](const ::testing::TestParamInfo<ShownCase> &info) { return std::string(info.param.name); });

TEST_F(ModelRig, BitfieldWriteReadsBackTheBitfieldAndItsRegister)
{
    sensor().regs[0x20] = 0xCF;
    listed("Sensor", 0);
    QModelIndex mirror = model->index(0, 2, row(kReadMode));
    // The spy starts after the listing, so it records the signals of the edit alone.
    QSignalSpy spy(model.get(), &QAbstractItemModel::dataChanged);
    // Mirror covers mask 0x30. Writing 2 sets bit 5 and clears bit 4, so 0xCF becomes 0xEF and the
    // bits outside the mask stay as they were.
    model->setData(mirror, "2", Qt::EditRole);
    EXPECT_EQ(sensor().regs[0x20], 0xEFu);
    // The bitfield is announced first and its register second. The other bitfield gets no signal,
    // as its bits did not change.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].value<QModelIndex>(), mirror);
    EXPECT_EQ(spy[1][0].value<QModelIndex>(), row(kReadMode, 2));
    EXPECT_EQ(cell(row(kReadMode, 2)), "0x00EF");
    EXPECT_EQ(cell(model->index(1, 2, row(kReadMode))), "0x0F") << "the other bitfield is untouched";
}

TEST_F(ModelRig, RegisterWriteReadsBackTheRegisterAndAllItsBitfields)
{
    listed("Sensor", 0);
    QSignalSpy spy(model.get(), &QAbstractItemModel::dataChanged);
    model->setData(row(kReadMode, 2), "0x0025", Qt::EditRole);
    // One signal is for the register and one for each of its two bitfields, in row order. A view
    // that shows the bitfields would otherwise keep their old values.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].value<QModelIndex>(), row(kReadMode, 2));
    EXPECT_EQ(spy[1][0].value<QModelIndex>(), model->index(0, 2, row(kReadMode)));
    EXPECT_EQ(spy[2][0].value<QModelIndex>(), model->index(1, 2, row(kReadMode)));
    EXPECT_EQ(cell(model->index(0, 2, row(kReadMode))), "0x02");
    EXPECT_EQ(cell(model->index(1, 2, row(kReadMode))), "0x05");
}

// A return of 0 from this hook holds the write back, as the next test relies on.
int refuse_write(void *, const char *, unsigned, int)
{
    return 0;
}

TEST_F(ModelRig, ARefusedWriteShowsWhatTheDeviceHolds)
{
    ap->m_Callbacks.BeforeSetSensorReg = refuse_write;
    listed("Sensor", 0);
    // True means that the model dealt with the edit, not that the device took the value. The cell
    // must then show 0x1050 from the device and not the typed 0x1234.
    EXPECT_TRUE(model->setData(row(kChipVersion, 2), "0x1234", Qt::EditRole));
    EXPECT_EQ(sensor().regs[0x00], 0x1050u);
    EXPECT_EQ(cell(row(kChipVersion, 2)), "0x1050");
}

TEST_F(ModelRig, AddressAndNameCellsFollowTheirFormats)
{
    listed("Sensor", 0);
    QModelIndex mirror = model->index(0, 0, row(kReadMode));
    EXPECT_EQ(cell(row(kReadMode, 0)), "0x0020");
    // In a bitfield row the address column holds the mask, here bits 5 and 4.
    EXPECT_EQ(cell(mirror), "0x0030");
    model->setFormatAdr(1);
    EXPECT_EQ(cell(row(kReadMode, 0)), "32");
    EXPECT_EQ(cell(mirror), "0x0030") << "a bitfield's mask is always hexadecimal";
    EXPECT_EQ(cell(row(kReadMode, 1)), "Read Mode");
    model->setFormatSym(1);
    EXPECT_EQ(cell(row(kReadMode, 1)), "READ_MODE");
    EXPECT_EQ(cell(model->index(0, 1, row(kReadMode))), "MIRROR");
    // For this register format 2 gives the same text as format 0.
    model->setFormatSym(2);
    EXPECT_EQ(cell(row(kReadMode, 1)), "Read Mode");
}

TEST_F(ModelRig, ValueCellsFollowTheValueFormatAndShowTheAccessIcon)
{
    // With this data type the eight-bit code 0xFE stands for 254 - 256 = -2. Format 0 still shows
    // the code itself.
    reg(kGlobalGain).datatype = 34;
    sensor().regs[0x35] = 0xFE;
    listed("Sensor", 0);
    EXPECT_EQ(cell(row(kGlobalGain, 2)), "0xFE");
    model->setFormatVal(1);
    EXPECT_EQ(cell(row(kGlobalGain, 2)), "-2");
    EXPECT_FALSE(model->data(row(kGlobalGain, 2), Qt::EditRole).isValid()) << "the editor starts empty";
    // Register rows carry an access icon in their first column, while bitfield rows return no
    // decoration at all.
    EXPECT_FALSE(model->data(row(kReset, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(model->data(model->index(0, 0, row(kReadMode)), Qt::DecorationRole).isValid());
    EXPECT_EQ(cell(row(kReadMode, 1), Qt::ToolTipRole), "Mirroring and skipping");
}

TEST_F(ModelRig, RangeAndConfidentialColours)
{
    reg(kRowStart).minimum = 0x10;
    reg(kRowStart).maximum = 0x100;
    reg(kGlobalGain).confidential = 1;
    reg(kOutputFormat).confidential = 2;
    // 0x0C is below the minimum of 0x10. The device is set before the listing because the colour
    // follows the value the model has read.
    sensor().regs[0x01] = 0x0C;
    sensor().regs[0x22] = 0x10;
    listed("Sensor", 0);
    EXPECT_EQ(model->data(row(kRowStart, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 248, 187));
    // 0x20 lies between 0x10 and 0x100, so the read-back after the edit takes the marking away
    // without the page being listed again.
    model->setData(row(kRowStart, 2), "0x20", Qt::EditRole);
    EXPECT_FALSE(model->data(row(kRowStart, 2), Qt::BackgroundRole).isValid());
    EXPECT_EQ(model->data(row(kGlobalGain, 1), Qt::ForegroundRole).value<QColor>(), QColor(170, 0, 0));
    // Level 1 and level 2 have colours of their own, and a register without a level leaves the
    // colour to the view.
    EXPECT_EQ(model->data(row(kOutputFormat, 1), Qt::ForegroundRole).value<QColor>(), QColor(17, 102, 0));
    EXPECT_FALSE(model->data(row(kRowStart, 1), Qt::ForegroundRole).isValid());
}

TEST_F(ModelRig, AFloatValueIsMarkedOnlyOutsideADescribedRange)
{
    // Both registers are floats, but just the second gets limits. The limits are float codes as
    // well: 0x0012 is 4.0 and lies above the 2.0 coded as 0x0011.
    reg(kOutputFormat).datatype = MI_FLOAT16;
    reg(kRowStart).datatype = MI_FLOAT16;
    reg(kRowStart).minimum = 0x0010; // 1.0 to 2.0
    reg(kRowStart).maximum = 0x0011;
    sensor().regs[reg(kOutputFormat).reg_addr] = 0x8011; // -2.0
    sensor().regs[reg(kRowStart).reg_addr] = 0x0012;     // 4.0
    listed("Sensor", 0);
    EXPECT_FALSE(model->data(row(kOutputFormat, 2), Qt::BackgroundRole).isValid()) << "no range was described";
    EXPECT_TRUE(model->data(row(kRowStart, 2), Qt::BackgroundRole).isValid());
}

TEST_F(ModelRig, AnEmptyPageShowsOneMessageRowThatWritesNothing)
{
    listed("NOCHIP", 1);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(cell(row(0, 1)), "No items to show in this view");
    EXPECT_EQ(cell(row(0, 0)), "");
    EXPECT_EQ(cell(row(0, 2)), "");
    size_t before = requests();
    // The message row has no register behind it, so an edit is turned down with false and adding
    // it as a favourite does nothing. The request count covers both calls.
    EXPECT_FALSE(model->setData(row(0, 2), "0x10", Qt::EditRole));
    model->addToFavorite(row(0));
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(model->favoriteCount(), 0);
}

TEST_F(ModelRig, SettingAFormatToItsValueEmitsNothing)
{
    listed("Sensor", 0);
    QSignalSpy spy(model.get(), &QAbstractItemModel::dataChanged);
    // All three formats start at 0, so these calls change nothing and the views are spared a
    // needless repaint.
    model->setFormatAdr(0);
    model->setFormatSym(0);
    model->setFormatVal(0);
    EXPECT_EQ(spy.count(), 0);
    model->setFormatVal(1);
    ASSERT_EQ(spy.count(), 1);
    // The signal covers the value column of the six register rows and leaves the other columns
    // out.
    EXPECT_EQ(spy[0][0].value<QModelIndex>(), row(0, 2));
    EXPECT_EQ(spy[0][1].value<QModelIndex>(), row(5, 2));
}

// ---- favourites --------------------------------------------------------------------

struct FavoritesCase {
    const char *name;
    const char *stored;
    bool shareSymbol; // OUTPUT_FORMAT takes READ_MODE's symbol
    QStringList loaded;
    const char *saved;
};

class FavoritesTable : public ModelRig, public ::testing::WithParamInterface<FavoritesCase> {};

TEST_P(FavoritesTable, StoredTextLoadsAndSavesBack)
{
    const FavoritesCase &c = GetParam();
    if (c.shareSymbol)
        snprintf(reg(kOutputFormat).unique_desc, sizeof reg(kOutputFormat).unique_desc, "READ_MODE");
    // The text is stored before listed() makes the model, which loads its favourites from there.
    COptions(ap).SetStr("RegisterDlg Favorites Dev", c.stored);
    listed("Favorites", 2);
    QStringList symbols;
    for (int r = 0; r < model->favoriteCount(); ++r)
        symbols << model->constItemFromIndex(row(r)).symbol();
    EXPECT_EQ(symbols, c.loaded);
    if (c.shareSymbol) {
        // The two rows show the same symbol, so their addresses are what proves that they are
        // different registers.
        EXPECT_EQ(cell(row(0, 0)), "0x0020");
        EXPECT_EQ(cell(row(1, 0)), "0x0022");
    }
    // Destroying the model is what saves the favourites, so the options are read after this.
    model.reset();
    // The "?" matches none of the expected texts, so a missing entry cannot pass for an empty one.
    EXPECT_EQ(COptions(ap).GetStr("RegisterDlg Favorites Dev", "?"), c.saved);
}

// Symbols are matched whatever their case and saved in the register's own spelling, each followed
// by a comma. Loading does not weed out duplicates, unlike addToFavorite, and a symbol shared by
// two registers brings in both of them.
INSTANTIATE_TEST_SUITE_P(
    Favorites, FavoritesTable,
    ::testing::Values(
        FavoritesCase{"EmptyPiecesAreSkipped",
                      "READ_MODE,,GLOBAL_GAIN,",
                      false,
                      {"READ_MODE", "GLOBAL_GAIN"},
                      "READ_MODE,GLOBAL_GAIN,"},
        FavoritesCase{
            "ASymbolTwiceLoadsTwice", "READ_MODE,READ_MODE", false, {"READ_MODE", "READ_MODE"}, "READ_MODE,READ_MODE,"},
        FavoritesCase{"ASharedSymbolLoadsBoth", "READ_MODE,", true, {"READ_MODE", "READ_MODE"}, "READ_MODE,READ_MODE,"},
        FavoritesCase{"AnUnknownSymbolIsDropped", "NO_SUCH_REG,global_gain", false, {"GLOBAL_GAIN"}, "GLOBAL_GAIN,"},
        FavoritesCase{"NothingStoredNothingSaved", "", false, {}, ""}),
    [](const ::testing::TestParamInfo<FavoritesCase> &info) { return std::string(info.param.name); });

TEST_F(ModelRig, AddingAFavoriteTwiceOrFromABitfieldAddsItsRegisterOnce)
{
    listed("Sensor", 0);
    // A bitfield stands for the register it belongs to, and the column does not matter, so this
    // call and the next name the same favourite.
    model->addToFavorite(model->index(1, 0, row(kReadMode)));
    model->addToFavorite(row(kReadMode, 2));
    model->addToFavorite(row(kGlobalGain));
    EXPECT_EQ(model->FavoritesString(), "READ_MODE,GLOBAL_GAIN,");
    model->Populate("Favorites", 2);
    EXPECT_EQ(model->rowCount(row(0)), 2) << "a favourite keeps its bitfield rows";
    // The list mixes a bitfield of the first favourite, the second favourite and a row that does
    // not exist. Both favourites must go, even though removing the first would move the second up
    // to row 0.
    model->removeFromFavorite({model->index(0, 1, row(0)), row(1), row(7)});
    EXPECT_EQ(model->FavoritesString(), "");
    EXPECT_EQ(model->rowCount(), 1) << "the message row";
}

TEST_F(ModelRig, WritingOnTheFavoritesPageLeavesTheKeptFavoriteAlone)
{
    sensor().regs[0x35] = 0x20;
    listed("Sensor", 0).addToFavorite(row(kGlobalGain));
    model->Populate("Favorites", 2);
    // The write goes to the row on the page and to the device, while the kept favourite still
    // holds the 0x20 from when it was added.
    model->setData(row(0, 2), "0x33", Qt::EditRole);
    EXPECT_EQ(cell(row(0, 2)), "0x33");
    // Listing the page again copies the kept 0x20, although the device holds 0x33 by now. It takes
    // a refresh of the row to bring the device's value in.
    model->Populate("Favorites", 2);
    EXPECT_EQ(cell(row(0, 2)), "0x20") << "the page is a copy taken when listed";
    model->RefreshFromHardware(row(0));
    EXPECT_EQ(cell(row(0, 2)), "0x33");
}
