// Words that one thread changes while others read them without a lock of
// their own (the camera's frame format, the sensor-control record's facts):
// each is stored and read whole.
#pragma once

#include <atomic>
#include <type_traits>

template <typename T> class mi_shared_t;

template <typename T> inline constexpr bool mi_isSharedWord = false;
template <typename T> inline constexpr bool mi_isSharedWord<mi_shared_t<T>> = true;

// A plain word read and stored whole where it is shared.
template <typename T>
    requires(!mi_isSharedWord<T>)
T mi_loadShared(const T &word)
{
    return std::atomic_ref<T>(const_cast<T &>(word)).load();
}

template <typename T>
    requires(!mi_isSharedWord<T>)
void mi_storeShared(T &word, T value)
{
    std::atomic_ref<T>(word).store(value);
}

// Stores only a new value, so that rewriting what a word holds costs its
// readers nothing.
template <typename T>
    requires(!mi_isSharedWord<T>)
void mi_updateShared(T &word, T value)
{
    if (mi_loadShared(word) != value)
        mi_storeShared(word, value);
}

// A word whose type carries the rule: every read of it is a whole load and
// every store a whole store, so that no reader can forget the matching load.
// It keeps the plain word's size and layout, and a record of them is still
// cleared by zeroing its bytes.
template <typename T> class mi_shared_t
{
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);

public:
    using value_type = T;

    mi_shared_t() = default;
    constexpr mi_shared_t(T value) noexcept : m_word(value) {}
    mi_shared_t(const mi_shared_t &other) noexcept : m_word(other.load()) {}
    mi_shared_t &operator=(const mi_shared_t &other) noexcept { return *this = other.load(); }
    mi_shared_t &operator=(T value) noexcept
    {
        std::atomic_ref<T>(m_word).store(value);
        return *this;
    }

    operator T() const noexcept { return load(); }
    T load() const noexcept { return std::atomic_ref<T>(const_cast<T &>(m_word)).load(); }

    // Read, changed and stored as one step, so that two threads changing
    // different bits of one word lose neither change.
    template <typename F> T change(F how) noexcept
    {
        std::atomic_ref<T> word(m_word);
        T now = word.load();
        while (!word.compare_exchange_weak(now, static_cast<T>(how(now))))
            ;
        return static_cast<T>(how(now));
    }
    mi_shared_t &operator|=(T bits) noexcept
    {
        change([bits](T v) { return v | bits; });
        return *this;
    }
    mi_shared_t &operator&=(T bits) noexcept
    {
        change([bits](T v) { return v & bits; });
        return *this;
    }
    mi_shared_t &operator+=(T step) noexcept
    {
        change([step](T v) { return v + step; });
        return *this;
    }
    mi_shared_t &operator-=(T step) noexcept
    {
        change([step](T v) { return v - step; });
        return *this;
    }
    T operator++() noexcept { return change([](T v) { return v + 1; }); }
    T operator--() noexcept { return change([](T v) { return v - 1; }); }

private:
    T m_word;
};

static_assert(sizeof(mi_shared_t<double>) == sizeof(double) && alignof(mi_shared_t<double>) == alignof(double));

template <typename T> T mi_loadShared(const mi_shared_t<T> &word)
{
    return word.load();
}

template <typename T, typename V> void mi_storeShared(mi_shared_t<T> &word, V value)
{
    word = static_cast<T>(value);
}

template <typename T, typename V> void mi_updateShared(mi_shared_t<T> &word, V value)
{
    if (word.load() != static_cast<T>(value))
        word = static_cast<T>(value);
}
