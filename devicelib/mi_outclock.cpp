// Output clock of the boards that can drive the sensor's input clock
// (MI_OUTPUT_CLOCK_FREQ): a code register on the FPGA boards, a clock
// synthesiser on the later ones.
#include "mi_modes.h"
#include "mi_sensor.h"

#include <cstdint>
#include <cstdlib>

// Rows rise by frequency, not by code, because row_for_frequency keeps the last row that fits. The
// zero frequency ends both loops over the table, so new rows go before it and in order.
const mi_clock_row_t pallet2_freq[13] = {
    {6750000, 0},   {10000000, 8}, {12000000, 1}, {13500000, 2},  {20000000, 9}, {24000000, 3}, {27000000, 4},
    {40000000, 10}, {48000000, 5}, {54000000, 6}, {80000000, 11}, {96000000, 7}, {0, 0},
};

namespace {

const mi_u32 kCodeReg = 27;
const mi_u32 kSynthShip = 0xD2;
const int64_t kSynthRef = 24000000;

bool fpga_clock_board(int product)
{
    return product == MI_PALLET_2 || product == MI_QUARRY || product == MI_QUARRY_XL;
}

bool synth_clock_board(int product)
{
    return product == MI_PALLET_2X || product == MI_PALLET_3;
}

// Rounds down to a frequency in the table: 25000000 passes the 24000000 row and stops short of
// 27000000, so code 3 is chosen. A request under 6750000 matches no row and gets the first one.
const mi_clock_row_t *row_for_frequency(mi_u32 freq)
{
    const mi_clock_row_t *best = &pallet2_freq[0];
    for (const mi_clock_row_t *row = pallet2_freq; row->freq; ++row)
        if (row->freq <= freq)
            best = row;
    return best;
}

// The code register is a register of the board's first chip.
int code_register_chip(_mi_camera_t *cam, mi_u32 *ship)
{
    if (!cam->chip || cam->num_chips < 1)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "board has no clock chip", __FILE__, __func__, __LINE__);
    // Register access depends on the camera's address and data size modes, so they are set to the
    // first chip's own sizes before the code register is touched. They stay that way on return.
    _SetMode(cam, MI_REG_ADDR_SIZE, cam->chip[0].addr_size);
    _SetMode(cam, MI_REG_DATA_SIZE, cam->chip[0].data_size);
    *ship = cam->chip[0].base_addr;
    return MI_CAMERA_SUCCESS;
}

// Reads the code register of the board's first chip.
int read_code_register(_mi_camera_t *cam, mi_u32 *ship, mi_u32 *reg)
{
    int rc = code_register_chip(cam, ship);
    return rc == MI_CAMERA_SUCCESS ? mi_readRegister(cam, *ship, kCodeReg, reg) : rc;
}

int set_fpga_clock(_mi_camera_t *cam, mi_u32 freq)
{
    mi_u32 ship = 0, reg = 0;
    int rc = read_code_register(cam, &ship, &reg);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // Only the low four bits hold the clock code; the rest of the register is written back as
    // read. With 0xA5 in the register and 25000000 asked for, 0xA3 is written.
    return mi_writeRegister(cam, ship, kCodeReg, (reg & ~0xFu) | row_for_frequency(freq)->code);
}

int get_fpga_clock(_mi_camera_t *cam, mi_u32 *value)
{
    mi_u32 ship = 0, reg = 0;
    int rc = read_code_register(cam, &ship, &reg);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The table covers codes 0 to 11. For 12 to 15 the loop runs out, the answer is an error and
    // the caller's value is left as it was.
    for (const mi_clock_row_t *row = pallet2_freq; row->freq; ++row) {
        if (row->code == (reg & 0xF)) {
            *value = row->freq;
            return MI_CAMERA_SUCCESS;
        }
    }
    return MI_CAMERA_ERROR;
}

// One candidate: the reference is divided by q + 2, multiplied by n = 2 * b + 8 + o to give the
// loop frequency, then divided by d. The distance is the error against the target in hertz.
struct synth_setting_t {
    int q, b, o, d;
    int64_t distance;
};

// Tries every output divider for one loop frequency; true on an exact hit.
bool try_dividers(int64_t loop, int64_t target, synth_setting_t *best, synth_setting_t cand)
{
    // The candidate is a by-value copy, so its divider can be stepped freely. The comparison is
    // strict, so of two equally close settings the earlier one stays.
    for (cand.d = 4; cand.d <= 127; ++cand.d) {
        int64_t out = (loop + cand.d / 2) / cand.d;
        cand.distance = llabs(out - target);
        if (cand.distance < best->distance)
            *best = cand;
        if (best->distance == 0)
            return true;
    }
    return false;
}

synth_setting_t search_synth(mi_u32 freq)
{
    synth_setting_t best = {0, 0, 0, 4, INT64_MAX};
    for (int q = 0; q <= 127; ++q) {
        // The division truncates, and get_synth_clock must truncate the same way to report the
        // same figure. References under 250000 are skipped, which makes q = 94 the last one used.
        int64_t ref = kSynthRef / (q + 2);
        if (ref < 250000)
            continue;
        for (int b = 0; b <= 1023; ++b) {
            for (int o = 0; o <= 1; ++o) {
                int64_t n = 2 * b + 8 + o;
                int64_t loop = ref * n;
                // The limit on n keeps b at 507 or less, so its high part fits the low bits of
                // register 64. For 24000000 the first hit is q 0, b 4, o 0: 12000000 * 16 is
                // 192000000, and d = 8 is exact.
                if (n < 16 || n > 1023 || loop < 100000000 || loop > 400000000)
                    continue;
                if (try_dividers(loop, freq, &best, {q, b, o, 4, 0}))
                    return best;
            }
        }
    }
    return best;
}

int charge_pump(int n)
{
    // The answers are multiples of 4, so they leave the two lowest bits of register 64 free for
    // the top of b.
    if (n <= 44)
        return 0;
    if (n <= 479)
        return 4;
    if (n <= 639)
        return 8;
    return n <= 799 ? 12 : 16;
}

// Writes the (register, value) pairs in order; answers the first failure.
int write_synth(_mi_camera_t *cam, const mi_u32 (*pairs)[2], int count)
{
    int first = MI_CAMERA_SUCCESS;
    for (int i = 0; i < count; ++i) {
        // A failed write does not stop the remaining ones; only the first error code is
        // remembered.
        int rc = mi_writeRegister(cam, kSynthShip, pairs[i][0], pairs[i][1]);
        if (first == MI_CAMERA_SUCCESS)
            first = rc;
    }
    return first;
}

void synth_sizes(_mi_camera_t *cam)
{
    _SetMode(cam, MI_REG_ADDR_SIZE, 8);
    _SetMode(cam, MI_REG_DATA_SIZE, 8);
}

int set_synth_clock(_mi_camera_t *cam, mi_u32 freq)
{
    synth_sizes(cam);
    if (freq == 0) {
        const mi_u32 off[][2] = {{9, 0}};
        return write_synth(cam, off, 1);
    }
    const mi_u32 prepare[][2] = {{19, 0xF5}, {18, 0x30}};
    int rc = write_synth(cam, prepare, 2);
    synth_setting_t s = search_synth(freq);
    int n = 2 * s.b + 8 + s.o;
    // The order matters: register 9, whose bit 0 get_synth_clock takes as clock on, is written
    // after the dividers.
    const mi_u32 settings[][2] = {
        {64, static_cast<mi_u32>(0xC0 + charge_pump(n) + (s.b >> 8))},
        {65, static_cast<mi_u32>(s.b & 0xFF)},
        {66, static_cast<mi_u32>(s.o * 128 + s.q)},
        {12, static_cast<mi_u32>(s.d)},
        {71, 8},
        {68, 0x20},
        {9, 1},
    };
    int wrc = write_synth(cam, settings, 7);
    if (rc == MI_CAMERA_SUCCESS)
        rc = wrc;
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The nearest setting has been written by now even when it misses by 1000 Hz or more; the
    // error tells the caller that the clock is not the one asked for.
    return s.distance < 1000 ? MI_CAMERA_SUCCESS : MI_CAMERA_ERROR;
}

int get_synth_clock(_mi_camera_t *cam, mi_u32 *value)
{
    synth_sizes(cam);
    const mi_u32 regs[5] = {9, 64, 65, 66, 12};
    mi_u32 v[5] = {};
    for (int i = 0; i < 5; ++i) {
        int rc = mi_readRegister(cam, kSynthShip, regs[i], &v[i]);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
        // A stopped clock reads as 0, and its divider registers are not read at all.
        if (i == 0 && !(v[0] & 1)) {
            *value = 0;
            return MI_CAMERA_SUCCESS;
        }
    }
    int64_t q = v[3] & 0x7F;
    // Undoes the packing of set_synth_clock. Registers 65 = 4, 66 = 0 and 12 = 8 with 0xC0 in 64
    // give n = 16, a loop of 192000000 and a result of 24000000.
    int64_t n = 2 * ((((v[1] & 3) << 8) | (v[2] & 0xFF))) + 8 + (v[3] >> 7);
    int64_t d = v[4] & 0x7F;
    if (d == 0)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "clock synthesiser has no output divider", __FILE__, __func__,
                           __LINE__);
    int64_t loop = kSynthRef / (q + 2) * n;
    *value = static_cast<mi_u32>((loop + d / 2) / d);
    return MI_CAMERA_SUCCESS;
}

} // namespace

// Zero means different things by board: the synthesiser is switched off, while the code register
// has no off state and falls to its lowest frequency.
int _setOutputClock(_mi_camera_t *cam, mi_u32 freq)
{
    if (fpga_clock_board(cam->product_id))
        return set_fpga_clock(cam, freq);
    if (synth_clock_board(cam->product_id))
        return set_synth_clock(cam, freq);
    return MI_CAMERA_NOT_SUPPORTED;
}

int _getOutputClock(_mi_camera_t *cam, mi_u32 *value)
{
    if (fpga_clock_board(cam->product_id))
        return get_fpga_clock(cam, value);
    if (synth_clock_board(cam->product_id))
        return get_synth_clock(cam, value);
    return MI_CAMERA_NOT_SUPPORTED;
}
