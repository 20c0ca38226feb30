// Path and file-name helpers for naming and saving snapshots. Both '/' and
// '\' separate folders; a null path counts as empty.
#pragma once

#include "std_string.h"

// The path up to its last separator plus n characters (n = 1 keeps the
// separator); empty without a separator.
CStdStr<char> GetDirectoryFromPath(const char *path, int n);
// The text after the last separator.
CStdStr<char> GetFileNameFromPath(const char *path);
// The text after the last '.' of the file name, without the dot.
CStdStr<char> GetFileExtentionOnlyFromPath(const char *path);
// The file name without its folder and without anything from its first '.'.
CStdStr<char> GetFileNameOnlyFromPath(const char *path);
// The path, folder kept, without its extension and the dot before it.
CStdStr<char> GetFileNameOnlyWOExtensionFromPath(const char *path);

// Whether some entry of the folder matches the wildcard pattern; false when
// the folder cannot be searched.
bool IsFileNameTaken(const char *folder, const char *pattern);
// Hand-off to an external viewer: none on this platform, answers 0.
int SendToViewer(const char *text);
