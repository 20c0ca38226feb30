// Every number field of the window's dialogs and control pages on the
// demonstration board, fed the text a typing slip leaves: nothing the
// program keeps (a register on the board, a pipeline state, the sensor's
// settings) changes, and the user is told that the text was not taken.
// The fields are found as the window has them, so a field added later is
// walked too.
#include "demo_board_rig.h"

#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "gui/registers/registerdlg.h"
#include "gui/registers/registermodel.h"
#include "gui/registers/registerviewwidget.h"
#include "gui/pages/treepropertydlg.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Fields that take a name or a command, not a number.
const char *const kTextFields[] = {"lineEdit_Path", "lineEdit_Command", "editSearchTerm"};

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
    // page dialog, a register chosen in the Registers dialog.
    std::vector<std::pair<QString, std::function<void()>>> views(QDialog *dialog)
    {
        std::vector<std::pair<QString, std::function<void()>>> out;
        if (auto *pages = dialog->findChild<QTreeView *>("treeView_Pages")) {
            for (int row = 0; pages->model() && row < pages->model()->rowCount(); ++row) {
                const QModelIndex index = pages->model()->index(row, 0);
                out.emplace_back(index.data().toString(), [pages, index] { pages->setCurrentIndex(index); });
            }
        } else if (auto *registers = qobject_cast<RegisterDlg *>(dialog)) {
            out.emplace_back("GREEN1_GAIN", [registers] {
                RegisterModel *model = registers->model();
                for (int row = 0; row < model->rowCount(); ++row)
                    if (model->itemFromIndex(model->index(row, 0)).symbol() == "GREEN1_GAIN")
                        registers->form().widgetRegView->UpdateRegisterInfo(model->index(row, 0), false);
            });
        } else {
            out.emplace_back(QString(), [] {});
        }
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

    void feed(QDialog *dialog, const QString &view, QLineEdit *edit, int *walked)
    {
        const Slip &slip = GetParam();
        open(edit, dialog);
        // Leaving the field before is what that field does on leaving.
        keyTarget(edit)->setFocus();
        QApplication::processEvents();
        for (QLabel *label : statusLines(dialog))
            label->clear();
        const auto before = kept();
        enter(edit, slip.text);
        QApplication::processEvents();
        const std::string where =
            (dialog->windowTitle() + " / " + view + " / " + edit->objectName()).toStdString();
        ++*walked;
        const auto after = kept();
        for (const auto &[name, value] : before)
            EXPECT_EQ(after.at(name), value) << where << ": " << slip.name << " changed " << name << " from " << (name == "sensor settings" ? "" : value) << " to " << (name == "sensor settings" ? "" : after.at(name));
        const bool refusedInPlace = edit->text() != QString::fromStdString(slip.text);
        EXPECT_TRUE(refusedInPlace || !told(dialog).isEmpty())
            << where << ": " << slip.name << " was refused without a word; the field shows \""
            << edit->text().left(40).toStdString() << "\"";
    }
};

} // namespace

TEST_P(TypedSlip, ChangesNothingAndIsSaid)
{
    int walked = 0;
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        dialog->show();
        for (const auto &[view, reach] : views(dialog)) {
            reach();
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
                if (numberField(edit, dialog))
                    feed(dialog, view, edit, &walked);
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
