// Dialogs and docks bound to the current camera.
#include "vistrelx.h"

void VistrelX::createDialogs() {}
void VistrelX::destroyDialogs() {}

void VistrelX::refreshAllDialogs(bool)
{
    m_bRefreshPending = false;
}

void VistrelX::onRefreshAllDialogs()
{
    refreshAllDialogs(true);
}

void VistrelX::onToggleDialog(int) {}
