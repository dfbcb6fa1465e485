#include "foundation/qt/ActivityHistory.h"

namespace quarnvel {

ActivityHistory::ActivityHistory(
    std::string path, Clock clock, std::shared_ptr<const WeekCalendar> calendar, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_clock(std::move(clock))
    , m_calendar(std::move(calendar))
{
}

std::vector<ActivityWeek> ActivityHistory::weeks() const
{
    return ActivityLog::weekly(m_records, chartWeeks, m_clock(), *m_calendar);
}

void ActivityHistory::load()
{
    // A long or damaged history must not hold up the window: it is read off the main thread.
    // A later load or a clear drops a read still under way.
    m_read.abandon();
    m_read.start({}, [path = m_path](std::stop_token) { return ActivityLog::all(path); },
        [this](std::vector<ActivityRecord> records) {
            m_records = std::move(records);
            emit recordsChanged();
        });
}

void ActivityHistory::clear()
{
    m_read.abandon();
    ActivityLog::clear(m_path);
    m_records.clear();
    emit recordsChanged();
}

} // namespace quarnvel
