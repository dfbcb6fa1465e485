/*
 * Hands out one cached set of applications under a lock and reads it afresh once its age reaches
 * the interval.
 */
#include "clean/controller/CleanRunningApplications.h"

namespace quarnvel {

CleanRunningApplications::CleanRunningApplications(Reader reader, Clock clock)
    : m_reader(std::move(reader))
    , m_clock(std::move(clock))
{
}

std::set<std::string> CleanRunningApplications::snapshot()
{
    {
        std::lock_guard guard(m_lock);
        if (m_refreshedAt && m_clock() - *m_refreshedAt < interval)
            return m_cached;
    }
    // Callers that find the answer stale together may each read.
    std::set<std::string> fresh = m_reader();
    std::lock_guard guard(m_lock);
    m_cached = fresh;
    m_refreshedAt = m_clock();
    return fresh;
}

} // namespace quarnvel
