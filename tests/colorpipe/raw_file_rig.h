// Reading back what the snapshot writers wrote.
#pragma once

#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A w x h frame of 16-bit little-endian samples, sample (x, y) = 100 y + x + 1.
inline std::vector<uint8_t> coded_frame16(int w, int h)
{
    std::vector<uint8_t> frame;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 100 * y + x + 1;
            frame.push_back(static_cast<uint8_t>(v));
            frame.push_back(static_cast<uint8_t>(v >> 8));
        }
    return frame;
}

// Runs the step in a child process whose files cannot grow past 1000
// bytes; answers the step's result (0 to 255), or -1 when it did not end.
template <class Step> int with_small_file_limit(Step step)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(step());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
