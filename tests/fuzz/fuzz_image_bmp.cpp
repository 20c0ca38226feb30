// Windows bitmaps.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("bmp")
