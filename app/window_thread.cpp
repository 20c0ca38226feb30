#include "window_thread.h"

#include "scripting/cpython.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowTakesMs = 10000;
// How often a waiting thread offers its work again to a window's thread
// that may have gone into Python since.
constexpr auto kOfferEvery = std::chrono::milliseconds(100);

std::atomic<int> g_nWindowTakesMs{kWindowTakesMs};

// One piece of work for the window's thread, and what the asking thread and
// the window's thread share about it: whether it is still to come, running,
// has run, or will never run. Both threads hold it, so it lives until the
// later of them lets go. m_mutex guards m_state and m_bListed; the owner is
// read on the window's thread only. Posted work keeps its own copy of the
// work; waited work refers to the asking thread's, which is only touched
// while that thread waits.
class Work : public std::enable_shared_from_this<Work> {
  public:
    Work(QObject *owner, const std::function<void()> *work) : m_pOwner(owner), m_pWork(work) {}
    Work(QObject *owner, std::function<void()> work) : m_pOwner(owner), m_own(std::move(work)), m_pWork(&m_own) {}

    // On the owner's thread: runs the work unless it was begun, taken back
    // or dropped. The interpreter lock is let go meanwhile: called inside
    // Python, other threads go on while a box is up.
    void RunHere();
    // Never to run (its owner went): a thread waiting for it is told so.
    void Drop() { End(Waiting, Dropped); }
    WindowCall Await(const std::function<bool()> &done);
    // Whether it is still to be run; it is then listed as offered, once.
    bool List(bool &listed);
    void Unlist();

  private:
    enum State { Waiting, Running, Ran, Dropped, TakenBack };
    bool Begin();
    void End(State from, State to);

    QPointer<QObject> m_pOwner;
    std::function<void()> m_own;
    const std::function<void()> *m_pWork;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = Waiting;
    bool m_bListed = false;
};

// ---- work offered to a window's thread inside Python --------------------------

// Work whose asker found the window's thread inside Python. The pending
// call that comes to it is queued once at a time; g_offeredMutex guards
// the list.
std::mutex g_offeredMutex;
std::deque<std::weak_ptr<Work>> g_offered;
std::atomic<bool> g_bServeQueued{false};

std::shared_ptr<Work> next_offered()
{
    std::lock_guard<std::mutex> lock(g_offeredMutex);
    while (!g_offered.empty()) {
        std::shared_ptr<Work> work = g_offered.front().lock();
        g_offered.pop_front();
        if (work) {
            work->Unlist();
            return work;
        }
    }
    return nullptr;
}

// The main thread's pending call, between two steps of Python or inside a
// wait there. Only inside a host operation (a console statement, a
// preset's Python, a script): Python that the window's own widgets run
// (a panel's getter) leaves the work to the event loop it returns to.
int serve_offered(void *)
{
    g_bServeQueued = false;
    if (!CPython::MainThreadInHost())
        return 0;
    while (std::shared_ptr<Work> work = next_offered())
        work->RunHere();
    return 0;
}

// Lists the work and has the main thread come to the list; again on every
// call while the work waits, since a main thread that was busy elsewhere
// (a call of C that holds the interpreter lock) may have passed its turn.
void offer(const std::shared_ptr<Work> &work)
{
    if (!CPython::MainThreadInHost())
        return;
    {
        std::lock_guard<std::mutex> lock(g_offeredMutex);
        bool listed = false;
        if (!work->List(listed))
            return;
        if (!listed)
            g_offered.push_back(work);
    }
    if (g_bServeQueued.exchange(true))
        CPython::WakeMainThread();
    else if (!CPython::AskMainThread(&serve_offered, nullptr))
        g_bServeQueued = false;
}

// ---- work queued to the window's event loop --------------------------------------

// Qt hands a queued call from the asking thread to the window's under a
// lock of its own, out of the thread checker's sight. This one is held
// while the call is queued, and passed through before the window's thread
// touches the call, so that the checker sees the same order. Recursive:
// the copies Qt makes and drops while queueing pass through it too.
std::recursive_mutex g_queueing;

void pass_queueing()
{
    const std::lock_guard<std::recursive_mutex> passed(g_queueing);
}

// What Qt keeps of the queued call. Qt deletes it unrun when its owner goes
// first, or with the queue when the application ends: the work is dropped.
class QueuedWork {
  public:
    explicit QueuedWork(std::shared_ptr<Work> work) : m_pWork(std::move(work)) {}
    ~QueuedWork() { m_pWork->Drop(); }
    QueuedWork(const QueuedWork &) = delete;
    QueuedWork &operator=(const QueuedWork &) = delete;
    void Run() { m_pWork->RunHere(); }

  private:
    std::shared_ptr<Work> m_pWork;
};

class QueuedCall {
  public:
    explicit QueuedCall(std::shared_ptr<QueuedWork> work) : m_pWork(std::move(work)) {}
    QueuedCall(const QueuedCall &) = default;
    QueuedCall(QueuedCall &&) = default;
    QueuedCall &operator=(const QueuedCall &) = delete;
    QueuedCall &operator=(QueuedCall &&) = delete;
    ~QueuedCall() { pass_queueing(); }

    void operator()() const
    {
        pass_queueing();
        m_pWork->Run();
    }

  private:
    std::shared_ptr<QueuedWork> m_pWork;
};

void queue(QObject *owner, const std::shared_ptr<Work> &work)
{
    const std::lock_guard<std::recursive_mutex> queueing(g_queueing);
    QMetaObject::invokeMethod(owner, QueuedCall(std::make_shared<QueuedWork>(work)), Qt::QueuedConnection);
}

QObject *owner_or_application(QObject *owner)
{
    return owner ? owner : QCoreApplication::instance();
}

// ---- the work -------------------------------------------------------------------

bool Work::Begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != Waiting)
        return false;
    m_state = Running;
    return true;
}

void Work::End(State from, State to)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != from)
            return;
        m_state = to;
    }
    m_changed.notify_all();
}

void Work::RunHere()
{
    if (!m_pOwner) {
        Drop();
        return;
    }
    if (QThread::currentThread() != m_pOwner->thread() || !Begin())
        return;
    {
        const ScriptLockReleased unlocked;
        (*m_pWork)();
    }
    End(Running, Ran);
}

bool Work::List(bool &listed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != Waiting)
        return false;
    listed = std::exchange(m_bListed, true);
    return true;
}

void Work::Unlist()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bListed = false;
}

WindowCall Work::Await(const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(WindowTakesMs());
    for (;;) {
        offer(shared_from_this());
        const bool needless = done && done();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_state == Waiting && (needless || Clock::now() >= deadline)) {
            m_state = TakenBack;
            return needless ? WindowCall::Needless : WindowCall::Late;
        }
        if (m_state == Waiting)
            m_changed.wait_until(lock, std::min(deadline, Clock::now() + kOfferEvery));
        else
            m_changed.wait(lock, [this] { return m_state != Running; });
        if (m_state == Ran)
            return WindowCall::Ran;
        if (m_state == Dropped)
            return WindowCall::Dropped;
    }
}

} // namespace

WindowCall RunOnWindowThread(QObject *owner, const std::function<void()> &work, const std::function<bool()> &done)
{
    owner = owner_or_application(owner);
    if (!owner)
        return WindowCall::Dropped;
    if (QThread::currentThread() == owner->thread()) {
        work();
        return WindowCall::Ran;
    }
    auto item = std::make_shared<Work>(owner, &work);
    queue(owner, item);
    const ScriptLockReleased unlocked;
    return item->Await(done);
}

WindowCall RunOnWindowThread(std::shared_mutex &ownerUse, QObject *(*owner)(), const std::function<void()> &work)
{
    std::shared_ptr<Work> item;
    {
        const std::shared_lock<std::shared_mutex> use(ownerUse);
        QObject *found = owner();
        if (!found)
            return WindowCall::Dropped;
        item = std::make_shared<Work>(found, &work);
        queue(found, item);
    }
    const WindowCall ran = item->Await({});
    // The work's guard of its owner shares a count with the owner, which
    // the owner's end frees: the guard goes where that end waits for it.
    const std::shared_lock<std::shared_mutex> use(ownerUse);
    item.reset();
    return ran;
}

void PostToWindowThread(QObject *owner, std::function<void()> work)
{
    owner = owner_or_application(owner);
    if (!owner)
        return;
    if (QThread::currentThread() == owner->thread()) {
        work();
        return;
    }
    auto item = std::make_shared<Work>(owner, std::move(work));
    queue(owner, item);
    offer(item);
}

int WindowTakesMs()
{
    return g_nWindowTakesMs;
}

void SetWindowTakesMs(int ms)
{
    g_nWindowTakesMs = ms > 0 ? ms : kWindowTakesMs;
}
