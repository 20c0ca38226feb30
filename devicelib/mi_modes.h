// Numbered camera modes: settings that are not sensor registers.
#pragma once

#include "mi_camera.h"

// The values run from 0 to 63 without 8, 9, 10 and 45, sixty in all, and are not listed in numeric
// order. The name table follows the order used here.
enum mi_modes {
    MI_ERROR_CHECK_MODE = 0,
    MI_REG_ADDR_SIZE = 1,
    MI_REG_DATA_SIZE = 2,
    MI_USE_REG_CACHE = 3,
    MI_SW_UNSWIZZLE_MODE = 4,
    MI_UNSWIZZLE_MODE = 5,
    MI_SW_UNSWIZZLE_DEFAULT = 6,
    MI_DATA_IS_SWIZZLED = 7,
    MI_ERROR_LOG_TYPE = 11,
    MI_SPOOF_SIZE = 12,
    MI_SPOOF_SUPPORTED = 13,
    MI_HW_BUFFERING = 14,
    MI_OUTPUT_CLOCK_FREQ = 15,
    MI_ALLOW_FAR_ACCESS = 16,
    MI_PIXCLK_POLARITY = 17,
    MI_SENSOR_POWER = 18,
    MI_SENSOR_RESET = 19,
    MI_SHIP_SPEED = 20,
    MI_DIRECT_VAR_ACCESS = 21,
    MI_XDMA_LOGICAL = 22,
    MI_XDMA_PHY_A15 = 23,
    MI_XDMA_PHY_REGION = 24,
    MI_XDMA_ADV_BASE = 29,
    MI_HW_FRAME_COUNT = 25,
    MI_HW_FRAME_COUNT_MASK = 50,
    MI_TAVU = 26,
    MI_COMPRESSED_LENGTH = 27,
    MI_SENSOR_SHUTDOWN = 28,
    MI_PIXCLK_FREQ = 30,
    MI_SIMUL_REG_FRAMEGRAB = 31,
    MI_DETECT_FRAME_SIZE = 32,
    MI_BITS_PER_CLOCK = 33,
    MI_CLOCKS_PER_PIXEL = 34,
    // MI_RX_TYPE to MI_RX_MSB_FIRST must stay consecutive, because the mode code uses the distance
    // from MI_RX_TYPE as an array index.
    MI_RX_TYPE = 35,
    MI_RX_LANES = 36,
    MI_RX_BIT_DEPTH = 37,
    MI_RX_MODE = 38,
    MI_RX_CLASS = 39,
    MI_RX_SYNC_CODE = 40,
    MI_RX_EMBEDDED_DATA = 41,
    MI_RX_VIRTUAL_CHANNEL = 42,
    MI_RX_MSB_FIRST = 43,
    MI_RX_CCIR656 = 55,
    MI_RX_INTERLACED = 56,
    MI_HDMI_MODE = 44,
    MI_MEM_CAPTURE = 46,
    MI_MEM_CAPTURE_CYCLE = 57,
    MI_MEM_CAPTURE_PROGRESS = 47,
    MI_MEM_CAPTURE_MB = 48,
    MI_STEREO_MODE = 49,
    MI_GRABFRAME_TIMEOUT = 51,
    MI_HW_FRAME_TIME = 52,
    MI_LSB_ALIGNED = 53,
    MI_NACK_RETRIES = 54,
    MI_TRIGGER_HIGH_WIDTH = 58,
    MI_TRIGGER_LOW_WIDTH = 59,
    MI_TRIGGER = 60,
    MI_OUTPUT_PORT = 61,
    MI_PIXEL_PACK = 62,
    MI_PARITY = 63,
};

// Mode values travel as mi_u32, so MI_RX_UNKNOWN is stored and read back as the unsigned form of
// -1 and needs a cast before a signed comparison.
enum { MI_RX_UNKNOWN = -1, MI_RX_DISABLED = 0, MI_RX_PARALLEL = 1, MI_RX_CCP = 2, MI_RX_MIPI = 3, MI_RX_WEXLAN = 4 };
enum { MI_RX_WEXLAN_S = 0, MI_RX_WEXLAN_SPS = 1, MI_RX_WEXLAN_SPP = 2, MI_RX_WEXLAN_DSLR = 3 };
enum { MI_PARITY_NONE = 0, MI_PARITY_ODD = 1, MI_PARITY_EVEN = 2, MI_PARITY_MARK = 3, MI_PARITY_SPACE = 4 };
enum { MI_MEM_CAPTURE_LINEAR = 0, MI_MEM_CAPTURE_CIRCULAR = 1 };
enum { MI_HDMI_OFF = 0, MI_HDMI_1080p60 = 1, MI_HDMI_720p60 = 2, MI_HDMI_1080p30 = 3 };
// _SetMode stores the stereo mode without a range check, so a value outside this list comes back
// from _GetMode unchanged.
enum { MI_STEREO_LEFT = 0, MI_STEREO_RIGHT = 1, MI_STEREO_ROWWISE = 2, MI_STEREO_BLEND = 3 };

struct mi_mode_name_t {
    int mode;
    const char *name;
};

// 60 named modes in table order, then {0, nullptr}.
extern const mi_mode_name_t mi_modes_tab[61];

// {frequency in Hz, 4-bit code} of the FPGA boards' output clock, then {0, 0}.
struct mi_clock_row_t {
    mi_u32 freq;
    mi_u32 code;
};
extern const mi_clock_row_t pallet2_freq[13];

// _SetMode and _GetMode hand MI_OUTPUT_CLOCK_FREQ to these two and return their result as it is.
int _setOutputClock(_mi_camera_t *cam, mi_u32 freq);
int _getOutputClock(_mi_camera_t *cam, mi_u32 *value);

// Needs a camera with a context; otherwise the call is logged as an error. MI_CAMERA_SUCCESS does
// not prove a change, since some modes accept a value and ignore it.
int _SetMode(_mi_camera_t *cam, int mode, mi_u32 value);
int _GetMode(_mi_camera_t *cam, int mode, mi_u32 *value);
