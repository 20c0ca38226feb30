/*
 * Keeps option values in one map behind one mutex, so that a thread can read them without touching
 * the window. Publish and Forget end in Put, Expect in Await, both Get overloads in Read. While an
 * entry has writes not yet applied, Put drops what it is given, so the window's thread has to call
 * Applied before it publishes.
 */
#include "live_options.h"

void LiveOptions::Put(int id, bool known, int value, const std::string *text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry &entry = m_entries[id];
    // After two Expect calls and one Applied, expected is 1 and a Publish is still dropped.
    if (entry.expected > 0)
        return;
    entry.known = known;
    entry.value = value;
    if (text)
        entry.text = *text;
}

void LiveOptions::Publish(int id, int value)
{
    Put(id, true, value, nullptr);
}

void LiveOptions::Publish(int id, const std::string &text)
{
    Put(id, true, 0, &text);
}

void LiveOptions::Forget(int id)
{
    Put(id, false, 0, nullptr);
}

template <typename T> bool LiveOptions::Read(int id, T Entry::*field, T &out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end() || !it->second.known)
        return false;
    out = it->second.*field;
    return true;
}

bool LiveOptions::Get(int id, int &value) const
{
    return Read(id, &Entry::value, value);
}

bool LiveOptions::Get(int id, std::string &text) const
{
    return Read(id, &Entry::text, text);
}

void LiveOptions::Await(int id, int value, const std::string *text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry &entry = m_entries[id];
    ++entry.expected;
    entry.known = true;
    entry.value = value;
    if (text)
        entry.text = *text;
}

void LiveOptions::Expect(int id, int value)
{
    Await(id, value, nullptr);
}

void LiveOptions::Expect(int id, const std::string &text)
{
    Await(id, 0, &text);
}

void LiveOptions::Applied(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry &entry = m_entries[id];
    // Below zero, the next Expect would only bring the count back to 0 and leave its value
    // unprotected.
    if (entry.expected > 0)
        --entry.expected;
}
