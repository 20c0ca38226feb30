// libpng's handlers of its own messages, which by default go to standard
// error: a frame that does not decode would write there once a frame for as
// long as the camera streams. A decode or an encode that fails answers
// false, and its caller tells the user once (the status line, the list of
// the still's files).
#pragma once

#include <png.h>

// Says nothing and long-jumps back to the caller's setjmp, as libpng's own
// error handler does once it has printed.
[[noreturn]] void mm_PngQuietError(png_structp png, png_const_charp message);
// Says nothing: a warning leaves the decode going on.
void mm_PngQuietWarning(png_structp png, png_const_charp message);
