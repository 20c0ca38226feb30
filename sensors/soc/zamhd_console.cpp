// The firmware's console ring: byte i sits in the 16-bit register at
// (base + i) with bit 0 cleared, high half for even i. The firmware's write
// position runs on past the ring size as a 16-bit counter.
#include "zamhd.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kOverrun[] = "###  missing data  ###\n";
constexpr int kMostPerRead = 48;

struct Text {
    char *out;
    int room; // characters that still fit before the terminator
    int length;

    void put(char c)
    {
        out[length++] = c;
        --room;
    }
};

// Reads one chunk of the ring into the text; false when a byte that is not
// text ended the poll.
bool read_chunk(_mi_camera_t *cam, mi_u32 base, int32_t *pos, int32_t ringSize, int chunk, Text &text,
                int64_t *pending)
{
    mi_u32 regs[(kMostPerRead + 2) / 2] = {};
    int first = *pos & 1;
    mi_u32 count = static_cast<mi_u32>((first + chunk + 1) / 2);
    mi_u32 address = (base + static_cast<mi_u32>(*pos)) & ~1u;
    if (mi_readSensorRegisters(cam, 0, address, count, regs) != MI_CAMERA_SUCCESS)
        return false;
    for (int k = 0; k < chunk; ++k) {
        int p = first + k;
        auto c = static_cast<unsigned char>(p & 1 ? regs[p / 2] & 0xFF : (regs[p / 2] >> 8) & 0xFF);
        if (!osal_isprint(c) && !osal_isspace(c))
            return false;
        text.put(static_cast<char>(c));
        --*pending;
        if (++*pos == ringSize)
            *pos = 0;
    }
    return true;
}

} // namespace

int _pollDebugOutput_ZAMHD(_mi_sensorControl_t *record, char *text, int size, int consume)
{
    // No room even for a terminator: nothing is written and nothing taken.
    if (!text || size <= 0)
        return 0;
    text[0] = '\0';
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    const char *bufferName = mi_ExistsRegister(cam, "CON_BUF_0_1") ? "CON_BUF_0_1" : "CON_BUF_0";
    _mi_reg_data_t *buffer = mi_ExistsRegister(cam, bufferName) ? mi_FindRegister(cam, bufferName) : nullptr;
    if (!buffer)
        return 0;
    int32_t *words = record->console_words;
    if (words[MISC_CONSOLE_SIZE] == 0)
        words[MISC_CONSOLE_SIZE] = static_cast<int32_t>(misc_readOr0(cam, "CON_SIZE"));
    const int32_t ringSize = words[MISC_CONSOLE_SIZE];
    if (ringSize <= 0)
        return 0;
    const mi_u32 wp = misc_readDeviceOr0(cam, "CON_WP") & 0xFFFF;
    int64_t pending = (wp - static_cast<mi_u32>(words[MISC_CONSOLE_WRITE_POS])) & 0xFFFF;
    if (pending == 0)
        return 0;
    Text out{text, size - 1, 0};
    int64_t pos = words[MISC_CONSOLE_WRITE_POS];
    if (pending > ringSize) {
        // Overrun: the newer half of the ring is what can still be read.
        pending = ringSize / 2;
        pos = (wp - static_cast<mi_u32>(ringSize / 2)) & 0xFFFF;
        for (const char *c = kOverrun; *c && out.room > 0; ++c)
            out.put(*c);
    }
    words[MISC_CONSOLE_WRITE_POS] = static_cast<int32_t>(wp);
    auto at = static_cast<int32_t>(pos % ringSize);
    for (;;) {
        int64_t chunk = std::min<int64_t>({pending, ringSize - at, out.room, kMostPerRead});
        if (chunk <= 0 || !read_chunk(cam, buffer->reg_addr, &at, ringSize, static_cast<int>(chunk), out, &pending))
            break;
        if (pending <= 0 || out.room <= chunk)
            break;
    }
    mi_u32 rp = consume ? (static_cast<mi_u32>(words[MISC_CONSOLE_WRITE_POS]) - 1) & 0xFFFF : 0xFFFF;
    if (static_cast<int32_t>(rp) != words[MISC_CONSOLE_READ_POS]) {
        mi_WriteSensorRegStr(cam, "CON_RP", "", rp);
        words[MISC_CONSOLE_READ_POS] = static_cast<int32_t>(rp);
    }
    text[out.length] = '\0';
    return out.length;
}
