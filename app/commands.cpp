// The command table: every command of the window is one action keyed by
// its numeric id; menus, toolbars and scripts reach it only through action().
#include "vistrelx.h"

#include "camera_gate.h"

#include <QAction>
#include <QActionGroup>
#include <QSignalMapper>

namespace {

// One command that exists from the start, unlike the ids in kRanges. The text is the untranslated
// source string, which makeAction() passes through tr(); the icon is a file name in the resource
// folder, or null for a command without an image.
struct FixedCommand {
    int id;
    const char *text;
    const char *icon;
};

// The other tables and createActions() reach actions by subscript, so an id they use needs a row
// here; a missing one would yield a null pointer that is then used. No id may fall inside a range
// of kRanges: 290 sits just past 250 to 289, and 33403 just before 33404. A doubled ampersand
// shows as one, since a single one marks the shortcut letter.
const FixedCommand kFixedCommands[] = {
    {150, "Info Dialog", "info.png"},
    {151, "Sensor Control", "control.png"},
    {152, "Presets Dialog", "presets.png"},
    {153, "Register Panel", "register.png"},
    {154, "Register Log", "log.png"},
    {155, "Options Dialog", "options.png"},
    {156, "Analysis Graph", "graphs.png"},
    {157, "Peek && Poke", nullptr},
    {158, "Play", "play.png"},
    {159, "Pause", "pause.png"},
    {160, "Stop", "stop.png"},
    {161, "Reset", "reset.png"},
    {162, "Initialize", "default.png"},
    {163, "Full Auto", "auto.png"},
    {164, "Preview", "preview.png"},
    {166, "Record", "record.png"},
    {167, "Zoom In", "zoomin.png"},
    {168, "Zoom Out", "zoomout.png"},
    {169, "Full Screen", "fullscreen.png"},
    {170, "Magnifier", "magnify.png"},
    {171, "Register Watch", "watch.png"},
    {172, "Embedded Data Viewer", nullptr},
    {173, "Image Navigator", "navigate.png"},
    {174, "Register Data Sheet", nullptr},
    {177, "Toolbar Labels", nullptr},
    {178, "User Toolbar", nullptr},
    {179, "Python Console", nullptr},
    {180, "EEPROM Presets", nullptr},
    {181, "Norvane Home", "homepage.png"},
    {182, "User Toolbar 2", nullptr},
    {183, "Captured Images", nullptr},
    {184, "Debug Console", nullptr},
    {185, "Plug-ins Toolbar", nullptr},
    {186, "Lock", "halfpress.png"},
    {187, "Snapshot", "snapshot.png"},
    {188, "Zero Shutter Lag", nullptr},
    {189, "Grab Image", "grab.png"},
    {190, "Show Register All Access", nullptr},
    {191, "Snapshot Over Video", nullptr},
    {192, "Snapshot and Stay Locked", nullptr},
    {193, "Preview mode", nullptr},
    {194, "Snapshot mode", nullptr},
    {195, "Video mode", nullptr},
    {196, "Image Control", "imgcontrol.png"},
    {290, "Mouse Selection Off", nullptr},
    {291, "Select Row", nullptr},
    {292, "Select Column", nullptr},
    {293, "Select Rectangle", nullptr},
    {295, "Select Point", nullptr},
    {304, "Bug Report", "bug.png"},
    {32831, "ADDWATCH", nullptr},
    {32832, "ADDFAVORITE", nullptr},
    {33302, "System Dump", nullptr},
    {33303, "View Presets File", nullptr},
    {33304, "View Sensor Data File", nullptr},
    {33305, "Open Default Presets...", nullptr},
    {33306, "Open Image or Video File...", nullptr},
    {33307, "Probe for Devices", nullptr},
    {33347, "Open Additional Presets...", nullptr},
    {33351, "Check for Updates", nullptr},
    {33352, "RESET_ALL_DIALOGS", nullptr},
    {33353, "Check Sensor State", nullptr},
    {33354, "REFRESH_ALL_DIALOGS", nullptr},
    {33355, "REG_LIST_CHANGED", nullptr},
    {33358, "Edit Image in Norvane Viewer", nullptr},
    {33359, "Edit Raw Image in Norvane Viewer", nullptr},
    {33400, "Tutorial Videos", nullptr},
    {33402, "Perforance Overaly", nullptr},
    {33403, "Performance Dump", nullptr},
    {33433, "Refresh Register List...", nullptr},
    {33434, "User Control Panel", "script_control.png"},
    {57601, "Open Sensor Data File...", nullptr},
    {57634, "Copy Current Image", nullptr},
    {57636, "Register Search", nullptr},
    {57664, "About", nullptr},
    {57665, "Exit", nullptr},
    {57670, "Help", nullptr},
    {59392, "Toolbar", nullptr},
    {59393, "Status Bar", nullptr},
};

// Ties a command to a window method without arguments, so the checked state that triggered carries
// is dropped on the way.
struct SlotCommand {
    int id;
    void (VistrelX::*slot)();
};

// Connected straight to the window, without the camera gate. An id belongs in only one of the
// connecting tables, because each makes its own connection and a second row would run another
// handler on the same click.
const SlotCommand kSlotCommands[] = {
    {158, &VistrelX::onPlay},
    {159, &VistrelX::onPause},
    {160, &VistrelX::onStop},
    {161, &VistrelX::onReset},
    {162, &VistrelX::onDemoInit},
    {163, &VistrelX::onFullAuto},
    {164, &VistrelX::onPreview},
    {166, &VistrelX::onRecord},
    {167, &VistrelX::onZoomIn},
    {168, &VistrelX::onZoomOut},
    {169, &VistrelX::onFullscreen},
    {177, &VistrelX::onToolbarLabels},
    {178, &VistrelX::onUserToolbar},
    {181, &VistrelX::onHomepage},
    {182, &VistrelX::onUserToolbar2},
    {186, &VistrelX::onLock},
    {187, &VistrelX::onSnapshot},
    {188, &VistrelX::onBestPic},
    {189, &VistrelX::onGrab},
    {191, &VistrelX::onStillOverVideo},
    {192, &VistrelX::onSnapshotLock},
    {304, &VistrelX::onBugreport},
    {33303, &VistrelX::onEditDefaultPresetsFile},
    {33304, &VistrelX::onEditSensorFile},
    {33347, &VistrelX::onOpenAddlPresetsFile},
    {33353, &VistrelX::onCheckSensorState},
    {33354, &VistrelX::onRefreshAllDialogs},
    {33358, &VistrelX::onEditInViewer},
    {33359, &VistrelX::onEditInViewerRaw},
    {57634, &VistrelX::onCopy},
    {57664, &VistrelX::onAbout},
    {57670, &VistrelX::onHelp},
    {59392, &VistrelX::onViewToolbar},
    {59393, &VistrelX::onViewStatusBar},
};

// Commands that free what user code may be running in: the camera object,
// its docks and dialogs, the preset files and the toolbar buttons, or the
// whole window. They pass the camera gate.
const SlotCommand kCameraCommands[] = {
    {33305, &VistrelX::onOpenPresetsFile}, {33306, &VistrelX::onOpenImageFile}, {33307, &VistrelX::onProbeForDevices},
    {57601, &VistrelX::onOpenSensorFile},  {57665, &VistrelX::onExit},
};

// Commands that show or hide a dialog or dock, reported with their own id.
const int kDialogCommands[] = {150, 196, 151, 152, 153, 33434, 154, 155, 156, 157,
                               170, 171, 172, 173, 174, 179, 184, 180, 183, 57636};

// Every id of kDialogCommands must be here too if its action is to show a check mark. For a plain
// toggle Qt flips the mark before it emits triggered, so a handler already sees the new state.
const int kCheckable[] = {150, 196, 151, 33434, 152, 153, 154, 155, 156, 157, 170, 171, 172, 173,
                          174, 179, 184, 180, 183, 158, 159, 160, 193, 194, 195, 164, 189, 186,
                          187, 166, 163, 59392, 59393, 177, 178, 182, 290, 291, 292, 293, 295, 57636};

// Neither these nor kMouseSelections have a row in a slot table: their group's triggered signal
// reports them and hands over the chosen action instead of an id.
const int kSensorModes[] = {193, 194, 195};
const int kMouseSelections[] = {290, 291, 292, 293, 295};

// Kept out of kSlotCommands because its connection is queued; a row there would add a second,
// direct call.
constexpr int kRefreshRegList = 33433;

// The ids built on first use; the number in the text counts from the
// range's first id.
struct CommandRange {
    // The range is half-open: 33310 with a count of 20 covers 33310 to 33329, and 33330 opens the
    // next row.
    int first;
    int count;
    const char *text;
    int mapper; // index into the window's mappers, in this table's order
};

// Ranges must not overlap. Id 4012 falls in the "Menu %1" row, reads "Menu 12" and goes through
// mapper 5 to onUserSubmenu(). The two "Plugin %1" rows differ in their handler: ids from 200
// reach onPluginDlg(), those from 33404 onPluginButton().
const CommandRange kRanges[] = {
    {33310, 20, "Camera %1", 0},
    {33330, 10, "Sub-camera %1", 1},
    {33380, 10, "Presets %1", 2},
    {500, 500, "Document %1", 3},
    {250, 40, "Button %1", 4},
    {4000, 1000, "Menu %1", 5},
    {200, 24, "Plugin %1", 6},
    {33404, 24, "Plugin %1", 7},
};

// Must equal the first id of the "Button %1" row, since makeRangeAction() compares the two to
// decide which actions get an icon.
constexpr int kUserButtonFirst = 250;

// Returns a pointer into the static table, which the caller does not own, or null for an id in no
// range.
const CommandRange *range_of(int id)
{
    for (const CommandRange &r : kRanges)
        if (id >= r.first && id < r.first + r.count)
            return &r;
    return nullptr;
}

} // namespace

// The window becomes the action's parent. insert() replaces an entry with the same id without
// deleting the action it held, so an id should be made only once.
QAction *VistrelX::makeAction(int id, const char *text, const char *icon)
{
    QIcon image = icon ? QIcon(QString(":/VistrelX/Resources/") + icon) : QIcon();
    auto *act = new QAction(image, tr(text), this);
    m_Actions.insert(id, act);
    return act;
}

// Fills the table first, since the later steps look their actions up in it. The mappers and groups
// must exist before the call. A second call would repeat the mapper connections, and their
// handlers would run twice per click.
void VistrelX::createActions()
{
    for (const FixedCommand &c : kFixedCommands)
        makeAction(c.id, c.text, c.icon);
    m_Actions[150]->setStatusTip(tr("Show or hide the Info dialog"));
    m_Actions[152]->setStatusTip(tr("Show or hide the Presets dialogs"));
    for (int id : kDialogCommands) {
        QAction *act = m_Actions[id];
        // The mapper remembers the id for this action; map() finds the sender and emits mappedInt
        // with that id, so one slot serves all the dialogs.
        m_pDialogMapper->setMapping(act, id);
        connect(act, &QAction::triggered, m_pDialogMapper, qOverload<>(&QSignalMapper::map));
    }
    // Connected once, outside the loop; inside it, one click would call onToggleDialog() twenty
    // times.
    connect(m_pDialogMapper, &QSignalMapper::mappedInt, this, &VistrelX::onToggleDialog);
    for (int id : kCheckable)
        m_Actions[id]->setCheckable(true);
    for (int id : kSensorModes)
        m_pSensorModeGroup->addAction(m_Actions[id]);
    for (int id : kMouseSelections)
        m_pMouseSelectGroup->addAction(m_Actions[id]);
    connect(m_pMouseSelectGroup, &QActionGroup::triggered, this, &VistrelX::onMouseSelect);
    connect(m_pSensorModeGroup, &QActionGroup::triggered, this, &VistrelX::onSensorModeSelect);
    connectCommandSlots();
}

// Needs the fixed actions but not the range ones: the mappers are connected up front, and
// makeRangeAction() later only hooks each new action to its mapper.
void VistrelX::connectCommandSlots()
{
    for (const SlotCommand &c : kSlotCommands)
        connect(m_Actions[c.id], &QAction::triggered, this, c.slot);
    // Both lambdas copy the slot pointer instead of referring to the loop variable, so it is still
    // valid when a click comes long after this function has returned.
    for (const SlotCommand &c : kCameraCommands)
        connect(m_Actions[c.id], &QAction::triggered, this,
                [this, slot = c.slot] { m_pCameraGate->Run([this, slot] { (this->*slot)(); }); });
    // Queued, so the refresh starts from the event loop after the code that triggered the action
    // has returned.
    connect(m_Actions[kRefreshRegList], &QAction::triggered, this, &VistrelX::onRefreshRegList,
            Qt::QueuedConnection);
    // The mapper handlers get the full command id, not the number in the text: "Camera 2" arrives
    // as 33312.
    connect(m_pCameraMapper, &QSignalMapper::mappedInt, this, &VistrelX::onSelectCamera);
    connect(m_pSubCameraMapper, &QSignalMapper::mappedInt, this, &VistrelX::onSelectSubCamera);
    connect(m_pPresetsMapper, &QSignalMapper::mappedInt, this, &VistrelX::onSelectPresetsDlg);
    connect(m_pDocumentMapper, &QSignalMapper::mappedInt, this, &VistrelX::onSelectDocument);
    connect(m_pUserButtonMapper, &QSignalMapper::mappedInt, this, &VistrelX::onUserButton);
    connect(m_pUserMenuMapper, &QSignalMapper::mappedInt, this, &VistrelX::onUserSubmenu);
    connect(m_pPluginDlgMapper, &QSignalMapper::mappedInt, this, &VistrelX::onPluginDlg);
    connect(m_pPluginButtonMapper, &QSignalMapper::mappedInt, this, &VistrelX::onPluginButton);
}

// Builds the action but does not file it in m_Actions; action() does that.
QAction *VistrelX::makeRangeAction(int id)
{
    const CommandRange *r = range_of(id);
    if (!r)
        return nullptr;
    QIcon icon = r->first == kUserButtonFirst ? QIcon(userToolbarIcon(id)) : QIcon();
    // The pattern is translated before the number goes in, so one translation serves the whole
    // range.
    auto *act = new QAction(icon, tr(r->text).arg(id - r->first), this);
    // The order must match the mapper column of kRanges; swapping two entries would send commands
    // to the wrong handler without an error.
    QSignalMapper *const mappers[] = {m_pCameraMapper,     m_pSubCameraMapper, m_pPresetsMapper,
                                      m_pDocumentMapper,   m_pUserButtonMapper, m_pUserMenuMapper,
                                      m_pPluginDlgMapper,  m_pPluginButtonMapper};
    QSignalMapper *mapper = mappers[r->mapper];
    mapper->setMapping(act, id);
    connect(act, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
    return act;
}

// Range actions are built on first request, so ids nobody asks for cost nothing. An id in neither
// table gives null, which callers must expect.
QAction *VistrelX::action(int id)
{
    if (existsAction(id))
        return m_Actions.value(id);
    QAction *act = makeRangeAction(id);
    if (act && !m_Actions.contains(id))
        m_Actions.insert(id, act);
    return act;
}

bool VistrelX::existsAction(int id) const
{
    // value() does not insert a missing id as a subscript would. An id whose pointer
    // deleteActions() has cleared counts as absent.
    return m_Actions.value(id, nullptr) != nullptr;
}

void VistrelX::deleteActions()
{
    for (auto it = m_Actions.begin(); it != m_Actions.end(); ++it) {
        delete it.value();
        // The key stays but the pointer is cleared, so a later lookup finds no dangling action and
        // a second pass deletes only null.
        it.value() = nullptr;
    }
}
