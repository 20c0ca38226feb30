// Still capture, state changes, register writes with side effects and the
// interface refresh.
#include "vistrelx.h"

void VistrelX::onReset() {}
void VistrelX::onFullAuto() {}
void VistrelX::onPreview() {}
void VistrelX::onLock() {}
void VistrelX::onSnapshot() {}
void VistrelX::onBestPic() {}
void VistrelX::onGrab() {}
void VistrelX::onStillOverVideo() {}
void VistrelX::onSnapshotLock() {}
void VistrelX::onSensorModeSelect(QAction *) {}
void VistrelX::onCheckSensorState() {}
void VistrelX::onUpdateUi() {}
void VistrelX::onRegChanged(int, uint, uint, uint, uint, int) {}
void VistrelX::onBeforeSetSensorReg(const char *, uint, int) {}
void VistrelX::onAfterSetSensorReg(const char *, uint, int) {}
void VistrelX::onStateChanged(int, int) {}
