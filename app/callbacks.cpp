// What the camera object reports to the window.
#include "vistrelx.h"

void VistrelX::emitRegChanged(int, unsigned, unsigned, unsigned, unsigned, int) {}
void VistrelX::emitBeforeSetSensorReg(const char *, unsigned, int) {}
void VistrelX::emitAfterSetSensorReg(const char *, unsigned, int) {}
void VistrelX::emitStateChanged(TState, int) {}
void VistrelX::BeginAccessRegs() {}
void VistrelX::EndAccessRegs() {}
void VistrelX::ScriptOutput(int, const char *) {}
int VistrelX::RefreshSensorFile(const char *) { return 1; }
