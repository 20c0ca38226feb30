/*
 * Keeps one simulated camera's registers and works out from them what its frames look like and
 * when they are due. The constructor stores the description's defaults in the bus or processor
 * model and maps each register and bitfield name to its place. Host writes through the bus reach
 * the same stores, and shot() and framePeriod() look the values up by name, so a picture follows
 * the registers as they stand. value() and set() lock the bus mutex themselves and must not be
 * called with it held.
 */
#include "demo_camera.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <initializer_list>
#include <thread>

namespace {

// The highest set bit decides, not the number of bits: 0x0100 already takes 2 bytes, and a mask of
// 0 gives 1.
uint32_t bytes_of_mask(uint32_t mask)
{
    return mask > 0xFFFF ? 4 : mask > 0xFF ? 2 : 1;
}

DemoReg where(const _mi_reg_data_t &reg)
{
    DemoReg r;
    const _mi_addr_space_t *rec = reg.addr_space_rec;
    r.type = rec ? rec->type : static_cast<uint32_t>(MI_REG_ADDR);
    // A far type can only have come from a record, so rec is not null in the first branch.
    r.space = r.type == MI_FAR1_REG_ADDR || r.type == MI_FAR2_REG_ADDR ? rec->far_ship_addr : rec ? rec->value : 0;
    r.addr = reg.reg_addr;
    r.bytes = bytes_of_mask(reg.mask);
    r.described = reg.default_val;
    return r;
}

// The first of the names the description has, or null.
const char *first(const std::map<std::string, DemoReg> &regs, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (regs.count(n))
            return n;
    // value() and relative() accept this null and answer with their fallback and 1.0.
    return nullptr;
}

// The raw demo sensor's analog stage: the gain of each code it realises, in
// rising order. A code between two of them gets the lower one.
struct AnalogStep {
    uint32_t code;
    double gain;
};
constexpr AnalogStep kAnalogSteps[] = {
    {0x00, 1.0},       {0x01, 1.03125}, {0x02, 1.0703125}, {0x03, 1.1015625}, {0x04, 1.140625}, {0x05, 1.1875},
    {0x06, 1.234375},  {0x07, 1.28125}, {0x08, 1.3359375}, {0x09, 1.390625},  {0x0A, 1.453125}, {0x0B, 1.5234375},
    {0x0C, 1.6015625}, {0x0D, 1.6875},  {0x0E, 1.778125},  {0x0F, 1.8828125}, {0x10, 2.0},      {0x12, 2.140625},
    {0x14, 2.28125},   {0x16, 2.46875}, {0x18, 2.671875},  {0x1A, 2.90625},   {0x1C, 3.203125}, {0x1E, 3.55625},
    {0x20, 4.0},       {0x24, 4.5625},  {0x28, 5.34375},   {0x2C, 6.40625},   {0x30, 8.0},      {0x38, 10.6875},
};

// The last step not above the code wins, so the table must stay in rising order. Code 0x11 gets
// the 2.0 of 0x10, and codes from 0x38 to 0xFF all get 10.6875.
double analog_gain(uint32_t code)
{
    double gain = kAnalogSteps[0].gain;
    for (const AnalogStep &s : kAnalogSteps)
        if (s.code <= (code & 0xFF))
            gain = s.gain;
    return gain;
}

} // namespace

DemoCamera::DemoCamera(const _mi_sensor_t *sensor, int processorStyle)
{
    ship_ = sensor->ship_addr;
    bus_.absentNack = true;
    // A window streams for hours: the log of the tests' bus would only grow.
    bus_.keepLog = false;
    if (processorStyle) {
        hasProcessor_ = true;
        processor_.style = processorStyle;
        processor_.learn(sensor, sensor->reg_addr_size == 16 && sensor->reg_data_size == 16 ? 2 : 1);
        // The bus keeps a pointer to a member, so the camera must stay at the address where it was
        // built.
        bus_.models[ship_] = &processor_;
    } else {
        bus_.devices[ship_];
    }
    // Has to come last: setDefault() picks the store by hasProcessor_ and ship_.
    learn(sensor);
}

void DemoCamera::learn(const _mi_sensor_t *sensor)
{
    for (mi_u32 i = 0; sensor->regs && i < sensor->num_regs; ++i) {
        const _mi_reg_data_t &reg = sensor->regs[i];
        DemoReg r = where(reg);
        regs_.emplace(reg.unique_desc, r);
        for (mi_u32 b = 0; reg.bitfields && b < reg.num_bitfields; ++b) {
            DemoReg field = r;
            field.mask = reg.bitfields[b].mask;
            regs_.emplace(std::string(reg.unique_desc) + ":" + reg.bitfields[b].name, field);
            // emplace keeps the first entry, so a field name shared by several registers means the
            // first one described; the others are reached as "REG:FIELD".
            regs_.emplace(reg.bitfields[b].name, field);
        }
        setDefault(r, reg.default_val);
    }
}

// Takes no lock: learn() runs during construction, and set() already holds the mutex. The value
// replaces the whole register, whatever the mask of r.
void DemoCamera::setDefault(const DemoReg &r, uint32_t value)
{
    switch (r.type) {
    case MI_REG_ADDR:
        if (hasProcessor_)
            processor_.regs[r.addr] = value;
        else
            bus_.devices[ship_][r.addr] = value;
        break;
    case MI_MCU_ADDR:
        processor_.setVar(r.space, r.addr, r.bytes, value);
        break;
    case MI_SFR_ADDR:
        processor_.setMemory(r.space, r.addr, r.bytes, value);
        break;
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        bus_.devices[r.space][r.addr] = value;
        break;
    default:
        break;
    }
}

uint32_t DemoCamera::value(const char *name, uint32_t fallback)
{
    auto it = name ? regs_.find(name) : regs_.end();
    if (it == regs_.end())
        return fallback;
    const DemoReg &r = it->second;
    std::lock_guard<std::mutex> lock(bus_.mutex);
    uint32_t raw = 0;
    switch (r.type) {
    case MI_REG_ADDR:
        raw = hasProcessor_ ? processor_.regs[r.addr] : bus_.devices[ship_][r.addr];
        break;
    case MI_MCU_ADDR:
        raw = processor_.var(r.space, r.addr, r.bytes);
        break;
    case MI_SFR_ADDR:
        raw = processor_.memory(r.space, r.addr, r.bytes);
        break;
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR:
        raw = bus_.devices[r.space][r.addr];
        break;
    default:
        return fallback;
    }
    // The test for 0 is needed because __builtin_ctz(0) is undefined. With mask 0x0300 a raw
    // 0x0234 gives 0x0200 >> 8 = 2.
    return r.mask ? (raw & r.mask) >> __builtin_ctz(r.mask) : raw;
}

double DemoCamera::relative(const char *name)
{
    auto it = name ? regs_.find(name) : regs_.end();
    if (it == regs_.end() || it->second.described == 0)
        return 1.0;
    return double(value(name)) / it->second.described;
}

// The analog stage codes its gain in steps (low byte); the other gain
// registers are linear in their code.
double DemoCamera::globalGain()
{
    auto it = regs_.find("ANALOG_GAIN");
    if (it == regs_.end())
        return relative(first(regs_, {"GLOBAL_GAIN", "AE_GAIN"}));
    // Both codes go through the table before dividing, as the codes themselves are not
    // proportional to gain: from default 0x10 to 0x20 is 4.0 / 2.0 = 2.
    return analog_gain(value("ANALOG_GAIN")) / analog_gain(it->second.described);
}

void DemoCamera::set(const char *name, uint32_t v)
{
    auto it = regs_.find(name);
    if (it == regs_.end())
        return;
    std::lock_guard<std::mutex> lock(bus_.mutex);
    setDefault(it->second, v);
}

SimShot DemoCamera::shot(const _mi_sensor_t *sensor)
{
    SimShot s;
    s.width = sensor->width;
    s.height = sensor->height;
    s.pixels = sensor->image_type == MI_YCBCR    ? SimPixels::YCbCr
               : sensor->image_type == MI_RGB565 ? SimPixels::Rgb565
                                                 : SimPixels::Bayer;
    s.bits = sensor->pixel_bits;
    s.exposure = relative(first(regs_, {"COARSE_INTEGRATION_TIME", "AE_INTEGRATION_TIME"}));
    double global = globalGain();
    const char *channels[4] = {"GREEN1_GAIN", "RED_GAIN", "BLUE_GAIN", "GREEN2_GAIN"};
    // The common gain multiplies each channel's own: a global 2 with RED_GAIN at 1.5 times its
    // default gives red 3.
    for (int c = 0; c < 4; ++c)
        s.gain[c] = global * relative(first(regs_, {channels[c]}));
    s.pedestal = value("DATA_PEDESTAL");
    s.pattern = value("TEST_PATTERN_MODE");
    s.mirror = value(first(regs_, {"HORIZ_MIRROR", "MIRROR"})) != 0;
    s.flip = value(first(regs_, {"VERT_FLIP", "FLIP"})) != 0;
    s.ycbcr.swapBytes = value("OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_BYTES") != 0;
    s.ycbcr.swapCbCr = value("OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_RED_BLUE") != 0;
    // These three test for 0, so their fallback of 1 leaves the option off when the field is not
    // described.
    s.ycbcr.signedChroma = value("YUV_YCBCR_CONTROL:FM_AUV_OFFSET", 1) == 0;
    s.ycbcr.fullRange = value("YUV_YCBCR_CONTROL:FM_NORMALIZE", 1) == 0;
    s.ycbcr.bt709 = value("YUV_YCBCR_CONTROL:SELECT_601", 1) == 0;
    return s;
}

std::chrono::microseconds DemoCamera::framePeriod()
{
    if (!hasLineTiming())
        return std::chrono::microseconds(33333);
    // A longer integration than the frame stretches the frame.
    double lines = std::max<double>(value("FRAME_LENGTH_LINES"), double(value("COARSE_INTEGRATION_TIME")) + 1);
    const double divider = value("RESET_REGISTER:PARALLEL_EN") ? 2 : 1;
    // For example 2200 clocks, divider 2 and 1125 lines give 4950000 / 148.5e6 s, about 33.3 ms.
    double seconds = double(value("LINE_LENGTH_PCK")) * divider * lines / kDemoSensorClock;
    auto period = std::chrono::microseconds(static_cast<int64_t>(std::min(seconds, 10.0) * 1e6));
    return std::clamp(period, kDemoFastestFrame, kDemoSlowestFrame);
}

// A 0 makes GetModeDLL pass the question on to the device library.
uint32_t DemoCamera::measuredClock() const
{
    return hasLineTiming() ? static_cast<uint32_t>(kDemoSensorClock) : 0;
}

void DemoCamera::waitForFrame()
{
    auto period = framePeriod();
    auto now = std::chrono::steady_clock::now();
    // After a pause the board starts afresh instead of sending a burst.
    if (due_ + period < now)
        due_ = now;
    // due_ starts at the clock's epoch, so the first frame normally comes at once. A delay shorter
    // than one period is caught up, because due_ advances from the planned time and not from now.
    std::this_thread::sleep_until(due_);
    due_ += period;
    ++frames_;
    if (has("FRAME_COUNT"))
        set("FRAME_COUNT", frames_ & 0xFFFF);
    // The demo firmware has carried a sequencer command out by the next
    // frame; the host's completion poll then ends.
    if (has("SEQ_CMD"))
        set("SEQ_CMD", 0);
}
