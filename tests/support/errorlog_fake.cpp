#include "errorlog_fake.h"

#include "devicelib/mi_errors.h"

#include <mutex>

std::vector<LoggedError> &loggedErrors()
{
    static std::vector<LoggedError> errors;
    return errors;
}

// The link wraps the device library's log (mangled name) so that every call
// lands here; see vistrel_wrap_errorlog in tests/support/CMakeLists.txt.
extern "C" int __wrap__Z11mi_ErrorlogiiPKcS0_S0_i(int code, int severity, const char *text, const char *file,
                                                  const char *function, int)
{
    // The device library logs from every thread it runs on, as the real log allows.
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    loggedErrors().push_back({code, severity, text ? text : "", file ? file : "", function ? function : ""});
    return code;
}
