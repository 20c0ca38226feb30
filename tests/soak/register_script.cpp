/*
 * Keeps one thread writing a raw sensor's registers, by two routes, while stills and board faults
 * may happen, and checks that what was written is still there. Each turn first reads back the
 * register's previous write, then writes a new value and remembers it with marks of the faults and
 * stills around it. The marks decide whether a refusal or a changed value is excused or becomes a
 * problem. The problems are behind a lock; the remembered writes are not, so they belong to the
 * thread until stop() has joined it.
 */
#include "register_script.h"

#include "camera/apbase.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_sensorreg.h"

#include <chrono>
#include <cstdio>
#include <iterator>

namespace {

struct SweptRegister {
    const char *reg;
    const char *field;
    unsigned low, high;
};

// The demonstration board's raw sensor: gains (the analog one over the
// codes its stage takes), pedestal, test pattern, integration time within
// the frame, and the mirror and flip bits.
constexpr SweptRegister kWrites[] = {
    {"ANALOG_GAIN", "", 0x06, 0x30},     {"RED_GAIN", "", 0x40, 0x200},
    {"GREEN1_GAIN", "", 0x40, 0x200},    {"GREEN2_GAIN", "", 0x40, 0x200},
    {"BLUE_GAIN", "", 0x40, 0x200},      {"DATA_PEDESTAL", "", 0x40, 0x100},
    {"TEST_PATTERN_MODE", "", 0, 3},     {"COARSE_INTEGRATION_TIME", "", 0x100, 0x460},
    {"READ_MODE", "HORIZ_MIRROR", 0, 1}, {"READ_MODE", "VERT_FLIP", 0, 1},
};

// Fields of one register need entries of their own: READ_MODE:HORIZ_MIRROR and READ_MODE:VERT_FLIP
// must not overwrite each other in last_.
std::string key(const char *reg, const char *field)
{
    return *field ? std::string(reg) + ":" + field : std::string(reg);
}

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// What the board went through from a write's end to its read-back, and
// whether an earlier still's put-back still waited to be written as the
// write ended.
std::string since_the_write(const FaultMark &writeEnd, const FaultMark &readEnd, bool putBackDue)
{
    std::string text = "since the write: " + std::to_string(readEnd.unplugs - writeEnd.unplugs) + " unplugs, " +
                       std::to_string(readEnd.failedTransfers - writeEnd.failedTransfers) + " failed transfers";
    // The unplugs counter moves only at the moment of unplugging, so a board already away when the
    // write ended shows up here alone.
    if (writeEnd.unplugged || readEnd.unplugged)
        text += ", unplugged at the write or the read";
    return text + (putBackDue ? "; a put-back was due as the write ended" : "; no put-back was due as the write ended");
}

} // namespace

WriteEnd write_end(int result, const FaultMark &start, const FaultMark &end)
{
    if (result == MI_CAMERA_SUCCESS)
        return WriteEnd::Held;
    return transfer_fault_over(start, end) ? WriteEnd::Excused : WriteEnd::Refused;
}

ReadBack read_back(bool same, const StillMark &writeStart, const StillMark &writeEnd, const StillMark &readStart,
                   const StillMark &readEnd)
{
    if (same)
        return ReadBack::Kept;
    if (still_over(writeStart, writeEnd))
        return ReadBack::Excused;
    // A still that came and went since the write is not enough: a still must also overlap the read
    // or have its put-back due there, or the difference is Undone.
    const bool stillSince = still_over(writeEnd, readEnd);
    const bool putBackAtTheRead = still_over(readStart, readEnd) || readStart.putBackDue || readEnd.putBackDue;
    return stillSince && putBackAtTheRead ? ReadBack::Excused : ReadBack::Undone;
}

// The thread starts inside the initialiser list, so the members that run() uses have to be
// declared ahead of thread_.
RegisterScript::RegisterScript(CApBase *camera, std::function<FaultMark()> faults, std::function<StillMark()> stills)
    : camera_(camera), faults_(std::move(faults)), stills_(std::move(stills)), thread_([this] { run(); })
{
}

RegisterScript::~RegisterScript()
{
    stop();
}

void RegisterScript::stop()
{
    // The loop looks at running_ once a turn, so the join waits for the turn in progress. A second
    // call, as from the destructor, finds nothing to join.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> RegisterScript::problems()
{
    std::lock_guard<std::mutex> g(lock_);
    return problems_;
}

void RegisterScript::problem(std::string text)
{
    std::lock_guard<std::mutex> g(lock_);
    problems_.push_back(std::move(text));
}

// For use after stop(), since check() reads last_ without the lock.
void RegisterScript::checkAll()
{
    for (const SweptRegister &w : kWrites)
        check(w.reg, w.field);
}

// The values sweep each register's range in steps of 7.
void RegisterScript::run()
{
    constexpr long n = static_cast<long>(std::size(kWrites));
    for (long i = 0; running_; ++i) {
        const SweptRegister &w = kWrites[i % n];
        check(w.reg, w.field);
        // i / n is the round: 0x06 to 0x30 is 43 values, so round 6 writes 0x30 and round 7 wraps
        // to 0x0C (49 % 43 = 6). 7 divides none of the range sizes, so every value is reached in
        // time. With ten entries, an entry takes the same route every round.
        write(w.reg, w.field, w.low + static_cast<unsigned>((i / n) * 7 % (w.high - w.low + 1)), i % 2 != 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mi_ExitThread();
}

void RegisterScript::write(const char *reg, const char *field, unsigned value, bool throughCamera)
{
    // The fault marks are taken outside the still marks and the write, so a fault that hits the
    // write falls within their span.
    const FaultMark faultsBefore = faults_();
    const StillMark stillsBefore = stills_();
    int flags = 0;
    const int r = throughCamera ? camera_->SetSensorRegister(reg, field, value, &flags)
                                : mi_WriteSensorRegStr(camera_->m_pCamera, reg, field, value);
    const StillMark stillsAfter = stills_();
    const FaultMark faultsAfter = faults_();
    ++writes;
    const std::string name = key(reg, field);
    const WriteEnd end = write_end(r, faultsBefore, faultsAfter);
    // A refused write may have reached the chip before a later transfer of
    // it failed: the register is not known again until a write holds.
    if (end == WriteEnd::Held)
        last_[name] = Written{value, stillsBefore, stillsAfter, faultsAfter};
    else
        last_.erase(name);
    if (end == WriteEnd::Excused)
        ++refusedUnderFaults;
    else if (end == WriteEnd::Refused)
        problem(name + " = " + hex(value) + " was refused (error " + std::to_string(r) +
                ") with no fault put on the board");
}

// A read the faults fail says nothing of the chip.
void RegisterScript::check(const char *reg, const char *field)
{
    const auto written = last_.find(key(reg, field));
    // No entry means that no write has held yet, or that the last one failed.
    if (written == last_.end())
        return;
    const StillMark before = stills_();
    unsigned value = 0;
    if (camera_->GetSensorRegister(reg, field, &value, 0) != MI_CAMERA_SUCCESS)
        return;
    const StillMark after = stills_();
    ++readBacks;
    const Written &w = written->second;
    switch (read_back(value == w.value, w.start, w.end, before, after)) {
    case ReadBack::Kept:
        break;
    case ReadBack::Excused:
        ++putBackByAStill;
        break;
    case ReadBack::Undone:
        problem(written->first + " reads " + hex(value) + " where " + hex(w.value) +
                " was written with no still running, and no still since has its put-back to write (" +
                since_the_write(w.faults, faults_(), w.end.putBackDue) + ")");
        break;
    }
}
