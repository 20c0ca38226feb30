// The two user toolbars: names, default icons and the label style. The
// buttons themselves come from preset files.
#include "vistrelx.h"

#include <QToolBar>

namespace {

const char *const kShapes[] = {"circle", "square", "star", "triangle"};
const char *const kColours[] = {"black", "brown", "red",  "orange", "yellow",
                                "green", "blue",  "violet", "gray", "white"};
constexpr int kFirstUserButton = 250;
constexpr int kPaletteSize = 40;

} // namespace

QString VistrelX::userToolbarName(int t)
{
    return t == 0 ? QString("User Toolbar") : QString("User Toolbar %1").arg(t + 1);
}

QString VistrelX::userToolbarIcon(int id)
{
    int entry = ((id - kFirstUserButton) % kPaletteSize + kPaletteSize) % kPaletteSize;
    return QString(":/VistrelX/Resources/%1_%2.png").arg(kShapes[entry / 10], kColours[entry % 10]);
}

int VistrelX::userButtonId(int t, int b)
{
    return kFirstUserButton + 20 * t + b;
}

int VistrelX::userMenuId(int t, int b, int i)
{
    return 4000 + 500 * t + 25 * b + i;
}

void VistrelX::showUserToolbars()
{
    const bool shown[2] = {m_bUserToolbarShow, m_bUserToolbar2Show};
    for (int t = 0; t < 2; ++t)
        m_pUserToolbars[t]->setVisible(shown[t] && !m_pUserToolbars[t]->actions().isEmpty());
}

void VistrelX::showToolbarLabels()
{
    Qt::ToolButtonStyle style = m_bToolbarLabels ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
    ui.mainToolBar->setToolButtonStyle(style);
    for (QToolBar *bar : m_pUserToolbars)
        bar->setToolButtonStyle(style);
}

// The buttons come from preset files; what is built so far is the label style.
void VistrelX::buildUserToolbar()
{
    showToolbarLabels();
}

void VistrelX::updateUiUserToolbar() {}

void VistrelX::onToolbarLabels()
{
    m_bToolbarLabels = !m_bToolbarLabels;
    showToolbarLabels();
}

void VistrelX::onUserToolbar()
{
    m_bUserToolbarShow = !m_bUserToolbarShow;
    showUserToolbars();
}

void VistrelX::onUserToolbar2()
{
    m_bUserToolbar2Show = !m_bUserToolbar2Show;
    showUserToolbars();
}

void VistrelX::onUserButton(int) {}

void VistrelX::onUserSubmenu(int) {}
