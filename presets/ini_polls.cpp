// Waiting for the sensor: DELAY, and the polls that read a register, a
// firmware variable or a named register or bitfield again and again while
// a condition holds, up to a number of reads.
#include "inifile.h"
#include "ini_conditions.h"
#include "ini_stop.h"

#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "camera/winport.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

#include <cstdint>
#include <functional>

using namespace ini_text;

// What Poll needs to know, whichever keyword asked for it. name and timedOut are borrowed
// pointers, so their text has to last until Poll returns.
struct CIniFile::PollSpec {
    std::function<unsigned()> read;
    const char *name = nullptr; // for the trace
    unsigned mask = 0;
    unsigned number = 0;
    Str op;
    // A number of reads, not a time; the pause between them is delay, in milliseconds.
    long long timeout = 0;
    unsigned delay = 0;
    const char *timedOut = "";
};

namespace {

// The DELAY and TIMEOUT options; false when either is missing.
bool poll_options(const Str &value, size_t at, Str &delay, Str &timeout)
{
    // The options may come in either order, other keys are passed over, and a repeated option
    // takes its later value.
    Str key, v;
    while (at != std::string::npos && next_item(value, at, key, v)) {
        if (key == "DELAY")
            delay = v;
        else if (key == "TIMEOUT")
            timeout = v;
    }
    return !delay.empty() && !timeout.empty();
}

// A negative number of reads or pause would make no sense: it is refused
// like any other bad number.
bool valid_count(const Str &text)
{
    // Zero passes: as DELAY it asks for no pause, as TIMEOUT for a single read.
    return ValidValue(text.c_str()) && static_cast<int>(Str2Int(text.c_str())) >= 0;
}

} // namespace

PollFields poll_fields(const Str &value, size_t at)
{
    // The order of these calls is the order of the fields on the line, as each one moves `at` on;
    // the options are looked for in what is left.
    PollFields f;
    f.address = next_field(value, at);
    f.mask = next_field(value, at);
    f.condition = next_field(value, at);
    f.options = poll_options(value, at, f.delay, f.timeout);
    return f;
}

bool PollFields::complete() const
{
    return !address.empty() && !mask.empty() && !condition.empty() && options;
}

// Asked after complete(), so that a missing field is reported as a syntax error and not as a bad
// value.
bool PollFields::valid() const
{
    return ValidValue(address.c_str()) && ValidValue(mask.c_str()) && valid_count(delay) && valid_count(timeout);
}

// False means that a stop was asked for, and the caller ends its line through Stopped. A function
// set in m_pfnSleep takes the whole pause in one call, so a stop is looked for only after it.
bool CIniFile::Wait(uint32_t ms)
{
    if (!m_pfnSleep)
        return CPresetStop::Wait(ms, Sleep);
    m_pfnSleep(ms);
    return !CPresetStop::Look();
}

int CIniFile::CmdDelay(Str &value, Str &line)
{
    Fields f = split(value, 1);
    if (f.empty())
        return Bad("Bad DELAY line:\n\n", line);
    // A negative number turns into a huge unsigned one, -1 into 4294967295, and so fails the upper
    // limit.
    unsigned ms = static_cast<unsigned>(Str2Int(f[0].c_str()));
    if (ms < 1 || ms > 5000)
        return ErrorMessage(("Bad DELAY line:\n\n" + line + "\nValue must be between 1 and 5000.").c_str(), 0x31);
    return Wait(ms) ? MI_INI_SUCCESS : Stopped(line);
}

int CIniFile::Poll(const PollSpec &poll, const Str &line)
{
    // A poll runs as long as its TIMEOUT and DELAY say, and the user's stop
    // is what ends a wait that is too long; so nothing is sized by TIMEOUT,
    // and the values read are kept only for a host that asks for them.
    CSensorState *s = m_pSensorState;
    const bool traced = s && s->PollNotice;
    std::vector<unsigned> values;
    long long reads = 0;
    unsigned last = 0;
    auto read = [&] {
        last = poll.read();
        ++reads;
        if (traced)
            values.push_back(last);
    };
    auto trace = [&] {
        if (traced)
            s->PollNotice(s->pHostContext, poll.name, poll.mask, values.data(), static_cast<int>(values.size()));
    };
    // Each way out of the loop calls EndAccess once to match this, before a message can be shown.
    BeginAccess();
    read();
    for (;;) {
        // Tested before the timeout, so a condition that ends on the last permitted read still
        // counts as success. With TIMEOUT=3 there are at most three reads and two pauses, and the
        // poll times out if the condition holds at the third. With TIMEOUT=0 the first read
        // already makes reads equal to timeout + 1, so the poll succeeds whatever was read.
        if (!CheckCondition(last, poll.number, poll.op.c_str()) || reads == poll.timeout + 1) {
            EndAccess();
            trace();
            return MI_INI_SUCCESS;
        }
        if (reads == poll.timeout) {
            trace();
            EndAccess();
            return Bad(poll.timedOut, line);
        }
        if (!Wait(poll.delay)) {
            trace();
            EndAccess();
            return Stopped(line);
        }
        read();
    }
}

// Shared by POLL_REG and POLL_VAR: space tells them apart, and page carries the register page or
// the driver number.
int CIniFile::PollAt(int space, unsigned page, const PollFields &f, const char *timedOut, const Str &line)
{
    unsigned addr = static_cast<unsigned>(Str2Int(f.address.c_str())),
             m = static_cast<unsigned>(Str2Int(f.mask.c_str()));
    PollSpec p;
    p.read = [this, space, page, addr, m] { return GetRegisterAdjustValue(space, page, addr, m); };
    _mi_reg_data_t *reg = FindRegister(addr, page, space);
    // An address without a register entry is still polled; only its name in the trace is null.
    p.name = reg ? reg->unique_desc : nullptr;
    p.mask = m;
    // One call gives both halves of the condition: the number is returned and the operator goes to
    // p.op.
    p.number = FindIntFromStr(f.condition, p.op);
    p.timeout = Str2Int(f.timeout.c_str());
    p.delay = static_cast<unsigned>(Str2Int(f.delay.c_str()));
    p.timedOut = timedOut;
    return Poll(p, line);
}

// The page changes only once the whole line is accepted, and it then stays for later lines of the
// run, even if the poll times out. Without a page prefix the current page is polled.
int CIniFile::CmdPollReg(Str &value, Str &line, unsigned *page)
{
    size_t at = 0;
    Str pageField;
    bool paged = page_prefix(value, at, pageField);
    if (paged && !ValidValue(pageField.c_str()))
        return Bad("Invalid Address Space:\n\n", line);
    PollFields f = poll_fields(value, at);
    if (!f.complete())
        return Bad("POLL_REG Syntax error:\n\n", line);
    if (!f.valid())
        return Bad("Invalid value in POLL_REG:\n\n", line);
    *page = paged ? static_cast<unsigned>(Str2Int(pageField.c_str())) : *page;
    return PollAt(MI_REG_ADDR, *page, f, "POLL_REG timed out\n\n", line);
}

int CIniFile::CmdPollVar(Str &value, Str &line)
{
    size_t at = 0;
    Str driver = next_field(value, at);
    if (!ValidValue(driver.c_str()))
        return Bad("Invalid driver number:\n\n", line);
    PollFields f = poll_fields(value, at);
    if (!f.complete())
        return Bad("POLL_VAR Syntax error:\n\n", line);
    if (!f.valid())
        return Bad("Invalid value in POLL_VAR:\n\n", line);
    // The driver number takes the place of the page here; the run's current page is left alone.
    return PollAt(MI_MCU_ADDR, static_cast<unsigned>(Str2Int(driver.c_str())), f, "POLL_VAR timed out\n\n", line);
}

int CIniFile::CmdPollField(Str &value, Str &line)
{
    FieldCondition fc = parse_field_condition(value);
    Str delay, timeout;
    bool options = poll_options(value, fc.rest, delay, timeout);
    if (fc.reg.empty() || fc.condition.empty() || !options)
        return Bad("POLL_FIELD Syntax Error:\n\n", line);
    if (!valid_count(delay) || !valid_count(timeout))
        return Bad("Invalid value in POLL_FIELD:\n\n", line);
    if (!m_pCamera || !mi_ExistsRegister(m_pCamera, fc.reg.c_str()))
        return Bad("Unknown register name on POLL_FIELD line:\n\n", line);
    mi_bitfield_t *bf = nullptr;
    if (!fc.bitfield.empty()) {
        if (!mi_ExistsBitfield(m_pCamera, fc.reg.c_str(), fc.bitfield.c_str()))
            return Bad("Unknown bitfield name on POLL_FIELD line:\n\n", line);
        bf = mi_FindBitfield(m_pCamera, fc.reg.c_str(), fc.bitfield.c_str());
    }
    PollSpec p;
    Str reg = fc.reg, field = fc.bitfield;
    p.read = [this, reg, field] { return GetRegisterAdjustValue(reg.c_str(), field.c_str()); };
    // Points into fc, which outlives the call of Poll.
    p.name = fc.reg.c_str();
    // Without a bitfield the trace gets mask 0.
    p.mask = bf ? bf->mask : 0;
    p.number = FindIntFromStr(fc.condition, p.op);
    p.timeout = Str2Int(timeout.c_str());
    p.delay = static_cast<unsigned>(Str2Int(delay.c_str()));
    p.timedOut = "POLL_FIELD timed out\n\n";
    return Poll(p, line);
}
