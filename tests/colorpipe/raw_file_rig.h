// Reading back what the snapshot writers wrote.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
