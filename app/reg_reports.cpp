/*
 * Post and Take meet in one locked map that holds a register's newest report.
 */
#include "reg_reports.h"

bool RegReports::Post(const Report &report)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Values 5, then 7 with no Take between: true, then false, and 7 waits.
    return m_Waiting.insert_or_assign(Key{report.addrType, report.space, report.address}, report).second;
}

bool RegReports::Take(int addrType, unsigned space, unsigned address, Report &report)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Waiting.find(Key{addrType, space, address});
    if (it == m_Waiting.end())
        return false;
    report = it->second;
    // Left in place, it would make the register's next Post return false.
    m_Waiting.erase(it);
    return true;
}
