// INI files through both profile readers: the section-name list and every
// section it names, with buffers from tiny to ample (the first byte picks the
// size), and the device library's own section reader.
#include "fuzz_files.h"

#include "camera/winport.h"
#include "devicelib/mi_osal.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string path = fuzz_write("fuzz.ini", data + 1, size - 1);
    unsigned room = data[0] < 128 ? data[0] : 8192;
    std::vector<char> names(room ? room : 1);
    unsigned used = GetPrivateProfileSectionNames(names.data(), room, path.c_str());
    std::vector<char> entries(room + 1u);
    // The list is read only as far as the answer says it was filled.
    for (size_t at = 0; room >= 2 && at < used && at < room && names[at];) {
        const char *name = names.data() + at;
        size_t len = strnlen(name, room - at);
        GetPrivateProfileSection(name, entries.data(), static_cast<int>(room), path.c_str());
        osal_getsection(name, entries.data(), static_cast<int>(room), path.c_str());
        at += len + 1;
    }
    return 0;
}
