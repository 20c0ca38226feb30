/*
 * Gives each input a real path in one temporary folder per process, and aborts if the folder or a
 * file cannot be made, so that no reader runs on a missing or short file.
 */
#include "fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// The error_code overload keeps a failed removal from throwing inside an exit handler.
void remove_folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_folder(), ignored);
}

} // namespace

// Never destroyed: the exit handler that removes the folder still needs it.
const std::string &fuzz_folder()
{
    static const std::string *folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vistrel_fuzz_XXXXXX").string();
        // mkdtemp fills in the X's in place, so the pattern must be a writable string.
        if (!mkdtemp(pattern.data()))
            abort();
        auto *made = new std::string(pattern);
        atexit(remove_folder);
        return made;
    }();
    return *folder;
}

std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_folder() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    // Closing is checked as well, since buffered bytes may fail to reach the disk only then.
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
        abort();
    return path;
}
