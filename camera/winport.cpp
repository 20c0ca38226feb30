// Clocks, locks, events, threads and dynamic libraries of the class layers'
// portability layer.
#include "winport.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/time.h>

// ---- clocks and sleeping ----------------------------------------------------

namespace {

// Leaves the output untouched on failure, so callers set it to 0 beforehand.
bool wall_clock_us(int64_t *us)
{
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return false;
    *us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    return true;
}

} // namespace

uint32_t GetTickCount()
{
    int64_t us = 0;
    if (!wall_clock_us(&us))
        return 0;
    // Keeps the low 32 bits. Unsigned subtraction still gives the elapsed time across one wrap: 5
    // - 4294967290 is 11 ms.
    return static_cast<uint32_t>(static_cast<uint64_t>(us / 1000));
}

bool QueryPerformanceFrequency(_LARGE_INTEGER *frequency)
{
    if (frequency)
        *frequency = 1000000;
    return true;
}

bool QueryPerformanceCounter(_LARGE_INTEGER *count)
{
    int64_t us = 0;
    wall_clock_us(&us);
    if (count)
        *count = us;
    return true;
}

void Sleep(uint32_t ms)
{
    // The device library's sleep takes an int and resumes after signals.
    while (ms > 0) {
        // The longest request, 4294967295 ms, takes two parts of INT_MAX and a last one of 1 ms.
        uint32_t part = ms > INT_MAX ? INT_MAX : ms;
        osal_sleep(static_cast<int>(part));
        ms -= part;
    }
}

// ---- critical sections --------------------------------------------------------

int init_critical_section(critical_section_t *cs)
{
    return cs ? osal_init_critical_section(cs) : EINVAL;
}

int enter_critical_section(critical_section_t *cs)
{
    return cs ? osal_enter_critical_section(cs) : EINVAL;
}

int leave_critical_section(critical_section_t *cs)
{
    return cs ? osal_leave_critical_section(cs) : EINVAL;
}

int delete_critical_section(critical_section_t *cs)
{
    return cs ? osal_delete_critical_section(cs) : EINVAL;
}

// ---- events -------------------------------------------------------------------

namespace PosixEvent {

// The signalled flag changes only under `mutex`; any thread may set or wait.
struct posix_event_t_ {
    bool autoReset;
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    bool signalled;
};

namespace {

// pthread_cond_timedwait wants an absolute wall-clock time by default, not a duration. The
// nanoseconds must stay below one second, so the excess is carried: at 0.9 s past the second, 1200
// ms gives 1.1 s of fraction, hence two seconds more and 100000000 ns.
struct timespec deadline_after(uint64_t timeoutMs)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    uint64_t ns = static_cast<uint64_t>(now.tv_usec) * 1000 + (timeoutMs % 1000) * 1000000;
    struct timespec at;
    at.tv_sec = now.tv_sec + static_cast<time_t>(timeoutMs / 1000 + ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    return at;
}

} // namespace

// Called with the event's mutex held.
int UnlockedWaitForEvent(posix_event_t_ *event, uint64_t timeoutMs)
{
    if (!event->signalled) {
        if (timeoutMs == 0)
            return WAIT_TIMEOUT_CODE;
        struct timespec at = {};
        if (timeoutMs != WAIT_INFINITE)
            at = deadline_after(timeoutMs);
        // A wait can return without a signal, or after another thread has taken an auto-reset
        // event, so the flag is tested again. The deadline is absolute, so repeated waits do not
        // lengthen the time-out.
        while (!event->signalled) {
            int rc = timeoutMs == WAIT_INFINITE ? pthread_cond_wait(&event->cond, &event->mutex)
                                                : pthread_cond_timedwait(&event->cond, &event->mutex, &at);
            if (rc != 0)
                return rc;
        }
    }
    // Clearing the flag while the mutex is still held lets one SetEvent release a single waiter; a
    // manual-reset event stays signalled.
    if (event->autoReset)
        event->signalled = false;
    return 0;
}

} // namespace PosixEvent

event_t CreateEvent(bool manualReset, bool initialState)
{
    // calloc clears the flag, so the event starts unsignalled.
    auto *event = static_cast<event_t>(calloc(1, sizeof(PosixEvent::posix_event_t_)));
    if (!event)
        return nullptr;
    event->autoReset = !manualReset;
    if (pthread_cond_init(&event->cond, nullptr) != 0) {
        free(event);
        return nullptr;
    }
    if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
        pthread_cond_destroy(&event->cond);
        free(event);
        return nullptr;
    }
    // SetEvent uses both the mutex and the condition, so this must follow their initialisation.
    if (initialState)
        SetEvent(event);
    return event;
}

int SetEvent(event_t event)
{
    if (!event)
        return EINVAL;
    pthread_mutex_lock(&event->mutex);
    event->signalled = true;
    pthread_mutex_unlock(&event->mutex);
    // The flag is stored under the mutex before the wake-up, so a thread that has not begun to
    // wait finds it set. An auto-reset event can satisfy only one waiter; a manual-reset one must
    // wake them all.
    return event->autoReset ? pthread_cond_signal(&event->cond) : pthread_cond_broadcast(&event->cond);
}

int WaitForEvent(event_t event, uint64_t timeoutMs)
{
    if (!event)
        return EINVAL;
    if (timeoutMs == 0) {
        // Locking could block, so a zero time-out only tries; a busy mutex is answered as a
        // time-out.
        if (pthread_mutex_trylock(&event->mutex) != 0)
            return WAIT_TIMEOUT_CODE;
    } else {
        int rc = pthread_mutex_lock(&event->mutex);
        if (rc != 0)
            return rc;
    }
    int rc = PosixEvent::UnlockedWaitForEvent(event, timeoutMs);
    // The condition waits return with the mutex held again, on a time-out too, so it is released
    // here for every result.
    pthread_mutex_unlock(&event->mutex);
    return rc;
}

int DestroyEvent(event_t event)
{
    // No thread may be waiting on the event or use it afterwards, since its memory is freed here.
    if (!event)
        return EINVAL;
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
    free(event);
    return 0;
}

// ---- threads -------------------------------------------------------------------

uint64_t GetCurrentThreadId()
{
    // Stops the build on a platform whose thread id would be cut.
    static_assert(sizeof(pthread_t) <= sizeof(uint64_t));
    return static_cast<uint64_t>(pthread_self());
}

void _endthread()
{
    // Ends only the calling thread, running its cleanup handlers; a join receives null.
    pthread_exit(nullptr);
}

// ---- dynamic libraries ------------------------------------------------------

void *LoadLibrary(const char *name)
{
    // A cut name would open some other library, so a long one is refused.
    if (!name || strnlen(name, WINPORT_MAX_TEXT) >= WINPORT_MAX_TEXT)
        return nullptr;
    // With lazy binding, a function the library itself lacks may show up only when first called,
    // not here.
    void *handle = dlopen(name, RTLD_LAZY);
    if (!handle) {
        // Read once and kept, because dlerror clears its message when called.
        const char *why = dlerror();
        printf("LoadLibrary: dlopen error:  %s\n", why ? why : "");
    }
    return handle;
}

void *GetProcAddress(void *handle, const char *symbol)
{
    // The handle is the one dlopen gave LoadLibrary, and it must not have been passed to
    // FreeLibrary yet.
    return osal_GetProcAddress(handle, symbol);
}

void FreeLibrary(void *handle)
{
    osal_FreeLibrary(handle);
}
