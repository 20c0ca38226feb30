// The image-file readers, one harness per family: each input becomes a file
// of one of the family's extensions (the first byte picks it when there are
// several), opened as a camera and grabbed as the kind it opened as and as
// the kinds the layers above may ask for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// Inputs of the families whose readers read a side file ("raw", "bin", a
// sniffed "dat", the text formats, "bmp", "png", "ccr", "dxr") carry it first: two bytes of
// its length (little-endian), then its text, then the file; a length of 0
// leaves no side file beside the file.
int fuzz_image(const uint8_t *data, size_t size, std::initializer_list<const char *> extensions);
// Opens the file as an image-file camera and grabs it as the kind it opened
// as and as each kind the layers above may ask for.
void fuzz_open_and_grab(const std::string &path);

#define VISTREL_IMAGE_FUZZER(...)                                                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                                            \
    {                                                                                                                  \
        return fuzz_image(data, size, {__VA_ARGS__});                                                                  \
    }
