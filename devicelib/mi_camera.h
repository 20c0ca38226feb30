// The camera record every layer holds, its transport function table and the
// camera's library context.
#pragma once

#include "mi_errors.h"
#include "mi_osal.h"

#include <cstdint>
#include <mutex>

struct _mi_sensor_t;
struct _mi_chip_t;
struct _mi_camera_t;
struct _mi_reg_data_t;
struct mi_reg_written_t;

enum mi_product_ids {
    MI_UNKNOWN_PRODUCT = 0,
    MI_TORMUL = 4098,
    MI_PALLET_1 = 4099,
    MI_PALLET_1A = 4100,
    MI_NODSKI = 4102,
    MI_PALLET_2 = 4103,
    MI_BRELL_2 = 4104,
    MI_SKELDOR = 4105,
    MI_RUBLEX = 4106,
    MI_QUARRY = 4107,
    MI_QUARRY_XL = 4108,
    MI_PALLET_2X = 4109,
    MI_PALLET_3 = 4110,
    MI_MARDEN_1 = 21845,
    MI_FENWORT_1 = 53504,
};

// Transport type bits.
enum {
    MI_TRANSPORT_USB = 0x1,
    MI_TRANSPORT_PLUGIN = 0x4,
    MI_TRANSPORT_IMAGE_FILE = 0x10,
    MI_TRANSPORT_AVI_FILE = 0x20,
    MI_TRANSPORT_NULL = 0x10000,
};

// Filled by a transport after a grab; the last word is the frame's byte count.
struct _mi_frame_data_t {
    mi_u32 data[405];
};

typedef int (*mi_start_fn)(_mi_camera_t *);
typedef int (*mi_sensor_regs_fn)(_mi_camera_t *, mi_u32 spaceVal, mi_u32 addr, mi_u32 count, mi_u32 *vals);
typedef int (*mi_read_reg_fn)(_mi_camera_t *, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 *val);
typedef int (*mi_write_reg_fn)(_mi_camera_t *, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 val);
typedef int (*mi_regs_fn)(_mi_camera_t *, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 count, mi_u32 *vals);
typedef int (*mi_grab_fn)(_mi_camera_t *, unsigned char *buffer, mi_u32 bufferSize);
typedef int (*mi_frame_data_fn)(_mi_camera_t *, _mi_frame_data_t *);
typedef int (*mi_frame_size_fn)(_mi_camera_t *, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
typedef int (*mi_buffer_size_fn)(_mi_camera_t *, mi_u32 size);
typedef int (*mi_set_mode_fn)(_mi_camera_t *, int mode, mi_u32 value);
typedef int (*mi_get_mode_fn)(_mi_camera_t *, int mode, mi_u32 *value);
typedef int (*mi_init_transport_fn)(_mi_camera_t *, int, int, int, int, int);
typedef int (*mi_sys_regs_fn)(_mi_camera_t *, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 width, mi_u32 count,
                              mi_u32 *vals);
// Seven words, pointer-sized: commands pass buffer addresses in them.
typedef int (*mi_send_command_fn)(_mi_camera_t *, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t);
typedef int (*mi_reserved_fn)(_mi_camera_t *);

// USB-only operations hung off a USB camera; nothing in the system calls them
// through the table, the transport fills it for plug-ins and scripts.
struct mi_usb_ext_ops_t {
    void *USB_Bulk_SendVRCommand;
    void *USB_Bulk_ReadXDATAMemory;
    void *USB_Bulk_WriteXDATAMemory;
    void *USB_Bulk_Read8051Memory;
    void *USB_Bulk_Write8051Memory;
    void *USB_Bulk_ReadSFR;
    void *USB_Bulk_WriteSFR;
    void *USB_Bulk_LoadFrame;
};

// {camera, register address size, register data size, use register cache}:
// one entry of a thread's camera context table. The camera is pointer-sized.
// A closed camera's record may be reused for the next camera at the same
// address while another thread's table still names it, so an entry also
// carries the serial of the camera it was made for.
struct _mi_thread_context_t {
    _mi_camera_t *camera;
    mi_u32 addrSize;
    mi_u32 dataSize;
    mi_u32 useRegCache;
    mi_u32 serial;
};

#define MI_MAX_CAMERAS 50
#define MI_MAX_BASE_ADDRS 16
#define MI_MAX_ID_RULES 4
#define MI_MAX_RULE_VALUES 10

// A PART_NUMBER or PRODUCT_VARIANT rule.
struct mi_part_rule_t {
    mi_u32 shipAddr;
    mi_u32 regAddr;
    mi_u32 addrSize;
    mi_u32 dataSize;
    char regName[256];
    mi_u32 mask;
    mi_u32 numValues;
    mi_u32 values[MI_MAX_RULE_VALUES];
    char number[100];
};

struct mi_reg_rule_t {
    char regName[256];
    mi_u32 mask;
    mi_u32 numValues;
    mi_u32 values[MI_MAX_RULE_VALUES];
};

struct mi_version_step_t {
    char regName[256];
    mi_u32 mask;
    mi_u32 numValues;
    mi_u32 values[MI_MAX_RULE_VALUES];
    int time; // negative: write the first value; 9 or more: wait up to this many ms
};

struct mi_serial_rule_t {
    mi_u32 shipAddr;
    mi_u32 regAddr;
    mi_u32 addrSize;
    mi_u32 dataSize; // 0: the device must be absent
    mi_u32 mask;
    mi_u32 numValues;
    mi_u32 values[MI_MAX_RULE_VALUES];
};

// One OR_MATCH group of identification rules.
struct mi_id_alternative_t {
    mi_reg_rule_t extraDesc;
    mi_reg_rule_t resetIf;
    mi_u32 numSteps;
    mi_version_step_t steps[10];
    mi_u32 numReads;
    mi_reg_rule_t reads[4];
    mi_u32 numSerial;
    mi_serial_rule_t serial[4];
};

// Register cache entry: bit 31 stale, bit 0 volatile.
struct mi_reg_cache_entry_t {
    mi_u32 value;
    mi_u32 flags;
};

// The camera's global context record: 31 words mirroring its mode settings.
struct mi_global_context_t {
    mi_u32 spoofWidth, spoofHeight;
    mi_u32 hwBuffering;
    mi_u32 xdmaLogical, xdmaPhyRegion, xdmaPhyA15, hdr, xdmaAdvBase;
    mi_u32 bitsPerClock, clocksPerPixel, pixclkPolarity;
    int32_t valid;
    mi_u32 rx[9];
    mi_u32 stereoMode;
    mi_u32 farAccess[4];
    mi_u32 lsbAligned, ccir656, interlaced, outputPort, pixelPack;
};
static_assert(sizeof(mi_global_context_t) == 31 * 4, "global context record is 31 words");

// Receiver settings, in the order of the modes MI_RX_TYPE .. MI_RX_MSB_FIRST.
enum {
    MI_RX_IDX_TYPE,
    MI_RX_IDX_LANES,
    MI_RX_IDX_BIT_DEPTH,
    MI_RX_IDX_MODE,
    MI_RX_IDX_CLASS,
    MI_RX_IDX_SYNC_CODE,
    MI_RX_IDX_EMBEDDED_DATA,
    MI_RX_IDX_VIRTUAL_CHANNEL,
    MI_RX_IDX_MSB_FIRST
};

struct _mi_common_context_t {
    mi_u32 bitsPerClock;
    mi_u32 clocksPerPixel;
    mi_u32 pixclkPolarity;
    mi_u32 swUnswizzle;
    mi_u32 unswizzleMode;
    mi_u32 errorCheckMode;
    mi_u32 maxTransferSize;
    mi_u32 regCacheCount;
    mi_reg_cache_entry_t *regCache;
    osal_critical_section_t regLock;
    void *transportData;
    mi_u32 descVersion;
    mi_u32 numBaseAddrs;
    mi_u32 baseAddrs[MI_MAX_BASE_ADDRS];
    mi_u32 rxFlagE0, rxFlagE6;
    mi_u32 numPartRules;
    mi_part_rule_t partRules[MI_MAX_ID_RULES];
    // The transport's own register functions, under the locking slots.
    mi_sensor_regs_fn rawReadSensorRegisters;
    mi_sensor_regs_fn rawWriteSensorRegisters;
    mi_read_reg_fn rawReadRegister;
    mi_write_reg_fn rawWriteRegister;
    mi_regs_fn rawReadRegisters;
    mi_regs_fn rawWriteRegisters;
    void *devNotifyEnable;
    void *devNotifyMatchChange;
    mi_u32 hwBuffering;
    int (*hwUnswizzleHook)(_mi_camera_t *, mi_u32 mode);
    int (*hwBufferingHook)(_mi_camera_t *, mi_u32 value);
    mi_u32 unusableAddrs[4];
    mi_u32 probeNonSocOnly, probeSocOnly, probeAddrSize;
    mi_u32 allowFarAccess;
    mi_u32 probeParse;
    mi_u32 directVarAccess;
    const char *(*deviceName)(_mi_camera_t *);
    char mutexName[256];
    char contextName[256];
    char regCacheName[256];
    void *globalHandle;
    void *regCacheHandle;
    mi_global_context_t *global;
    _mi_thread_context_t ownThread;
    mi_u32 hdr;
    void *devNotifyDisable;
    char driverInfo[256];
    mi_u32 rx[9];
    mi_u32 stereoMode;
    mi_u32 numAlternatives;
    mi_id_alternative_t alternatives[MI_MAX_ID_RULES];
    mi_u32 lsbAligned, nackRetries, ccir656, interlaced, outputPort, pixelPack;
    mi_sys_regs_fn rawReadSysRegister;
    mi_sys_regs_fn rawWriteSysRegister;
    mi_send_command_fn rawSendCommand;
    mi_u32 numVariantRules;
    mi_part_rule_t variantRules[MI_MAX_ID_RULES];
    // Told of the sensor-register writes that held (mi_SetRegisterWatch).
    void (*regWatch)(void *context, const _mi_reg_data_t *reg, mi_u32 mask);
    void *regWatchContext;
    // Told of the registers a thread's writes reached once it lets go of the
    // register lock (mi_SetRegisterFollowUp); how many such calls run now.
    void (*regFollowUp)(void *context, const struct mi_reg_written_t *writes, mi_u32 count);
    void *regFollowUpContext;
    mi_u32 regFollowUpsRunning;
};

struct _mi_camera_t {
    int32_t product_id;
    int32_t product_version;
    char product_name[256];
    int32_t firmware_version;
    char transport_name[256];
    mi_u32 transport_type;
    _mi_common_context_t *context;
    _mi_sensor_t *sensor;
    int32_t num_chips;
    _mi_chip_t *chip;
    mi_usb_ext_ops_t *usb_ext;
    // Transport function table; a null slot means the transport lacks it.
    mi_start_fn startTransport;
    mi_start_fn stopTransport;
    mi_sensor_regs_fn readSensorRegisters;
    mi_sensor_regs_fn writeSensorRegisters;
    mi_reserved_fn reserved;
    mi_read_reg_fn readRegister;
    mi_write_reg_fn writeRegister;
    mi_regs_fn readRegisters;
    mi_regs_fn writeRegisters;
    mi_grab_fn grabFrame;
    mi_frame_data_fn getFrameData;
    mi_frame_size_fn updateFrameSize;
    mi_buffer_size_fn updateBufferSize;
    mi_set_mode_fn setMode;
    mi_get_mode_fn getMode;
    mi_init_transport_fn initTransport;
};

// Generic entry points: the camera's slot, or 16 when the slot is null.
int mi_startTransport(_mi_camera_t *cam);
int mi_stopTransport(_mi_camera_t *cam);
int mi_readSensorRegisters(_mi_camera_t *cam, mi_u32 spaceVal, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int mi_writeSensorRegisters(_mi_camera_t *cam, mi_u32 spaceVal, mi_u32 addr, mi_u32 count, mi_u32 *vals);
int mi_readRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 *val);
int mi_writeRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 val);
int mi_readRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 count, mi_u32 *vals);
int mi_writeRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 count, mi_u32 *vals);
int mi_grabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize);
int mi_getFrameData(_mi_camera_t *cam, _mi_frame_data_t *data);
int mi_updateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
int mi_updateBufferSize(_mi_camera_t *cam, mi_u32 size);
int mi_setMode(_mi_camera_t *cam, int mode, mi_u32 value);
int mi_getMode(_mi_camera_t *cam, int mode, mi_u32 *value);
int mi_sendCommand(_mi_camera_t *cam, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g);
int _generic_sendCommand(_mi_camera_t *cam, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g);

// Context life cycle.
int _init_common_context(_mi_camera_t *cam);
int mi_InitCameraContext(_mi_camera_t *cam);
void _free_common_context(_mi_camera_t *cam);
void mi_FreeCameraContext(_mi_camera_t *cam);
// Frees a camera record a transport made: its private record, sensor,
// context and the record itself. Transports with more state free that first.
void _free_camera_record(_mi_camera_t *cam);
int _init_global_context(_mi_camera_t *cam);
void _free_global_context(_mi_camera_t *cam);

// Per-thread camera context table.
extern int gTlsContext;
extern const _mi_thread_context_t tlContextDefault;
_mi_thread_context_t *_thread_local_context(_mi_camera_t *cam);
// Guards every camera's own thread record: any thread's mi_setMode writes it
// while another thread entering copies it into its new table. Never held
// across _thread_local_context, which may enter the thread itself.
std::mutex &_own_thread_lock();
void mi_EnterThread();
void mi_ExitThread();
void _remove_thread_context(_mi_camera_t *cam);
