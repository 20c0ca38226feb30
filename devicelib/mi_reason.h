// Why the calling thread's last piece of work was refused, in words for the
// user. mi_Errorlog keeps no trace, so a failure a user must be told about
// is also noted here where it arises.
#pragma once

#include <string>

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

// What was left out while the work went on without it (a damaged sensor
// description beside an intact one, a library that does not load): each
// note names the file it is about. Repeats are kept once; kept until
// mi_clearReason.
void mi_noteProblem(const char *text);
int mi_problemCount();
const char *mi_problem(int i);

// Notes made while it lives are its own (noted()); when it ends, the
// thread's first reason is again the one from before it, when there was one.
class mi_ReasonScope {
  public:
    mi_ReasonScope();
    ~mi_ReasonScope();
    mi_ReasonScope(const mi_ReasonScope &) = delete;
    mi_ReasonScope &operator=(const mi_ReasonScope &) = delete;
    const char *noted() const { return mi_firstReason(); }

  private:
    std::string saved_;
};
