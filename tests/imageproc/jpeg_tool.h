// Outside JPEG tools as a second opinion on files we write.
#pragma once

#include "jpeg_fixture.h"
#include "temp_folder.h"

#include <cstdio>
#include <string>

// The tool's output and exit status on the bytes written to a file.
struct ToolRun {
    bool ran = false;
    int status = -1;
    std::string output;
};

inline ToolRun runTool(const std::string &command, const Bytes &file)
{
    ToolRun r;
    TempFolder folder;
    std::string path = folder.write("frame.jpg", std::string(file.begin(), file.end()));
    FILE *p = popen((command + " '" + path + "' 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.output.append(buffer, n);
    r.status = pclose(p);
    r.ran = true;
    return r;
}
