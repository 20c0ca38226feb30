// CSV, tab-separated, TXT and ITX frame dumps.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("csv", "tab", "txt", "itx")
