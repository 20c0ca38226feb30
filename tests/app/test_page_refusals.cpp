// What a control page says of an entry it did not store, on the
// demonstration board: the value in force it names follows that value as
// it moves and as the page reads it again, and a number written with the
// decimal mark of the user's locale is taken as with the point.
#include "demo_board_rig.h"
#include "qt_locale_scope.h"

#include "colorpipe/colorpipe.h"
#include "gui/pages/imagectrldlg.h"
#include "gui/pages/treepropertydlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <string>

namespace {

class PageRefusals : public DemoBoardWindow {
  protected:
    // As the user types the text over the field's and presses Return.
    static void enter(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
    static QString told(TreePropertyDlg *dialog)
    {
        const QLabel *line = dialog->findChild<QLabel *>("label_Status");
        return line && !line->isHidden() ? line->text() : QString();
    }
    static QString inForce(const QLineEdit *edit)
    {
        return QString(" The value in force is %1.").arg(edit->text().trimmed());
    }
};

enum InForceMove { WrittenElsewhere, ReadAgainOnRefresh, AutoExposureOnAndOff };
const char *const kMoveNames[] = {"WrittenElsewhere", "ReadAgainOnRefresh", "AutoExposureOnAndOff"};

class RefusalInForce : public PageRefusals, public ::testing::WithParamInterface<InForceMove> {};

} // namespace

TEST_P(RefusalInForce, NamesTheValueInForceAsItMoves)
{
    QLineEdit *field = exposureTime();
    ASSERT_NE(field, nullptr);
    if (GetParam() == AutoExposureOnAndOff)
        set("COARSE_INTEGRATION_TIME", 1); // a black picture, which the exposure brings up
    QApplication::processEvents();
    enter(field, "-5");
    const QString before = field->text();
    ASSERT_TRUE(told(dialog).startsWith("Outside the range")) << told(dialog).toStdString();
    ASSERT_TRUE(told(dialog).endsWith(inForce(field))) << told(dialog).toStdString();
    switch (GetParam()) {
    case WrittenElsewhere:
        set("COARSE_INTEGRATION_TIME", 0x0200);
        break;
    case ReadAgainOnRefresh: {
        ASSERT_EQ(mi_WriteSensorRegStr(cam(), "COARSE_INTEGRATION_TIME", "", 0x0200), MI_CAMERA_SUCCESS);
        dialog->findChild<QPushButton *>("pushButton_Refresh")->click();
        break;
    }
    case AutoExposureOnAndOff: {
        QCheckBox *ae = exposurePage()->findChild<QCheckBox *>("checkBox_AE");
        ASSERT_TRUE(ae && ae->isEnabled());
        ae->click();
        window->onPlay();
        // A bound, not a speed: the exposure moves within a few frames, which
        // a thread-checker build sharing the machine with its other shards
        // can take half a minute to show.
        const bool moved = app_rig::wait_until([&] { return field->text() != before; }, 60000);
        ae->click();
        window->onStop();
        ASSERT_TRUE(moved) << "the exposure did not move";
        break;
    }
    }
    QApplication::processEvents();
    ASSERT_NE(field->text().toStdString(), before.toStdString()) << "the value in force did not move";
    EXPECT_TRUE(told(dialog).isEmpty() || told(dialog).endsWith(inForce(field)))
        << "the field shows " << field->text().toStdString() << "; the dialog says " << told(dialog).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Moves, RefusalInForce,
                         ::testing::Values(WrittenElsewhere, ReadAgainOnRefresh, AutoExposureOnAndOff),
                         [](const auto &info) { return std::string(kMoveNames[info.param]); });

namespace {

// A number in the locale's own writing: taken as the same number written
// with the point, which is taken too, and shown with the point as before;
// what reads as no number is refused, saying so.
struct LocaleNumber {
    const char *name;
    const char *locale;
    const char *page;  // of Sensor Control, or of Image Control for "Snapshot"
    const char *field;
    const char *typed;
    const char *withPoint; // the same number with the point; null when refused
    const char *reason;    // what the refusal's message begins with
};

void PrintTo(const LocaleNumber &c, std::ostream *os)
{
    *os << c.name;
}

class DecimalMark : public PageRefusals, public ::testing::WithParamInterface<LocaleNumber> {};

} // namespace

TEST_P(DecimalMark, IsTakenAsThePointAndAnythingElseIsRefusedSayingSo)
{
    const LocaleNumber &c = GetParam();
    const bool snapshot = std::string(c.page) == "Snapshot";
    TreePropertyDlg *pages = snapshot ? static_cast<TreePropertyDlg *>(window->findChild<ImageCtrlDlg *>())
                                      : static_cast<TreePropertyDlg *>(window->findChild<SensorCtrlDlg *>());
    ASSERT_NE(pages, nullptr);
    pages->selectPage(c.page);
    QLineEdit *field = pages->currentPage()->findChild<QLineEdit *>(c.field);
    ASSERT_NE(field, nullptr) << c.field;
    QtLocaleScope locale(c.locale);
    const QString before = field->text();
    enter(field, c.typed);
    if (!c.withPoint) {
        EXPECT_TRUE(told(pages).startsWith(c.reason)) << told(pages).toStdString();
        EXPECT_EQ(field->text().toStdString(), before.toStdString()) << "the text was taken";
        return;
    }
    EXPECT_EQ(told(pages).toStdString(), "") << "refused";
    const QString typedShows = field->text();
    EXPECT_NE(typedShows.toStdString(), before.toStdString()) << "nothing was taken";
    enter(field, before);
    enter(field, c.withPoint);
    EXPECT_EQ(told(pages).toStdString(), "");
    EXPECT_EQ(typedShows.toStdString(), field->text().toStdString()) << "not the number written with the point";
    EXPECT_FALSE(typedShows.contains(',')) << "shown in the locale's writing";
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, DecimalMark,
    ::testing::Values(
        LocaleNumber{"ExposureGermanComma", "de_DE.UTF-8", "Exposure", "lineEdit_Exposure", "10,5", "10.5", nullptr},
        LocaleNumber{"ExposureGermanPoint", "de_DE.UTF-8", "Exposure", "lineEdit_Exposure", "10.5", "10.5", nullptr},
        LocaleNumber{"ExposureGermanLetter", "de_DE.UTF-8", "Exposure", "lineEdit_Exposure", "x", nullptr,
                     "Not a number: nothing was stored. The value in force is "},
        LocaleNumber{"ExposureTurkish", "tr_TR.UTF-8", "Exposure", "lineEdit_Exposure", "15,5", "15.5", nullptr},
        LocaleNumber{"GainTurkish", "tr_TR.UTF-8", "Exposure", "lineEdit_Global", "4,5", "4.5", nullptr},
        LocaleNumber{"SnapshotTimeoutTurkish", "tr_TR.UTF-8", "Snapshot", "lineEdit_Timeout", "2,5", "2.5",
                     nullptr},
        LocaleNumber{"GroupedGerman", "de_DE.UTF-8", "Exposure", "lineEdit_Exposure", "1.000,5", nullptr,
                     "Not a number: nothing was stored."},
        LocaleNumber{"ExposureCommaInC", "C", "Exposure", "lineEdit_Exposure", "15,5", nullptr,
                     "Not a number: nothing was stored."}),
    [](const auto &info) { return std::string(info.param.name); });
