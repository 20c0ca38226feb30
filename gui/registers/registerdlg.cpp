#include "registerdlg.h"

#include "vistrelx.h"

RegisterDlg::RegisterDlg(VistrelX *mainWindow) : QDialog(mainWindow) {}
