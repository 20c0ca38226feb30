#include "safe_file.h"

#include "devicelib/mi_numtext.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const SafeFileCalls kSystem = {
    [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::write,
    ::fsync,
    ::close,
    ::rename,
};
std::atomic<const SafeFileCalls *> g_calls{&kSystem};

const SafeFileCalls &calls()
{
    return *g_calls.load();
}

std::atomic<unsigned> g_tempCounter{0};
thread_local int t_lastError = 0;
thread_local CSafeFileGroup *t_group = nullptr;

// Data reach the system in pieces of this size.
constexpr size_t kBufferBytes = 64 * 1024;

// The longest file name the target's folder takes.
size_t name_limit(const std::string &folder)
{
    long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

// The temporary name beside the target: its name with a mark of this
// process, the name cut (never inside a UTF-8 character) where both would
// pass the folder's limit, so that every name the folder takes can be saved.
// Empty, with errno set, when the target's own name is too long.
std::string temp_name(const std::string &target)
{
    const std::string mark = ".~" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
    size_t slash = target.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t limit = name_limit(target.substr(0, start));
    size_t length = target.size() - start;
    if (length > limit) {
        errno = ENAMETOOLONG;
        return {};
    }
    size_t keep = length + mark.size() <= limit ? length : limit - std::min(limit, mark.size());
    while (keep > 0 && (static_cast<unsigned char>(target[start + keep]) & 0xC0) == 0x80)
        --keep;
    return target.substr(0, start + keep) + mark;
}

// The wake signal that a script's thread sends the main thread may cut an
// open that waits (a pipe with no reader yet), as it cuts the writes.
int open_retried(const char *path, int flags)
{
    for (;;) {
        const int fd = calls().open(path, flags, 0666);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// Opened exclusively with mode 0666, so the process's file-creation mask
// applies as for a file created under its own name.
int open_temp(const std::string &target, std::string &temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_name(target);
        if (temp.empty())
            return -1;
        int fd = open_retried(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                temp.clear();
            return fd;
        }
    }
    temp.clear();
    return -1;
}

} // namespace

const SafeFileCalls *SetSafeFileCalls(const SafeFileCalls *replacement)
{
    const SafeFileCalls *previous = g_calls.exchange(replacement ? replacement : &kSystem);
    return previous == &kSystem ? nullptr : previous;
}

int TakeSafeFileError()
{
    int error = t_lastError;
    t_lastError = 0;
    return error;
}

CSafeFile::~CSafeFile()
{
    Discard();
}

bool CSafeFile::Fail(int error)
{
    if (!m_bFailed)
        t_lastError = error;
    m_bFailed = true;
    return false;
}

void CSafeFile::Discard()
{
    if (m_nFd >= 0)
        calls().close(m_nFd);
    m_nFd = -1;
    m_buffer.clear();
    if (!m_strTemp.empty())
        unlink(m_strTemp.c_str());
    m_strTemp.clear();
}

bool CSafeFile::Open(const char *path)
{
    Discard();
    m_bFailed = false;
    if (!path || !*path)
        return Fail(ENOENT);
    m_strTarget = path;
    struct stat st {};
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        m_nFd = open_retried(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    else
        m_nFd = open_temp(m_strTarget, m_strTemp);
    return m_nFd >= 0 || Fail(errno);
}

// A disk that fills takes part of a write, then refuses the rest.
bool CSafeFile::WriteOut(const char *data, size_t bytes)
{
    size_t done = 0;
    while (!m_bFailed && done < bytes) {
        ssize_t n = calls().write(m_nFd, data + done, bytes - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            Fail(EIO);
        else if (errno != EINTR)
            Fail(errno);
    }
    return !m_bFailed;
}

bool CSafeFile::Flush()
{
    bool ok = WriteOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
}

// Small pieces are gathered; a large one goes out as it is.
bool CSafeFile::Write(const void *data, size_t bytes)
{
    if (m_nFd < 0 || m_bFailed)
        return false;
    const char *p = static_cast<const char *>(data);
    if (m_buffer.size() + bytes < kBufferBytes) {
        m_buffer.insert(m_buffer.end(), p, p + bytes);
        return true;
    }
    return Flush() && WriteOut(p, bytes);
}

bool CSafeFile::Print(const char *format, ...)
{
    if (m_nFd < 0 || m_bFailed)
        return false;
    char text[512];
    va_list args;
    va_start(args, format);
    int n = mi_vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return Fail(EINVAL);
    if (static_cast<size_t>(n) < sizeof text)
        return Write(text, static_cast<size_t>(n));
    std::string longer(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    mi_vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    return Write(longer.data(), static_cast<size_t>(n));
}

int CSafeFile::Descriptor() const
{
    return m_nFd;
}

// The data reach the disk before the name does: a crash after the rename
// never leaves a file that is there but empty.
int CSafeFile::Commit()
{
    if (m_nFd < 0)
        return 3;
    bool ok = Flush();
    if (ok && !m_strTemp.empty() && calls().fsync(m_nFd) != 0)
        ok = Fail(errno);
    if (calls().close(m_nFd) != 0 && ok)
        ok = Fail(errno);
    m_nFd = -1;
    if (ok && !m_strTemp.empty()) {
        if (t_group)
            t_group->m_files.emplace_back(m_strTemp, m_strTarget);
        else if (calls().rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0)
            ok = Fail(errno);
        if (ok)
            m_strTemp.clear();
    }
    Discard();
    return ok ? 0 : 3;
}

// ---- groups ----------------------------------------------------------------------

CSafeFileGroup::CSafeFileGroup() : m_pOuter(t_group)
{
    t_group = this;
}

CSafeFileGroup::~CSafeFileGroup()
{
    Discard();
    t_group = m_pOuter;
}

bool CSafeFileGroup::Keep()
{
    size_t i = 0;
    for (; i < m_files.size(); ++i)
        if (calls().rename(m_files[i].first.c_str(), m_files[i].second.c_str()) != 0) {
            t_lastError = errno;
            m_strUnplaced = m_files[i].second;
            break;
        }
    m_files.erase(m_files.begin(), m_files.begin() + static_cast<std::ptrdiff_t>(i));
    bool kept = m_files.empty();
    Discard();
    return kept;
}

void CSafeFileGroup::Discard()
{
    for (const auto &file : m_files)
        unlink(file.first.c_str());
    m_files.clear();
}
