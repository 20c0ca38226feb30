// Words that one thread changes while others read them without a lock of
// their own (the camera's frame format, the sensor-control record's facts):
// each is stored and read whole.
#pragma once

#include <atomic>

template <typename T> T mi_loadShared(const T &word)
{
    return std::atomic_ref<T>(const_cast<T &>(word)).load();
}

template <typename T> void mi_storeShared(T &word, T value)
{
    std::atomic_ref<T>(word).store(value);
}

// Stores only a new value, so that rewriting what a word holds costs its
// readers nothing.
template <typename T> void mi_updateShared(T &word, T value)
{
    if (mi_loadShared(word) != value)
        mi_storeShared(word, value);
}
