// The main window's command ids by the names scripts use; the window and the
// vistrel module read the one table.
#pragma once

struct TCommandName {
    const char *name;
    int id;
};
extern const TCommandName main_commands[]; // 66 rows and the end row {null, 0}
