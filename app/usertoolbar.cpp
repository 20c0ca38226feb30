// The two user toolbars: each "Toolbar:" or "Toolbar2:" section of the
// loaded preset files becomes a button (and an entry of the toolbar's menu)
// that runs the section with the stream stopped.
#include "vistrelx.h"

#include "camera/path_utils.h"
#include "gui/dialogs/dialogs.h"
#include "presets/inifile.h"
#include "presets/ini_uicommand.h"
#include "devicelib/mi_ascii.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

const char *const kShapes[] = {"circle", "square", "star", "triangle"};
const char *const kColours[] = {"black", "brown", "red",  "orange", "yellow",
                                "green", "blue",  "violet", "gray", "white"};
constexpr int kFirstUserButton = 250;
constexpr int kFirstUserMenuItem = 4000;
constexpr int kPaletteSize = 40;
constexpr int kButtons = 20;
constexpr int kPresetFiles = 11; // the default one and ten additional ones
constexpr int kUserToolbarCommand[2] = {178, 182};

QString palette_entry(int shape, int colour)
{
    return QString(":/VistrelX/Resources/%1_%2.png").arg(kShapes[shape], kColours[colour]);
}

bool is_separator(const CIniUiCommand &cmd)
{
    return cmd.m_strLabel == "-";
}

// The picture file beside the preset file that a command names, by its
// bytes, as the preset file's folder spells it; empty when there is none.
QByteArray picture_beside(const CIniUiCommand &cmd)
{
    if (cmd.m_strIcon.find('.') == std::string::npos)
        return {};
    const CStdStr<char> folder = GetDirectoryFromPath(cmd.m_strFile.c_str(), 0);
    const QByteArray file = QByteArray(folder.c_str()) + "/" + cmd.m_strIcon.c_str();
    struct stat st;
    return stat(file.constData(), &st) == 0 ? file : QByteArray();
}

} // namespace

QString VistrelX::userToolbarName(int t)
{
    return t == 0 ? QString("User Toolbar") : QString("User Toolbar %1").arg(t + 1);
}

QString VistrelX::userToolbarIcon(int id)
{
    int entry = ((id - kFirstUserButton) % kPaletteSize + kPaletteSize) % kPaletteSize;
    return palette_entry(entry / 10, entry % 10);
}

int VistrelX::userButtonId(int t, int b)
{
    return kFirstUserButton + 20 * t + b;
}

int VistrelX::userMenuId(int t, int b, int i)
{
    return 4000 + 500 * t + 25 * b + i;
}

// An empty toolbar is never shown, so its View entry ticks the user's
// choice, which is what is stored, and not whether it is seen.
void VistrelX::showUserToolbars()
{
    const bool shown[2] = {m_bUserToolbarShow, m_bUserToolbar2Show};
    for (int t = 0; t < 2; ++t) {
        m_pUserToolbars[t]->setVisible(shown[t] && !m_pUserToolbars[t]->actions().isEmpty());
        action(kUserToolbarCommand[t])->setChecked(shown[t]);
    }
}

// Shown or hidden by the user where it can be seen (its own menu of the
// toolbar area), a toolbar with buttons takes that as the choice.
void VistrelX::onUserToolbarVisibility(int t, bool visible)
{
    if (!m_pUserToolbars[t]->actions().isEmpty())
        (t == 0 ? m_bUserToolbarShow : m_bUserToolbar2Show) = visible;
    action(kUserToolbarCommand[t])->setChecked(userToolbarShown(t));
}

void VistrelX::showToolbarLabels()
{
    Qt::ToolButtonStyle style = m_bToolbarLabels ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
    ui.mainToolBar->setToolButtonStyle(style);
    for (QToolBar *bar : m_pUserToolbars)
        bar->setToolButtonStyle(style);
}

QString VistrelX::iniUiIconPath(CIniUiCommand &cmd, int id)
{
    if (cmd.m_strIcon.empty())
        return userToolbarIcon(id);
    if (const QByteArray file = picture_beside(cmd); !file.isEmpty())
        return QFile::decodeName(file);
    for (char &c : cmd.m_strIcon)
        c = static_cast<char>(osal_tolower(static_cast<unsigned char>(c)));
    const int n = ((id - kFirstUserButton) % kPaletteSize + kPaletteSize) % kPaletteSize;
    int shape = (n / 10) % 4, colour = n % 10;
    for (int i = 0; i < 4; ++i)
        if (cmd.m_strIcon.find(kShapes[i]) != std::string::npos)
            shape = i;
    for (int i = 0; i < 10; ++i)
        if (cmd.m_strIcon.find(kColours[i]) != std::string::npos)
            colour = i;
    return palette_entry(shape, colour);
}

// Read by its bytes: Qt opens a file only by a text, which a folder whose
// name is not UTF-8 has none of.
QIcon VistrelX::getIniUiIcon(CIniUiCommand &cmd, int id)
{
    if (const QByteArray file = picture_beside(cmd); !file.isEmpty()) {
        std::ifstream in(file.constData(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        QPixmap picture;
        if (picture.loadFromData(reinterpret_cast<const uchar *>(data.data()), static_cast<uint>(data.size())))
            return QIcon(picture);
    }
    return QIcon(iniUiIconPath(cmd, id));
}

QMenu *VistrelX::getIniUiSubMenu(CIniUiCommand &cmd, int id)
{
    if (is_separator(cmd) || cmd.MenuItemCount() == 0)
        return nullptr;
    auto *menu = new QMenu(QString::fromUtf8(cmd.m_strLabel.c_str()));
    for (int i = 0; i < cmd.MenuItemCount(); ++i) {
        CIniUiCommand &item = cmd.m_pMenuItems[i];
        if (is_separator(item)) {
            menu->addSeparator();
            continue;
        }
        QAction *a = action(25 * id - 2250 + i);
        a->setText(QString::fromUtf8(item.m_strLabel.c_str()));
        a->setToolTip(QString::fromUtf8(item.m_strToolTip.c_str()));
        a->setCheckable(item.Checkable());
        menu->addAction(a);
    }
    m_UserSubMenus.append(menu);
    return menu;
}

void VistrelX::setAddlPresets(int f, CIniFile *ini, PresetsDlg *dlg)
{
    if (f < 1 || f >= kPresetFiles)
        return;
    forgetUserButtons();
    if (m_pAddlIni[f - 1] != ini)
        delete m_pAddlIni[f - 1];
    m_pAddlIni[f - 1] = ini;
    m_pAddlPresetsDlg[f - 1] = dlg;
}

// The buttons point into the preset files' own command lists, which a
// reload rebuilds and a deletion frees: no click may reach them until the
// next rebuild.
void VistrelX::forgetUserButtons()
{
    for (int t = 0; t < 2; ++t) {
        for (CIniUiCommand *&button : m_pUserButtons[t])
            button = nullptr;
        m_nUserButtons[t] = 0;
    }
}

namespace {

// Appends a file's commands of one toolbar after those already there.
void borrow_commands(CIniFile *ini, int t, CIniUiCommand **buttons, int &count)
{
    const int n = ini->m_nUiCommands[t];
    for (int i = 0; i < n && count + i < kButtons; ++i)
        buttons[count + i] = &ini->m_UiCommands[t][i];
    count = std::min(count + n, kButtons);
}

} // namespace

void VistrelX::buildUserToolbar()
{
    forgetUserButtons();
    for (int f = 0; f < kPresetFiles && (m_nUserButtons[0] < kButtons || m_nUserButtons[1] < kButtons); ++f) {
        CIniFile *ini = f == 0 ? m_pDefaultIni : m_pAddlIni[f - 1];
        PresetsDlg *dlg = f == 0 ? m_pPresetsDlg : m_pAddlPresetsDlg[f - 1];
        if (!ini || !dlg)
            continue;
        ini->BuildUiCommands(dlg);
        for (int t = 0; t < 2; ++t)
            borrow_commands(ini, t, m_pUserButtons[t], m_nUserButtons[t]);
    }
    // The previous drop-down menus go once nothing refers to them.
    for (int t = 0; t < 2; ++t) {
        m_pUserMenu[t]->clear();
        for (int b = 0; b < kButtons; ++b)
            if (existsAction(userButtonId(t, b)))
                action(userButtonId(t, b))->setMenu(nullptr);
    }
    qDeleteAll(m_UserSubMenus);
    m_UserSubMenus.clear();
    for (int t = 0; t < 2; ++t)
        fillUserToolbar(t);
    showToolbarLabels();
    showUserToolbars();
}

void VistrelX::fillUserToolbar(int t)
{
    QToolBar *bar = m_pUserToolbars[t];
    bar->clear();
    const int n = m_nUserButtons[t];
    for (int b = 0; b < n; ++b) {
        CIniUiCommand &cmd = *m_pUserButtons[t][b];
        if (is_separator(cmd)) {
            bar->addSeparator();
            m_pUserMenu[t]->addSeparator();
            continue;
        }
        const int id = userButtonId(t, b);
        QAction *a = action(id);
        a->setText(QString::fromUtf8(cmd.m_strLabel.c_str()));
        a->setToolTip(QString::fromUtf8(cmd.m_strToolTip.c_str()));
        a->setIcon(getIniUiIcon(cmd, id));
        QMenu *menu = getIniUiSubMenu(cmd, id);
        a->setMenu(menu);
        a->setCheckable(cmd.Checkable());
        bar->addAction(a);
        if (menu) {
            if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a)))
                button->setPopupMode(QToolButton::InstantPopup);
            m_pUserMenu[t]->addMenu(menu);
        } else {
            m_pUserMenu[t]->addAction(a);
        }
    }
    m_pUserMenuAction[t]->setVisible(n > 0);
}

namespace {

void mark(QAction *a, const CIniUiCommand &cmd, bool live)
{
    a->setEnabled(live ? cmd.Enabled() : true);
    a->setChecked(live ? cmd.Checked() : false);
}

} // namespace

void VistrelX::updateUiUserToolbar()
{
    if (!m_pApBase)
        return;
    for (int t = 0; t < 2; ++t)
        for (int b = 0; b < m_nUserButtons[t]; ++b) {
            const CIniUiCommand *cmd = m_pUserButtons[t][b];
            if (!cmd || cmd->m_strSection.empty() || is_separator(*cmd))
                continue;
            mark(action(userButtonId(t, b)), *cmd, m_bAutoRefreshDialogs);
            for (int i = 0; cmd->m_pMenuItems && i < CIniUiCommand::kMenuItems; ++i) {
                const CIniUiCommand &item = cmd->m_pMenuItems[i];
                if (!item.m_strSection.empty())
                    mark(action(userMenuId(t, b, i)), item, m_bAutoRefreshDialogs);
            }
        }
}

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

// A button's or item's section runs through the default preset file, which
// reads the named file, with the stream stopped for its length.
void VistrelX::runUserSection(const CIniUiCommand &cmd)
{
    // Without a camera object (a probe runs) the file's sensor state may be
    // freed under the run.
    if (!m_pApBase || !m_pDefaultIni)
        return;
    pushPlayState(Stop);
    m_pDefaultIni->LoadSection(cmd.m_strFile.c_str(), cmd.m_strSection.c_str(), 0);
    popPlayState(Stop);
}

void VistrelX::onUserButton(int id)
{
    const int n = id - kFirstUserButton;
    if (n < 0 || n >= 2 * kButtons)
        return;
    const CIniUiCommand *cmd = m_pUserButtons[n / kButtons][n % kButtons];
    if (cmd && !is_separator(*cmd))
        runUserSection(*cmd);
}

void VistrelX::onUserSubmenu(int id)
{
    const int a = id - kFirstUserMenuItem;
    if (a < 0 || a >= 1000)
        return;
    const int t = a / 500, b = (a % 500) / 25, i = (a % 500) % 25;
    const CIniUiCommand *cmd = b < kButtons ? m_pUserButtons[t][b] : nullptr;
    if (cmd && i < cmd->MenuItemCount() && !is_separator(cmd->m_pMenuItems[i]))
        runUserSection(cmd->m_pMenuItems[i]);
}
