// Camera start and the start-up wizard.
#include "vistrelx.h"

void VistrelX::StartCamera(int) {}

QString VistrelX::defaultSection()
{
    return QString();
}

void VistrelX::StartupWizard() {}
void VistrelX::onDemoInit() {}

void VistrelX::onDefaultIniChanged()
{
    for (int id = 161; id <= 164; ++id)
        action(id)->setVisible(m_pDefaultIni != nullptr);
}

void VistrelX::restartPython() {}
