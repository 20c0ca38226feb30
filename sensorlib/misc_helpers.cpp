/*
 * Gives the sensor code its common tools: register reads by name, name parsing, mask arithmetic,
 * 16-bit float conversion and text trimming. Live reads by name go through _readRegisterResult,
 * which splits the name, switches the camera's cache mode for that one read, restores it and
 * reports the register to the thread's current recorder. Recorders form a stack per thread: each
 * remembers the one before it and hands its names over when it ends. The sleep hook, in contrast,
 * is shared by all threads.
 */
#include "misc_helpers.h"

#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_osal.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_shared.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// Copies at most n characters and terminates; false when the text is too long.
bool copy_bounded(char *dst, const char *src, size_t n)
{
    if (n >= MISC_NAME_SIZE)
        return false;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

mi_u32 trailing_zeros(mi_u32 mask)
{
    return static_cast<mi_u32>(__builtin_ctz(mask));
}

std::atomic<void (*)(int)> gSleepHook{nullptr};

thread_local misc_readRecorder *tRecorder = nullptr;

// The names recorders hand out: the few registers the computations read,
// kept for good so that a caller may hold one past its recorder.
const char *kept_name(const char *reg, const char *bitfield)
{
    static std::mutex lock;
    static std::set<std::string> names;
    std::string name = reg;
    if (bitfield && *bitfield)
        name.append(":").append(bitfield);
    const std::lock_guard<std::mutex> hold(lock);
    // Set nodes stay put when others are added, so the pointer remains valid as long as nothing is
    // erased, and nothing here is.
    return names.insert(std::move(name)).first->c_str();
}

} // namespace

misc_readRecorder::misc_readRecorder() : m_outer(tRecorder)
{
    tRecorder = this;
}

// Recorders must end in the reverse order of their creation, on the same thread, or tRecorder
// would point at the wrong one. The names are already joined as REG:FIELD, hence the null
// bitfield.
misc_readRecorder::~misc_readRecorder()
{
    tRecorder = m_outer;
    for (const char *name : m_names)
        if (m_outer)
            m_outer->add(name, nullptr);
}

void misc_readRecorder::add(const char *reg, const char *bitfield)
{
    const char *name = kept_name(reg, bitfield);
    // Ignores case, which the kept set does not, so two spellings of a register are listed once.
    for (const char *known : m_names)
        if (osal_stricmp(known, name) == 0)
            return;
    m_names.push_back(name);
}

void misc_sleep(int ms)
{
    // A hook gets every request, zero and negative ones included; the real sleep runs only for
    // positive times.
    if (void (*hook)(int) = gSleepHook.load())
        hook(ms);
    else if (ms > 0)
        osal_sleep(ms);
}

void misc_setSleepHook(void (*hook)(int ms))
{
    gSleepHook.store(hook);
}

mi_u32 _readRegister(_mi_camera_t *camera, const char *name, const char *bitfield, int useCache)
{
    mi_u32 value = 0;
    _readRegisterResult(camera, name, bitfield, useCache, &value);
    return value;
}

int _readRegisterResult(_mi_camera_t *camera, const char *name, const char *bitfield, int useCache, mi_u32 *value)
{
    char reg[MISC_NAME_SIZE], field[MISC_NAME_SIZE];
    *value = 0;
    if (!camera || !name)
        return MI_CAMERA_ERROR;
    // A field inside the name wins over the bitfield argument, which is used only for a name
    // without a colon.
    if (!misc_splitRegisterBitfield(name, reg, field) && bitfield && !copy_bounded(field, bitfield, strlen(bitfield)))
        return MI_CAMERA_ERROR;
    if (!reg[0])
        return MI_CAMERA_ERROR;
    mi_u32 saved = 0;
    mi_getMode(camera, MI_USE_REG_CACHE, &saved);
    // While a recorder is active the read uses the cache even if the caller asked to go past it.
    mi_setMode(camera, MI_USE_REG_CACHE, useCache || tRecorder ? 1 : 0);
    int r = mi_ReadSensorRegStr(camera, reg, field, value);
    if (r != MI_CAMERA_SUCCESS)
        *value = 0;
    // Restored after a failed read too, so one read cannot change the mode for later ones.
    mi_setMode(camera, MI_USE_REG_CACHE, saved);
    if (r == MI_CAMERA_SUCCESS && tRecorder)
        tRecorder->add(reg, field);
    return r;
}

mi_u32 _getRegDefault(_mi_camera_t *camera, const char *name)
{
    if (!camera || !name || !mi_ExistsRegister(camera, name))
        return 0;
    const _mi_reg_data_t *reg = mi_FindRegister(camera, name);
    return reg ? reg->default_val : 0;
}

mi_u32 _lastFrameLength(_mi_camera_t *camera)
{
    if (!camera || !camera->getFrameData)
        return 0;
    _mi_frame_data_t data{};
    constexpr size_t last = sizeof data.data / sizeof data.data[0] - 1;
    data.data[last] = 0;
    camera->getFrameData(camera, &data);
    return data.data[last] ? data.data[last] : data.data[2];
}

int misc_splitRegisterBitfield(const char *name, char *regOut, char *bitfieldOut)
{
    if (regOut)
        regOut[0] = '\0';
    if (bitfieldOut)
        bitfieldOut[0] = '\0';
    if (!name || !regOut)
        return 0;
    const char *colon = strchr(name, ':');
    size_t regLen = colon ? static_cast<size_t>(colon - name) : strlen(name);
    size_t fieldLen = colon ? strlen(colon + 1) : 0;
    // Too long a name leaves both outputs empty and returns 0, just like a name without a colon,
    // so callers tell them apart by the empty register name.
    if (regLen >= MISC_NAME_SIZE || fieldLen >= MISC_NAME_SIZE)
        return 0;
    copy_bounded(regOut, name, regLen);
    if (colon && bitfieldOut)
        copy_bounded(bitfieldOut, colon + 1, fieldLen);
    return colon ? 1 : 0;
}

// 0 means a match, and a null on either side is a mismatch. Only the part before the colon counts,
// so GAIN matches GAIN:FINE.
int _regCompare(const char *registerName, const char *configuredName)
{
    if (!registerName || !configuredName)
        return 1;
    const char *colon = strchr(configuredName, ':');
    size_t n = colon ? static_cast<size_t>(colon - configuredName) : strlen(configuredName);
    if (strlen(registerName) != n)
        return strlen(registerName) < n ? -1 : 1;
    return osal_strnicmp(registerName, configuredName, n);
}

mi_u32 _get_bitfieldmask(const _mi_reg_data_t *reg, const char *bitfieldName)
{
    if (!reg || !bitfieldName || !reg->bitfields)
        return 0;
    for (mi_u32 i = 0; i < reg->num_bitfields; ++i)
        if (osal_stricmp(reg->bitfields[i].name, bitfieldName) == 0)
            return reg->bitfields[i].mask;
    return 0;
}

mi_u32 _confirmBitmask(_mi_camera_t *camera, const char *name, mi_u32 fallbackMask)
{
    char reg[MISC_NAME_SIZE], field[MISC_NAME_SIZE];
    if (!camera || !misc_splitRegisterBitfield(name, reg, field) || !mi_ExistsRegister(camera, reg))
        return fallbackMask;
    const _mi_reg_data_t *r = mi_FindRegister(camera, reg);
    if (!r)
        return fallbackMask;
    mi_u32 m = _get_bitfieldmask(r, field);
    // An unknown field gives the whole register's mask; fallbackMask is for names without a field
    // and registers not described.
    return m ? m : r->mask;
}

mi_u32 _bitChanged(mi_u32 oldValue, mi_u32 newValue, mi_u32 mask)
{
    return (oldValue ^ newValue) & mask;
}

mi_u32 _bitValue(mi_u32 value, mi_u32 mask)
{
    // Value 0x0E40 with mask 0x0E00 gives 0x0E00 >> 9 = 7. The zero test is needed because
    // __builtin_ctz is undefined for 0.
    return mask ? (value & mask) >> trailing_zeros(mask) : 0;
}

mi_u32 _regValue(mi_u32 value, mi_u32 mask)
{
    return mask ? value << trailing_zeros(mask) : 0;
}

void _shift_right(mi_u32 *high, mi_u32 *low)
{
    *low = (*low >> 1) | (*high << 31);
    *high >>= 1;
}

void _shift_left(mi_u32 *high, mi_u32 *low)
{
    *high = (*high << 1) | (*low >> 31);
    *low <<= 1;
}

mi_u32 _get_val(mi_u32 valueHigh, mi_u32 valueLow, mi_u32 maskHigh, mi_u32 maskLow)
{
    uint64_t mask = (uint64_t{maskHigh} << 32) | maskLow;
    if (!mask)
        return 0;
    uint64_t value = ((uint64_t{valueHigh} << 32) | valueLow) & mask;
    return static_cast<mi_u32>(value >> __builtin_ctzll(mask));
}

// The field is ORed in, so its destination bits must be 0 beforehand and value must fit the mask.
void _write_val(mi_u32 value, mi_u32 maskHigh, mi_u32 maskLow, mi_u32 *destHigh, mi_u32 *destLow)
{
    uint64_t mask = (uint64_t{maskHigh} << 32) | maskLow;
    if (!mask)
        return;
    uint64_t placed = uint64_t{value} << __builtin_ctzll(mask);
    *destHigh |= static_cast<mi_u32>(placed >> 32);
    *destLow |= static_cast<mi_u32>(placed);
}

int _calcSkip(int skip2, int skip4, int skip8)
{
    return skip8 ? 8 : skip4 ? 4 : skip2 ? 2 : 0;
}

int _checkValidContZoom(unsigned size, unsigned start, unsigned end)
{
    return (start > end || start > size - 8 || end > size - 8) ? 16 : 0;
}

_mi_sensorControl_t *_ycbcrOffsets(_mi_sensorControl_t *record)
{
    static const uint8_t lanes[2][2][4] = {{{0, 1, 2, 3}, {1, 0, 3, 2}}, {{2, 1, 0, 3}, {3, 0, 1, 2}}};
    if (!record)
        return record;
    const uint8_t *lane = lanes[mi_loadShared(record->redblue_swap) ? 1 : 0][mi_loadShared(record->byte_swap) ? 1 : 0];
    for (int i = 0; i < 4; ++i)
        mi_updateShared(record->ycbcr_offsets[i], lane[i]);
    return record;
}

float _float16ToFloat(mi_u32 code)
{
    return static_cast<float>(mi_Int2Double(MI_FLOAT16, code, 0xFFFF));
}

// The code has the sign in bit 15, the mantissa from bit 5 and the exponent plus 16 in the low
// five bits. At precision 16, 1.5 has mantissa 0x200 and becomes 0x4000 + 16 = 0x4010.
mi_u32 _floatToFloat16(float x, int precision)
{
    bool negative = x < 0;
    float a = negative ? -x : x;
    if (a == 0 || precision < 6 || precision > 16)
        return 0;
    mi_u32 bits = 0;
    memcpy(&bits, &a, sizeof bits);
    int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
    mi_u32 m = (bits & 0x7FFFFF) >> (29 - precision);
    if (bits & (1u << (28 - precision))) {
        // Rounding up can overflow the mantissa, which becomes 0 with the exponent one higher, so
        // the range tests have to come afterwards.
        if (++m == (1u << (precision - 6))) {
            m = 0;
            ++e;
        }
    }
    mi_u32 placed = (m << (16 - precision)) << 5;
    if (e > 15)
        return negative ? 0xFFFF : 0x7FFF;
    if (e < -16)
        return negative ? 0x8000 : 0;
    return ((negative ? 0x8000u : 0u) + static_cast<mi_u32>(e + 16) + placed) & 0xFFFF;
}

// Keeps only the first word: leading space is skipped and the text ends at the next space, so "
// ab cd" becomes "ab".
char *_strtrim(char *buffer)
{
    if (!buffer)
        return buffer;
    const char *p = buffer;
    while (*p && osal_isspace(static_cast<unsigned char>(*p)))
        ++p;
    size_t n = 0;
    while (p[n] && !osal_isspace(static_cast<unsigned char>(p[n])))
        ++n;
    memmove(buffer, p, n);
    buffer[n] = '\0';
    return buffer;
}
