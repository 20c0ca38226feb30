// Runs part of a test with the file permissions in force. Tests may run as
// root, whose powers to read and write every file (the capabilities
// DAC_OVERRIDE and DAC_READ_SEARCH) would hide "Permission denied": they
// are dropped from the calling thread's effective set while the object
// lives, and given back afterwards. Threads started meanwhile inherit the
// smaller set.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class WithoutFileOverride {
  public:
    WithoutFileOverride()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct data[2] = {m_saved[0], m_saved[1]};
        data[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        m_active = syscall(SYS_capset, &m_header, data) == 0;
    }
    ~WithoutFileOverride()
    {
        if (m_active)
            syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

    // False when the powers could not be dropped: the test cannot meet the
    // permissions and should skip.
    bool active() const { return m_active; }

  private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};
