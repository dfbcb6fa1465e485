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
    m_records = ActivityLog::all(m_path);
    emit recordsChanged();
}

void ActivityHistory::clear()
{
    ActivityLog::clear(m_path);
    m_records.clear();
    emit recordsChanged();
}

} // namespace quarnvel
