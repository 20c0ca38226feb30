// A file written as a whole or not at all: the data go to a temporary name
// beside the target and are renamed into place once every write, the flush
// and the close succeeded. A target that exists and is not a regular file
// (a device, a pipe) is written directly, since it cannot be replaced.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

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
    // 0 when the file is in place; 3 when a write, the flush, the close or
    // the rename failed (the temporary is then removed).
    int Commit();
    int Descriptor() const;

  private:
    void Discard();

    FILE *m_pFile = nullptr;
    std::string m_strTarget;
    std::string m_strTemp; // empty when writing the target directly
    bool m_bFailed = false;
};
