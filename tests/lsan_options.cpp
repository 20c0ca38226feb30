// The leak and thread checkers' suppressions for every test program. The
// test environment cannot carry them: a second variable in a discovered
// test's environment list is lost on the way to ctest. Each checker reads
// only its own; in a build without it the function is never called.
// Paths are quoted: the checkers end an unquoted value at a blank, ':' or
// ',', and a checkout in such a folder would stop every program at start.
extern "C" const char *__lsan_default_options()
{
    return "suppressions=\"" VISTREL_LSAN_SUPPRESSIONS "\"";
}

// Beside the leak checker's, in the tests' own folder. A longer history
// keeps the earlier access of a thread-pool worker, whose stack is what the
// pool's suppression is matched against; without it such a report shows no
// earlier stack and cannot be told from ours.
extern "C" const char *__tsan_default_options()
{
    return "history_size=7 suppressions=\"" VISTREL_TEST_DATA "/../tsan.supp\"";
}

#if defined(__SANITIZE_THREAD__)
#include <cstdint>
#include <cstring>

// The checker's report interface (a report is read by its index of access
// and of location, each with the program counters of its stack) and its
// hook that drops a report, which the runtime calls for every report it is
// about to print.
extern "C" {
int __tsan_get_report_data(void *report, const char **description, int *count, int *stack_count, int *mop_count,
                           int *loc_count, int *mutex_count, int *thread_count, int *unique_tid_count,
                           void **sleep_trace, uintptr_t trace_size);
int __tsan_get_report_mop(void *report, uintptr_t idx, int *tid, void **addr, int *size, int *write, int *atomic,
                          void **trace, uintptr_t trace_size);
int __tsan_get_report_loc(void *report, uintptr_t idx, const char **type, void **addr, uintptr_t *start,
                          uintptr_t *size, int *tid, int *fd, int *suppressable, void **trace, uintptr_t trace_size);
int __sanitizer_get_module_and_offset_for_pc(void *pc, char *module_path, uintptr_t module_path_len, void **pc_offset);
}

namespace {

constexpr uintptr_t kTraceFrames = 64;

// The hook runs inside the checker's report, its thread list locked: an
// access of the hook's own that the checker saw as a race would start a
// report within the report, which waits for that lock for good. The
// hook's accesses are left out of its view.
#define VISTREL_UNCHECKED __attribute__((no_sanitize("thread")))

enum class Maker { Qt, Other, Unknown };

// Who made an access or an allocation: the stack's first frame outside the
// checker's own runtime (which stands in for an allocation, a copy or a
// free) lies in one of Qt's libraries, or elsewhere; or the checker no
// longer has the stack.
VISTREL_UNCHECKED Maker maker(void *const *trace)
{
    for (uintptr_t i = 0; i < kTraceFrames && trace[i]; ++i) {
        char module[512] = {};
        void *offset = nullptr;
        if (!__sanitizer_get_module_and_offset_for_pc(trace[i], module, sizeof module, &offset))
            return Maker::Other;
        if (!std::strstr(module, "/libtsan"))
            return std::strstr(module, "/libQt6") ? Maker::Qt : Maker::Other;
    }
    return Maker::Unknown;
}

// A race is Qt's own when Qt made the accesses the checker still has the
// stacks of, none of them ours, on memory Qt allocated or on a block the
// report names no allocation of (posted events, pool tasks and lists, image
// and string data Qt hands between its threads). Qt copying a buffer of
// ours, or our code touching memory of Qt's, stays reported.
VISTREL_UNCHECKED bool qt_own_race(void *report)
{
    const char *description = nullptr;
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
    void *sleep[kTraceFrames] = {};
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads, &tids, sleep,
                                kTraceFrames) ||
        std::strcmp(description, "data-race") != 0)
        return false;
    bool qt = false;
    for (int i = 0; i < mops; ++i) {
        int tid = 0, size = 0, write = 0, atomic = 0;
        void *addr = nullptr, *trace[kTraceFrames] = {};
        if (!__tsan_get_report_mop(report, i, &tid, &addr, &size, &write, &atomic, trace, kTraceFrames))
            return false;
        const Maker m = maker(trace);
        if (m == Maker::Other)
            return false;
        qt |= m == Maker::Qt;
    }
    for (int i = 0; i < locs; ++i) {
        const char *type = nullptr;
        void *addr = nullptr, *trace[kTraceFrames] = {};
        uintptr_t start = 0, size = 0;
        int tid = 0, fd = 0, suppressable = 0;
        if (!__tsan_get_report_loc(report, i, &type, &addr, &start, &size, &tid, &fd, &suppressable, trace, kTraceFrames) ||
            std::strcmp(type, "heap") != 0 || maker(trace) != Maker::Qt)
            return false;
    }
    return qt;
}

} // namespace

// What Qt does between its own threads it orders out of the checker's
// sight, and its functions have no names a suppression line could match.
namespace __tsan {
struct ReportDesc;
VISTREL_UNCHECKED bool OnReport(const ReportDesc *report, bool suppressed)
{
    return suppressed || qt_own_race(const_cast<ReportDesc *>(report));
}
} // namespace __tsan
#endif
