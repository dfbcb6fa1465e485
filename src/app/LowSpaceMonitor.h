#pragma once

#include "foundation/Date.h"
#include "platform/VolumeCapacity.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace quarnvel {

class PropertyListStore;
class UserNotifier;

// Warns when the startup disk has less than 10 GB free (at most once a day) and, while
// the weekly reminder is on, reminds the user to clean up once a week has passed since
// the last cleanup. Checks at start and every 900 seconds.
class LowSpaceMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds checkInterval {900};
    static constexpr std::int64_t warningLimit = 10'000'000'000; // decimal, not 10 GiB
    static constexpr const char *lowSpaceKey = "lowSpace.lastNotice.v1";
    static constexpr const char *weeklyReminderKey = "weeklyReminder.lastNotice.v1";

    struct Environment {
        std::shared_ptr<PropertyListStore> defaults;
        UserNotifier *notifier = nullptr;
        // Whether low-space warnings are wanted, read anew at every check.
        std::function<bool()> isEnabled;
        // When the weekly reminder was switched on; nothing while it is off.
        std::function<std::optional<Date>()> reminderSince;
        // A click on a notice: the main window on the Clean page.
        std::function<void()> onOpen;
        // The history of completed cleanups.
        std::string activityLog;
        // The volume that holds the home folder, where cleaning frees space.
        std::function<std::optional<VolumeCapacity>()> homeVolume;
        std::function<QString(std::int64_t bytes)> formatBytes;
        Clock clock = systemNow;
    };

    explicit LowSpaceMonitor(Environment environment, QObject *parent = nullptr);

    // Takes the notice clicks, (re)starts the timer and checks once.
    void start();
    // The weekly reminder first, then the low-space warning, once the history has been
    // read in the background; the future ends when both are done.
    [[nodiscard]] QFuture<void> check(Date now);

private:
    void remindIfDue(Date now, std::optional<Date> latestCleanup);
    void warnIfLow(Date now);
    [[nodiscard]] std::optional<Date> storedDate(const char *key) const;
    void storeDate(const char *key, Date date);

    Environment m_environment;
    QTimer *m_timer = nullptr;
};

} // namespace quarnvel
