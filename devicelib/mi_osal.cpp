/*
 * Provides locks, per-thread blocks, folder searches, file access, bounded text copies, INI lookup
 * and library loading on top of POSIX calls. A folder search is opened, stepped with the first and
 * next calls and then closed, with the record carrying the open folder and the pattern between
 * them. The INI functions build on each other: the key lookup reads a section into a scratch
 * buffer, and the section reader opens its file through the regular-file check. Failure is told by
 * the return value, but its sense differs: the lock and copy functions return 0 for success, while
 * the search, INI and folder-changing ones return 0 for failure.
 */
#include "mi_osal.h"
#include "mi_strings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- locks ---------------------------------------------------------------

int osal_init_critical_section(osal_critical_section_t *cs)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread that holds the lock may enter again without blocking itself; it must
    // leave as many times as it entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

int osal_enter_critical_section(osal_critical_section_t *cs)
{
    return pthread_mutex_lock(&cs->mutex);
}
int osal_leave_critical_section(osal_critical_section_t *cs)
{
    return pthread_mutex_unlock(&cs->mutex);
}
int osal_delete_critical_section(osal_critical_section_t *cs)
{
    return pthread_mutex_destroy(&cs->mutex);
}

// ---- per-thread storage --------------------------------------------------

// Two slots per thread; a key names a slot once the first thread asked for it.
static thread_local void *t_slots[2] = {nullptr, nullptr};

namespace {

// A thread that ends without freeing its blocks (a worker or a script's
// thread that never says mi_ExitThread) would leave them behind: they go
// with the thread. The destructor runs for threads that end, never for the
// program's first thread at exit.
void free_slots(void *slots)
{
    auto *slot = static_cast<void **>(slots);
    for (int i = 0; i < 2; ++i) {
        free(slot[i]);
        slot[i] = nullptr;
    }
}

void free_slots_at_thread_end()
{
    static pthread_key_t key;
    // The static makes the key once for the process, whichever thread comes first. The value set
    // below belongs to one thread, so each thread that allocates has to pass here, or its blocks
    // would not be freed when it ends.
    static const bool made = pthread_key_create(&key, free_slots) == 0;
    if (made)
        pthread_setspecific(key, t_slots);
}

} // namespace

void *osal_alloc_thread_local(int *key, int count, size_t size, const void *templ)
{
    if (!key)
        return nullptr;
    // A key of -2 asks for a slot, and slot 1 is given before slot 0: in a fresh thread the first
    // such call gets 1, the second 0, and a third gets -1 and null. The choice is written back to
    // *key and stays there even if the allocation below fails.
    if (*key == -2)
        *key = !t_slots[1] ? 1 : (!t_slots[0] ? 0 : -1);
    if (*key < 0 || *key > 1)
        return nullptr;
    // A block this thread already has is returned as it is; count, size and templ are then
    // ignored, and the template is not copied again.
    if (t_slots[*key])
        return t_slots[*key];
    if (count <= 0 || size == 0)
        return nullptr;
    auto *block = static_cast<unsigned char *>(calloc(static_cast<size_t>(count), size));
    if (!block)
        return nullptr;
    // The template is one element of size bytes, repeated into each of the count elements. Without
    // it the block stays zero from calloc.
    if (templ)
        for (int i = 0; i < count; ++i)
            memcpy(block + static_cast<size_t>(i) * size, templ, size);
    t_slots[*key] = block;
    free_slots_at_thread_end();
    return block;
}

void *osal_get_thread_local(int key)
{
    if (key < 0 || key > 1)
        return nullptr;
    return t_slots[key];
}

// Frees the calling thread's block only. *key keeps its number, so a later allocation with it uses
// the same slot again.
void osal_free_thread_local(int *key)
{
    if (!key || *key < 0 || *key > 1)
        return;
    free(t_slots[*key]);
    t_slots[*key] = nullptr;
}

// ---- named blocks: private zero-filled blocks on this platform -------------

void *osal_alloc_global(const char *name, size_t size, void **block)
{
    // The name is required but not used to find anything: two calls with the same name give two
    // separate blocks.
    if (!name || !*name)
        return nullptr;
    // A size of zero still allocates one byte, so a null result means failure and not an empty
    // block.
    void *p = calloc(1, size ? size : 1);
    if (block)
        *block = p;
    return p;
}

void osal_free_global(const char *, void *block)
{
    free(block);
}

// ---- files and folders ---------------------------------------------------

void to_unix_path(char *text)
{
    if (!text)
        return;
    for (; *text; ++text)
        if (*text == '\\')
            *text = '/';
}

bool osal_dirdelim(int c)
{
    return c == '/' || c == '\\';
}

// Backslashes are replaced in the caller's own buffer, so folder must be writable. The record
// returned owns the open folder until osal_close_find_file.
osal_find_file_t *osal_open_find_file(char *folder)
{
    if (!folder || strlen(folder) > OSAL_MAX_PATH - 1)
        return nullptr;
    to_unix_path(folder);
    DIR *dir = opendir(folder);
    if (!dir)
        return nullptr;
    auto *rec = static_cast<osal_find_file_t *>(calloc(1, sizeof(osal_find_file_t)));
    if (!rec) {
        closedir(dir);
        return nullptr;
    }
    osal_strcpy_s(rec->folder, sizeof rec->folder, folder);
    rec->dir = dir;
    return rec;
}

// Goes on from where the folder was last read and does not rewind, which is what lets
// osal_find_next_file call it with the stored pattern. Folders are matched like files, in the
// order readdir gives them.
int osal_find_first_file(osal_find_file_t *rec, char *pattern)
{
    if (!rec || !pattern || !rec->dir || strlen(pattern) > OSAL_MAX_PATH - 1)
        return 0;
    to_unix_path(pattern);
    // The next call passes the record's own pattern, which needs no copy onto itself.
    if (rec->pattern != pattern)
        osal_strcpy_s(rec->pattern, sizeof rec->pattern, pattern);
    for (;;) {
        struct dirent *ent = readdir(rec->dir);
        if (!ent)
            return 0;
        if (!_wildcard_match(rec->pattern, ent->d_name))
            continue;
        if (osal_strcpy_s(rec->name, sizeof rec->name, ent->d_name) != 0)
            return 0;
        char full[OSAL_MAX_PATH];
        int n = snprintf(full, sizeof full, "%s/%s", rec->folder, rec->name);
        struct stat st;
        if (n < 0 || n >= static_cast<int>(sizeof full) || stat(full, &st) != 0)
            return 0;
        rec->mtime = static_cast<int>(st.st_mtime);
        return 1;
    }
}

int osal_find_next_file(osal_find_file_t *rec)
{
    if (!rec)
        return 0;
    return osal_find_first_file(rec, rec->pattern);
}

void osal_close_find_file(osal_find_file_t *rec)
{
    if (!rec)
        return;
    if (rec->dir)
        closedir(rec->dir);
    free(rec);
}

bool osal_is_regular_file(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The file is opened without waiting and checked through its descriptor, so
// a name swapped for a pipe between a look and the open cannot block either.
FILE *osal_fopen_regular(const char *path, const char *mode)
{
    // The descriptor below is opened for reading only, so writing, appending and update modes are
    // refused.
    if (!path || !mode || mode[0] != 'r' || strchr(mode, '+')) {
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe. The flag is
    // cleared again by fcntl once the file proves regular.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, O_RDONLY) != 0) {
        close(fd);
        // Set after close, which could itself change errno. The same code stands for the three
        // failures tested above.
        errno = EISDIR;
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure it is still
    // ours to close.
    FILE *f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

int osal_get_file_attributes(char *path)
{
    if (!path)
        return -1;
    to_unix_path(path);
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode);
}

int osal_getcwd(char *buffer, int size)
{
    if (!buffer || size <= 0 || !getcwd(buffer, static_cast<size_t>(size)))
        return 0;
    return static_cast<int>(strlen(buffer));
}

int osal_setcwd(const char *path)
{
    return path && chdir(path) == 0 ? 1 : 0;
}

void osal_expandpath(char *, int) {}

int osal_sleep(int ms)
{
    if (ms <= 0)
        return 0;
    // Splits into whole seconds and nanoseconds: 1500 ms is 1 s and 500 * 1000000 ns. A signal
    // that cuts the sleep short leaves the rest in rem, and the loop sleeps on for that.
    struct timespec req = {ms / 1000, (ms % 1000) * 1000000L};
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
    return 0;
}

// ---- texts -----------------------------------------------------------------

// A source longer than the destination is refused with an empty destination:
// a silently cut path would name another file.
int osal_strcpy_s(char *dst, size_t size, const char *src)
{
    if (!dst || size == 0)
        return 1;
    if (!src) {
        dst[0] = 0;
        return 1;
    }
    size_t len = strlen(src);
    // The terminator needs a place too: a text of 4 characters fits a size of 5 but not of 4.
    if (len >= size) {
        dst[0] = 0;
        return 1;
    }
    memmove(dst, src, len + 1);
    return 0;
}

int osal_strncat_s(char *dst, size_t size, const char *src, size_t count)
{
    if (!dst || size == 0)
        return 1;
    size_t have = strnlen(dst, size);
    if (have >= size) {
        dst[0] = 0;
        return 1;
    }
    size_t add = src ? strnlen(src, count) : 0;
    // A sum that does not fit is refused whole, and dst loses what it held before. With size 8,
    // "abc" plus "defg" needs exactly 8 and fits; "defgh" needs 9 and leaves dst empty.
    if (have + add + 1 > size) {
        dst[0] = 0;
        return 1;
    }
    memcpy(dst + have, src, add);
    dst[have + add] = 0;
    return 0;
}

// ---- INI reader --------------------------------------------------------------

namespace {

// A line longer than the buffer goes on as the next line.
bool read_line(FILE *f, char *line, int size)
{
    return fgets(line, size, f) != nullptr;
}

bool is_header(const char *line)
{
    return line[0] == '[' && strchr(line, ']');
}

// Cuts at whichever mark comes first, inside a value as well: "a=b//c" becomes "a=b".
void strip_comment(char *line)
{
    char *semi = strchr(line, ';');
    if (semi)
        *semi = 0;
    char *slashes = strstr(line, "//");
    if (slashes)
        *slashes = 0;
}

// Only for lines that passed is_header, because the length is taken from the ']' without a null
// test. In "[Main]" it stands at index 5, which gives 5 - 1 = 4 characters.
bool header_is(const char *line, const char *section)
{
    char name[4096];
    const char *end = strchr(line, ']');
    size_t len = static_cast<size_t>(end - line - 1);
    if (len >= sizeof name)
        len = sizeof name - 1;
    memcpy(name, line + 1, len);
    name[len] = 0;
    return osal_stricmp(_StringTrim(name), section) == 0;
}

} // namespace

// Fills buffer with key=value texts, each ended by a null, and one more null after the last. The
// result counts the nulls: a section holding only "gain = 2" gives "gain=2" and returns 6 + 1 + 1
// = 8. A section without entries returns 1; a missing one returns 0 and leaves buffer untouched.
int osal_getsection(const char *section, char *buffer, int size, const char *path)
{
    if (!buffer || !section || !path || size <= 0)
        return 0;
    FILE *f = osal_fopen_regular(path, "r");
    if (!f)
        return 0;
    char line[4096];
    bool found = false;
    while (read_line(f, line, sizeof line)) {
        _StringTrim(line);
        if (is_header(line) && header_is(line, section)) {
            found = true;
            break;
        }
    }
    if (!found) {
        fclose(f);
        return 0;
    }
    int used = 0;
    while (read_line(f, line, sizeof line)) {
        _StringTrim(line);
        if (is_header(line))
            break;
        // Two bytes are held back, for the entry's null and the list's. With size 10 and 7 used,
        // one character of the next entry still fits; after it room is -1 and the loop stops with
        // space left for the last null.
        int room = size - used - 2;
        if (room < 0)
            break;
        strip_comment(line);
        char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        size_t len = osal_trim_line_end(p);
        char *eq = strchr(p, '=');
        if (!len || !eq)
            continue;
        char entry[4096];
        size_t n = 0;
        // Blanks are dropped from the key up to and including the '=', while those inside the
        // value are kept: "My Key = a b" becomes "MyKey=a b".
        for (char *k = p; k <= eq; ++k)
            if (!osal_isspace(static_cast<unsigned char>(*k)))
                entry[n++] = *k;
        const char *value = eq + 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        size_t vlen = strlen(value);
        if (n + vlen >= sizeof entry)
            vlen = sizeof entry - n - 1;
        memcpy(entry + n, value, vlen);
        n += vlen;
        if (n > static_cast<size_t>(room))
            n = static_cast<size_t>(room);
        memcpy(buffer + used, entry, n);
        used += static_cast<int>(n);
        buffer[used++] = 0;
    }
    buffer[used++] = 0;
    fclose(f);
    return used;
}

int osal_getprivateprofilestring(const char *section, const char *key, const char *def, char *out, int size,
                                 const char *path)
{
    const int work_size = 64 * 1024;
    char *work = static_cast<char *>(malloc(work_size));
    if (!work)
        return 0;
    if (!out || size <= 0) {
        free(work);
        return 0;
    }
    // The default stands when the section is missing or has no entries, and a null default counts
    // as an empty text.
    const char *value = def ? def : "";
    int n = osal_getsection(section, work, work_size, path);
    if (n > 1 && key && work[0] && osal_strnicmp(work, key, strlen(key)) == 0) {
        const char *eq = strchr(work, '=');
        if (eq)
            value = eq + 1;
    }
    // Cut to leave room for the null, which the returned length does not count. The value may
    // point into work, so it has to be copied before work is freed.
    size_t len = strnlen(value, static_cast<size_t>(size - 1));
    memcpy(out, value, len);
    out[len] = 0;
    free(work);
    return static_cast<int>(len);
}

// ---- dynamic libraries -------------------------------------------------------

void *osal_LoadLibrary(const char *name)
{
    if (!name || !*name)
        return nullptr;
    char path[OSAL_MAX_PATH];
    // A bare name gets "./" in front, because dlopen searches the system's library folders for a
    // name without a slash. "a.so" is therefore loaded from the current folder.
    int n = (name[0] == '.' || name[0] == '/') ? snprintf(path, sizeof path, "%s", name)
                                               : snprintf(path, sizeof path, "./%s", name);
    if (n < 0 || n >= static_cast<int>(sizeof path))
        return nullptr;
    return dlopen(path, RTLD_LAZY);
}

const char *osal_LibraryError()
{
    // dlerror clears the message as it returns it, so a second call without a new failure gives an
    // empty text.
    const char *why = dlerror();
    return why ? why : "";
}

void *osal_GetProcAddress(void *handle, const char *name)
{
    if (!handle || !name)
        return nullptr;
    return dlsym(handle, name);
}

void osal_FreeLibrary(void *handle)
{
    if (handle)
        dlclose(handle);
}
