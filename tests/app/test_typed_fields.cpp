// Every number field of the window's dialogs and control pages on the
// demonstration board. Fed the text a typing slip leaves, nothing the
// program keeps (a register on the board, a pipeline state, the sensor's
// settings) changes, and the user is told that the text was not taken;
// clicked into and left without a key pressed, nothing changes either; and
// a real number typed under a locale that writes a decimal comma does what
// it does in the C locale. The fields are found as the window has them,
// the editors of the cells of its lists and trees among them, and a script
// first adds a row of each kind the script module offers to the user
// control panel, so a field added later is walked too.
#include "demo_board_rig.h"
#include "qt_locale_scope.h"

#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "gui/registers/registerdlg.h"
#include "gui/registers/registermodel.h"
#include "gui/registers/registerviewwidget.h"
#include "gui/pages/treepropertydlg.h"
#include "scripting/cpython.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Fields that take a name, a command or a script's text, not a number.
const char *const kTextFields[] = {"lineEdit_Path", "lineEdit_Command", "editSearchTerm", "lineEdit_Text"};

// One panel row from each function of the script module that adds one,
// bound to a register of the board, in the first argument form it takes.
const char *const kPanelRows = R"(
import midlib, vistrel
gain = midlib.Camera().sensor.reg.GREEN1_GAIN
for name in dir(vistrel):
    if name.startswith('add_'):
        for rest in ((gain,), (gain, gain), (gain, [('Off', 0), ('On', 1)])):
            try:
                getattr(vistrel, name)('Typed', 'Rows', name, *rest)
                break
            except TypeError:
                pass
        else:
            raise AssertionError(name + ' took none of the argument forms')
)";

// One number field as the walk reaches it: the field (a cell's editor is
// opened again each time it is asked for, under the locale then in force,
// and closes as an entry ends) and what it shows once an entry is over.
struct NumberField {
    QDialog *dialog;
    std::string where;
    std::function<QLineEdit *()> reach;
    std::function<QString(const QPointer<QLineEdit> &)> shown;
    bool cell;
};

class FieldWalk : public DemoBoardWindow {
  protected:
    // What the program keeps, by name: every writable register as the board
    // holds it, every integer pipeline state and the sensor's settings.
    std::map<std::string, std::string> kept()
    {
        std::map<std::string, std::string> out;
        mi_reg_cache_scope_t uncached(0);
        const _mi_sensor_t *sensor = cam()->sensor;
        for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
            _mi_reg_data_t *reg = &sensor->regs[i];
            mi_u32 v = 0;
            if (reg->rw != MI_RW_READONLY && mi_ReadSensorReg(cam(), reg, &v) == 0)
                out[std::string("register ") + reg->unique_desc] = std::to_string(v);
        }
        CColorPipe *pipe = window->camera()->m_pColorPipe;
        for (int id = 0; id < STATE_COUNT; ++id)
            out["state " + std::to_string(id)] = std::to_string(pipe->GetState(static_cast<TState>(id)));
        const _mi_sensorControl_t *rec = window->camera()->m_pSensorControl;
        out["sensor settings"] = std::string(reinterpret_cast<const char *>(rec), sizeof *rec);
        return out;
    }

    // What an entry changed of what the program keeps, and to what.
    static std::map<std::string, std::string> changes(const std::map<std::string, std::string> &before,
                                                      const std::map<std::string, std::string> &after)
    {
        std::map<std::string, std::string> out;
        for (const auto &[name, value] : after)
            if (before.at(name) != value)
                out[name] = value;
        return out;
    }
    static std::string named(const std::map<std::string, std::string> &changed)
    {
        std::string out;
        for (const auto &[name, value] : changed)
            out += " " + name + (name == "sensor settings" ? std::string() : "=" + value);
        return out.empty() ? " nothing" : out;
    }

    // The places a dialog tells the user why an entry was not taken.
    static std::vector<QLabel *> statusLines(QWidget *dialog)
    {
        std::vector<QLabel *> out;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->objectName().contains("Status"))
                out.push_back(label);
        return out;
    }
    static QString told(QWidget *dialog)
    {
        for (QLabel *label : statusLines(dialog))
            if (label->isVisibleTo(dialog) && !label->text().isEmpty())
                return label->text();
        return {};
    }
    static bool controlPages(QWidget *dialog) { return dialog->findChild<QTreeView *>("treeView_Pages"); }
    static void clearStatus(QWidget *dialog)
    {
        for (QLabel *label : statusLines(dialog))
            label->clear();
    }

    // Each view of each dialog a field is reached in: every page of a
    // page dialog or a tabbed one, a register chosen in the Registers dialog
    // whose width makes every slip a slip in either form it shows.
    std::vector<std::pair<QString, std::function<void()>>> views(QDialog *dialog)
    {
        std::vector<std::pair<QString, std::function<void()>>> out;
        if (controlPages(dialog)) {
            auto *pages = dialog->findChild<QTreeView *>("treeView_Pages");
            for (int row = 0; pages->model() && row < pages->model()->rowCount(); ++row) {
                const QModelIndex index = pages->model()->index(row, 0);
                out.emplace_back(index.data().toString(), [pages, index] { pages->setCurrentIndex(index); });
            }
        } else if (auto *registers = qobject_cast<RegisterDlg *>(dialog)) {
            // Picked on the favourites page, the tree holds that one row;
            // its value is shown in hexadecimal, then in its data type.
            for (int format : {0, 1})
                out.emplace_back(format ? "GREEN1_GAIN in its type" : "GREEN1_GAIN in hexadecimal", [registers, format] {
                    registers->model()->addToFavorite(QStringLiteral("GREEN1_GAIN"));
                    registers->setFormatVal(format);
                    QComboBox *pages = registers->form().comboBox_Page;
                    pages->setCurrentIndex(pages->findData(int(RegisterDlg::FavoritesPage)));
                    QTreeView *tree = registers->form().treeView_Regs;
                    tree->setCurrentIndex(tree->model()->index(0, 0));
                });
        } else if (auto *tabs = dialog->findChild<QTabWidget *>()) {
            for (int tab = 0; tab < tabs->count(); ++tab)
                out.emplace_back(tabs->tabText(tab), [tabs, tab] { tabs->setCurrentIndex(tab); });
        } else {
            out.emplace_back(QString(), [] {});
        }
        return out;
    }

    // Every cell a user can edit in the lists and trees the dialog shows.
    static std::vector<std::pair<QAbstractItemView *, QPersistentModelIndex>> editableCells(QWidget *dialog)
    {
        std::vector<std::pair<QAbstractItemView *, QPersistentModelIndex>> out;
        std::function<void(QAbstractItemView *, const QModelIndex &)> walk = [&](QAbstractItemView *view,
                                                                                 const QModelIndex &parent) {
            const QAbstractItemModel *model = view->model();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                for (int column = 0; column < model->columnCount(parent); ++column) {
                    const QModelIndex cell = model->index(row, column, parent);
                    if (cell.flags() & Qt::ItemIsEditable && cell.flags() & Qt::ItemIsEnabled)
                        out.emplace_back(view, cell);
                }
                walk(view, model->index(row, 0, parent));
            }
        };
        for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
            if (view->model() && view->isVisibleTo(dialog) && view->editTriggers() != QAbstractItemView::NoEditTriggers)
                walk(view, QModelIndex());
        return out;
    }

    // As the user picks the cell and starts typing in it.
    static QWidget *openEditor(QAbstractItemView *view, const QModelIndex &cell)
    {
        if (auto *tree = qobject_cast<QTreeView *>(view))
            for (QModelIndex up = cell.parent(); up.isValid(); up = up.parent())
                tree->expand(up.sibling(up.row(), 0));
        view->scrollTo(cell);
        view->setCurrentIndex(cell);
        view->edit(cell);
        QApplication::processEvents();
        return view->indexWidget(cell);
    }
    static QList<QLineEdit *> editsOf(QWidget *editor)
    {
        QList<QLineEdit *> out = editor ? editor->findChildren<QLineEdit *>() : QList<QLineEdit *>();
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            out.append(edit);
        return out;
    }

    static bool numberField(QLineEdit *edit, QWidget *dialog)
    {
        for (const char *name : kTextFields)
            if (edit->objectName() == name)
                return false;
        return !edit->isReadOnly() && edit->isVisibleTo(dialog);
    }

    // A field its page shows disabled (the mode of the moment) reads text
    // as any other: it is opened for the walk.
    static void open(QWidget *field, QWidget *dialog)
    {
        for (QWidget *w = field; w && w != dialog; w = w->parentWidget())
            w->setEnabled(true);
    }

    // The widget that takes the keys: a spin box or combo box holds its
    // line edit.
    static QWidget *keyTarget(QLineEdit *edit)
    {
        QWidget *parent = edit->parentWidget();
        return qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QComboBox *>(parent) ? parent : edit;
    }

    // As the user pastes the text over the whole field, or types it there
    // key by key, and presses Return.
    static void enter(QLineEdit *edit, const std::string &text, bool keyByKey = false)
    {
        QWidget *target = keyTarget(edit);
        edit->selectAll();
        if (text.empty() || keyByKey) {
            QTest::keyClick(target, Qt::Key_Delete);
            QTest::keyClicks(target, QString::fromStdString(text));
        } else {
            QApplication::clipboard()->setText(QString::fromStdString(text));
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        }
        QTest::keyClick(target, Qt::Key_Return);
        QApplication::processEvents();
    }

    // The fields of the dialog's present view, then those of its cells.
    void fieldsOf(QDialog *dialog, const QString &view, const std::function<void(const NumberField &)> &visit)
    {
        QList<QPointer<QLineEdit>> edits;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            edits.append(edit);
        for (const QPointer<QLineEdit> &edit : edits) {
            if (!edit || !numberField(edit, dialog))
                continue;
            open(edit, dialog);
            visit(NumberField{dialog, (dialog->windowTitle() + " / " + view + " / " + edit->objectName()).toStdString(),
                              [edit] { return edit.data(); },
                              [](const QPointer<QLineEdit> &e) { return e ? e->text() : QString(); }, false});
        }
        for (const auto &[itemView, cell] : editableCells(dialog)) {
            const QList<QLineEdit *> edits = cell.isValid() ? editsOf(openEditor(itemView, cell)) : QList<QLineEdit *>();
            const QString name = view + " / " + cell.data(Qt::DisplayRole).toString();
            for (int n = 0; n < edits.size(); ++n) {
                if (!numberField(edits[n], dialog))
                    continue;
                auto reach = [view = itemView, cell = cell, n]() -> QLineEdit * {
                    const QList<QLineEdit *> now = cell.isValid() ? editsOf(openEditor(view, cell)) : QList<QLineEdit *>();
                    return n < now.size() ? now[n] : nullptr;
                };
                auto shown = [cell = cell](const QPointer<QLineEdit> &e) {
                    return e && e->isVisible() ? e->text() : cell.data().toString();
                };
                visit(NumberField{dialog,
                                  (dialog->windowTitle() + " / " + name + " / " + edits[n]->objectName()).toStdString(),
                                  reach, shown, true});
            }
        }
    }

    // Every number field of every dialog of the window, a script having
    // first added a row of each kind to the user control panel; the count
    // of fields visited.
    int walk(const std::function<void(const NumberField &)> &visit)
    {
        EXPECT_EQ(window->pythonHost()->RunSimpleString(kPanelRows, nullptr), 0);
        int walked = 0;
        for (QDialog *dialog : window->findChildren<QDialog *>()) {
            dialog->show();
            QApplication::setActiveWindow(dialog);
            for (const auto &[view, reach] : views(dialog)) {
                reach();
                fieldsOf(dialog, view, [&](const NumberField &field) {
                    ++walked;
                    visit(field);
                });
            }
            dialog->hide();
        }
        return walked;
    }
};

struct Slip {
    const char *name;
    std::string text;
};

void PrintTo(const Slip &s, std::ostream *os)
{
    *os << s.name;
}

class TypedSlip : public FieldWalk, public ::testing::WithParamInterface<Slip> {};

} // namespace

TEST_P(TypedSlip, ChangesNothingAndIsSaid)
{
    const Slip &slip = GetParam();
    const int walked = walk([&](const NumberField &field) {
        const QPointer<QLineEdit> edit = field.reach();
        ASSERT_NE(edit, nullptr) << field.where;
        // Leaving the field before is what that field does on leaving.
        keyTarget(edit)->setFocus();
        QApplication::processEvents();
        clearStatus(field.dialog);
        const auto before = kept();
        enter(edit, slip.text);
        EXPECT_EQ(named(changes(before, kept())), " nothing") << field.where << ": " << slip.name;
        const QString now = field.shown(edit);
        const bool refusedInPlace = now != QString::fromStdString(slip.text);
        EXPECT_TRUE(refusedInPlace || !told(field.dialog).isEmpty())
            << field.where << ": " << slip.name << " was refused without a word; the field shows \""
            << now.left(40).toStdString() << "\"";
    });
    EXPECT_GT(walked, 0);
}

INSTANTIATE_TEST_SUITE_P(Slips, TypedSlip,
                         ::testing::Values(Slip{"Letters", "abc"}, Slip{"Nothing", ""}, Slip{"NaN", "nan"},
                                           Slip{"Infinity", "inf"}, Slip{"Negative", "-5"},
                                           Slip{"Huge", "1e300"}, Slip{"TenThousandDigits", std::string(10000, '9')}),
                         [](const auto &info) { return std::string(info.param.name); });

// A click into a field and out again, no key pressed, is no entry: the
// text it shows (a time or a gain rounded for showing) is not written back.
TEST_F(FieldWalk, FocusedAndLeftChangesNothing)
{
    const int walked = walk([&](const NumberField &field) {
        QLineEdit *edit = field.reach();
        ASSERT_NE(edit, nullptr) << field.where;
        QWidget *target = keyTarget(edit);
        const auto before = kept();
        target->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(target->hasFocus() || edit->hasFocus()) << field.where << ": the field took no focus";
        QApplication::focusWidget()->clearFocus();
        QApplication::processEvents();
        EXPECT_EQ(named(changes(before, kept())), " nothing") << field.where;
    });
    EXPECT_GT(walked, 0);
}

class TypedKeys : public FieldWalk, public ::testing::WithParamInterface<Slip> {};

// Typed key by key, a number is stored once, when the entry ends, never a
// part of it on the way ("12" of "12.5", "30" of "300"); once it ends the
// field shows the value in force, and a control page that says why an
// entry was not taken says which value that is.
TEST_P(TypedKeys, StoreOnlyWhenTheEntryEnds)
{
    const std::string text = GetParam().text;
    const int walked = walk([&](const NumberField &field) {
        const QPointer<QLineEdit> edit = field.reach();
        ASSERT_NE(edit, nullptr) << field.where;
        QWidget *target = keyTarget(edit);
        clearStatus(field.dialog);
        const auto before = kept();
        edit->selectAll();
        QTest::keyClick(target, Qt::Key_Delete);
        QTest::keyClicks(target, QString::fromStdString(text));
        QApplication::processEvents();
        EXPECT_EQ(named(changes(before, kept())), " nothing") << field.where << ": while typing " << text;
        QTest::keyClick(target, Qt::Key_Return);
        QApplication::processEvents();
        const QString said = told(field.dialog);
        const QString now = field.shown(edit).trimmed();
        if (controlPages(field.dialog) && !said.isEmpty()) {
            EXPECT_TRUE(said.contains(now)) << field.where << ": " << text << " was refused; the field shows \""
                                            << now.toStdString() << "\" and the dialog says \"" << said.toStdString()
                                            << "\"";
        }
    });
    EXPECT_GT(walked, 0);
}

INSTANTIATE_TEST_SUITE_P(Numbers, TypedKeys,
                         ::testing::Values(Slip{"Fraction", "12.5"}, Slip{"Wide", "300"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A real number typed in a locale that writes a decimal comma is read and
// shown as in the C locale: the program's numbers are written with a point
// whatever the user's language. GREEN1_GAIN holds its gain as a fixed-point
// number here, so the register rows and the panel rows bound to it take
// reals too.
class TypedReal : public FieldWalk, public ::testing::WithParamInterface<Slip> {
  protected:
    void SetUp() override
    {
        FieldWalk::SetUp();
        if (HasFatalFailure())
            return;
        mi_FindRegister(cam(), "GREEN1_GAIN")->datatype = kUfixed7;
    }
    static constexpr mi_u32 kUfixed7 = 8;

    // What one entry did, as the walk compares it between locales: what
    // changed, what the field shows then (a cell both as its editor opens
    // again and as its row), and what the dialog said.
    struct Outcome {
        std::string changed;
        std::string shown;
        std::string told;
    };
    // The field is first set back to what it showed when the walk came, in
    // the C locale, so that each locale's entry starts from the same values.
    Outcome entered(const NumberField &field, const char *locale, const QString &from, const std::string &text)
    {
        {
            QtLocaleScope c("C");
            if (QLineEdit *edit = field.reach())
                enter(edit, from.toStdString(), true);
        }
        QtLocaleScope in(locale);
        const QPointer<QLineEdit> edit = field.reach();
        if (!edit)
            return {"(no field)", "", ""};
        clearStatus(field.dialog);
        const auto before = kept();
        enter(edit, text, true);
        const std::string changed = named(changes(before, kept()));
        const std::string said = told(field.dialog).toStdString();
        QString shown = field.shown(edit);
        if (field.cell) {
            const QLineEdit *again = field.reach();
            shown = (again ? again->text() : QString("(no editor)")) + " | " + shown;
        }
        return {changed, shown.toStdString(), said};
    }
};

TEST_P(TypedReal, ReadsAndShowsAsTheCLocaleDoes)
{
    const std::string text = GetParam().text;
    // Each locale but C writes a decimal point of its own (a comma, or
    // Pashto's U+066B), or the walk would compare the C locale with itself.
    for (const char *locale : kNumberLocales)
        if (locale == std::string("C"))
            ASSERT_EQ(QLocale(QString::fromLatin1(locale)).decimalPoint(), ".");
        else
            ASSERT_NE(QLocale(QString::fromLatin1(locale)).decimalPoint(), ".") << locale;
    const int walked = walk([&](const NumberField &field) {
        QString from;
        {
            QtLocaleScope c("C");
            QLineEdit *edit = field.reach();
            ASSERT_NE(edit, nullptr) << field.where;
            from = edit->text();
        }
        // Once first, so that the field and what it sets agree before the
        // entries compared: a row of the panel writes only what changes
        // its own value, which an earlier field may have set behind it.
        entered(field, "C", from, text);
        const Outcome inC = entered(field, "C", from, text);
        for (const char *locale : kNumberLocales) {
            if (locale == std::string("C"))
                continue;
            const Outcome there = entered(field, locale, from, text);
            const std::string what = field.where + ", \"" + text + "\" under " + locale;
            EXPECT_EQ(there.changed, inC.changed) << what;
            EXPECT_EQ(there.shown, inC.shown) << what;
            EXPECT_EQ(there.told, inC.told) << what;
        }
    });
    EXPECT_GT(walked, 0);
}

INSTANTIATE_TEST_SUITE_P(Reals, TypedReal,
                         ::testing::Values(Slip{"Fraction", "2.5"}, Slip{"NegativeFraction", "-0.25"},
                                           Slip{"Exponent", "1e-3"}),
                         [](const auto &info) { return std::string(info.param.name); });
