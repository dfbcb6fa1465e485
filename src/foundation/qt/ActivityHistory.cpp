#include "foundation/qt/ActivityHistory.h"

#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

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
    const int generation = ++m_generation;
    auto read = backgroundWork(TaskPriority::userInitiated, {}, [path = m_path](std::stop_token) { return ActivityLog::all(path); });
    continueOn(this, std::move(read), [this, generation](std::vector<ActivityRecord> records) {
        if (generation != m_generation)
            return; // a later load or a clear came after it
        m_records = std::move(records);
        emit recordsChanged();
    });
}

void ActivityHistory::clear()
{
    ++m_generation;
    ActivityLog::clear(m_path);
    m_records.clear();
    emit recordsChanged();
}

} // namespace quarnvel
