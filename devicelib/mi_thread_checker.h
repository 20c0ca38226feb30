// Hand-overs that a library built without the thread checker orders (Qt's
// queued and blocking calls, the thread pool's loops), made visible to it:
// it cannot see that the receiver runs after the sender let go.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
// The sender, before it hands the object over.
inline void handOver(const void *object)
{
    __tsan_release(const_cast<void *>(object));
}
// The receiver, before it touches the object.
inline void takeOver(const void *object)
{
    __tsan_acquire(const_cast<void *>(object));
}
#else
inline void handOver(const void *) {}
inline void takeOver(const void *) {}
#endif
