// The per-sensor session of settings.
#include "vistrelx.h"

void VistrelX::loadSession() {}
void VistrelX::saveSession() {}
