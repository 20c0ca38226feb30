// Numbered file names: base name, a four-digit number and the extension
// (snap0007.raw), the number chosen among those still free in the folder.
#pragma once

#include "camera/std_string.h"

// mode 0 does nothing; 1 the first free number from *number on; 2 the last
// number in use (the first free one less one, when above 0). False for an
// empty name or a folder that cannot be made (one level is made).
bool bBuildSnapFileName(CStdStr<char> &name, int *number, int mode);
// folder/base0000.ext when flag is set and the name is not empty.
void NextFileName(CStdStr<char> &name, int number, int flag);
// Searches base<number>????.<ext> and then numbers the name as above.
bool bBuildFileName(CStdStr<char> &name, int *number, int mode);
// True when the folder exists afterwards.
bool bCreateDirectory(const char *path);
void mi_FreeImage(unsigned char *image);
