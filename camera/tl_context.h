// The last device-library result and the last register-write flags of the
// calling thread, so camera objects used at once from several threads never
// see each other's results.
#pragma once

struct _tl_context_t {
    int ret;
    int flags;
};

// Addresses inside the calling thread's record, made {0, 0} on its first
// call and freed when the thread ends.
int *tl_pnRet();
int *tl_pnFlags();
