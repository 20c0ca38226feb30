// The row of host callbacks that the main window installs into a camera
// object: 16 function slots, then the 16 context words each slot passes
// first.
#pragma once

enum {
    AP_CB_SET_SENSOR_REGISTER,
    AP_CB_BEFORE_SET_SENSOR_REG,
    AP_CB_AFTER_SET_SENSOR_REG,
    AP_CB_BEGIN_ACCESS_REGS,
    AP_CB_END_ACCESS_REGS,
    AP_CB_GET_SAVE_DIR,
    AP_CB_STATE_CHANGED,
    AP_CB_SET_OPTION,
    AP_CB_MULTIPLE_CHOICE,
    AP_CB_LOG_COMMENT,
    AP_CB_LOG_DEBUG_TRACE,
    AP_CB_ERROR_MESSAGE,
    AP_CB_SCRIPT_OUTPUT,
    AP_CB_SCRIPT_INPUT,
    AP_CB_SCRIPT_INPUT_FREE,
    AP_CB_REFRESH_SENSOR_FILE,
    AP_CB_COUNT
};

struct apbase_callbacks_t {
    // The register-changed notice; the space mask is always 0.
    void (*SetSensorRegister)(void *ctx, int spaceType, unsigned spaceValue, unsigned address, int dataBits,
                              unsigned value, unsigned spaceMask);
    // 0 refuses the write.
    int (*BeforeSetSensorReg)(void *ctx, const char *reg, unsigned value, int flags);
    // reg is null after a format change.
    void (*AfterSetSensorReg)(void *ctx, const char *reg, unsigned value, int flags);
    int (*BeginAccessRegs)(void *ctx);
    int (*EndAccessRegs)(void *ctx);
    int (*GetSaveDir)(void *ctx, char *buffer, int size);
    void (*StateChanged)(void *ctx, const char *state, int value);
    int (*SetOption)(void *ctx, const char *name, const char *text, int value);
    // choices: each text ends with a NUL, an empty text ends the block;
    // answers the index chosen or -1.
    int (*MultipleChoice)(void *ctx, const char *prompt, const char *choices);
    int (*LogComment)(void *ctx, const char *text);
    int (*LogDebugTrace)(void *ctx, const char *text);
    int (*ErrorMessage)(void *ctx, const char *text, unsigned flags);
    // stream 1 standard error, else standard output.
    void (*ScriptOutput)(void *ctx, int stream, const char *text);
    char *(*ScriptInput)(void *ctx, int stream);
    void (*ScriptInputFree)(void *ctx, char *text);
    int (*RefreshSensorFile)(void *ctx, const char *file);
    void *context[AP_CB_COUNT];
};
