// Windows cut out of frame buffers for saving or viewing. A copy that
// answers a pointer other than its source hands the caller a new zero-filled
// block to release with free(); the source itself means nothing was made.
// A window that does not lie inside the source answers null.
#pragma once

// Raw pixels of `bytesPerPixel` bytes; the line-packed 4:2:0 types keep
// their colour phase. The source itself when the window is the whole frame
// or no memory was available.
unsigned char *CopyRawToRaw(unsigned char *source, int sourceWidth, int sourceHeight, int x, int y, int width,
                            int height, int bytesPerPixel, int imageType);
// 48-bit RGB; the source when the window is the whole frame, null when no
// memory was available.
unsigned char *CopyRgb48toRgb48(unsigned char *source, int sourceWidth, int sourceHeight, int x, int y, int width,
                                int height);
// 32-bit to 24-bit RGB, rows padded to `alignment` (1, 2 or 4), optionally
// bottom-up and with red and blue exchanged; always a new block, or null.
unsigned char *CopyRgb32toRgb24(const unsigned char *source, int sourceWidth, int sourceHeight, int x, int y, int width,
                                int height, bool bottomUp, bool swapRedBlue, int alignment);
