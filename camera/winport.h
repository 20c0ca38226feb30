// Windows-style operating-system services for the class layers, on POSIX.
// The class layers were written against these names; keeping them lets that
// code stay as it is while the device library uses its own osal_ layer.
#pragma once

// to_unix_path and _StringTrim behave the same in both layers, so the class
// layers use the device library's own.
#include "devicelib/mi_osal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>

// Texts that this layer builds or keeps, with their closing zero byte.
constexpr size_t WINPORT_MAX_TEXT = 4096;

// A rectangle in pixels; right and bottom are exclusive.
struct tagRECT {
    int left, top, right, bottom;
};

// ---- clocks and sleeping ----------------------------------------------------

// Performance-counter values: signed 64-bit microseconds.
using _LARGE_INTEGER = int64_t;

// Wall-clock milliseconds, wrapping at 2^32; 0 when the time cannot be read.
uint32_t GetTickCount();
// Always 1,000,000: the counter counts microseconds.
bool QueryPerformanceFrequency(_LARGE_INTEGER *frequency);
// Wall-clock microseconds in all 64 bits, so differences stay right across
// the 71-minute wrap a 32-bit counter would have.
bool QueryPerformanceCounter(_LARGE_INTEGER *count);
void Sleep(uint32_t ms);

// ---- critical sections (recursive mutexes; the caller owns the storage) ----

using critical_section_t = osal_critical_section_t;

int init_critical_section(critical_section_t *cs);
int enter_critical_section(critical_section_t *cs);
int leave_critical_section(critical_section_t *cs);
int delete_critical_section(critical_section_t *cs);

// ---- events -------------------------------------------------------------------

namespace PosixEvent {
struct posix_event_t_;
}
using event_t = PosixEvent::posix_event_t_ *;

// A time-out with all bits set waits without limit.
constexpr uint64_t WAIT_INFINITE = ~uint64_t{0};
// The POSIX time-out code that a wait answers when its time-out passes.
constexpr int WAIT_TIMEOUT_CODE = 110;

// Null when the event cannot be made.
event_t CreateEvent(bool manualReset, bool initialState);
int SetEvent(event_t event);
// 0 when signalled, WAIT_TIMEOUT_CODE on time-out, else the POSIX error of the
// wait. A time-out of 0 only tests and never blocks.
int WaitForEvent(event_t event, uint64_t timeoutMs);
int DestroyEvent(event_t event);

// ---- threads -------------------------------------------------------------------

// The full POSIX thread id: a 32-bit value would make two threads look alike.
uint64_t GetCurrentThreadId();
[[noreturn]] void _endthread();

// ---- files and folders ----------------------------------------------------

// One directory search; belongs to one thread at a time.
struct find_file_t {
    char pattern[WINPORT_MAX_TEXT];
    char name[WINPORT_MAX_TEXT];
    char folder[WINPORT_MAX_TEXT];
    DIR *dir;
    time_t mtime; // of the last entry found; time_t so it survives 2038
};

// Null when the folder text is too long or the folder cannot be opened. The
// folder's '\' are turned into '/' in the caller's text.
find_file_t *open_find_file(char *folder);
// 1 when the next entry matching the pattern was found, else 0; each call
// continues the directory stream.
int find_first_file(find_file_t *rec, char *pattern);
void close_find_file(find_file_t *rec);
// '?' one character, '*' any run, case ignored; 1 or 0.
int wildcard_match(const char *pattern, const char *text);
// 0 when the folder exists afterwards, else -1 (errno ENOTDIR for a file).
int create_directory(const char *path);
// POSIX mode bits, or -1 when the path does not exist; turns '\' into '/' in
// the caller's text.
int get_file_attributes(char *path);
inline int GetFileAttributes(char *path)
{
    return get_file_attributes(path);
}

// ---- dynamic libraries ------------------------------------------------------

// Searched by the system's rules; prints the loader's complaint on failure.
void *LoadLibrary(const char *name);
void *GetProcAddress(void *handle, const char *symbol);
void FreeLibrary(void *handle);

// ---- INI profiles -------------------------------------------------------------
// Both read the file afresh at every call; the output is a packed list of
// zero-terminated strings closed by an empty string.

// Reads on to the next section header and stops just behind its '['.
bool FindNextSection(FILE *file);
// Bytes used, or size - 2 when the names did not fit (the list is then cut
// and still closed).
unsigned GetPrivateProfileSectionNames(char *buffer, unsigned size, const char *path);
// Bytes written including the final zero byte, or 0 when there is no such
// section.
int GetPrivateProfileSection(const char *section, char *buffer, int size, const char *path);
