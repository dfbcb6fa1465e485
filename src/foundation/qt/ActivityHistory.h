#pragma once

#include "foundation/ActivityLog.h"
#include "foundation/qt/ControllerTask.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

// The Activity page's history: loaded each time the page is shown, emptied by a clear.
// Main thread only.
class ActivityHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int chartWeeks = 12;
    static constexpr std::size_t listedRecords = 200;

    ActivityHistory(
        std::string path, Clock clock, std::shared_ptr<const WeekCalendar> calendar, QObject *parent = nullptr);

    // Newest first, as last loaded.
    [[nodiscard]] const std::vector<ActivityRecord> &records() const { return m_records; }
    // The chart's weeks, current week first.
    [[nodiscard]] std::vector<ActivityWeek> weeks() const;
    // Bytes of every loaded record, not only the chart's weeks.
    [[nodiscard]] std::int64_t totalBytes() const { return ActivityLog::totalBytes(m_records); }

    // Reads the history in the background; recordsChanged follows.
    void load();
    // Removes the history file and empties the list.
    void clear();

signals:
    void recordsChanged();

private:
    std::string m_path;
    Clock m_clock;
    std::shared_ptr<const WeekCalendar> m_calendar;
    std::vector<ActivityRecord> m_records;
    ControllerTask m_read {this};
};

} // namespace quarnvel
