// Every number field of the window's dialogs and control pages on the
// demonstration board, fed the text a typing slip leaves: nothing the
// program keeps (a register on the board, a pipeline state, the sensor's
// settings) changes, and the user is told that the text was not taken.
// The fields are found as the window has them, the editors of the cells
// of its lists and trees among them, and a script first adds a row of each
// kind the script module offers to the user control panel, so a field
// added later is walked too.
#include "demo_board_rig.h"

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

struct Slip {
    const char *name;
    std::string text;
};

void PrintTo(const Slip &s, std::ostream *os)
{
    *os << s.name;
}

class TypedSlip : public DemoBoardWindow, public ::testing::WithParamInterface<Slip> {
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

    // Each view of each dialog a field is reached in: every page of a
    // page dialog or a tabbed one, a register chosen in the Registers dialog
    // whose width makes every slip a slip in the hexadecimal it shows.
    std::vector<std::pair<QString, std::function<void()>>> views(QDialog *dialog)
    {
        std::vector<std::pair<QString, std::function<void()>>> out;
        if (auto *pages = dialog->findChild<QTreeView *>("treeView_Pages")) {
            for (int row = 0; pages->model() && row < pages->model()->rowCount(); ++row) {
                const QModelIndex index = pages->model()->index(row, 0);
                out.emplace_back(index.data().toString(), [pages, index] { pages->setCurrentIndex(index); });
            }
        } else if (auto *registers = qobject_cast<RegisterDlg *>(dialog)) {
            // Picked on the favourites page, the tree holds that one row.
            out.emplace_back("GREEN1_GAIN", [registers] {
                registers->model()->addToFavorite(QStringLiteral("GREEN1_GAIN"));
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

    // As the user pastes the text over the whole field and presses Return.
    static void enter(QLineEdit *edit, const std::string &text)
    {
        QWidget *target = keyTarget(edit);
        edit->selectAll();
        if (text.empty()) {
            QTest::keyClick(target, Qt::Key_Delete);
        } else {
            QApplication::clipboard()->setText(QString::fromStdString(text));
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        }
        QTest::keyClick(target, Qt::Key_Return);
    }

    // shown: what the field shows once the entry is over, for a cell's
    // editor that closes on Return the cell itself.
    void feed(QDialog *dialog, const QString &view, QLineEdit *edit, const std::function<QString()> &shown,
              int *walked)
    {
        const Slip &slip = GetParam();
        open(edit, dialog);
        // Leaving the field before is what that field does on leaving.
        keyTarget(edit)->setFocus();
        QApplication::processEvents();
        for (QLabel *label : statusLines(dialog))
            label->clear();
        const auto before = kept();
        const std::string where =
            (dialog->windowTitle() + " / " + view + " / " + edit->objectName()).toStdString();
        enter(edit, slip.text);
        QApplication::processEvents();
        ++*walked;
        const auto after = kept();
        for (const auto &[name, value] : before)
            EXPECT_TRUE(after.at(name) == value) << where << ": " << slip.name << " changed " << name << " from " << (name == "sensor settings" ? "" : value) << " to " << (name == "sensor settings" ? "" : after.at(name));
        const QString now = shown();
        const bool refusedInPlace = now != QString::fromStdString(slip.text);
        EXPECT_TRUE(refusedInPlace || !told(dialog).isEmpty())
            << where << ": " << slip.name << " was refused without a word; the field shows \""
            << now.left(40).toStdString() << "\"";
    }

    void feedFields(QDialog *dialog, const QString &view, int *walked)
    {
        QList<QPointer<QLineEdit>> edits;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            edits.append(edit);
        for (const QPointer<QLineEdit> &edit : edits)
            if (edit && numberField(edit, dialog))
                feed(dialog, view, edit, [edit] { return edit ? edit->text() : QString(); }, walked);
    }

    void feedCells(QDialog *dialog, const QString &view, int *walked)
    {
        for (const auto &[itemView, cell] : editableCells(dialog)) {
            QWidget *editor = cell.isValid() ? openEditor(itemView, cell) : nullptr;
            QList<QPointer<QLineEdit>> edits;
            for (QLineEdit *edit : editor ? editor->findChildren<QLineEdit *>() : QList<QLineEdit *>())
                edits.append(edit);
            if (auto *edit = qobject_cast<QLineEdit *>(editor))
                edits.append(edit);
            const QString name = view + " / " + cell.data(Qt::DisplayRole).toString();
            for (const QPointer<QLineEdit> &edit : edits)
                if (edit && numberField(edit, dialog))
                    feed(dialog, name, edit,
                         [edit, cell = cell] { return edit && edit->isVisible() ? edit->text() : cell.data().toString(); },
                         walked);
        }
    }
};

} // namespace

TEST_P(TypedSlip, ChangesNothingAndIsSaid)
{
    ASSERT_EQ(window->pythonHost()->RunSimpleString(kPanelRows, nullptr), 0);
    int walked = 0;
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        dialog->show();
        for (const auto &[view, reach] : views(dialog)) {
            reach();
            feedFields(dialog, view, &walked);
            feedCells(dialog, view, &walked);
        }
        dialog->hide();
    }
    EXPECT_GT(walked, 0);
}

INSTANTIATE_TEST_SUITE_P(Slips, TypedSlip,
                         ::testing::Values(Slip{"Letters", "abc"}, Slip{"Nothing", ""}, Slip{"NaN", "nan"},
                                           Slip{"Infinity", "inf"}, Slip{"Negative", "-5"},
                                           Slip{"Huge", "1e300"}, Slip{"TenThousandDigits", std::string(10000, '9')}),
                         [](const auto &info) { return std::string(info.param.name); });
