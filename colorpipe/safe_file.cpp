#include "safe_file.h"

#include <atomic>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_tempCounter{0};

// Opened exclusively with mode 0666, so the process's file-creation mask
// applies as for a file created under its own name.
FILE *open_temp(const std::string &target, std::string &temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target + ".~" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE *f = fdopen(fd, "wb");
            if (!f)
                close(fd);
            return f;
        }
        if (errno != EEXIST)
            break;
    }
    temp.clear();
    return nullptr;
}

} // namespace

CSafeFile::~CSafeFile()
{
    Discard();
}

void CSafeFile::Discard()
{
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
    if (!m_strTemp.empty())
        unlink(m_strTemp.c_str());
    m_strTemp.clear();
}

bool CSafeFile::Open(const char *path)
{
    Discard();
    m_bFailed = false;
    if (!path || !*path)
        return false;
    m_strTarget = path;
    struct stat st {};
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        m_pFile = fopen(path, "wb");
        return m_pFile != nullptr;
    }
    m_pFile = open_temp(m_strTarget, m_strTemp);
    return m_pFile != nullptr;
}

bool CSafeFile::Write(const void *data, size_t bytes)
{
    if (!m_pFile || m_bFailed)
        return false;
    if (bytes && fwrite(data, 1, bytes, m_pFile) != bytes)
        m_bFailed = true;
    return !m_bFailed;
}

bool CSafeFile::Print(const char *format, ...)
{
    if (!m_pFile || m_bFailed)
        return false;
    va_list args;
    va_start(args, format);
    if (vfprintf(m_pFile, format, args) < 0)
        m_bFailed = true;
    va_end(args);
    return !m_bFailed;
}

int CSafeFile::Descriptor() const
{
    return m_pFile ? fileno(m_pFile) : -1;
}

int CSafeFile::Commit()
{
    if (!m_pFile)
        return 3;
    bool ok = !m_bFailed && fflush(m_pFile) == 0;
    ok = fclose(m_pFile) == 0 && ok;
    m_pFile = nullptr;
    if (ok && !m_strTemp.empty())
        ok = rename(m_strTemp.c_str(), m_strTarget.c_str()) == 0;
    if (ok)
        m_strTemp.clear();
    Discard();
    return ok ? 0 : 3;
}
