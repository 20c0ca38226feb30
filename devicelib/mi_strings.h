// The default preset file name and the string operations the description
// parsers and the image-file camera share.
#pragma once

#include "mi_sensor.h"

#include <cstddef>

// The preset file of the camera's description, written into buffer (cut to
// size - 1 and always terminated): 0; 1 without buffer or description, or
// when a candidate name does not fit a 512-character path (nothing written).
// 0 does not mean that the file exists.
int mi_DefaultIniFile(_mi_camera_t *cam, char *buffer, int size);

// The first occurrence of pattern in source replaced by replacement, written
// into destination (which may be source and must have room): 1, or 0 with
// source copied when the pattern is empty or absent.
int _ReplaceString(const char *source, char *destination, const char *pattern, const char *replacement);
// The first n characters, terminated.
void _LeftString(const char *source, char *destination, size_t n);
// The text from position n on; "" when n lies past the end.
void _RightString(const char *source, char *destination, size_t n);
// Cuts blanks and control characters (line ends included) from the end of
// an INI line, in place; answers its length. Bytes beyond ASCII stay: they
// are the letters of a UTF-8 value.
size_t osal_trim_line_end(char *text);
