// A file written as a whole or not at all: the data go to a temporary name
// beside the target, are flushed to the disk and renamed into place once
// every write, the flush and the close succeeded. A target that exists and
// is not a regular file (a device, a pipe) is written directly, since it
// cannot be replaced.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The system calls a safe file makes. Tests put a disk that fills up or a
// folder that cannot be written in their place.
struct SafeFileCalls {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t bytes);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
};
// Puts calls in place (null: the system's own); answers those replaced.
const SafeFileCalls *SetSafeFileCalls(const SafeFileCalls *calls);

// Threads: an object is used by the thread that made it.
class CSafeFile {
  public:
    CSafeFile() = default;
    ~CSafeFile();
    CSafeFile(const CSafeFile &) = delete;
    CSafeFile &operator=(const CSafeFile &) = delete;

    // False when neither the temporary nor the target can be opened.
    bool Open(const char *path);
    // Each answers false once any write has failed; later calls do nothing.
    bool Write(const void *data, size_t bytes);
    bool Print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // 0 when the file is in place (or handed to the thread's open group);
    // 3 when a write, the flush, the close or the rename failed (the
    // temporary is then removed).
    int Commit();
    int Descriptor() const;

  private:
    bool WriteOut(const char *data, size_t bytes);
    bool Flush();
    bool Fail(int error);
    void Discard();

    int m_nFd = -1;
    std::vector<char> m_buffer; // written, not yet handed to the system
    std::string m_strTarget;
    std::string m_strTemp; // empty when writing the target directly
    bool m_bFailed = false;
};

// The system's error number of the last safe file that failed on this
// thread (0: none since the last take); taking it clears it.
int TakeSafeFileError();

// While a group is open on a thread, the safe files committed there stay
// under their temporary names until the group decides: Keep renames them
// all into place, Discard or the group's end removes them. The files of one
// save are so all of it, or none replaces an older one.
class CSafeFileGroup {
  public:
    CSafeFileGroup();
    ~CSafeFileGroup();
    CSafeFileGroup(const CSafeFileGroup &) = delete;
    CSafeFileGroup &operator=(const CSafeFileGroup &) = delete;

    // False when a rename failed: the files after it are removed, its
    // error is kept for TakeSafeFileError and its target in Unplaced().
    bool Keep();
    void Discard();
    const std::string &Unplaced() const { return m_strUnplaced; }

  private:
    friend class CSafeFile;
    CSafeFileGroup *m_pOuter;
    std::vector<std::pair<std::string, std::string>> m_files; // temporary, target
    std::string m_strUnplaced;
};
