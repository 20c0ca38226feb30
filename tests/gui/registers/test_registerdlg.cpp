// The Registers dock on the simulated board: which pages it offers, what the
// chip pages list, the context menu, header clicks, column widths, selecting
// a register by search and favourites kept across a refresh.
#include "reg_rig.h"

#include "gui/registers/registerdlg.h"
#include "gui/registers/registerviewwidget.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// A test binds a simulated board, hands the camera object to dock(), and then drives the dock's
// own widgets and model through the helpers below.
class DockRig : public RegRig {
  protected:
    // The dock was given the camera pointer, so it is destroyed before the base rig takes its own
    // part down. Left to the member's destructor, it would outlive TearDown.
    void TearDown() override
    {
        dlg.reset();
        RegRig::TearDown();
    }
    // The dock gets no parent, which leaves the unique_ptr as its sole owner. A second call
    // replaces the dock, so references taken from model() or tree() before it must not be used
    // afterwards.
    RegisterDlg &dock(CApBase *ap)
    {
        dlg = std::make_unique<RegisterDlg>(nullptr);
        dlg->setCamera(ap);
        return *dlg;
    }
    QStringList pages() const
    {
        QStringList names;
        for (int i = 0; i < dlg->form().comboBox_Page->count(); ++i)
            names << dlg->form().comboBox_Page->itemText(i);
        return names;
    }
    // Changing the combo box index makes the dock switch pages, as a user's choice does. A name
    // that is not listed gives -1 from findText and clears the selection, so a misspelt page shows
    // up in the checks that follow, not here.
    void showPage(const QString &name)
    {
        QComboBox *box = dlg->form().comboBox_Page;
        box->setCurrentIndex(box->findText(name));
    }
    RegisterModel &model() { return *dlg->model(); }
    RegisterView &tree() { return *dlg->form().treeView_Regs; }
    // Reads a top-level row on the current page. The cells of a bitfield need an index with the
    // register as parent, so tests build those themselves.
    QString cell(int row, int column) { return model().data(model().index(row, column)).toString(); }

    std::unique_ptr<RegisterDlg> dlg;
};

// path and version are read just for the cases where plain is false.
struct PagesCase {
    const char *name;
    bool plain;
    const char *path;
    uint32_t version;
    QStringList pages;
};

class PagesTable : public DockRig, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(PagesTable, PageListOffersSpacesChipsWithRegistersAndFavoritesLast)
{
    const PagesCase &c = GetParam();
    CApBase *ap = c.plain ? bindPlain() : bindSensor(c.path, c.version);
    ASSERT_NE(ap, nullptr);
    dock(ap);
    EXPECT_EQ(pages(), c.pages);
}

// Without a space list the sensor gets a single "Sensor" page. With one, the named spaces take its
// place, and with an empty one the sensor has no page at all. The chip pages and Favorites follow
// in each case.
INSTANTIATE_TEST_SUITE_P(
    Pages, PagesTable,
    ::testing::Values(PagesCase{"NoSpaceList", true, "", 0, {"Sensor", "SIMFPGA", "QELT", "Favorites"}},
                      PagesCase{"SpaceList", false, kPagesSensor.c_str(), 0x1190,
                                {"Core", "Image Flow", "SIMFPGA", "QELT", "Favorites"}},
                      PagesCase{"EmptySpaceList", false, kEmptySpacesSensor.c_str(), 0x1210,
                                {"SIMFPGA", "QELT", "Favorites"}}),
    [](const ::testing::TestParamInfo<PagesCase> &info) { return std::string(info.param.name); });

} // namespace

TEST_F(DockRig, SensorPageWithoutSpacesListsEveryRegister)
{
    dock(bindPlain());
    EXPECT_EQ(model().rowCount(), 6);
    EXPECT_EQ(cell(3, 1), "Read Mode");
}

TEST_F(DockRig, AnAddressSpacePageListsItsOwnRegisters)
{
    dock(bindSensor(kPagesSensor, 0x1190));
    showPage("Image Flow");
    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_EQ(cell(0, 1), "Color Control");
    EXPECT_EQ(model().rowCount(model().index(0, 0)), 2);
}

// The shortened label still lists the bridge chip, read from the chip itself.
TEST_F(DockRig, TheBridgePageListsTheBridgeChipsRegisters)
{
    dock(bindPlain());
    showPage("QELT");
    ASSERT_EQ(model().rowCount(), 2);
    // This register has no descriptive text, so its name cell is empty under format 0. Format 1
    // shows the symbol instead, which proves that the row really is the chip's.
    EXPECT_EQ(cell(0, 1), "");
    model().setFormatSym(1);
    EXPECT_EQ(cell(0, 1), "BRIDGE_ID");
    EXPECT_EQ(cell(0, 2), "0xB1D6");
}

TEST_F(DockRig, ContextMenuAddsElsewhereRemovesOnFavoritesAndNothingOnEmptySpace)
{
    dock(bindPlain()).resize(400, 600);
    dlg->show();
    // The dock is sized and shown first, because visualRect needs a laid-out view. The point is
    // used again on the Favorites page, where it falls on that page's first row.
    QPoint onRow = tree().visualRect(model().index(0, 1)).center();
    ASSERT_NE(tree().contextAction(onRow), nullptr);
    EXPECT_EQ(tree().contextAction(onRow)->text(), "&Add to Favorite");
    // Five pixels above the bottom of the viewport lies below the six rows, so there is no row to
    // act on.
    EXPECT_EQ(tree().contextAction(QPoint(5, tree().viewport()->height() - 5)), nullptr);
    // Row 3 is selected while the point stays on row 0. The action works on the selection, so
    // READ_MODE is added and not the register under the mouse.
    tree().selectionModel()->select(model().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree().contextAction(onRow)->trigger();
    showPage("Favorites");
    EXPECT_TRUE(dlg->isCurrentFavorite());
    ASSERT_EQ(model().FavoritesString(), "READ_MODE,");
    EXPECT_EQ(tree().contextAction(onRow)->text(), "&Remove from Favorite");
    // Changing the page has replaced the rows, so the favourite has to be selected afresh before
    // it can be removed.
    tree().selectionModel()->select(model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree().contextAction(onRow)->trigger();
    EXPECT_EQ(model().FavoritesString(), "");
}

TEST_F(DockRig, HeaderClicksToggleTheColumnFormats)
{
    dock(bindPlain()).resize(400, 600);
    dlg->show();
    QHeaderView *header = tree().header();
    // The click goes to the viewport, which is where a header receives its mouse events. Five
    // pixels in from the section's left edge keeps it off the border, where a press would start a
    // resize.
    auto click = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    click(0);
    click(1);
    click(2);
    EXPECT_EQ(dlg->formatAdr(), 1);
    EXPECT_EQ(dlg->formatSym(), 1);
    EXPECT_EQ(dlg->formatVal(), 1);
    EXPECT_EQ(cell(3, 0), "32");
    EXPECT_EQ(cell(3, 1), "READ_MODE");
    // A second click on the same section brings its format back to 0, so the formats toggle
    // between two states here.
    click(2);
    EXPECT_EQ(dlg->formatVal(), 0);
}

TEST_F(DockRig, TheValueColumnIsRememberedAtMost100Wide)
{
    dock(bindPlain());
    // The user's 150 is remembered as 100, and the next resize lays the columns out with the
    // remembered width.
    tree().header()->resizeSection(2, 150);
    EXPECT_EQ(tree().valueWidth(), 100);
    tree().header()->resizeSection(0, 70);
    // The event is delivered directly, so the check does not depend on a real window being
    // resized. The name column gets what the others leave: 500 - 70 - 100 = 330.
    QResizeEvent resize(QSize(500, 300), tree().size());
    QApplication::sendEvent(tree().viewport(), &resize);
    EXPECT_EQ(tree().columnWidth(1), 500 - 70 - 100);
}

TEST_F(DockRig, SelectingABitfieldExpandsItsRegisterOnAPageWithoutSpaces)
{
    dock(bindPlain());
    showPage("SIMFPGA");
    dlg->SelectRegister(kReadMode, 1);
    EXPECT_EQ(dlg->form().comboBox_Page->currentText(), "Sensor");
    // The index is made after SelectRegister, since that call changes the page and indexes from
    // the former page no longer apply.
    QModelIndex readMode = model().index(kReadMode, 0);
    EXPECT_TRUE(tree().isExpanded(readMode));
    QModelIndex current = tree().currentIndex();
    EXPECT_EQ(current.parent(), readMode);
    EXPECT_EQ(current.row(), 1);
    EXPECT_EQ(dlg->form().widgetRegView->currentIndex(), current) << "the pane shows the selection";
}

TEST_F(DockRig, SelectingARegisterShowsItsAddressSpacePage)
{
    dock(bindSensor(kPagesSensor, 0x1190));
    // The 3 counts through the sensor's whole register list. It cannot be a row of the page, as
    // Image Flow lists two registers. The -1 asks for the register itself and no bitfield.
    dlg->SelectRegister(3, -1);
    EXPECT_EQ(dlg->form().comboBox_Page->currentText(), "Image Flow");
    EXPECT_EQ(model().constItemFromIndex(tree().currentIndex()).symbol(), "IFP_GAIN");
}

TEST_F(DockRig, FavoritesAndFormatsSurviveARefresh)
{
    dock(bindPlain());
    model().addToFavorite(model().index(kGlobalGain, 0));
    model().setFormatVal(1);
    // The model is asked for again through the dock after this call, and no reference is held
    // across it, so the test also holds if a refresh builds a new model.
    dlg->Refresh();
    EXPECT_EQ(dlg->formatVal(), 1);
    showPage("Favorites");
    ASSERT_EQ(model().rowCount(), 1);
    EXPECT_EQ(cell(0, 1), "Global Gain");
}

namespace {

// The camera object's register-changed notice, handed to the dock as the
// main window hands it on.
void to_dock(void *dock, int type, unsigned space, unsigned address, int, unsigned, unsigned)
{
    // The context must hold exactly a RegisterDlg pointer, as dlg.get() gives below, because the
    // cast from void* cannot adjust a pointer to a base class. The dock is told which register was
    // written but is not given the value.
    static_cast<RegisterDlg *>(dock)->RegisterWritten(type, space, address);
}

} // namespace

TEST_F(DockRig, AWriteMadeElsewhereReachesItsRowAndItsBitfields)
{
    CApBase *ap = bindPlain();
    dock(ap);
    // The callback is connected after dock(), when there is a dock for the context to point to.
    ap->m_Callbacks.SetSensorRegister = to_dock;
    ap->m_Callbacks.context[AP_CB_SET_SENSOR_REGISTER] = dlg.get();
    ASSERT_EQ(cell(kReadMode, 2), "0x0000");
    const QString gain = cell(kGlobalGain, 2);
    sensor().regs[0x35] = 0x44; // moved, but not written by anyone: not read
    ASSERT_EQ(ap->SetSensorRegister("READ_MODE", "", 0x0025, nullptr), 0);
    EXPECT_EQ(cell(kReadMode, 2), "0x0025");
    const QModelIndex readMode = model().index(kReadMode, 0);
    // 0x0025 splits into 0x02 in bits 5 and 4 (mask 0x30) and 0x05 in the low four bits.
    EXPECT_EQ(model().data(model().index(0, 2, readMode)).toString(), "0x02") << "MIRROR";
    EXPECT_EQ(model().data(model().index(1, 2, readMode)).toString(), "0x05") << "SKIP";
    EXPECT_EQ(cell(kGlobalGain, 2), gain) << "another register";
}

// A counter or a status moves by itself: while the dock is shown its row
// follows the device. A register the program writes is left to the writes,
// and a hidden dock reads nothing.
TEST_F(DockRig, RowsOfRegistersThatChangeByThemselvesFollowTheDeviceWhileShown)
{
    dock(bindPlain()).resize(400, 600);
    dlg->show();
    ASSERT_EQ(cell(kChipVersion, 2), "0x1050");
    const QString rowStart = cell(kRowStart, 2);
    sensor().regs[0x00] = 0x1051;
    sensor().regs[0x01] = 0x0020;
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(kChipVersion, 2) == "0x1051"; }, 3000));
    // This is checked once the chip version has followed the device, so the dock has had its
    // chance to read and left this row alone.
    EXPECT_EQ(cell(kRowStart, 2), rowStart);
    dlg->hide();
    const size_t before = requests();
    sensor().regs[0x00] = 0x1052;
    // Nothing can be awaited when nothing should happen, so the event loop runs for a fixed time.
    // A wait shorter than the dock's own reading interval would prove nothing.
    QTest::qWait(1200);
    EXPECT_EQ(cell(kChipVersion, 2), "0x1051");
    EXPECT_EQ(requests(), before);
}

TEST_F(DockRig, TheDetailPaneKeepsWhatIsTypedWhileAnotherRowMoves)
{
    dock(bindPlain()).resize(400, 600);
    dlg->show();
    RegisterViewWidget &pane = *dlg->form().widgetRegView;
    pane.UpdateRegisterInfo(model().index(kRowStart, 0), false);
    pane.form().lineEditValueSet->setText("0x0123");
    sensor().regs[0x00] = 0x1051;
    // Waiting for the other row first makes sure an update really went through the model while the
    // typed text was standing in the pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(kChipVersion, 2) == "0x1051"; }, 3000));
    EXPECT_EQ(pane.form().lineEditValueSet->text(), "0x0123");
}

TEST_F(DockRig, SearchAsksTheMainWindowForTheSearchDialog)
{
    VistrelX *window = VistrelX::instance();
    ASSERT_NE(window, nullptr);
    {
        // The inner scope destroys the dock before its parent window is deleted. A parent deletes
        // the children it still has, and this one lives on the stack.
        RegisterDlg search(window);
        // The command is enabled while a camera is open, as it is whenever
        // the dock exists.
        window->action(57636)->setEnabled(true);
        // The button is expected to trigger the main window's action, so the test counts that
        // signal and needs no dialog to open.
        QSignalSpy spy(window->action(57636), &QAction::triggered);
        search.form().btnSearchReg->click();
        EXPECT_EQ(spy.count(), 1);
    }
    delete window;
}
