// Raw dumps with their side file, and a file of another extension, which
// is sniffed as text values or taken as a dump.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("raw", "bin", "dat")
