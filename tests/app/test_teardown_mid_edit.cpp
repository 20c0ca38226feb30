// A control dialog that goes while one of its fields is mid-edit (typed
// into, no Return, the focus still in it) stores nothing and calls nothing
// on a dialog half gone, whichever road takes it: released as a probe or a
// camera start releases it, or with the window, closed first or not.
#include "demo_board_rig.h"

#include "gui/pages/treepropertydlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Released: as a probe or a camera start releases the dialogs, before the
// camera object goes.
enum class Road { DialogsReleased, WindowDeleted, WindowClosedThenDeleted };
const char *const kRoads[] = {"DialogsReleased", "WindowDeleted", "WindowClosedThenDeleted"};

void PrintTo(Road road, std::ostream *os)
{
    *os << kRoads[int(road)];
}

// What the camera object reported while the dialog went.
std::vector<std::string> g_written;

void record_register(void *, int, unsigned, unsigned address, int, unsigned value, unsigned)
{
    g_written.push_back("register " + std::to_string(address) + " = " + std::to_string(value));
}

void record_state(void *, const char *state, int value)
{
    g_written.push_back(std::string("state ") + state + " = " + std::to_string(value));
}

struct Field {
    QString page;
    QString name;
};

using Case = std::tuple<const char *, Road>;

class MidEditTeardown : public DemoBoardWindow, public ::testing::WithParamInterface<Case> {
  protected:
    TreePropertyDlg *dialog() const
    {
        for (TreePropertyDlg *d : window->findChildren<TreePropertyDlg *>())
            if (d->windowTitle() == std::get<0>(GetParam()))
                return d;
        return nullptr;
    }

    // Every field of every page a user can type into.
    std::vector<Field> fields()
    {
        std::vector<Field> out;
        TreePropertyDlg *d = dialog();
        const QAbstractItemModel *pages = d->findChild<QTreeView *>("treeView_Pages")->model();
        for (int row = 0; pages && row < pages->rowCount(); ++row) {
            const QString title = pages->index(row, 0).data().toString();
            d->selectPage(title);
            for (const QLineEdit *edit : d->currentPage()->findChildren<QLineEdit *>())
                if (!edit->isReadOnly() && edit->isVisibleTo(d))
                    out.push_back({title, edit->objectName()});
        }
        return out;
    }

    // "12" typed into the field on its page, in the active dialog, without
    // Return. A field its page shows disabled (the mode of the moment) takes
    // keys as any other.
    QLineEdit *typeInto(const Field &f)
    {
        TreePropertyDlg *d = dialog();
        d->show();
        QApplication::setActiveWindow(d);
        d->selectPage(f.page);
        auto *edit = d->currentPage()->findChild<QLineEdit *>(f.name);
        if (!edit)
            return nullptr;
        for (QWidget *w = edit; w && w != d; w = w->parentWidget())
            w->setEnabled(true);
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, "12");
        return edit;
    }

    // The camera object's reports of writes go to the record above while the
    // dialog goes; where the camera object stays, its sensor settings are
    // compared too.
    void takeDialogAway()
    {
        apbase_callbacks_t &cb = window->camera()->m_Callbacks;
        const apbase_callbacks_t reports = cb;
        cb.SetSensorRegister = record_register;
        cb.StateChanged = record_state;
        switch (std::get<1>(GetParam())) {
        case Road::DialogsReleased: {
            const std::string before = settings();
            window->destroyDialogs();
            if (settings() != before)
                g_written.push_back("sensor settings");
            cb = reports;
            window->createDialogs();
            return;
        }
        case Road::WindowClosedThenDeleted:
            window->onExit();
            [[fallthrough]];
        case Road::WindowDeleted:
            delete window;
            window = nullptr;
            return;
        }
    }
    std::string settings() const
    {
        const _mi_sensorControl_t *rec = window->camera()->m_pSensorControl;
        return std::string(reinterpret_cast<const char *>(rec), sizeof *rec);
    }
};

} // namespace

TEST_P(MidEditTeardown, StoresNothing)
{
    const std::vector<Field> walk = fields();
    ASSERT_FALSE(walk.empty());
    for (const Field &f : walk) {
        const std::string where = (f.page + " / " + f.name).toStdString();
        if (!window)
            startOnTheBoard();
        const QPointer<QLineEdit> edit = typeInto(f);
        ASSERT_NE(edit, nullptr) << where;
        ASSERT_TRUE(edit->hasFocus() && edit->isModified()) << where << " is not mid-edit";
        g_written.clear();
        takeDialogAway();
        EXPECT_EQ(g_written, std::vector<std::string>()) << where;
    }
}

namespace {

std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    std::string name = std::get<0>(info.param);
    std::erase(name, ' ');
    return name + "_" + kRoads[int(std::get<1>(info.param))];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Dialogs, MidEditTeardown,
                         ::testing::Combine(::testing::Values("Image Control", "Sensor Control"),
                                            ::testing::Values(Road::DialogsReleased, Road::WindowDeleted,
                                                              Road::WindowClosedThenDeleted)),
                         case_name);
