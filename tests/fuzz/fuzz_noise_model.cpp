// Noise-model files: a file the loader takes must save, load back and save
// again to the same text, and the flat-region stage must run on what it
// holds; a file it refuses must leave the model as it was.
#include "fuzz_files.h"

#include "imageproc/mipdenoise.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string saved(CDeNoise &dn, const char *name)
{
    const std::string path = fuzz_folder() + "/" + name;
    if (dn.SaveNoiseModel(path.c_str()) != 0)
        abort();
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzz_write("model.txt", data, size);
    CDeNoise dn(nullptr);
    const std::string before = saved(dn, "before.txt");
    if (dn.LoadNoiseModel(path.c_str()) != 0) {
        if (saved(dn, "after.txt") != before)
            abort();
        return 0;
    }
    const std::string once = saved(dn, "once.txt");
    CDeNoise again(nullptr);
    if (again.LoadNoiseModel((fuzz_folder() + "/once.txt").c_str()) != 0 || saved(again, "twice.txt") != once)
        abort();

    const int w = 13, h = 11, pitch = 16;
    std::vector<short> frame(size_t(pitch) * h), out(frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = short((i * 37) % 4096);
    dn.Bayer_Algorithm_FlatRegion(frame.data(), out.data(), w, h, pitch, int(size % 4));
    return 0;
}
