// The image-file readers, one harness per family: each input becomes a file
// of one of the family's extensions (the first byte picks it when there are
// several), opened as a camera and grabbed once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// "raw" and "bin" inputs carry their side file first: two bytes of its
// length (little-endian), then its text, then the dump.
int fuzz_image(const uint8_t *data, size_t size, std::initializer_list<const char *> extensions);

#define VISTREL_IMAGE_FUZZER(...)                                                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                                            \
    {                                                                                                                  \
        return fuzz_image(data, size, {__VA_ARGS__});                                                                  \
    }
