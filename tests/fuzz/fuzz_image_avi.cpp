// AVI files.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("avi")
