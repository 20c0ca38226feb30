// User toolbars built from the "Toolbar:" sections of preset files: the
// buttons and their commands, icons, drop-down menus, marks and clicks.
#include "app_rig.h"
#include "modal_script.h"
#include "temp_folder.h"

#include "app/options.h"
#include "app/streamthreads.h"

#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_sensorreg.h"
#include "gui/dialogs/dialogs.h"
#include "presets/inifile.h"
#include "presets/ini_uicommand.h"

#include <QAction>
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>

#include <string>
#include <vector>

namespace {

// True only when the file opened and the whole text went in. The QFile closes as the function
// returns, so a caller that then starts a camera finds the full file on disk.
bool write_file(const QString &path, const std::string &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(text.c_str(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

// A preset section whose run leaves a number behind: marked("Toolbar: A", 11) sets the JPEG
// quality to 11, which the fixture's mark() reads back to tell which section ran. Directives go in
// ahead of the STATE line as they are, so each must end with its own line break.
std::string marked(const std::string &section, int mark, const std::string &directives = "")
{
    return "[" + section + "]\n" + directives + "STATE=JPEG Quality (1-100)," + std::to_string(mark) + "\n\n";
}

// The demo image beside a preset file of our own, which the image camera
// opens as its default preset file.
class UserToolbars : public WindowTest {
  protected:
    // Image and info file are copied into this test's own folder, so that the bars.ini that
    // start() writes can lie beside them without touching the demo data.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(app_rig::demo_image()), dir.path() + "/bars.raw"));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer_info.txt"),
                                dir.path() + "/bars_info.txt"));
    }
    // The presets must be on disk before the camera starts, as they are opened in the course of
    // the start. The probe is given the image's path, and StartCamera(0) takes the camera it
    // found.
    void start(const std::string &presets)
    {
        ASSERT_TRUE(write_file(dir.path() + "/bars.ini", presets));
        ASSERT_EQ(CApBase::DeviceProbe((dir.path() + "/bars.raw").toUtf8().constData()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
    }
    // An additional preset file with its presets dialog as file f.
    void add_file(int f, const std::string &presets)
    {
        // Needs a camera that start() has already brought up, since the new preset file works on
        // that camera's sensor state.
        const QString path = dir.path() + QString("/addl%1.ini").arg(f);
        ASSERT_TRUE(write_file(path, presets));
        auto *ini = new CIniFile(window->camera()->m_pSensorState);
        ini->SetFileName(path.toUtf8().constData());
        dialogs.push_back(std::make_unique<PresetsDlg>(nullptr, ini));
        // The window gets a plain pointer while the vector owns the dialog. A growing vector moves
        // only the owning pointers, so dialogs handed over earlier stay where they are.
        window->setAddlPresets(f, ini, dialogs.back().get());
        // The toolbars are rebuilt here by hand so that the sections of the added file get their
        // buttons.
        window->buildUserToolbar();
    }
    void TearDown() override
    {
        // The dialogs are members and outlive TearDown, so the window has to let go of them here,
        // before they are freed. Only slots 1 to 10 are cleared, so add_file must be given a
        // number in that range.
        for (int f = 1; f <= 10; ++f)
            window->setAddlPresets(f, nullptr, nullptr);
        WindowTest::TearDown();
    }
    QToolBar *toolbar(int t) const { return t == 0 ? window->form().userToolBar : window->form().userToolBar2; }
    int mark() const { return window->camera()->m_pColorPipe->GetState(JPEG_QUALITY_1_100); }
    // A place with no command gives an empty string, so a comparison with a section name fails
    // instead of reading through a null pointer.
    QString section(int t, int b) const
    {
        CIniUiCommand *cmd = window->userButton(t, b);
        return cmd ? QString::fromStdString(cmd->m_strSection.c_str()) : QString();
    }
    // Declared before the dialogs and so destroyed after them: the folder is still there while the
    // dialogs on its files go.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<PresetsDlg>> dialogs;
};

TEST_F(UserToolbars, ButtonsBecomeCommandsWithASeparatorBetween)
{
    // The separator section takes a place of its own. Ids on the first toolbar are 250 plus the
    // place, so A is 250 and B, at place 2, is 252.
    start(marked("Toolbar: A", 11) + marked("Toolbar: -", 0) + marked("Toolbar: B", 12));
    const QList<QAction *> actions = toolbar(0)->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0], window->action(250));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], window->action(252));
    EXPECT_EQ(actions[0]->text(), "A");
    EXPECT_EQ(actions[2]->text(), "B");
    // Neither section has an ICON line, so the id alone picks the picture; the separator's place
    // counts here too.
    EXPECT_EQ(VistrelX::iniUiIconPath(*window->userButton(0, 0), 250), ":/VistrelX/Resources/circle_black.png");
    EXPECT_EQ(VistrelX::iniUiIconPath(*window->userButton(0, 2), 252), ":/VistrelX/Resources/circle_red.png");
    // start() does not show the window, and a child of a hidden window reports itself as not
    // visible, so visibility is required only once the window is shown.
    EXPECT_TRUE(toolbar(0)->isVisible() || !window->isVisible());
    EXPECT_TRUE(window->userToolbarMenuAction(0)->isVisible());
    EXPECT_FALSE(window->userToolbarMenuAction(1)->isVisible()) << "no Toolbar2 sections";
}

TEST_F(UserToolbars, AClickRunsTheSectionWithTheStreamStopped)
{
    start(marked("Toolbar: A", 11));
    window->onPlay();
    ASSERT_NE(window->cameraThread(), nullptr);
    // Set when the thread object playing before the click is destroyed. Streaming resumes on its
    // own afterwards, so looking at the play state alone would not show that it had stopped.
    bool joined = false;
    QObject::connect(window->cameraThread(), &QObject::destroyed, [&] { joined = true; });
    window->action(250)->trigger();
    EXPECT_EQ(mark(), 11);
    EXPECT_TRUE(joined) << "the stream threads were stopped for the run";
    EXPECT_EQ(window->playStateInForce(), 2) << "and resumed afterwards";
    EXPECT_EQ(window->stopCount(), 0);
    // The click left the stream running again, so it is stopped before the window is torn down.
    window->onStop();
}

TEST_F(UserToolbars, AnItemOfADropDownRunsItsOwnSection)
{
    // Three plain buttons put the drop-down at place 3 of the second toolbar, whose ids begin at
    // 270, hence 273. The Item sections lack the Toolbar2 prefix, so they get no buttons and are
    // reached only through LOAD.
    start(marked("Toolbar2: B0", 1) + marked("Toolbar2: B1", 2) + marked("Toolbar2: B2", 3) +
          marked("Toolbar2: B3", 4, "MENUITEM=First, LOAD=Item 0\nMENUITEM=-\nMENUITEM=Third, LOAD=Item 2\n") +
          marked("Item 0", 40) + marked("Item 2", 42));
    QToolButton *button = qobject_cast<QToolButton *>(toolbar(1)->widgetForAction(window->action(273)));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup) << "a click opens the menu, runs nothing";
    QMenu *menu = window->action(273)->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    // The separator counts as an item, so Third is item 2 of the menu.
    EXPECT_EQ(menu->actions()[2], window->action(4577));
    // 42 comes from the section Item 2; had the button's own section run, the mark would be 4.
    window->action(4577)->trigger();
    EXPECT_EQ(mark(), 42);

    // A rebuild makes new menus and lets the old ones go.
    QPointer<QMenu> old = menu;
    window->buildUserToolbar();
    // No event loop runs between the rebuild and this check, so the old menu has to be deleted at
    // once and not left for later.
    EXPECT_TRUE(old.isNull());
    EXPECT_NE(window->action(273)->menu(), nullptr);
}

TEST_F(UserToolbars, OnlyTheFirstTwentySectionsInFileOrderBecomeButtons)
{
    // 25 sections compete for 20 places: the camera's file fills 0 to 14, the added file gives
    // F1-0 to F1-4 for 15 to 19, and F1-5 to F1-9 are left out.
    std::string first, second;
    for (int i = 0; i < 15; ++i)
        first += marked("Toolbar: F0-" + std::to_string(i), i);
    for (int i = 0; i < 10; ++i)
        second += marked("Toolbar: F1-" + std::to_string(i), i);
    start(first);
    add_file(1, second);
    EXPECT_EQ(window->userButtonCount(0), 20);
    EXPECT_EQ(section(0, 14), "Toolbar: F0-14");
    EXPECT_EQ(section(0, 15), "Toolbar: F1-0");
    EXPECT_EQ(section(0, 19), "Toolbar: F1-4");
    EXPECT_EQ(toolbar(0)->actions().size(), 20);

    // The file the buttons borrow from goes: no click may reach its commands.
    window->setAddlPresets(1, nullptr, nullptr);
    // All buttons go, not just the five of the removed file, and none come back before the next
    // rebuild. Action 269 is place 19, which had borrowed F1-4; triggering it must now do nothing.
    EXPECT_EQ(window->userButtonCount(0), 0);
    EXPECT_EQ(window->userButton(0, 19), nullptr);
    window->action(269)->trigger();
}

TEST_F(UserToolbars, WithoutSectionsTheToolbarsAndMenusStayHidden)
{
    start(marked("Plain", 1));
    window->show();
    // The user's choice and what is on screen are separate: both toolbars count as shown, yet stay
    // invisible because they have no buttons.
    ASSERT_TRUE(window->userToolbarShown(0));
    ASSERT_TRUE(window->userToolbarShown(1));
    EXPECT_FALSE(toolbar(0)->isVisible());
    EXPECT_FALSE(toolbar(1)->isVisible());
    EXPECT_FALSE(window->userToolbarMenuAction(0)->isVisible());
    EXPECT_FALSE(window->userToolbarMenuAction(1)->isVisible());
}

TEST_F(UserToolbars, MarksFollowTheConditionsOnlyWhileDialogsRefresh)
{
    // A quality between 1 and 100 is above 0 and not above 1000, so the refreshed button is
    // checked and disabled, the opposite of its unmarked state on both counts.
    start(marked("Toolbar: A", 1,
                 "ICON=circle, CHECKED=STATE:JPEG Quality (1-100) > 0, ENABLED=STATE:JPEG Quality (1-100) > 1000\n"));
    QAction *a = window->action(250);
    ASSERT_TRUE(a->isCheckable());
    window->setAutoRefreshDialogs(true);
    window->updateUiUserToolbar();
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(a->isEnabled());
    window->setAutoRefreshDialogs(false);
    window->updateUiUserToolbar();
    // With refreshing off, the update does not freeze the last marks: it clears the check and
    // enables the button again.
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(a->isEnabled());
}

// A button's section carries its directives and may carry lines put out of
// use; the click runs its command without a word about them, while a
// mistaken key is still named and OK goes on.
struct ButtonLines {
    const char *name;
    const char *lines; // before the section's register write
    const char *named; // the one box's text begins so; null: no box
};

// GoogleTest finds this by the argument's type and prints the row's name in place of the struct's
// bytes.
void PrintTo(const ButtonLines &c, std::ostream *os)
{
    *os << c.name;
}

class UserToolbarLines : public UserToolbars, public ::testing::WithParamInterface<ButtonLines> {};

TEST_P(UserToolbarLines, AClickRunsTheCommandAndNamesOnlyAMistakenKey)
{
    const ButtonLines &c = GetParam();
    // The row's lines stand between the header and the register write, so each must end with a
    // line break or REG would join the last of them.
    start(std::string("[Toolbar: Pedestal]\n") + c.lines + "REG=1,7\n\n");
    QString told;
    // Two answers are ready although one box at most is expected, so that a second box is answered
    // and counted rather than left open.
    ModalScript script({answer_box(&told), answer_box(&told)});
    window->action(250)->trigger();
    _mi_camera_t *cam = window->camera()->m_pCamera;
    mi_u32 pedestal = 0;
    ASSERT_EQ(mi_ReadSensorReg(cam, &cam->sensor->regs[1], &pedestal), 0); // the image camera's register 1
    // Checked in every row: 40 or 9 would mean that a commented-out line ran, and 0 that the
    // mistaken key ended the section before its write.
    EXPECT_EQ(pedestal, 7u);
    if (!c.named) {
        EXPECT_TRUE(script.seen.empty()) << told.toStdString();
        return;
    }
    EXPECT_EQ(script.seen.size(), 1u);
    EXPECT_TRUE(told.startsWith(c.named)) << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sections, UserToolbarLines,
    ::testing::Values(ButtonLines{"Directives",
                                  "#ICON=star, ENABLED=STATE:JPEG Quality (1-100) < 1000\n"
                                  "#TOOLTIP=Sets the pedestal\n",
                                  nullptr},
                      ButtonLines{"CommentedOut", "; old value: REG=1,40\n;REG=1,9\n", nullptr},
                      ButtonLines{"MistakenKey", "Bogus_Key=7\n", "Unknown keyword \"Bogus_Key\" on line:"}),
    [](const ::testing::TestParamInfo<ButtonLines> &info) { return std::string(info.param.name); });

struct IconCase {
    const char *name;
    const char *icon;
    // Decides whatever the icon text leaves open: "star triangle" names no colour, so 250 supplies
    // black.
    int id;
    const char *path; // a palette entry, or "<file>" for the picture beside the preset file
};

class IconText : public ::testing::TestWithParam<IconCase> {};

// A file that exists beside the presets comes first. Otherwise the text is searched for shape and
// colour names, in either case and even inside words, so a missing Green.Square.png still gives a
// green square.
TEST_P(IconText, PicksAFileOrAShapeAndColourByName)
{
    QTemporaryDir folder;
    // The content is no image on purpose: the path is chosen because the file exists, without
    // decoding it.
    ASSERT_TRUE(write_file(folder.path() + "/pic.png", "not really a picture"));
    CIniUiCommand cmd;
    // presets.ini is never created; only the folder in its path matters.
    cmd.m_strFile = (folder.path() + "/presets.ini").toUtf8().constData();
    cmd.m_strIcon = GetParam().icon;
    const QString expected = std::string(GetParam().path) == "<file>" ? folder.path() + "/pic.png"
                                                                      : QString(":/VistrelX/Resources/") + GetParam().path;
    EXPECT_EQ(VistrelX::iniUiIconPath(cmd, GetParam().id), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IconText,
    ::testing::Values(IconCase{"none", "", 252, "circle_red.png"}, IconCase{"second_bar", "", 270, "star_black.png"},
                      IconCase{"red_star", "Red Star", 250, "star_red.png"},
                      IconCase{"last_colour_wins", "redbluestar", 250, "star_blue.png"},
                      IconCase{"last_shape_wins", "star triangle", 250, "triangle_black.png"},
                      IconCase{"missing_file", "other.png", 253, "circle_orange.png"},
                      IconCase{"missing_file_named", "Green.Square.png", 250, "square_green.png"},
                      IconCase{"file", "pic.png", 250, "<file>"}),
    [](const ::testing::TestParamInfo<IconCase> &info) { return std::string(info.param.name); });

// A picture beside a preset file in a folder whose name is not UTF-8 is read
// by its path's bytes.
TEST(IconFile, BesideAPresetFileInAFolderWhoseNameIsNotUtf8)
{
    // This test has no window fixture, and a pixmap needs the application object to exist first.
    app_rig::application();
    TempFolder root;
    // The byte E4 opens a three-byte sequence in UTF-8, so at the end of a name it is invalid. The
    // folder and the picture are made with standard library calls, which pass the bytes on
    // unchanged.
    const std::string folder = root.path() + "/icons-\xE4";
    std::filesystem::create_directory(folder);
    QImage picture(8, 8, QImage::Format_RGB32);
    // A solid magenta cannot be mistaken for the black circle that id 250 falls back to.
    picture.fill(QColor(255, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    // The temporary stream closes at the end of this statement, so the picture is complete before
    // the icon is looked up.
    std::ofstream(folder + "/pic.png", std::ios::binary) << png.toStdString();
    CIniUiCommand cmd;
    cmd.m_strFile = folder + "/presets.ini";
    cmd.m_strIcon = "pic.png";
    EXPECT_EQ(VistrelX::iniUiIconPath(cmd, 250).toStdString(),
              QFile::decodeName(QByteArray::fromStdString(folder + "/pic.png")).toStdString());
    const QImage shown = VistrelX::getIniUiIcon(cmd, 250).pixmap(8, 8).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(4, 4), QColor(255, 0, 255).rgb()) << "not the picture beside the preset file";
}

} // namespace

namespace {

// The View entries of the user toolbars at first use, with a fresh store:
// each tick shows the user's choice, the toolbar shown or not, and what
// was chosen last is what the next start reads.
struct FirstUse {
    const char *name;
    bool buttons;            // the preset file gives both toolbars buttons
    bool hiddenOnTheToolbar; // hidden from the toolbar's own entry, not View's
};

void PrintTo(const FirstUse &c, std::ostream *os)
{
    *os << c.name;
}

class UserToolbarTick : public UserToolbars, public ::testing::WithParamInterface<FirstUse> {
  protected:
    // The window reads the stored choices as it starts, so the one the base class made is deleted,
    // both entries are removed, and a new window is made after that. It goes back into the same
    // member because TearDown works on it.
    void SetUp() override
    {
        UserToolbars::SetUp();
        delete window;
        {
            COptions options;
            options.remove(COptions::FindOption(OPT_USER_TOOLBAR_SHOW));
            options.remove(COptions::FindOption(OPT_USER_TOOLBAR2_SHOW));
        }
        window = VistrelX::instance();
    }
    // Opens the options anew for each read, so the answer comes from the store and not from the
    // window's own state.
    static bool stored(TOptionID id)
    {
        COptions options;
        return options.GetBool(id);
    }
};

} // namespace

TEST_P(UserToolbarTick, ShowsAndStoresTheChoiceFromTheFirstUse)
{
    const FirstUse &c = GetParam();
    start(c.buttons ? marked("Toolbar: A", 1) + marked("Toolbar2: B", 2) : marked("Plain", 1));
    window->show();
    window->onUpdateUi();
    // The View entries of the first and second toolbar, in the order of the index t.
    const int ticks[2] = {178, 182};
    for (int t = 0; t < 2; ++t) {
        QAction *tick = window->action(ticks[t]);
        EXPECT_TRUE(tick->isChecked()) << t << ": a fresh store shows the toolbar";
        // An empty toolbar is ticked but stays invisible, so the tick alone does not say what is
        // on screen.
        EXPECT_EQ(toolbar(t)->isVisible(), c.buttons) << t;
        // Either way of hiding must end the same: tick off, choice off, toolbar gone.
        if (c.hiddenOnTheToolbar)
            toolbar(t)->toggleViewAction()->trigger();
        else
            tick->trigger();
        EXPECT_FALSE(tick->isChecked()) << t;
        EXPECT_FALSE(window->userToolbarShown(t)) << t;
        EXPECT_FALSE(toolbar(t)->isVisible()) << t;
    }
    // Only the first toolbar is turned on again, so the two stored values differ and a mix-up
    // between the options would show.
    window->action(178)->trigger();
    EXPECT_TRUE(window->action(178)->isChecked());
    EXPECT_TRUE(window->userToolbarShown(0));
    EXPECT_EQ(toolbar(0)->isVisible(), c.buttons);
    window->close();
    EXPECT_TRUE(stored(OPT_USER_TOOLBAR_SHOW));
    EXPECT_FALSE(stored(OPT_USER_TOOLBAR2_SHOW));
    // The next start reads the choice and ticks it.
    delete window;
    window = VistrelX::instance();
    EXPECT_TRUE(window->action(178)->isChecked());
    EXPECT_FALSE(window->action(182)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Uses, UserToolbarTick,
                         ::testing::Values(FirstUse{"EmptyToolbars", false, false},
                                           FirstUse{"ToolbarsWithButtons", true, false},
                                           FirstUse{"HiddenFromTheToolbar", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });
