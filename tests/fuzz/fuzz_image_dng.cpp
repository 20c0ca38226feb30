// DNG raw frames.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("dng")
