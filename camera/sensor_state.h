// The per-camera host block handed to the colour pipeline, the snapshot
// code, presets, scripts and control pages: the camera's records and a row
// of optional callback slots, each called with the host context first. A
// caller that finds a slot empty does the work itself or skips it.
#pragma once

#include "colorpipe/colorpipe_states.h"

#include <cstdint>

struct _mi_camera_t;
struct _mi_sensorControl_t;
struct mi_regList_t;
struct tagRECT;
class CColorPipe;
class CDisplay;

// Slots that nothing in the system fills are kept as untyped words.
using sensor_state_slot_t = void *;

// 38 pointer-sized words in this order. Threads: built by the probe thread;
// its slots are called from any thread and add no locking of their own.
struct CSensorState {
    void *pHostContext; // the CApBase that last bound the slot
    _mi_camera_t *pCamera;
    _mi_sensorControl_t *pSensorControl;
    CColorPipe *pColorPipe;
    intptr_t nReserved4;
    CDisplay *pDisplay;
    intptr_t nWord6;
    unsigned (*GetRegister)(void *host, const char *regName, int useCache);
    int (*SetRegister)(void *host, const char *regName, unsigned value);
    unsigned (*GetRegisterAddr)(void *host, int spaceType, unsigned spaceValue, unsigned address, int dataBits,
                                int useCache);
    int (*SetRegisterAddr)(void *host, int spaceType, unsigned spaceValue, unsigned address, int dataBits,
                           unsigned value);
    int (*SetRegisterList)(void *host, mi_regList_t *list);
    // bitfield: null asks about the whole register.
    int (*RegisterOfInterest)(void *host, const char *regName, const char *bitfieldName);
    int (*SendCommand)(void *host, unsigned first, unsigned second, unsigned char *data, unsigned *dataSize,
                       unsigned third, unsigned char *reply, unsigned *replySize);
    // request: a play state (0 pause, 2 stop).
    int (*GetPlayState)(void *host, int request);
    // request: a play state (2 stop); push 1 asks for it, 0 gives it back.
    int (*SetPlayState)(void *host, int request, int push);
    // Presets and scripts, after they change the sensor base address or the image format.
    int (*FormatChanged)(void *host);
    int (*GetSelectionRect)(void *host, tagRECT *rect);
    int (*GetRegSaveFormat)(void *host, int *addressFormat, int *valueFormat);
    // Fills values with count registers from address on; what it answers is not looked at.
    int (*GetRegBurstAddr)(void *host, int spaceType, unsigned spaceValue, unsigned address, int dataBits,
                           unsigned *values, int count);
    int (*SetRegBurstAddr)(void *host, int spaceType, unsigned spaceValue, unsigned address, int dataBits,
                           unsigned *values, int count);
    int (*GetSaveDir)(void *host, char *buffer, int size);
    // A finished preset poll: the register polled (null when none is known
    // there), the mask, and the values read in order.
    void (*PollNotice)(void *host, const char *regName, unsigned mask, const unsigned *values, int count);
    int (*SetOption)(void *host, const char *name, const char *text, int value);
    int (*RefreshSensorFile)(void *host, const char *file);
    // choices: null-terminated array of texts.
    int (*MultipleChoice)(void *host, const char *prompt, const char *const *choices);
    int (*BeginAccessRegs)(void *host);
    int (*EndAccessRegs)(void *host);
    // A preset loaded a register set from the head's PROM: its device
    // address, record type (8 or 12) and label (null: the first of the type).
    void (*LensCalibrationLoaded)(void *host, int address, int recordType, const char *label);
    int (*LogComment)(void *host, const char *text);
    int (*LogDebugTrace)(void *host, const char *text);
    int (*ErrorMessage)(void *host, const char *text, unsigned flags);
    sensor_state_slot_t Reserved32;
    void (*ScriptOutput)(void *host, int stream, const char *text);
    char *(*ScriptInput)(void *host, int stream);
    void (*ScriptInputFree)(void *host, char *text);
    sensor_state_slot_t Reserved36;
    sensor_state_slot_t Reserved37;
};
static_assert(sizeof(CSensorState) == 38 * sizeof(void *), "38 pointer-sized words");

// A new record with its sixteen slots filled and the host context empty;
// null when there is no memory.
CSensorState *new_SensorState(_mi_camera_t *camera, _mi_sensorControl_t *sensorControl);
void delete_SensorState(CSensorState *state);

// Hands one bitfield write to the host's register-list slot, whose write
// reads the register and merges the field in under one hold of the register
// lock: a read here and a write through the register slot would let another
// thread's write of the register fall in between and be undone. False when
// the host fills no list slot; *result, when given, gets the slot's answer.
bool SetBitfieldThroughList(CSensorState *state, const char *reg, const char *bitfield, unsigned value,
                            int *result = nullptr);

// The functions new_SensorState puts into the slots; host is the CApBase of
// word 0.
int g_SetRegister(void *host, const char *regName, unsigned value);
int g_SetRegisterAddr(void *host, int spaceType, unsigned spaceValue, unsigned address, int dataBits, unsigned value);
int g_SetRegisterList(void *host, mi_regList_t *list);
int g_SendCommand(void *host, unsigned first, unsigned second, unsigned char *data, unsigned *dataSize, unsigned third,
                  unsigned char *reply, unsigned *replySize);
int g_BeginAccessRegs(void *host);
int g_EndAccessRegs(void *host);
int g_GetSaveDir(void *host, char *buffer, int size);
int g_SetOption(void *host, const char *name, const char *text, int value);
int g_MultipleChoice(void *host, const char *prompt, const char *const *choices);
int g_LogComment(void *host, const char *text);
int g_LogDebugTrace(void *host, const char *text);
int g_ErrorMessage(void *host, const char *text, unsigned flags);
void g_ScriptOutput(void *host, int stream, const char *text);
char *g_ScriptInput(void *host, int stream);
void g_ScriptInputFree(void *host, char *text);
int g_RefreshSensorFile(void *host, const char *file);
// Also the colour pipeline's state-change callback.
void g_StateChanged(void *host, TState state, int value);
