// Raw dumps with their side file.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("raw", "bin")
