// The detail pane of the Registers dock on the simulated board: write-only
// states, the bit tables, the slider over a value's range and the writes
// each control makes.
#include "reg_rig.h"

#include "gui/registers/registerdlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace {

// These tests reach the pane through a real dock, so the tree's model and the pane are wired
// together as in use. show() picks the row, and the checks then look at the widgets, the model and
// the simulated registers.
class PaneRig : public BoundRig {
  protected:
    // The dock works on the rig's camera object, so it is given up through this hook and not left
    // to the member's destructor, which runs after TearDown.
    void dropBrowser() override { dlg.reset(); }
    // The dock on the sensor page, showing register r (or its bitfield b).
    void show(int r, int b = -1)
    {
        // The dock is built on the first call and kept for later ones. What a test changes in a
        // description or on the device before that first call is therefore already there when the
        // page is listed.
        if (!dlg) {
            dlg = std::make_unique<RegisterDlg>(nullptr);
            dlg->setCamera(ap);
        }
        QModelIndex index = model().index(r, 0);
        // A bitfield row is a child of its register's row, so the register's index becomes the
        // parent.
        if (b >= 0)
            index = model().index(b, 0, index);
        pane().UpdateRegisterInfo(index, false);
    }
    RegisterModel &model() { return *dlg->model(); }
    RegisterViewWidget &pane() { return *dlg->form().widgetRegView; }
    const Ui_RegView &ui() { return pane().form(); }
    // The check boxes sit in row 1 of the table, highest bit on the left: column j is bit 15 - j
    // in the narrow table and bit 31 - j in the wide one. The result is null if the cell holds no
    // check box, and callers use it unchecked.
    QCheckBox *box(bool wide, int column)
    {
        QTableWidget *table = wide ? ui().tableCheckBoxes32 : ui().tableCheckBoxes16;
        return qobject_cast<QCheckBox *>(table->indexWidget(table->model()->index(1, column)));
    }
    // The columns whose check boxes may be changed, left to right.
    std::vector<int> enabledColumns(bool wide)
    {
        std::vector<int> out;
        for (int j = 0; j < (wide ? 32 : 16); ++j)
            if (box(wide, j)->isEnabled())
                out.push_back(j);
        return out;
    }

    std::unique_ptr<RegisterDlg> dlg;
};

} // namespace

TEST_F(PaneRig, AWriteOnlyRegisterCanBeWrittenButNotReadOrSlid)
{
    show(kReset);
    EXPECT_FALSE(ui().pushButtonValueRefresh->isEnabled());
    EXPECT_FALSE(ui().sliderSetValue->isEnabled());
    // Toggling one bit needs the state of the others, and that cannot be read here. The whole
    // value can still be set.
    EXPECT_TRUE(enabledColumns(false).empty());
    for (int j = 0; j < 16; ++j)
        EXPECT_FALSE(box(false, j)->isChecked());
    EXPECT_TRUE(ui().lineEditValueSet->isEnabled());
    EXPECT_TRUE(ui().pushButtonValueSet->isEnabled());
    EXPECT_TRUE(ui().pushButtonSetDefault->isEnabled());
}

TEST_F(PaneRig, ABitfieldOfAWriteOnlyRegisterCannotBeWrittenFromThePane)
{
    show(kRowStart);
    // The first show() has built the dock while READ_MODE was still readable. The pane goes by the
    // access the register has when it is shown, so the change takes effect with the next show().
    reg(kReadMode).rw = MI_RW_WRITEONLY;
    show(kReadMode, 0);
    // Writing a bitfield means keeping the register's other bits, which a write-only register does
    // not reveal.
    EXPECT_FALSE(ui().lineEditValueSet->isEnabled());
    EXPECT_FALSE(ui().pushButtonValueSet->isEnabled());
    EXPECT_FALSE(ui().pushButtonSetDefault->isEnabled());
}

TEST_F(PaneRig, AWideRegisterShowsThe32BitTable)
{
    // The mask has 17 bits, one more than the narrow table can show, so page 1 with the 32 columns
    // comes up.
    reg(kOutputFormat).mask = 0x1FFFF;
    sensor().regs[0x22] = 0x8001;
    show(kOutputFormat);
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 1);
    EXPECT_TRUE(box(true, 31)->isChecked()) << "bit 0";
    EXPECT_TRUE(box(true, 16)->isChecked()) << "bit 15";
    EXPECT_FALSE(box(true, 17)->isChecked());
    std::vector<int> expected;
    // The mask's top bit is 16, found in column 31 - 16 = 15. The columns left of it lie outside
    // the mask and stay disabled.
    for (int j = 15; j < 32; ++j)
        expected.push_back(j);
    EXPECT_EQ(enabledColumns(true), expected) << "bits 16 to 0";
}

TEST_F(PaneRig, TheLeftmostCheckBoxTogglesBit15)
{
    sensor().regs[0x22] = 0x0001;
    show(kOutputFormat);
    EXPECT_EQ(ui().stackedWidget->currentIndex(), 0);
    // Column 0 is the highest bit, so 0x0001 becomes 0x8001. The click writes at once, without the
    // Set button.
    box(false, 0)->click();
    EXPECT_EQ(sensor().regs[0x22], 0x8001u);
    EXPECT_EQ(model().data(model().index(kOutputFormat, 2)).toString(), "0x8001");
    EXPECT_TRUE(box(false, 0)->isChecked());
}

TEST_F(PaneRig, WithABitfieldOnlyItsBitsChangeAndTheRegisterIsWritten)
{
    sensor().regs[0x20] = 0x0005;
    show(kReadMode, 0);
    // Mask 0x30 is bits 5 and 4, which sit in columns 10 and 11. The rest of the register is shown
    // but cannot be changed.
    EXPECT_EQ(enabledColumns(false), (std::vector<int>{10, 11}));
    // Column 11 is bit 4, so 0x0005 becomes 0x0015. The write goes to the whole register, and both
    // the register's row and the bitfield's row must follow.
    box(false, 11)->click();
    EXPECT_EQ(sensor().regs[0x20], 0x0015u);
    EXPECT_EQ(model().data(model().index(kReadMode, 2)).toString(), "0x0015");
    EXPECT_EQ(model().data(model().index(0, 2, model().index(kReadMode, 0))).toString(), "0x01");
}

TEST_F(PaneRig, AnUnsignedByteSlidesOverItsWholeRange)
{
    sensor().regs[0x35] = 0x20;
    show(kGlobalGain);
    QSlider *slider = ui().sliderSetValue;
    // The range starts at 0 here, so the slider's position and the register's value are the same
    // number.
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 255);
    EXPECT_EQ(slider->tickInterval(), 15);
    EXPECT_EQ(slider->value(), 0x20);
    EXPECT_EQ(ui().labelMin->text(), "Min: 0x00");
    EXPECT_EQ(ui().labelMax->text(), "Max: 0xFF");
    EXPECT_EQ(ui().labelDefault->text(), "Def: 0x20");
    EXPECT_EQ(ui().labelMask->text(), "Mask: 0xFF");
    EXPECT_EQ(ui().labelType->text(), "Type: unsigned");
    // Moving the slider fills in the edit field and writes the register in one step.
    slider->setValue(16);
    EXPECT_EQ(ui().lineEditValueSet->text(), "0x10");
    EXPECT_EQ(sensor().regs[0x35], 16u);
    // The labels follow the tree's value format straight away, without the register being shown
    // again.
    model().setFormatVal(1);
    EXPECT_EQ(ui().labelMin->text(), "Min: 0");
    EXPECT_EQ(ui().labelMax->text(), "Max: 255");
}

// Position p stands for lo + p: the far left of a signed byte is -128.
TEST_F(PaneRig, TheSliderWritesTheNumberItShowsOnASignedByte)
{
    reg(kGlobalGain).datatype = 34;
    // The code 0xFF is -1, which lies 127 steps above the bottom: -1 - (-128) = 127.
    sensor().regs[0x35] = 0xFF;
    show(kGlobalGain);
    QSlider *slider = ui().sliderSetValue;
    EXPECT_EQ(slider->maximum(), 255);
    EXPECT_EQ(slider->value(), 127) << "-1";
    // Position 0 is -128 and is written as 0x80. Position 128 further down is -128 + 128 = 0.
    // Writing the bare position would store 0x00 and 0x80, just the other way round.
    slider->setValue(0);
    EXPECT_EQ(sensor().regs[0x35], 0x80u);
    slider->setValue(128);
    EXPECT_EQ(sensor().regs[0x35], 0x00u);
}

TEST_F(PaneRig, AFloatRegisterHasNoSlider)
{
    reg(kOutputFormat).datatype = 68;
    show(kOutputFormat);
    // Slider positions are whole numbers, one step per value, which does not suit a float.
    EXPECT_FALSE(ui().sliderSetValue->isEnabled());
    EXPECT_EQ(ui().labelType->text(), "Type: float");
}

TEST_F(PaneRig, ABitfieldIsDescribedWithItsRegistersType)
{
    // The bitfield is given a type of its own to show that the label ignores it. The type comes
    // from the register, while the mask and the description are the bitfield's.
    reg(kReadMode).bitfields[0].datatype = 34;
    show(kReadMode, 0);
    EXPECT_EQ(ui().labelType->text(), "Type: unsigned");
    EXPECT_EQ(ui().labelMask->text(), "Mask: 0x0030");
    EXPECT_EQ(ui().lineEdit->text(), "Mirrors rows and columns");
}

// A board chip's register is read from the chip, not from the sensor at
// the same address.
TEST_F(PaneRig, AChipRegisterIsReadFromItsChip)
{
    board_->device(kSimFpgaShip).regs[0x1A] = 0x0003; // SWFrameLines
    sensor().regs[0x1A] = 0x00F0;
    // This first call builds the dock, so that there is a combo box to change the page with.
    show(kRowStart);
    QComboBox *pages = dlg->form().comboBox_Page;
    pages->setCurrentIndex(pages->findText("SIMFPGA"));
    // The index is made after the page change, when the model holds the chip's rows. Row 4 is the
    // register at 0x1A.
    pane().UpdateRegisterInfo(model().index(4, 0), false);
    EXPECT_EQ(ui().lineEditValueSet->text(), "0x0003");
    // 0x0003 sets bits 1 and 0, in columns 14 and 15. Column 11 is bit 4, which is set in the
    // sensor's 0x00F0, so a read from the wrong device would check it.
    EXPECT_TRUE(box(false, 15)->isChecked());
    EXPECT_TRUE(box(false, 14)->isChecked());
    EXPECT_FALSE(box(false, 11)->isChecked());
}

TEST_F(PaneRig, EnterWritesAsSetDoesAndRefreshAllDoesNothing)
{
    show(kOutputFormat);
    ui().lineEditValueSet->setText("0x33");
    // Return in the edit field has to write by itself, before the Set button is tried with another
    // value.
    QTest::keyClick(ui().lineEditValueSet, Qt::Key_Return);
    EXPECT_EQ(sensor().regs[0x22], 0x33u);
    ui().lineEditValueSet->setText("0x44");
    ui().pushButtonValueSet->click();
    EXPECT_EQ(sensor().regs[0x22], 0x44u);
    // The count covers reads as well as writes, so the button must cause no traffic of either
    // kind.
    size_t before = requests();
    ui().pushButtonRefreshAll->click();
    EXPECT_EQ(requests(), before);
    // The register's default is 0, and the button writes it without using the text in the field.
    ui().pushButtonSetDefault->click();
    EXPECT_EQ(sensor().regs[0x22], 0x00u);
}

TEST_F(PaneRig, RefreshReadsTheRowAgainFromTheDevice)
{
    sensor().regs[0x22] = 0x0011;
    show(kOutputFormat);
    EXPECT_EQ(ui().lineEditValueSet->text(), "0x0011");
    // The device changes without the program's doing, so the pane and the tree still hold 0x0011
    // until the button reads again.
    sensor().regs[0x22] = 0x0102;
    ui().pushButtonValueRefresh->click();
    EXPECT_EQ(ui().lineEditValueSet->text(), "0x0102");
    // 0x0102 has bits 8 and 1 set, and bit 8 is in column 15 - 8 = 7. The edit field, the check
    // boxes and the tree's row are all brought up to date by the one read.
    EXPECT_TRUE(box(false, 7)->isChecked()) << "bit 8";
    EXPECT_EQ(model().data(model().index(kOutputFormat, 2)).toString(), "0x0102");
}

// The pane does not write a register its description makes read-only, and
// says so instead of leaving the read-back to tell.
TEST_F(PaneRig, AReadOnlyRegisterIsNotWrittenAndTheStatusSaysSo)
{
    show(kChipVersion);
    // The count is taken after the register is shown, so it covers just the attempt below. An
    // unchanged register alone would not prove that nothing was sent.
    const size_t writes = writes_to_sensor();
    ui().lineEditValueSet->setText("0x5");
    ui().pushButtonValueSet->click();
    EXPECT_EQ(ui().labelWriteStatus->text(), "Chip Version is read-only: nothing was written.");
    EXPECT_EQ(writes_to_sensor(), writes);
    EXPECT_EQ(sensor().regs[0x00], 0x1050u);
    // The typed 0x5 is replaced, so the pane never leaves a value standing that the register did
    // not take.
    EXPECT_EQ(ui().lineEditValueSet->text(), "0x1050") << "the pane shows what the chip holds";
}

namespace {

// A bit of -1 means the register itself, otherwise it is the row of the bitfield. nacks is how
// often the simulated sensor refuses to acknowledge.
struct Refusal {
    const char *name;
    int row, bit;
    int nacks;
    const char *status;
};

class PaneRefusal : public PaneRig, public ::testing::WithParamInterface<Refusal> {};

} // namespace

// A write the device does not take says so under the pane, with the
// device's own words; the next write that goes through clears it.
TEST_P(PaneRefusal, TheStatusSaysWhyAndClearsOnTheNextWrite)
{
    const Refusal &c = GetParam();
    show(c.row, c.bit);
    // The refusals start after show(), so that listing the page still succeeds. The high count in
    // the failing cases is meant to outlast the whole write.
    sensor().nacks = c.nacks;
    ui().lineEditValueSet->setText("0x5");
    ui().pushButtonValueSet->click();
    EXPECT_EQ(ui().labelWriteStatus->text(), c.status);
    sensor().nacks = 0;
    // The second write needs no new text: whatever the field holds now is accepted, and the old
    // message has to go.
    ui().pushButtonValueSet->click();
    EXPECT_EQ(ui().labelWriteStatus->text(), "");
}

// The message names the row that was written, so a bitfield appears under its own name and not its
// register's. The accepted case makes sure that a good write leaves the status empty from the
// start.
INSTANTIATE_TEST_SUITE_P(
    Writes, PaneRefusal,
    ::testing::Values(Refusal{"Register", kGlobalGain, -1, 1000, "Writing Global Gain failed: I2C Nack Error."},
                      Refusal{"Bitfield", kReadMode, 1, 1000, "Writing Skip failed: I2C Nack Error."},
                      Refusal{"Accepted", kGlobalGain, -1, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// bit is -1 for the register itself. status is the exact text expected under the pane, and it is
// empty when the value is accepted.
struct Typed {
    const char *name;
    int row, bit;
    int valueFormat, dataType;
    const char *text;
    int written; // -1: nothing is written
    const char *status;
};

// The same texts are entered in both places, because a refusal must be worded alike and shown in
// the pane wherever the text was typed.
enum class Typing { InThePane, InTheTree };

// Text read as hexadecimal, by format 0 or by its 0x prefix, is refused with this wording. Other
// text is refused with the name of the register's type.
const char *const kGainNotHex = "Not a hexadecimal number: nothing was written to Global Gain.";
const char *const kFormatNotUnsigned = "Not a number of type unsigned: nothing was written to Output Format.";

class TypedText : public PaneRig, public ::testing::WithParamInterface<std::tuple<Typed, Typing>> {
  protected:
    QModelIndex valueCell(const Typed &c)
    {
        QModelIndex index = model().index(c.row, 0);
        // A register's value cell has no parent, while a bitfield's lies under its register's row.
        // Column 2 is the value in both.
        return model().index(c.bit >= 0 ? c.bit : c.row, 2, c.bit >= 0 ? index : QModelIndex());
    }
    // As the user edits a Value cell: open its editor, type, press Enter.
    void typeInCell(const QModelIndex &cell, const char *text)
    {
        QTreeView *tree = dlg->form().treeView_Regs;
        tree->setCurrentIndex(cell);
        tree->edit(cell);
        // While a cell is being edited, indexWidget gives its editor. The editor starts empty, so
        // the typed keys are the whole text and nothing has to be cleared first.
        auto *editor = qobject_cast<QLineEdit *>(tree->indexWidget(cell));
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the delegate commits after the key has been handled
    }
};

} // namespace

// Text that is not wholly a number in the shown format, or a number the
// register or bitfield cannot hold, writes nothing and the pane says why;
// well-formed text is converted as it always was.
TEST_P(TypedText, OnlyAWholeNumberInRangeIsWritten)
{
    const auto &[c, typing] = GetParam();
    // Both the type and the device value are set before show() builds the dock and lists the page.
    reg(c.row).datatype = static_cast<mi_u32>(c.dataType);
    const uint16_t address = static_cast<uint16_t>(reg(c.row).reg_addr);
    sensor().regs[address] = 0x5A;
    show(c.row, c.bit);
    model().setFormatVal(c.valueFormat);
    // The tree has to be visible for its cell editor to take part in the typing.
    dlg->show();
    const size_t writes = writes_to_sensor();
    if (typing == Typing::InThePane) {
        ui().lineEditValueSet->setText(c.text);
        ui().pushButtonValueSet->click();
    } else {
        typeInCell(valueCell(c), c.text);
    }
    // A refused text is checked twice: the register keeps 0x5A, and no write was sent. The second
    // check would also catch 0x5A being written back over itself.
    if (c.written < 0) {
        EXPECT_EQ(sensor().regs[address], 0x5Au);
        EXPECT_EQ(writes_to_sensor(), writes);
    } else {
        EXPECT_EQ(sensor().regs[address], static_cast<uint32_t>(c.written));
    }
    EXPECT_EQ(ui().labelWriteStatus->text().toStdString(), c.status);
}

// Each of the 17 texts runs once per way of typing, which makes 34 tests. "1e3" is refused as a
// decimal but is 0x1E3 in hexadecimal. Type 3 counts in quarters, so 1.25 is stored as 5, and
// eight bits end at 255 / 4 = 63.75, which puts 64 out of range. The limits in the messages are
// written in the format that is shown, 0x00 to 0xFF or 0 to 255.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedText,
    ::testing::Combine(
        ::testing::Values(Typed{"Letters", kGlobalGain, -1, 0, 1, "zz", -1, kGainNotHex},
                          Typed{"LettersPastF", kGlobalGain, -1, 0, 1, "GG", -1, kGainNotHex},
                          Typed{"PrefixAndLetters", kGlobalGain, -1, 1, 1, "0xZZ", -1, kGainNotHex},
                          Typed{"BarePrefix", kGlobalGain, -1, 0, 1, "0x", -1, kGainNotHex},
                          Typed{"Word", kOutputFormat, -1, 1, 1, "hello", -1, kFormatNotUnsigned},
                          Typed{"Nothing", kOutputFormat, -1, 1, 1, "", -1, kFormatNotUnsigned},
                          Typed{"LetterInside", kOutputFormat, -1, 0, 1, "12G4", -1,
                                "Not a hexadecimal number: nothing was written to Output Format."},
                          Typed{"ExponentInDecimal", kOutputFormat, -1, 1, 1, "1e3", -1, kFormatNotUnsigned},
                          Typed{"ExponentDigitsInHex", kOutputFormat, -1, 0, 1, "1e3", 0x1E3, ""},
                          Typed{"BlanksAround", kOutputFormat, -1, 1, 1, " 0x3C ", 0x3C, ""},
                          Typed{"WiderThanTheRegister", kGlobalGain, -1, 0, 1, "0x1F5", -1,
                                "Outside the range of Global Gain (0x00 to 0xFF): nothing was written."},
                          Typed{"NegativeUnsigned", kGlobalGain, -1, 1, 1, "-1", -1,
                                "Outside the range of Global Gain (0 to 255): nothing was written."},
                          Typed{"SignedPastItsTop", kGlobalGain, -1, 1, 34, "128", -1,
                                "Outside the range of Global Gain (-128 to 127): nothing was written."},
                          Typed{"SignedBottom", kGlobalGain, -1, 1, 34, "-128", 0x80, ""},
                          Typed{"FixedPoint", kGlobalGain, -1, 1, 3, "1.25", 5, ""},
                          Typed{"FixedPointPastItsTop", kGlobalGain, -1, 1, 3, "64", -1,
                                "Outside the range of Global Gain (0.00 to 63.75): nothing was written."},
                          Typed{"WiderThanTheBitfield", kReadMode, 1, 0, 1, "0x1F", -1,
                                "Outside the range of Skip (0x00 to 0x0F): nothing was written."}),
        ::testing::Values(Typing::InThePane, Typing::InTheTree)),
    [](const auto &info) {
        // GoogleTest needs a distinct name for every combination, so the way of typing is added to
        // the name of the text.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Typing::InThePane ? "InThePane" : "InTheTree");
    });
