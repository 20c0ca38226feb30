// The system's own CCR and DXR snapshots.
#include "fuzz_image.h"

VISTREL_IMAGE_FUZZER("ccr", "dxr")
