// Why the calling thread's last piece of work was refused, in words for the
// user. mi_Errorlog keeps no trace, so a failure a user must be told about
// is also noted here where it arises.
#pragma once

// The first note since the thread's last mi_clearReason is kept, later
// ones are dropped; mi_firstReason answers "" when none was noted.
void mi_clearReason();
void mi_noteReason(const char *text);
const char *mi_firstReason();

// Work that keeps the calling thread busy for long (a very large file being
// read) says what it is doing to the thread's listener, so the caller can
// show it. Without a listener nothing is said.
using mi_progressListener = void (*)(void *context, const char *text);
void mi_setProgressListener(mi_progressListener listener, void *context);
void mi_noteProgress(const char *text);
