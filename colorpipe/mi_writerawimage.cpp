#include "mi_writerawimage.h"

#include "camera/path_utils.h"
#include "camera/std_string.h"
#include "camera/value_text.h"
#include "camera/winport.h"

#include <cstdio>

namespace {

using Str = CStdStr<char>;

// Puts the number into the name (folder/base0000.ext), the folder made when
// missing; false when it cannot be made.
bool numbered_name(Str &name, int mode)
{
    if (mode == 0)
        return true;
    Str folder = GetDirectoryFromPath(name.c_str(), 0);
    if (folder.empty())
        folder = ".";
    Str base = GetFileNameOnlyFromPath(name.c_str());
    Str ext = GetFileExtentionOnlyFromPath(name.c_str());
    if (create_directory(folder.c_str()) != 0)
        return false;
    int n = 0;
    while (IsFileNameTaken(folder.c_str(), FormatStr("%s%4.4d.*", base.c_str(), n).c_str()))
        ++n;
    if (mode == 2 && n > 0)
        --n;
    name = folder + "/" + FormatStr("%s%4.4d.%s", base.c_str(), n, ext.c_str());
    return true;
}

// Written under a temporary name first, so that a failed write leaves no
// half file under the real one.
int write_file(const Str &name, const unsigned char *data, unsigned bytes)
{
    Str temp = name + ".part";
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
        return 2;
    bool ok = fwrite(data, 1, bytes, f) == bytes;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), name.c_str()) != 0) {
        remove(temp.c_str());
        return 3;
    }
    return 0;
}

} // namespace

int mi_WriteRawImage(const char *name, const unsigned char *frame, unsigned bytes, int, int, int, int, int mode,
                     CColorPipe *, const char *folder)
{
    Str path(name ? name : "");
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    if (path.empty() || !frame)
        return 2;
    bool hasFolder = path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
    if (folder && *folder && !hasFolder)
        path = Str(folder) + "/" + path;
    if (!numbered_name(path, mode))
        return 2;
    return write_file(path, frame, bytes);
}
