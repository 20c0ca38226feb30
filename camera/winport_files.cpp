// File search, folders and file attributes of the class layers' portability
// layer.
#include "winport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

bool fits(const char *text)
{
    return strnlen(text, WINPORT_MAX_TEXT) < WINPORT_MAX_TEXT;
}

// Stores the entry's name and modification time; false when its status
// cannot be read.
bool take_entry(find_file_t *rec, const char *name)
{
    if (!fits(name))
        return false;
    strcpy(rec->name, name);
    char full[WINPORT_MAX_TEXT];
    int n = snprintf(full, sizeof full, "%s/%s", rec->folder, rec->name);
    struct stat st;
    if (n < 0 || static_cast<size_t>(n) >= sizeof full || stat(full, &st) != 0)
        return false;
    rec->mtime = st.st_mtime;
    return true;
}

} // namespace

find_file_t *open_find_file(char *folder)
{
    if (!folder || !fits(folder))
        return nullptr;
    to_unix_path(folder);
    DIR *dir = opendir(folder);
    if (!dir)
        return nullptr;
    auto *rec = static_cast<find_file_t *>(calloc(1, sizeof(find_file_t)));
    if (!rec) {
        closedir(dir);
        return nullptr;
    }
    strcpy(rec->folder, folder);
    rec->dir = dir;
    return rec;
}

int find_first_file(find_file_t *rec, char *pattern)
{
    if (!rec || !pattern || !fits(pattern) || !rec->dir)
        return 0;
    to_unix_path(pattern);
    // The caller may pass the record's own pattern to go on searching.
    memmove(rec->pattern, pattern, strlen(pattern) + 1);
    for (struct dirent *ent = readdir(rec->dir); ent; ent = readdir(rec->dir)) {
        if (wildcard_match(rec->pattern, ent->d_name))
            return take_entry(rec, ent->d_name) ? 1 : 0;
    }
    return 0;
}

void close_find_file(find_file_t *rec)
{
    if (!rec)
        return;
    if (rec->dir)
        closedir(rec->dir);
    free(rec);
}

int wildcard_match(const char *pattern, const char *text)
{
    // Register names and file names follow the same rules.
    return _wildcard_match(pattern, text);
}

int create_directory(const char *path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0)
        return mkdir(path, 0777) == 0 ? 0 : -1;
    if (S_ISDIR(st.st_mode))
        return 0;
    errno = ENOTDIR;
    return -1;
}

int get_file_attributes(char *path)
{
    return osal_get_file_attributes(path);
}
