// Play, pause and stop: the play rule and the two stream threads.
#include "vistrelx.h"

void VistrelX::pushPlayState(PlayState) {}
void VistrelX::popPlayState(PlayState) {}
void VistrelX::PlayPauseStop() {}
void VistrelX::resetPlayStacks(int) {}
void VistrelX::startupStreamThreads() {}
void VistrelX::shutdownStreamThreads() {}
void VistrelX::waitForStreamThreads() {}
int VistrelX::requestedPlayState() const { return 0; }
int VistrelX::playStateInForce() const { return 0; }
int VistrelX::pauseCount() const { return 0; }
int VistrelX::stopCount() const { return 0; }
void VistrelX::onPlay() {}
void VistrelX::onPause() {}
void VistrelX::onStop() {}
void VistrelX::onPlayPauseStop() {}
void VistrelX::onDrawImage(QImage *) {}
