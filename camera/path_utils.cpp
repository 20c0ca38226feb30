/*
 * Cuts paths into folder, name and extension by looking for separators and dots, and asks the file
 * system whether a name pattern is in use. The cutting functions work on the text alone, so the
 * path need not exist.
 */
#include "path_utils.h"

#include "winport.h"

#include <string_view>

namespace {

std::string_view view_of(const char *path)
{
    return path ? std::string_view(path) : std::string_view();
}

// Position of the last '/' or '\', or npos.
size_t last_separator(std::string_view path)
{
    return path.find_last_of("/\\");
}

} // namespace

CStdStr<char> GetDirectoryFromPath(const char *path, int n)
{
    std::string_view text = view_of(path);
    size_t sep = last_separator(text);
    if (sep == std::string_view::npos)
        return {};
    // Signed, so that a negative n can run below zero. For /a/b.raw the separator is at 2: n = 1
    // keeps /a/ and n = 0 keeps /a.
    long long keep = static_cast<long long>(sep) + n;
    if (keep < 1)
        return {};
    return CStdStr<char>(text.substr(0, static_cast<size_t>(keep)));
}

CStdStr<char> GetFileNameFromPath(const char *path)
{
    std::string_view text = view_of(path);
    size_t sep = last_separator(text);
    return CStdStr<char>(sep == std::string_view::npos ? text : text.substr(sep + 1));
}

CStdStr<char> GetFileExtentionOnlyFromPath(const char *path)
{
    std::string_view text = view_of(path);
    size_t dot = text.rfind('.');
    size_t sep = last_separator(text);
    // A dot before the last separator belongs to a folder: /a.b/c has no extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot))
        return {};
    return CStdStr<char>(text.substr(dot + 1));
}

CStdStr<char> GetFileNameOnlyFromPath(const char *path)
{
    // Everything behind the last separator, so that a file in the root
    // folder ("/a.raw") loses its separator too.
    CStdStr<char> name = GetFileNameFromPath(path);
    // The first dot cuts here, while the extension starts at the last one: a.b.raw gives a, not
    // a.b.
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

CStdStr<char> GetFileNameOnlyWOExtensionFromPath(const char *path)
{
    CStdStr<char> text(view_of(path));
    size_t extension = GetFileExtentionOnlyFromPath(path).size();
    // The extra 1 is the dot: /a/b.raw has 8 characters, and taking off 3 and 1 leaves /a/b. A
    // path ending in a dot has an empty extension and keeps the dot.
    if (extension > 0)
        text.resize(text.size() - extension - 1);
    return text;
}

bool IsFileNameTaken(const char *folder, const char *pattern)
{
    if (!folder || !pattern)
        return false;
    // The search turns separators around in place; keep the caller's texts.
    std::string where(folder), what(pattern);
    find_file_t *search = open_find_file(where.data());
    if (!search)
        return false;
    bool found = find_first_file(search, what.data()) == 1;
    close_find_file(search);
    return found;
}

int SendToViewer(const char *)
{
    return 0;
}
