/*
 * Works the data interpretation page through its own widgets and checks both directions of its
 * link with the colour pipeline. In one direction a click, a choice or typed text makes the page
 * set a pipeline state, and the pipeline's callback logs the change in sets. In the other, a test
 * sets a state, then notifies the dialog or refreshes the page, and reads the widgets. Sensor
 * type, image type and input format are set before build(), which creates and shows the page and
 * then empties the log.
 */
#include "pages_rig.h"

#include "gui/pages/ic_demosaicing.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

// The context must be the address of a vector of this exact type, since the cast checks nothing.
void record_state(void *context, TState state, int value)
{
    static_cast<std::vector<std::pair<int, int>> *>(context)->push_back({state, value});
}

} // namespace

class DemosaicPageTest : public PageTest {
  protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // Bayer input is the starting point for every test here. It is set before the callback is
        // installed, so it is not logged.
        pipe.SetState(INPUT_IMAGETYPE, MI_BAYER_10);
        pipe.m_pfnStateChanged = record_state;
        pipe.m_pStateContext = &sets;
    }
    // Builds the page (after the test has shaped the sensor) and shows it.
    void build()
    {
        demo = new IC_Demosaicing(dialog.get(), &state);
        dialog->addPage(QIcon(), "Data Interpretation", demo);
        dialog->finishedAddingPages();
        dialog->selectPage("Data Interpretation");
        demo->OnSetActive();
        // Drops whatever was logged while the page was built and shown, so tests see later changes
        // only.
        sets.clear();
    }
    // Gives null when no child has this name and type. Callers use the result unchecked, so the
    // names must match the page's object names.
    template <typename W> W *child(const char *name) { return demo->findChild<W *>(name); }
    QComboBox *filters() { return child<QComboBox>("comboBox_Filter"); }
    // Sets a state as the pipeline would report it to the current page.
    void report(TState s, int value)
    {
        pipe.SetState(s, value);
        dialog->onStateChanged(s, value);
    }
    // As the user pastes a text over the whole field and presses Return.
    void type(const char *edit, const char *text)
    {
        QLineEdit *e = child<QLineEdit>(edit);
        // The paste must replace the old text; otherwise 300 pasted behind a shown 42 would be
        // entered as 42300.
        e->selectAll();
        QApplication::clipboard()->setText(QString::fromLatin1(text));
        // Key events make the field act as it does for a user. Calling setText would emit neither
        // textEdited nor returnPressed.
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Return);
    }

    std::vector<std::pair<int, int>> sets;
    // Null until build() runs; the dialog owns the page, so nothing here deletes it.
    IC_Demosaicing *demo = nullptr;
};

TEST_F(DemosaicPageTest, MonochromeOnBayerListsOnlyTheGreyscaleFilter)
{
    build();
    const int all = filters()->count();
    // With a single filter in the full list, the cut to one entry below would prove nothing.
    ASSERT_GT(all, 1);
    report(MONOCHROME, 1);
    demo->ReloadFilterList();
    ASSERT_EQ(filters()->count(), 1);
    EXPECT_EQ(filters()->itemText(0), "Monochrome");
    // Read now, because the next reload replaces the items.
    const int index = filters()->itemData(0).toInt();
    // The item carries the index of "Bayer Grayscale" in the full list.
    report(MONOCHROME, 0);
    demo->ReloadFilterList();
    EXPECT_EQ(filters()->itemText(index), "Bayer Grayscale");
    EXPECT_EQ(filters()->count(), all);
}

TEST_F(DemosaicPageTest, MonochromeOnOtherInputListsEveryFilter)
{
    pipe.SetState(INPUT_IMAGETYPE, MI_YCBCR);
    build();
    const int all = filters()->count();
    ASSERT_GT(all, 1);
    // On YCbCr input the monochrome state alone must not shorten the list.
    pipe.SetState(MONOCHROME, 1);
    demo->ReloadFilterList();
    EXPECT_EQ(filters()->count(), all);
}

TEST_F(DemosaicPageTest, FilterChoiceWritesItemDataAndAnUnknownIndexWritesNothing)
{
    build();
    filters()->setCurrentIndex(2);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().first, FILTER);
    EXPECT_EQ(pipe.GetState(FILTER), 2);
    sets.clear();
    // With the callback off, the test's own write of 77 stays out of the log, so an entry found
    // later can only come from the page.
    pipe.m_pfnStateChanged = nullptr;
    pipe.SetState(FILTER, 77);
    pipe.m_pfnStateChanged = record_state;
    demo->ReloadFilterList();
    // No item carries 77, so the combo falls back to its first entry. The empty log shows that
    // this did not overwrite the pipeline's filter.
    EXPECT_EQ(filters()->currentIndex(), 0);
    EXPECT_TRUE(sets.empty());
}

TEST_F(DemosaicPageTest, BayerButtonWritesPhaseInOrderAndShowsIt)
{
    pipe.SetState(AUTO_OFFSET, 0);
    build();
    // Button 2 stands for x offset 0 and y offset 1. Automatic phase is switched off before the
    // offsets are written, and the comparison below is sensitive to that order.
    child<QRadioButton>("radioButton_Bayer2")->click();
    std::vector<std::pair<int, int>> writes;
    for (const auto &s : sets)
        if (s.first == AUTO_OFFSET || s.first == X_OFFSET || s.first == Y_OFFSET)
            writes.push_back(s);
    const std::vector<std::pair<int, int>> expected{{AUTO_OFFSET, 0}, {X_OFFSET, 0}, {Y_OFFSET, 1}};
    EXPECT_EQ(writes, expected);
    // The recorder has taken the pipeline's callback, so the test passes the new states to the
    // dialog itself.
    for (TState s : {AUTO_OFFSET, X_OFFSET, Y_OFFSET})
        dialog->onStateChanged(s, pipe.GetState(s));
    EXPECT_TRUE(child<QRadioButton>("radioButton_Bayer2")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("checkBox_BayerAuto")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("radioButton_Bayer0")->isEnabled()) << "manual phase enables the buttons";
    // The click alone must set the state and grey the phase buttons; nothing is reported to the
    // dialog in between.
    child<QCheckBox>("checkBox_BayerAuto")->click();
    EXPECT_EQ(pipe.GetState(AUTO_OFFSET), 1);
    EXPECT_FALSE(child<QRadioButton>("radioButton_Bayer0")->isEnabled());
}

struct LevelCase {
    const char *edit;
    const char *text;
    TState state;
    int written; // -1: the state keeps its value
    const char *status;
};

class DemosaicLevel : public DemosaicPageTest, public ::testing::WithParamInterface<LevelCase> {};

// Only a level the pipeline takes is stored; text that is not a number, or
// a number out of its range, stores nothing and the dialog says why.
TEST_P(DemosaicLevel, TypedValueIsALevelThePipelineTakes)
{
    const LevelCase &c = GetParam();
    pipe.SetState(INPUT_IMAGETYPE, MI_YCBCR);
    pipe.SetState(AUTO_LUMA_RANGE, 0);
    // 42 lies inside both ranges and is none of the typed values, so a kept state can be told from
    // a stored one. It is also the value in force that the status texts quote.
    pipe.SetState(c.state, 42);
    build();
    type(c.edit, c.text);
    EXPECT_EQ(pipe.GetState(c.state), c.written < 0 ? 42 : c.written);
    // An accepted value must leave the status line empty.
    EXPECT_EQ(entryStatus(), c.status);
}

// The luma levels are 8-bit codes; the pedestal takes the pipeline's
// 10-bit range.
INSTANTIATE_TEST_SUITE_P(
    Values, DemosaicLevel,
    ::testing::Values(
        LevelCase{"lineEdit_BlackLevel", "1200", TRUE_BLACK_LEVEL, -1,
                  "Outside the range 0 to 1023: nothing was stored. The value in force is 42."},
        LevelCase{"lineEdit_BlackLevel", "-5", TRUE_BLACK_LEVEL, -1,
                  "Outside the range 0 to 1023: nothing was stored. The value in force is 42."},
        LevelCase{"lineEdit_BlackLevel", "1023", TRUE_BLACK_LEVEL, 1023, ""},
        LevelCase{"lineEdit_BlackLevel", "0x20", TRUE_BLACK_LEVEL, 32, ""},
        LevelCase{"lineEdit_Black", "300", LUMA_LO, -1,
                  "Outside the range 0 to 255: nothing was stored. The value in force is 42."},
        LevelCase{"lineEdit_Black", "255", LUMA_LO, 255, ""},
        LevelCase{"lineEdit_White", "0x100", LUMA_HI, -1,
                  "Outside the range 0 to 255: nothing was stored. The value in force is 42."},
        LevelCase{"lineEdit_White", "2000", LUMA_HI, -1,
                  "Outside the range 0 to 255: nothing was stored. The value in force is 42."},
        LevelCase{"lineEdit_White", "abc", LUMA_HI, -1,
                  "Not a decimal number: nothing was stored. The value in force is 42."}));

struct DelaceCase {
    unsigned part;
    int input;
    bool enabled;
};

class DemosaicDelace : public DemosaicPageTest, public ::testing::WithParamInterface<DelaceCase> {};

TEST_P(DemosaicDelace, GroupFollowsPartAndInput)
{
    const DelaceCase &c = GetParam();
    cam->sensor->sensor_type = c.part;
    pipe.SetState(INPUT_IMAGETYPE, c.input);
    build();
    // Qt counts a widget inside a disabled parent as disabled, so isEnabled tells what the user
    // can really operate.
    EXPECT_EQ(child<QGroupBox>("groupBox_Deinterlace")->isEnabled(), c.enabled);
    EXPECT_EQ(child<QRadioButton>("radioButton_DelaceTop")->isEnabled(), c.enabled);
}

// Neither input format decides alone: Bayer is enabled for part 75 but not for 58, and YCbCr for
// part 24 but not for 0.
INSTANTIATE_TEST_SUITE_P(Parts, DemosaicDelace,
                         ::testing::Values(DelaceCase{75, MI_BAYER_10, true}, DelaceCase{24, MI_YCBCR, true},
                                           DelaceCase{115, MI_JPEG, false}, DelaceCase{58, MI_BAYER_10, false},
                                           DelaceCase{0, MI_YCBCR, false}));

TEST_F(DemosaicPageTest, NonBayerCameraGreysControlsButShowsStates)
{
    // Only the camera's own image type changes; the pipeline input is still Bayer from SetUp. The
    // camera type is thus what greys the controls.
    cam->sensor->image_type = MI_YCBCR;
    pipe.SetState(AUTO_OFFSET, 0);
    pipe.SetState(TRUE_BLACK_ENABLE, 1);
    build();
    EXPECT_FALSE(child<QCheckBox>("checkBox_BayerAuto")->isEnabled());
    EXPECT_FALSE(child<QRadioButton>("radioButton_BlackOn")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>("lineEdit_BlackLevel")->isEnabled());
    // A greyed button must still show the state in force, so checked is tested apart from enabled.
    EXPECT_TRUE(child<QRadioButton>("radioButton_BlackOn")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("radioButton_Bayer0")->isChecked());
}

TEST_F(DemosaicPageTest, FormatSwitchReformatsTheThreeEdits)
{
    pipe.SetState(TRUE_BLACK_LEVEL, 42);
    pipe.SetState(LUMA_LO, 16);
    pipe.SetState(LUMA_HI, 235);
    build();
    // The texts are taken before the switch, so that the way back to decimal can be compared with
    // them.
    const QString dec[] = {child<QLineEdit>("lineEdit_BlackLevel")->text(), child<QLineEdit>("lineEdit_Black")->text(),
                           child<QLineEdit>("lineEdit_White")->text()};
    demo->SetIntFormat(ControlPage::Hex);
    EXPECT_EQ(child<QLineEdit>("lineEdit_BlackLevel")->text(), demo->SetItemValue(42, 0xFFFF, ControlPage::Hex));
    EXPECT_EQ(child<QLineEdit>("lineEdit_Black")->text(), demo->SetItemValue(16, 0xFF, ControlPage::Hex));
    EXPECT_EQ(child<QLineEdit>("lineEdit_White")->text(), demo->SetItemValue(235, 0xFF, ControlPage::Hex));
    // Guards against a switch that does nothing, since 235 reads differently in the two formats.
    EXPECT_NE(child<QLineEdit>("lineEdit_White")->text(), dec[2]);
    demo->SetIntFormat(ControlPage::Decimal);
    EXPECT_EQ(child<QLineEdit>("lineEdit_White")->text(), dec[2]);
}

TEST_F(DemosaicPageTest, ColourComboTurnsTheDisplayGreyAndBack)
{
    build();
    QComboBox *bw = child<QComboBox>("comboBox_BwColor");
    ASSERT_EQ(bw->count(), 2);
    EXPECT_EQ(bw->itemText(1), "Black & White");
    bw->setCurrentIndex(1);
    EXPECT_EQ(pipe.GetState(OUTPUT_BWCOLOR), 1);
    bw->setCurrentIndex(0);
    EXPECT_EQ(pipe.GetState(OUTPUT_BWCOLOR), 0);
    child<QComboBox>("comboBox_Channel")->setCurrentIndex(3);
    EXPECT_EQ(pipe.GetState(OUTPUT_CHANNEL), 3);
    sets.clear();
    report(OUTPUT_BWCOLOR, 1);
    demo->CheckButtons();
    EXPECT_EQ(bw->currentIndex(), 1);
    // The one entry is the test's own SetState inside report(). A second would mean that moving
    // the combo had written the state again.
    EXPECT_EQ(sets.size(), 1u) << "filling the combo writes nothing back";
}

struct ShownLevel {
    const char *edit;
    TState state;
    // Top of the swept range, which starts at 0.
    long long hi;
    ControlPage::EFormat format;
    friend void PrintTo(const ShownLevel &c, std::ostream *os) { *os << c.edit << " " << c.format; }
};

class DemosaicShownLevel : public DemosaicPageTest, public ::testing::WithParamInterface<ShownLevel> {};

// Return on a level as shown keeps it, over the whole range the pipeline
// takes, in either number format.
TEST_P(DemosaicShownLevel, ReturnOnTheTextShownKeepsIt)
{
    const ShownLevel &c = GetParam();
    pipe.SetState(INPUT_IMAGETYPE, MI_YCBCR);
    pipe.SetState(AUTO_LUMA_RANGE, 0);
    build();
    // The format is chosen after build(), so it applies to a page already shown.
    demo->SetIntFormat(c.format);
    QLineEdit *field = child<QLineEdit>(c.edit);
    // A disabled field ignores key presses, and the sweep would then pass without testing
    // anything.
    ASSERT_TRUE(field->isEnabled());
    // Both ranges are shorter than the 1100 values that the sweep takes in full, so every level
    // from 0 to 1023 or 0 to 255 is tried. OnSetActive loads each new state into the field before
    // Return is pressed.
    EXPECT_EQ(pages_rig::moved_by_return(
                  field, pages_rig::ends_and_sweep(0, c.hi),
                  [&](long long v) { pipe.SetState(c.state, static_cast<int>(v)); },
                  [&]() -> long long { return pipe.GetState(c.state); }, [&] { demo->OnSetActive(); }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Levels, DemosaicShownLevel,
                         ::testing::Values(ShownLevel{"lineEdit_BlackLevel", TRUE_BLACK_LEVEL, 1023, ControlPage::Decimal},
                                           ShownLevel{"lineEdit_BlackLevel", TRUE_BLACK_LEVEL, 1023, ControlPage::Hex},
                                           ShownLevel{"lineEdit_Black", LUMA_LO, 255, ControlPage::Decimal},
                                           ShownLevel{"lineEdit_Black", LUMA_LO, 255, ControlPage::Hex},
                                           ShownLevel{"lineEdit_White", LUMA_HI, 255, ControlPage::Decimal},
                                           ShownLevel{"lineEdit_White", LUMA_HI, 255, ControlPage::Hex}),
                         [](const auto &info) {
                             // Skips the nine characters of "lineEdit_", so the first two cases
                             // are named BlackLevelDecimal and BlackLevelHex.
                             return std::string(info.param.edit + 9) +
                                    (info.param.format == ControlPage::Hex ? "Hex" : "Decimal");
                         });
