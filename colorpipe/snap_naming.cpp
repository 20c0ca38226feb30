/*
 * Finds file numbers by probing a folder and builds the numbered names. Both build functions share
 * one search, which splits the name, makes the folder and counts up from the caller's number until
 * the pattern matches nothing; they differ in the pattern. NextFileName does the naming, a step
 * that bBuildSnapFileName leaves to its caller.
 */
#include "snap_naming.h"

#include "camera/path_utils.h"
#include "camera/value_text.h"
#include "camera/winport.h"

namespace {

using Str = CStdStr<char>;

struct NameParts {
    Str folder, base, ext;
};

NameParts split(const Str &name)
{
    NameParts p;
    p.folder = GetDirectoryFromPath(name.c_str(), 0);
    if (p.folder.empty())
        p.folder = ".";
    p.base = GetFileNameOnlyFromPath(name.c_str());
    p.ext = GetFileExtentionOnlyFromPath(name.c_str());
    return p;
}

bool search(const Str &name, int *number, int mode, const char *pattern)
{
    if (mode == 0)
        return true;
    if (name.empty() || !number)
        return false;
    NameParts p = split(name);
    if (!bCreateDirectory(p.folder.c_str()))
        return false;
    int n = *number;
    while (IsFileNameTaken(p.folder.c_str(), FormatStr(pattern, p.base.c_str(), n, p.ext.c_str()).c_str()))
        ++n;
    if (mode == 2 && n > 0)
        --n;
    *number = n;
    return true;
}

} // namespace

bool bCreateDirectory(const char *path)
{
    return path && create_directory(path) == 0;
}

bool bBuildSnapFileName(CStdStr<char> &name, int *number, int mode)
{
    return search(name, number, mode, "%s%4.4d.*");
}

void NextFileName(CStdStr<char> &name, int number, int flag)
{
    if (!flag || name.empty())
        return;
    NameParts p = split(name);
    name = p.folder + "/" + FormatStr("%s%4.4d.%s", p.base.c_str(), number, p.ext.c_str());
}

bool bBuildFileName(CStdStr<char> &name, int *number, int mode)
{
    if (!search(name, number, mode, "%s%4.4d????.%s"))
        return false;
    // In mode 0 the search returns before it checks number, so the pointer may be null here and
    // must not be read.
    if (mode != 0)
        NextFileName(name, *number, 1);
    return true;
}

void mi_FreeImage(unsigned char *image)
{
    delete[] image;
}
