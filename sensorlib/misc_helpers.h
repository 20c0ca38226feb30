// Register helpers every part of the sensor support library and every sensor
// module use: naming a register and one of its bitfields as REG:BITFIELD,
// reads that choose whether the register cache may answer, masked bit work,
// the YCbCr lane order and the sensors' 16-bit float.
#pragma once

#include "mi_sensorcontrol.h"

#include <vector>

// Reads a register or one bitfield of it. `name` may be REG:BITFIELD; else a
// non-empty `bitfield` names the bitfield. `useCache` 1 lets the cache answer,
// 0 reads the device; the caller's cache mode is restored. 0 when the read
// fails or a name does not fit a 256-character buffer.
mi_u32 _readRegister(_mi_camera_t *camera, const char *name, const char *bitfield, int useCache);
// The same read with its result: 0, or the failure (the value is then 0).
int _readRegisterResult(_mi_camera_t *camera, const char *name, const char *bitfield, int useCache, mi_u32 *value);

// While one lives, the registers (REG or REG:BITFIELD) that this thread reads
// through the two calls above are collected, each once, in the order first
// read; a failed read (no such register or bitfield) is not. A read that asks
// for the device is answered from the cache when it can be: the recorder
// wants the names a computation reads, and must not cost the bus a read it
// would not otherwise make. An inner recorder hands its names on to the
// outer one when it ends. The names stay valid for the life of the program.
class misc_readRecorder {
  public:
    misc_readRecorder();
    ~misc_readRecorder();
    misc_readRecorder(const misc_readRecorder &) = delete;
    misc_readRecorder &operator=(const misc_readRecorder &) = delete;
    const std::vector<const char *> &names() const { return m_names; }
    // Adds a name once (compared without regard to case), kept for good.
    void add(const char *reg, const char *bitfield);

  private:
    misc_readRecorder *m_outer;
    std::vector<const char *> m_names;
};
// Waits of the sensor modules' firmware polls and still sequences all pass
// here, so that a test can count them instead of sleeping. A null hook
// restores the real sleep.
void misc_sleep(int ms);
void misc_setSleepHook(void (*hook)(int ms));

// The register's default from the description; 0 when there is none.
mi_u32 _getRegDefault(_mi_camera_t *camera, const char *name);
// Byte length of the last grabbed frame; 0 when the transport cannot tell.
mi_u32 _lastFrameLength(_mi_camera_t *camera);

// Splits REG:BITFIELD at the first colon into 256-character buffers (either
// output may be null); 1 when there was a colon. A part that does not fit
// leaves both outputs empty and answers 0, so that no caller acts on a
// truncated name.
int misc_splitRegisterBitfield(const char *name, char *regOut, char *bitfieldOut);
// 0 when the written register is the one a configured (possibly combined)
// name refers to, compared without regard to case.
int _regCompare(const char *registerName, const char *configuredName);
mi_u32 _get_bitfieldmask(const _mi_reg_data_t *reg, const char *bitfieldName);
// The bitfield's (or, without one, the register's) mask for a combined name
// of an existing register; else the fallback.
mi_u32 _confirmBitmask(_mi_camera_t *camera, const char *name, mi_u32 fallbackMask);

mi_u32 _bitChanged(mi_u32 oldValue, mi_u32 newValue, mi_u32 mask);
// (value AND mask) moved down to bit 0; 0 for a zero mask.
mi_u32 _bitValue(mi_u32 value, mi_u32 mask);
// value moved up to the mask's lowest bit, not masked; 0 for a zero mask.
mi_u32 _regValue(mi_u32 value, mi_u32 mask);

// 64-bit pairs held high word first.
void _shift_right(mi_u32 *high, mi_u32 *low);
void _shift_left(mi_u32 *high, mi_u32 *low);
mi_u32 _get_val(mi_u32 valueHigh, mi_u32 valueLow, mi_u32 maskHigh, mi_u32 maskLow);
void _write_val(mi_u32 value, mi_u32 maskHigh, mi_u32 maskLow, mi_u32 *destHigh, mi_u32 *destLow);

int _calcSkip(int skip2, int skip4, int skip8);
// 16 when the window [start, end] does not fit size less its 8-pixel border.
int _checkValidContZoom(unsigned size, unsigned start, unsigned end);
_mi_sensorControl_t *_ycbcrOffsets(_mi_sensorControl_t *record);

float _float16ToFloat(mi_u32 code);
// Keeps precision - 6 mantissa bits; 16 keeps all ten.
mi_u32 _floatToFloat16(float x, int precision);
// The buffer's first whitespace-delimited word, moved to its start.
char *_strtrim(char *buffer);
