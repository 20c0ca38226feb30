// A disk for the safe-file writers that fills up or refuses to create,
// standing in for the system calls while a test runs. Like a real disk it
// takes what still fits of a write, then refuses with "No space left on
// device", and keeps refusing; its calls are logged so tests can see that
// the data reached the disk before the name did.
#pragma once

#include "colorpipe/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

struct DiskRig {
    static inline long long room = LLONG_MAX; // bytes the disk still takes
    static inline int createError = 0;        // errno for every new file; 0 creates
    static inline int interrupted = 0;        // opens still to be cut by a signal before one goes through
    static inline std::vector<std::string> log;

    static int open(const char *path, int flags, mode_t mode)
    {
        if (interrupted > 0) {
            --interrupted;
            errno = EINTR;
            return -1;
        }
        if (createError && (flags & O_CREAT)) {
            errno = createError;
            return -1;
        }
        return ::open(path, flags, mode);
    }
    static ssize_t write(int fd, const void *data, size_t bytes)
    {
        if (room <= 0) {
            errno = ENOSPC;
            return -1;
        }
        size_t part = static_cast<size_t>(std::min<long long>(room, static_cast<long long>(bytes)));
        ssize_t n = ::write(fd, data, part);
        if (n > 0)
            room -= n;
        return n;
    }
    static int fsync(int fd)
    {
        log.emplace_back("fsync " + std::to_string(fd));
        return ::fsync(fd);
    }
    static int close(int fd)
    {
        log.emplace_back("close " + std::to_string(fd));
        return ::close(fd);
    }
    static int rename(const char *from, const char *to)
    {
        log.emplace_back(std::string("rename ") + to);
        return ::rename(from, to);
    }

    DiskRig()
    {
        room = LLONG_MAX;
        createError = 0;
        interrupted = 0;
        log.clear();
        SetSafeFileCalls(&kCalls);
    }
    ~DiskRig() { SetSafeFileCalls(nullptr); }
    DiskRig(const DiskRig &) = delete;
    DiskRig &operator=(const DiskRig &) = delete;

    static inline const SafeFileCalls kCalls = {open, write, fsync, close, rename};
};
