// Start-up flow: the first start after the window shows, the start-up
// choices and probing.
#include "vistrelx.h"

#include <QTimer>

namespace {

constexpr int kUiRefreshMs = 500;

} // namespace

void VistrelX::onFirstStartup()
{
    m_pUiTimer = new QTimer(this);
    connect(m_pUiTimer, &QTimer::timeout, this, &VistrelX::onUpdateUi);
    m_pUiTimer->start(kUiRefreshMs);
}

void VistrelX::StartupChoices() {}
void VistrelX::onOpenSensorFile() {}
void VistrelX::onOpenImageFile() {}
void VistrelX::onProbeForDevices() {}
void VistrelX::onProbeFinished() {}
void VistrelX::onProbeCancelled() {}
