// An environment variable set for a scope: what it held before (or that it
// was unset) is put back after, so that no later test of the process runs
// with it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
  public:
    ScopedEnv(const char *name, const std::string &value) : m_name(name)
    {
        if (const char *was = getenv(name))
            m_was = was;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_was)
            setenv(m_name, m_was->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *m_name;
    std::optional<std::string> m_was;
};
