// Files the harnesses hand to the readers: every reader under fuzzing takes
// a path, so each input is written to a private folder first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the bytes as `name` in the process's own temporary folder (made on
// first use, removed at exit) and answers the path.
std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size);
// The process's temporary folder.
const std::string &fuzz_folder();
