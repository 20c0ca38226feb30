// What the cameras made from a file share: the record with its identity and
// a zero-filled private record that begins with the file's path, the check
// that the path names a file, and the release of it all.
#pragma once

#include "devicelib/mi_camera.h"

#include <cstddef>

#define FILE_CAMERA_PATH_SIZE 256

struct file_camera_identity_t {
    const char *productName;
    const char *transportName;
    mi_u32 transportType;
};

// The record, its common context and the private record of privateSize
// bytes (at least FILE_CAMERA_PATH_SIZE) holding a copy of the path; null
// when memory runs out.
_mi_camera_t *file_camera_new(const char *path, const file_camera_identity_t &identity, size_t privateSize);
// 0 for an existing file that can be read; 1 for a folder, for a missing
// path after logging "File does not exist" with code 8 at the given place,
// or for a file that cannot be read. A path that fails notes why
// (mi_noteReason), in the system's words where it gave them.
int file_camera_check_path(const char *path, const char *source, const char *step, int line);
// The file's own name: the part after the last "/" or "\".
const char *file_camera_base_name(const char *path);
