// Hand-overs that Qt orders (queued and blocking calls), made visible to the
// thread checker: Qt is not built with it, so it cannot see that the
// receiving slot runs after the sender's emit.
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
