// The menu bar and the main toolbar: every entry is a command of the table.
#include "vistrelx.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

constexpr int kSeparator = 0;

// Only the part above the Snapshot submenu; createMenus() appends the submenu and the entries
// below it, since these tables hold nothing but command ids and separators.
const int kFileTop[] = {57601, 33306, 33305, 33347, 33433, 33307, kSeparator, 189};
const int kSnapshot[] = {187, 192, 188, 191};
const int kEdit[] = {57634, 33358, 33359, kSeparator, 57636, kSeparator, 33303};
const int kView[] = {59392, 178, 182, 185, 59393, 177, kSeparator, 150, 196, 151, 152, 153, 33434, 154, 157, 156,
                     170, 173, 171, 172, 183, 179, 184, 180, kSeparator, 33304, kSeparator, 167, 168, 169,
                     kSeparator, 155};
const int kCommand[] = {158, 159, 160, kSeparator, 161, 162, 163, kSeparator, 164, kSeparator, 33353};
// The same ids as kMouseCommands in imageview.cpp, where onMouseSelect() turns the action into a
// mode, 295 into 4 for instance. An id without a row there leaves the mode as it was.
const int kSelect[] = {290, 291, 292, 293, 295};
const int kHelp[] = {57670, 33400, kSeparator, 304, 33302, 33402, 33403, kSeparator, 33351, 181, 57664};
// Not built yet, so never offered: the interface refresh leaves them alone.
const int kDisabled[] = {59393, 57670, 33400, 33302, 33402, 33403, 33351};

// No kSeparator here: createToolbars() hands each id straight to action() without testing for it.
const int kMainToolbar[] = {150, 196, 151, 152, 153, 154, 156, 170, 173, 171, 155, 158, 159, 160,
                            161, 162, 163, 164, 189, 186, 187, 166, 167, 168, 169, 304, 181};

// Takes the array by reference, so the length comes from the table itself and a plain pointer does
// not compile.
template <size_t N> constexpr int count(const int (&)[N])
{
    return static_cast<int>(N);
}

} // namespace

// Menus and toolbar add the same action for an id, so its checked and enabled state shows alike
// wherever it appears.
void VistrelX::fillMenu(QMenu *menu, const int *ids, int n)
{
    for (int i = 0; i < n; ++i) {
        if (ids[i] == kSeparator)
            menu->addSeparator();
        else
            menu->addAction(action(ids[i]));
    }
}

void VistrelX::createMenus()
{
    m_pFileMenu = menuBar()->addMenu(tr("&File"));
    fillMenu(m_pFileMenu, kFileTop, count(kFileTop));
    // The window owns the submenu so that it goes with it.
    m_pSnapshotMenu = new QMenu(tr("Snapshot"), this);
    fillMenu(m_pSnapshotMenu, kSnapshot, count(kSnapshot));
    m_pFileMenu->addMenu(m_pSnapshotMenu);
    m_pFileMenu->addAction(action(166));
    m_pFileMenu->addSeparator();
    m_pFileMenu->addAction(action(57665));

    m_pEditMenu = menuBar()->addMenu(tr("&Edit"));
    fillMenu(m_pEditMenu, kEdit, count(kEdit));
    m_pViewMenu = menuBar()->addMenu(tr("&View"));
    fillMenu(m_pViewMenu, kView, count(kView));
    m_pCommandMenu = menuBar()->addMenu(tr("&Command"));
    fillMenu(m_pCommandMenu, kCommand, count(kCommand));
    for (int t = 0; t < 2; ++t) {
        // Built here to hold their place between Command and Select. The menu bar's action is kept
        // because showing or hiding the entry goes through it.
        m_pUserMenu[t] = new QMenu(userToolbarName(t));
        m_pUserMenuAction[t] = menuBar()->addMenu(m_pUserMenu[t]);
        m_pUserMenuAction[t]->setVisible(false);
    }
    m_pSelectMenu = menuBar()->addMenu(tr("&Select"));
    fillMenu(m_pSelectMenu, kSelect, count(kSelect));
    buildDocumentsMenu();
    m_pHelpMenu = menuBar()->addMenu(tr("&Help"));
    fillMenu(m_pHelpMenu, kHelp, count(kHelp));
    for (int id : kDisabled)
        action(id)->setEnabled(false);
}

void VistrelX::buildDocumentsMenu() {}

void VistrelX::createToolbars()
{
    for (int id : kMainToolbar)
        ui.mainToolBar->addAction(action(id));
    // Set before the loop below, which connects through these pointers.
    m_pUserToolbars[0] = ui.userToolBar;
    m_pUserToolbars[1] = ui.userToolBar2;
    // The check follows the toolbar itself, so it stays right however the toolbar is shown or
    // hidden, not just through onViewToolbar().
    connect(ui.mainToolBar, &QToolBar::visibilityChanged, action(59392), &QAction::setChecked);
    // The lambda copies t, so each toolbar reports its own index, 0 or 1, long after the loop has
    // ended.
    for (int t = 0; t < 2; ++t)
        connect(m_pUserToolbars[t], &QToolBar::visibilityChanged, this,
                [this, t](bool visible) { onUserToolbarVisibility(t, visible); });
    showToolbarLabels();
}
