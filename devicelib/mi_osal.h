// OS layer of the device library: the few operating-system services the
// library and the transports need, behind one set of osal_ functions so the
// rest of the library stays plain C-style code.
#pragma once

#include "mi_ascii.h"

#include <pthread.h>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <dirent.h>

#define OSAL_MAX_PATH 260

struct osal_critical_section_t {
    pthread_mutex_t mutex;
};

struct osal_find_file_t {
    char pattern[OSAL_MAX_PATH];
    char name[OSAL_MAX_PATH];
    char folder[OSAL_MAX_PATH];
    DIR *dir;
    int mtime;
};

// Locks, per-thread storage and named blocks.
int osal_init_critical_section(osal_critical_section_t *cs);
int osal_enter_critical_section(osal_critical_section_t *cs);
int osal_leave_critical_section(osal_critical_section_t *cs);
int osal_delete_critical_section(osal_critical_section_t *cs);

void *osal_alloc_thread_local(int *key, int count, size_t size, const void *templ);
void *osal_get_thread_local(int key);
void osal_free_thread_local(int *key);

void *osal_alloc_global(const char *name, size_t size, void **block);
void osal_free_global(const char *name, void *block);

// Files, folders and time.
void to_unix_path(char *text);
bool osal_dirdelim(int c);
osal_find_file_t *osal_open_find_file(char *folder);
int osal_find_first_file(osal_find_file_t *rec, char *pattern);
int osal_find_next_file(osal_find_file_t *rec);
void osal_close_find_file(osal_find_file_t *rec);
int osal_get_file_attributes(char *path);
// Opens a regular file for reading. A pipe or a device named where a file is
// expected would block in the open or never end, so anything else (and a
// folder) answers null with errno set, at once.
FILE *osal_fopen_regular(const char *path, const char *mode);
bool osal_is_regular_file(const char *path);
int osal_getcwd(char *buffer, int size);
int osal_setcwd(const char *path);
void osal_expandpath(char *path, int size);
int osal_sleep(int ms);

// Texts. The bounded copies always leave a terminated destination.
int osal_strcpy_s(char *dst, size_t size, const char *src);
int osal_strncat_s(char *dst, size_t size, const char *src, size_t count);

// INI and dynamic libraries.
int osal_getsection(const char *section, char *buffer, int size, const char *path);
int osal_getprivateprofilestring(const char *section, const char *key, const char *def, char *out, int size,
                                 const char *path);
void *osal_LoadLibrary(const char *name);
// Why the last load or look-up on this thread failed, in the loader's words.
const char *osal_LibraryError();
void *osal_GetProcAddress(void *handle, const char *name);
void osal_FreeLibrary(void *handle);

// Wildcard match shared by register look-up and file search: '?' one
// character, '*' any run, case ignored; each segment after a star is placed
// at its leftmost occurrence and never retried.
int _wildcard_match(const char *pattern, const char *text);

// Trims white space from both ends, in place; answers the text.
char *_StringTrim(char *text);
