/*
 * Decides at start and at each timer tick whether a weekly reminder or a low-space warning is due.
 * check() reads the latest cleanup in the background, then returns to this object to make both
 * decisions. The time of each last notice is kept in the settings, so the pauses between notices
 * hold across restarts.
 */
#include "app/LowSpaceMonitor.h"

#include "app/UserNotifier.h"
#include "foundation/ActivityLog.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"
#include "platform/PropertyListStore.h"

#include <QTimer>

#include <algorithm>

namespace quarnvel {

namespace {

// One day between warnings; the reminder's 604,800 seconds are seven days.
constexpr std::chrono::seconds lowSpacePeriod {86'400};
constexpr std::chrono::seconds reminderPeriod {604'800};

const QString weeklySentence
    = QStringLiteral("Caches have had a week to build up. Quarnvel shows what can go before anything changes.");

// Takes the greatest date, so the order of the records does not matter. A log without a cleanup
// gives nothing.
std::optional<Date> latestCleanup(const std::string &activityLog)
{
    std::optional<Date> latest;
    for (const ActivityRecord &record : ActivityLog::all(activityLog)) {
        if (!record.putBack) // putting items back is no cleanup
            latest = latest ? std::max(*latest, record.date) : record.date;
    }
    return latest;
}

} // namespace

LowSpaceMonitor::LowSpaceMonitor(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
}

void LowSpaceMonitor::start()
{
    m_environment.notifier->setClickHandler([this] { m_environment.onOpen(); });
    // A repeated start() keeps the one timer and its single connection, restarts the interval and
    // checks again.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { (void)check(m_environment.clock()); });
    }
    m_timer->start(checkInterval);
    (void)check(m_environment.clock()); // its outcome is the notices
}

QFuture<void> LowSpaceMonitor::check(Date now)
{
    // The history may be long or damaged: it is read off the main thread.
    auto latest = backgroundWork(
        TaskPriority::utility, {}, [path = m_environment.activityLog](std::stop_token) { return latestCleanup(path); });
    // Both decisions use the time at which the check began, however long reading the log took.
    return continueOn(this, std::move(latest), [this, now](std::optional<Date> cleanup) {
        remindIfDue(now, cleanup);
        warnIfLow(now);
    });
}

void LowSpaceMonitor::warnIfLow(Date now)
{
    if (!m_environment.isEnabled())
        return;
    const auto disk = m_environment.homeVolume();
    // A negative count read as unsigned is never low.
    if (!disk || static_cast<std::uint64_t>(disk->free) >= static_cast<std::uint64_t>(warningLimit))
        return;
    // A warning stored at noon on Monday holds back others until noon on Tuesday, when one may go
    // out again. With no stored date the warning goes out at once.
    if (const auto last = storedDate(lowSpaceKey); last && now < *last + lowSpacePeriod)
        return;
    // Stored before the notice goes out: one the user never sees still counts for the day.
    storeDate(lowSpaceKey, now);
    m_environment.notifier->post({QStringLiteral("quarnvel.lowSpace"), QObject::tr("Your computer is almost full"),
        m_environment.formatBytes(disk->free)
            + QObject::tr(" left on the home disk. Open Quarnvel to review what you can clean.")});
}

void LowSpaceMonitor::remindIfDue(Date now, std::optional<Date> latestCleanup)
{
    const auto last = storedDate(weeklyReminderKey);
    // Without a starting date there are no reminders, whatever the log or the settings hold.
    const auto since = m_environment.reminderSince();
    if (!since)
        return;
    // The week counts from the latest of the starting date, the last cleanup and the last
    // reminder. With a start on day 0, a cleanup on day 5 and no reminder yet, the next one is due
    // on day 12.
    Date reference = *since;
    for (const auto &date : {latestCleanup, last}) {
        if (date)
            reference = std::max(reference, *date);
    }
    if (now < reference + reminderPeriod)
        return;
    storeDate(weeklyReminderKey, now);
    QString prefix;
    // An unknown volume only drops the free-space prefix, and the reminder still goes out. A
    // negative count is shown as zero.
    if (const auto disk = m_environment.homeVolume())
        prefix = m_environment.formatBytes(std::max<std::int64_t>(disk->free, 0)) + QStringLiteral(" free. ");
    m_environment.notifier->post(
        {QStringLiteral("quarnvel.weeklyReminder"), QStringLiteral("Time for a cleanup"), prefix + weeklySentence});
}

std::optional<Date> LowSpaceMonitor::storedDate(const char *key) const
{
    const auto value = m_environment.defaults->value(key);
    // A missing value or one of another type reads as no date, as if no such notice had gone out.
    const PlistDate *date = value ? value->get<PlistDate>() : nullptr;
    return date ? dateFromSecondsSince2001(date->secondsSince2001) : std::nullopt;
}

void LowSpaceMonitor::storeDate(const char *key, Date date)
{
    // A date that cannot be stored only means the next check may notify again.
    (void)m_environment.defaults->setValue(key, PlistDate {secondsSince2001(date)});
}

} // namespace quarnvel
