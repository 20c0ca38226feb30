#include "window_thread.h"

#include "scripting/cpython.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What the asking thread and the window's thread share about one piece of
// work: whether it is still to come, has run, or was dropped unrun. Both
// threads hold it, so it lives until the later of them lets go; m_mutex
// guards m_state.
class WindowCall {
  public:
    void Finish(bool ran)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_state != Waiting)
                return;
            m_state = ran ? Ran : Dropped;
        }
        m_ended.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ended.wait(lock, [this] { return m_state != Waiting; });
        return m_state == Ran;
    }

  private:
    enum State { Waiting, Ran, Dropped };
    std::mutex m_mutex;
    std::condition_variable m_ended;
    State m_state = Waiting;
};

// The work as queued to the window's thread. Qt deletes the queued call
// unrun when its owner goes first, or with the queue when the application
// ends; the asking thread is then told so instead of waiting for good. The
// work itself is the caller's and is only touched while the caller waits.
class QueuedWork {
  public:
    QueuedWork(std::shared_ptr<WindowCall> call, const std::function<void()> &work)
        : m_pCall(std::move(call)), m_pWork(&work)
    {
    }
    ~QueuedWork() { m_pCall->Finish(false); }
    QueuedWork(const QueuedWork &) = delete;
    QueuedWork &operator=(const QueuedWork &) = delete;

    void Run()
    {
        (*m_pWork)();
        m_pCall->Finish(true);
    }

  private:
    std::shared_ptr<WindowCall> m_pCall;
    const std::function<void()> *m_pWork;
};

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

// What Qt keeps of the queued call.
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

} // namespace

bool RunOnWindowThread(QObject *owner, const std::function<void()> &work)
{
    if (!owner)
        owner = QCoreApplication::instance();
    if (!owner)
        return false;
    if (QThread::currentThread() == owner->thread()) {
        work();
        return true;
    }
    auto call = std::make_shared<WindowCall>();
    {
        const std::lock_guard<std::recursive_mutex> queueing(g_queueing);
        QMetaObject::invokeMethod(owner, QueuedCall(std::make_shared<QueuedWork>(call, work)), Qt::QueuedConnection);
    }
    const ScriptLockReleased unlocked;
    return call->Wait();
}
