/*
 * Checks the page of still image options against the two places it stores to: the pipeline's
 * states, for formats, quality and capture mode, and the capture object, for the save path, auto
 * save and the list of saved files. Tests change one side and look at the other; OnSetActive()
 * makes the page read everything again. The path is taken over while it is typed, but the quality
 * only when the entry ends. Several tests use folder names that are not valid UTF-8, where the
 * text shown and the bytes stored differ.
 */
#include "../../app/modal_script.h"
#include "pages_rig.h"
#include "temp_folder.h"

#include "camera/display.h"
#include "colorpipe/capture.h"
#include "gui/pages/ic_imagesave.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Takes the URLs the page hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public Q_SLOTS:
    void openUrl(const QUrl &url) { urls.append(url); }
};

} // namespace

// Shows the page in the dialog with a capture object behind it. The display and its capture are
// put into the state before the page is constructed, so the page can use them from the start.
class SavePageTest : public PageTest {
  protected:
    void SetUp() override
    {
        PageTest::SetUp();
        display.m_pCapture = new CCapture(&state);
        state.pDisplay = &display;
        save = new IC_ImageSave(dialog.get(), &state);
        dialog->addPage(QIcon(), "Image Save Options", save);
        dialog->finishedAddingPages();
        dialog->selectPage("Image Save Options");
    }
    void TearDown() override
    {
        // URL handlers are registered for the whole process. A test's catcher is a local that is
        // gone by now, so its entry must not stay behind for the next test.
        QDesktopServices::unsetUrlHandler("file");
        PageTest::TearDown();
    }
    template <typename W> W *child(const char *name) { return save->findChild<W *>(name); }
    QListWidgetItem *item(const char *list, int row) { return child<QListWidget>(list)->item(row); }
    CCapture *capture() { return display.m_pCapture; }
    // Stores the capture mode first and then notifies the dialog, so a page that reads the state
    // back during the notice finds the new value.
    void captureState(int value)
    {
        pipe.SetState(CAPTURE_MODE, value);
        dialog->onStateChanged(CAPTURE_MODE, value);
    }

    CDisplay display;
    IC_ImageSave *save = nullptr;
};

// One row of a format list: where it is, what it says and which state its check mark stands for.
struct FormatRow {
    const char *list;
    int row;
    const char *text;
    TState state;
};

class SaveFormatRow : public SavePageTest, public ::testing::WithParamInterface<FormatRow> {};

// Checks both directions: a state set from outside shows as the check mark, and a check mark set
// on the row is stored in the state.
TEST_P(SaveFormatRow, ShowsAndSetsItsState)
{
    const FormatRow &r = GetParam();
    QListWidgetItem *it = item(r.list, r.row);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->text(), r.text);
    // The BMP row is greyed out. It still has to show its state, but the user cannot change it, so
    // the second half of the test is left out for it.
    const bool bmp = r.state == SAVE_24BPP_BMP;
    EXPECT_EQ(it->flags(), bmp ? Qt::NoItemFlags : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    for (int value : {1, 0}) {
        pipe.SetState(r.state, value);
        save->OnSetActive();
        EXPECT_EQ(it->checkState(), value ? Qt::Checked : Qt::Unchecked) << "follows the state, greyed or not";
    }
    if (bmp)
        return;
    it->setCheckState(Qt::Checked);
    EXPECT_EQ(pipe.GetState(r.state), 1);
    it->setCheckState(Qt::Unchecked);
    EXPECT_EQ(pipe.GetState(r.state), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SaveFormatRow,
    ::testing::Values(FormatRow{"listWidget_Raw", 0, "RAW", SAVE_RAW}, FormatRow{"listWidget_Raw", 1, "HEX", SAVE_HEX},
                      FormatRow{"listWidget_Raw", 2, "ITX", SAVE_ITX}, FormatRow{"listWidget_Raw", 3, "CCR", SAVE_CCR},
                      FormatRow{"listWidget_Raw", 4, "DXR", SAVE_DXR},
                      FormatRow{"listWidget_Raw", 5, "PNG (monochrome)", SAVE_RAW_PNG},
                      FormatRow{"listWidget_Raw", 6, "JPEG from H/W", SAVE_RAW_JPEG},
                      FormatRow{"listWidget_Raw", 7, "DNG", SAVE_DNG},
                      FormatRow{"listWidget_Rgb", 0, "BMP", SAVE_24BPP_BMP},
                      FormatRow{"listWidget_Rgb", 1, "PNG", SAVE_PNG},
                      FormatRow{"listWidget_Rgb", 2, "TIFF", SAVE_48BPP_COLOR_TIFF},
                      FormatRow{"listWidget_Rgb", 3, "JPEG from S/W", SAVE_JPEG}),
    [](const ::testing::TestParamInfo<FormatRow> &info) {
        // Skips the 11 characters of "listWidget_", which gives test names such as Raw0 and Rgb3.
        return std::string(info.param.list + 11) + std::to_string(info.param.row);
    });

TEST_F(SavePageTest, SoftwareJpegEnablesTheQualityWidgets)
{
    QListWidgetItem *jpeg = item("listWidget_Rgb", 3);
    // Goes through off, on and off again, so that disabling is also tested after the widgets have
    // really been enabled.
    for (bool on : {false, true, false}) {
        jpeg->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        for (const char *name : {"label_Quality", "lineEdit_Quality", "label_Percent"})
            EXPECT_EQ(child<QWidget>(name)->isEnabled(), on) << name;
    }
}

// Return on the quality as shown keeps it, over its whole range.
TEST_F(SavePageTest, ReturnOnTheQualityShownKeepsIt)
{
    // The quality field is enabled only while software JPEG is chosen, and a disabled field would
    // take no keys.
    pipe.SetState(SAVE_JPEG, 1);
    save->OnSetActive();
    QLineEdit *field = child<QLineEdit>("lineEdit_Quality");
    ASSERT_TRUE(field->isEnabled());
    // Sets each quality in turn, has the page show it and presses Return. The result names what
    // moved, so an empty text is a pass.
    EXPECT_EQ(pages_rig::moved_by_return(
                  field, pages_rig::ends_and_sweep(1, 100),
                  [&](long long v) { pipe.SetState(JPEG_QUALITY_1_100, static_cast<int>(v)); },
                  [&]() -> long long { return pipe.GetState(JPEG_QUALITY_1_100); }, [&] { save->OnSetActive(); }),
              "");
}

TEST_F(SavePageTest, FieldsWriteTheirStatesAndTheSnapshotEngine)
{
    item("listWidget_Rgb", 3)->setCheckState(Qt::Checked);
    const int quality = pipe.GetState(JPEG_QUALITY_1_100);
    QTest::keyClicks(child<QLineEdit>("lineEdit_Quality"), "x");
    QTest::keyClick(child<QLineEdit>("lineEdit_Quality"), Qt::Key_Return);
    EXPECT_EQ(pipe.GetState(JPEG_QUALITY_1_100), quality) << "not a number stores nothing";
    child<QLineEdit>("lineEdit_Quality")->clear();
    QTest::keyClicks(child<QLineEdit>("lineEdit_Quality"), "55");
    QTest::keyClick(child<QLineEdit>("lineEdit_Quality"), Qt::Key_Return);
    EXPECT_EQ(pipe.GetState(JPEG_QUALITY_1_100), 55);
    // No Return follows: unlike the quality, the path reaches the capture object with the typing.
    QTest::keyClicks(child<QLineEdit>("lineEdit_Path"), "/tmp/snap");
    EXPECT_EQ(capture()->m_strCaptureFile, "/tmp/snap");
    // Set and shown first, so the box is known to be checked and the click has to turn auto save
    // off.
    capture()->m_bAutoSave = true;
    save->OnSetActive();
    child<QCheckBox>("checkBox_AutoSave")->click();
    EXPECT_FALSE(capture()->m_bAutoSave);
    // Unchecked first, so the click below has to turn it on whatever the default was.
    child<QCheckBox>("checkBox_Txt")->setChecked(false);
    child<QCheckBox>("checkBox_Txt")->click();
    EXPECT_EQ(pipe.GetState(SAVE_TXT), 1);
    child<QCheckBox>("checkBox_MouseRect")->click();
    EXPECT_EQ(pipe.GetState(SAVE_SELECTION_RECTANGLE), 1);
}

// One text typed into the quality field, how the entry ends, and what should then be stored and
// reported.
struct QualityEntry {
    const char *name;
    const char *typed;
    bool byLeaving; // the entry ends as the field loses the focus, else on Return
    int stored;     // -1: refused, 75 stays
    const char *status;
};

void PrintTo(const QualityEntry &e, std::ostream *os)
{
    *os << e.name;
}

class SaveQuality : public SavePageTest, public ::testing::WithParamInterface<QualityEntry> {};

// Typed key by key, the quality is stored once the entry ends, whole or not
// at all ("12.5" never as the 12 it passes through); the field then shows
// the quality in force and a refusal says which it is.
TEST_P(SaveQuality, IsStoredWholeWhenTheEntryEnds)
{
    const QualityEntry &e = GetParam();
    pipe.SetState(JPEG_QUALITY_1_100, 75);
    item("listWidget_Rgb", 3)->setCheckState(Qt::Checked);
    save->OnSetActive();
    QLineEdit *field = child<QLineEdit>("lineEdit_Quality");
    // Selecting the old text makes the first key replace it, as it would for a user.
    field->selectAll();
    QTest::keyClicks(field, e.typed);
    // After "12.5" the field has passed through 1 and 12, both valid qualities, and neither may
    // have been stored.
    EXPECT_EQ(pipe.GetState(JPEG_QUALITY_1_100), 75) << "stored while typing";
    if (e.byLeaving) {
        // The event is sent straight to the field, so the case also runs where the platform gives
        // no real keyboard focus.
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(field, &out);
    } else {
        QTest::keyClick(field, Qt::Key_Return);
    }
    const int inForce = e.stored < 0 ? 75 : e.stored;
    EXPECT_EQ(pipe.GetState(JPEG_QUALITY_1_100), inForce);
    // After a refusal the typed text is gone and the field shows 75 again.
    EXPECT_EQ(field->text(), QString::number(inForce));
    EXPECT_EQ(entryStatus(), e.status);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SaveQuality,
    ::testing::Values(
        QualityEntry{"FractionOnReturn", "12.5", false, -1,
                     "Not a decimal number: nothing was stored. The value in force is 75."},
        QualityEntry{"FractionOnLeaving", "12.5", true, -1,
                     "Not a decimal number: nothing was stored. The value in force is 75."},
        QualityEntry{"AboveOnLeaving", "120", true, -1,
                     "Outside the range 1 to 100: nothing was stored. The value in force is 75."},
        QualityEntry{"WholeOnReturn", "55", false, 55, ""}, QualityEntry{"WholeOnLeaving", "55", true, 55, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SavePageTest, FocusedFieldsKeepTypedText)
{
    dialog->show();
    QLineEdit *path = child<QLineEdit>("lineEdit_Path");
    QApplication::setActiveWindow(dialog.get());
    path->setFocus();
    // Some platforms never give a window the focus. The behaviour under test depends on it, so the
    // test is skipped there rather than failed.
    if (!QTest::qWaitFor([&] { return path->hasFocus(); }, 2000))
        GTEST_SKIP() << "the platform gives no keyboard focus";
    path->selectAll();
    QTest::keyClicks(path, "typing/half");
    // Both values change behind the page. The refresh has to leave the focused path field alone
    // and still update the quality field, which has no focus.
    capture()->m_strCaptureFile = "/elsewhere/name";
    pipe.SetState(JPEG_QUALITY_1_100, 77);
    save->OnSetActive();
    EXPECT_EQ(path->text(), "typing/half");
    EXPECT_EQ(child<QLineEdit>("lineEdit_Quality")->text(), "77");
}

// Mode 9 is the waiting still: Save moves it to 7 and Done to 8. In each of the other modes tried,
// both buttons leave the mode as it is.
TEST_F(SavePageTest, SaveAndDoneActOnlyOnAWaitingStill)
{
    for (int other : {0, 7, 8, 10}) {
        pipe.SetState(CAPTURE_MODE, other);
        child<QPushButton>("pushButton_Save")->click();
        child<QPushButton>("pushButton_Done")->click();
        EXPECT_EQ(pipe.GetState(CAPTURE_MODE), other);
    }
    pipe.SetState(CAPTURE_MODE, 9);
    child<QPushButton>("pushButton_Save")->click();
    EXPECT_EQ(pipe.GetState(CAPTURE_MODE), 7);
    pipe.SetState(CAPTURE_MODE, 9);
    child<QPushButton>("pushButton_Done")->click();
    EXPECT_EQ(pipe.GetState(CAPTURE_MODE), 8);
}

TEST_F(SavePageTest, WaitingStillListsTheFilesAndIdleEmptiesThem)
{
    QPlainTextEdit *files = child<QPlainTextEdit>("plainTextEdit_Files");
    capture()->m_strSavedFiles = "snap0001.raw\nsnap0001.tif\n";
    // Changed without a notice, so the row can only show it once the page fills its lists again,
    // which arriving in mode 9 has to cause.
    pipe.SetState(SAVE_RAW, 0);
    captureState(9);
    EXPECT_EQ(files->toPlainText(), "snap0001.raw\nsnap0001.tif\n");
    EXPECT_EQ(item("listWidget_Raw", 0)->checkState(), Qt::Unchecked) << "the lists are filled again";
    // Mode 7 follows when Save is pressed, so the file names have to outlast it; only mode 0
    // empties the list.
    captureState(7);
    EXPECT_FALSE(files->toPlainText().isEmpty()) << "other states leave the list";
    captureState(0);
    EXPECT_TRUE(files->toPlainText().isEmpty());
}

struct FolderCase {
    const char *name;
    QString saveFile;
    QString folder; // relative ones against the working folder
};

class SaveFolder : public SavePageTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SaveFolder, OpensTheAbsoluteFolderAsALocalFile)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "openUrl");
    // The capture object holds the path as file name bytes, so the text is encoded the way Qt
    // encodes names for the file system.
    capture()->m_strCaptureFile = QFile::encodeName(GetParam().saveFile).toStdString();
    child<QPushButton>("pushButton_Folder")->click();
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    // QDir turns a relative folder into an absolute one, and an empty name into the working
    // folder, which is what a save file without a folder means.
    EXPECT_EQ(catcher.urls[0].toLocalFile(), QDir(GetParam().folder).absolutePath());
}

// The "#" would start a fragment if the path were pasted into a URL as text, and the folder would
// then be cut short at "/tmp/a ".
INSTANTIATE_TEST_SUITE_P(Names, SaveFolder,
                         ::testing::Values(FolderCase{"Relative", "shots/img", "shots"},
                                           FolderCase{"NoFolder", "img", ""},
                                           FolderCase{"HashAndSpace", "/tmp/a #1/my shots/img", "/tmp/a #1/my shots"},
                                           FolderCase{"NonAscii", QString::fromUtf8("/tmp/Bilder \xc3\xa4\xc3\xb6/img"),
                                                      QString::fromUtf8("/tmp/Bilder \xc3\xa4\xc3\xb6")}),
                         [](const ::testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

namespace {

// Folders beside the one the save file is in, whose names show as the same
// text: another Latin-1 letter, and the replacement character's own bytes.
struct LookAlikeCase {
    const char *name;
    std::vector<std::string> beside;
};

void PrintTo(const LookAlikeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The save file's folder ends in the single byte E4. The neighbours differ in their bytes but
// decode to the same text, so the text alone cannot tell which folder is meant.
class SaveFolderBytes : public SavePageTest, public ::testing::WithParamInterface<LookAlikeCase> {};

} // namespace

// A save file in a folder whose name is not UTF-8: the field shows it as
// text, an edit of the name keeps the folder's bytes whatever its
// neighbours are called, and Folder opens that folder.
TEST_P(SaveFolderBytes, AnEditOfTheNameKeepsTheFoldersBytes)
{
    // Qt's own temporary folder cannot remove entries whose names are not
    // UTF-8.
    TempFolder root;
    // E4 on its own is not valid UTF-8, so decoding puts a replacement character in its place and
    // the byte cannot be recovered from the text.
    const QByteArray folder = QByteArray::fromStdString(root.path()) + "/shots-\xE4";
    ASSERT_TRUE(std::filesystem::create_directory(folder.toStdString()));
    for (const std::string &other : GetParam().beside)
        ASSERT_TRUE(std::filesystem::create_directory(root.path() + "/" + other));
    capture()->m_strCaptureFile = (folder + "/img").toStdString();
    save->OnSetActive();
    auto *field = child<QLineEdit>("lineEdit_Path");
    EXPECT_EQ(field->text().toStdString(), QFile::decodeName(folder + "/img").toStdString());
    field->setText(field->text() + "2");
    // setText() does not send textEdited as typing does, so the slot is called directly with the
    // edited text.
    save->onPathChanged(field->text());
    // Only the file name may change, from img to img2. Encoding the shown text afresh would store
    // the replacement character's bytes instead of E4.
    EXPECT_EQ(capture()->m_strCaptureFile, (folder + "/img2").toStdString());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "openUrl");
    child<QPushButton>("pushButton_Folder")->click();
    ASSERT_EQ(catcher.urls.size(), 1);
    // Compared in percent-encoded form, where the byte stays visible as %E4; as decoded text the
    // look-alike folders would compare equal. The slashes are left unencoded, as in the URL.
    EXPECT_EQ(catcher.urls[0].toEncoded().toStdString(), ("file://" + folder.toPercentEncoding("/")).toStdString());
}

// Tried alone, beside one folder that looks the same, and beside a folder really named with the
// replacement character, which is what a plain encoding of the shown text would find.
INSTANTIATE_TEST_SUITE_P(Neighbours, SaveFolderBytes,
                         ::testing::Values(LookAlikeCase{"Alone", {}}, LookAlikeCase{"BesideAnother", {"shots-\xF6"}},
                                           LookAlikeCase{"BesideAnotherAndTheReplacementsOwn",
                                                         {"shots-\xF6", "shots-\xEF\xBF\xBD"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A path typed into a folder that two look-alike folders both show as names
// neither: the stills keep going where they went, and no folder of
// replacement characters is asked for. The entry ended on it is refused
// with a message naming it, and the field shows the path in force again.
TEST_F(SavePageTest, APathNamingNoneOfTwoLookAlikeFoldersIsRefusedNamingIt)
{
    TempFolder root;
    const std::string &base = root.path();
    // Both names decode to the same text, and neither is the one that encoding the text gives
    // back.
    for (const char *folder : {"/shots-\xE4", "/shots-\xF6"})
        ASSERT_TRUE(std::filesystem::create_directory(base + folder));
    // A path outside both folders is in force, so the page has no earlier bytes to fall back on
    // for the text typed below.
    capture()->m_strCaptureFile = "/tmp/elsewhere/img";
    save->OnSetActive();
    auto *field = child<QLineEdit>("lineEdit_Path");
    const QString typed = QFile::decodeName(QByteArray::fromStdString(base + "/shots-\xE4/img"));
    field->setText(typed);
    save->onPathChanged(field->text());
    // While the entry goes on, the path that cannot be resolved is simply not taken over. The
    // message comes only with Return.
    EXPECT_EQ(capture()->m_strCaptureFile, "/tmp/elsewhere/img");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(capture()->m_strCaptureFile, "/tmp/elsewhere/img");
    EXPECT_EQ(field->text().toStdString(), "/tmp/elsewhere/img");
    EXPECT_EQ(entryStatus(), "The path \"" + typed.toStdString() +
                                 "\" names no folder: several folders show by that name. Nothing was stored. "
                                 "The value in force is /tmp/elsewhere/img.");
}

TEST_F(SavePageTest, NonAsciiSaveFileRoundTrips)
{
    const QString name = QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9/\xe5\x86\x99\xe7\x9c\x9f");
    child<QLineEdit>("lineEdit_Path")->setText(name);
    save->onPathChanged(name);
    EXPECT_EQ(capture()->m_strCaptureFile, name.toUtf8().toStdString());
    // The field is emptied so that the text checked below has to come from the stored bytes.
    child<QLineEdit>("lineEdit_Path")->clear();
    save->OnSetActive();
    EXPECT_EQ(child<QLineEdit>("lineEdit_Path")->text(), name);
}

TEST_F(SavePageTest, BrowseTakesTheChosenNameAndCancelKeepsIt)
{
    capture()->m_strCaptureFile = "/tmp/start/name";
    {
        // The script has to exist before the button is pressed, because the file dialog holds up
        // that call until it is closed. The braces end each script along with its dialog.
        ModalScript script({[](QWidget *modal) { static_cast<QFileDialog *>(modal)->reject(); }});
        Q_EMIT child<QPushButton>("pushButton_Browse")->pressed();
    }
    EXPECT_EQ(capture()->m_strCaptureFile, "/tmp/start/name");
    const QString chosen = QDir::temp().filePath("browse_pick");
    {
        ModalScript script({[&](QWidget *modal) {
            auto *files = static_cast<QFileDialog *>(modal);
            EXPECT_EQ(files->windowTitle(), "Still Image Save File");
            // The dialog's own file model fills in later and may put its
            // start name back; the name field is what accept reads.
            files->selectFile(chosen);
            if (auto *field = files->findChild<QLineEdit *>("fileNameEdit"))
                field->setText(chosen);
            // accept() is protected in QFileDialog, so it is called by name through the meta
            // object.
            QMetaObject::invokeMethod(files, "accept");
        }});
        Q_EMIT child<QPushButton>("pushButton_Browse")->pressed();
    }
    EXPECT_EQ(QFile::decodeName(capture()->m_strCaptureFile.c_str()), chosen);
    EXPECT_EQ(child<QLineEdit>("lineEdit_Path")->text(), chosen);
}

#include "test_imagesave.moc"
