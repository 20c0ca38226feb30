#include "register_script.h"

#include "camera/apbase.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_sensorreg.h"

#include <chrono>
#include <iterator>

namespace {

struct ScriptWrite {
    const char *reg;
    const char *field;
    // The registers a still puts back when it ends (the integration time
    // and the read mode) may hold a still's saved value afterwards: they are
    // written for the load alone and not checked.
    bool checked;
    unsigned low, high;
};

// The demonstration board's raw sensor: gains, pedestal, test pattern,
// integration time within the frame, and the mirror and flip bits.
constexpr ScriptWrite kWrites[] = {
    {"GLOBAL_GAIN", "", true, 0x40, 0x200},
    {"RED_GAIN", "", true, 0x40, 0x200},
    {"GREEN1_GAIN", "", true, 0x40, 0x200},
    {"GREEN2_GAIN", "", true, 0x40, 0x200},
    {"BLUE_GAIN", "", true, 0x40, 0x200},
    {"DATA_PEDESTAL", "", true, 0x40, 0x100},
    {"TEST_PATTERN_MODE", "", true, 0, 3},
    {"COARSE_INTEGRATION_TIME", "", false, 0x100, 0x460},
    {"READ_MODE", "HORIZ_MIRROR", false, 0, 1},
    {"READ_MODE", "VERT_FLIP", false, 0, 1},
};

} // namespace

RegisterScript::RegisterScript(CApBase *camera) : camera_(camera), thread_([this] { run(); }) {}

RegisterScript::~RegisterScript()
{
    stop();
}

void RegisterScript::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

std::map<std::string, unsigned> RegisterScript::lastWritten()
{
    std::lock_guard<std::mutex> g(lock_);
    return last_;
}

// The values sweep each register's range in steps of 7.
void RegisterScript::run()
{
    constexpr long n = static_cast<long>(std::size(kWrites));
    for (long i = 0; running_; ++i) {
        const ScriptWrite &w = kWrites[i % n];
        const unsigned value = w.low + static_cast<unsigned>((i / n) * 7 % (w.high - w.low + 1));
        int flags = 0;
        const int r = i % 2 ? camera_->SetSensorRegister(w.reg, w.field, value, &flags)
                            : mi_WriteSensorRegStr(camera_->m_pCamera, w.reg, w.field, value);
        ++writes;
        if (r != MI_CAMERA_SUCCESS) {
            ++failures;
        } else if (w.checked) {
            std::lock_guard<std::mutex> g(lock_);
            last_[w.reg] = value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mi_ExitThread();
}
