// TIFF images.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("tif")
