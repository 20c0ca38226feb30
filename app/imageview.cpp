// The live image view: one MDI sub-window with a graphics view over a
// scene that holds the last frame.
#include "vistrelx.h"

void VistrelX::BuildTabs() {}
int VistrelX::subImage() const { return 0; }
void VistrelX::onZoomIn() {}
void VistrelX::onZoomOut() {}
void VistrelX::onMouseSelect(QAction *) {}
void VistrelX::onCopy() {}
void VistrelX::onDisplayZoomPercent(int) {}
void VistrelX::applyZoom() {}
void VistrelX::onZoom(double) {}
void VistrelX::emptyPixmap() {}
