#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace quarnvel {

// What the Clean landing shows, taken from the Clean controller each time it publishes.
struct CleanLandingState {
    enum class Phase { idle, scanning, summary, review, removing, finished, failed };
    enum class Category { appCachesAndLogs, developerTools, aiTools, uninstalledAppLeftovers, systemData };
    enum class RemovalMode { trash, permanent };

    struct Progress {
        std::optional<Category> category {};
        std::int64_t visitedEntries = 0;
        std::int64_t allocatedBytes = 0;
    };

    Phase phase = Phase::idle;
    bool isBusy = false;
    bool hasItems = false;
    Progress progress {};
    // The location of the item reported last while removing, home folder shown as "~".
    std::optional<QString> lastRemovedPath {};
    // The cache-removal setting of the controller's own defaults store.
    RemovalMode removalMode = RemovalMode::trash;
    // What the finished cleanup deleted rather than moved to the Trash.
    enum class Deleted { none, some, all };
    Deleted deleted = Deleted::none;
    // The locale of the language setting, for digit grouping.
    QLocale locale {};
    // The Clean views' headline and detail for summary, review, finished and failed.
    QString headline {};
    QString summaryDetail {};
};

// What the landing's buttons ask of the Clean controller.
struct CleanLandingActions {
    std::function<void()> startScan = [] {};
    std::function<void()> cancelScan = [] {};
    std::function<void()> showResults = [] {};
    // Cancels the running removal task itself.
    std::function<void()> stopRemoval = [] {};
    std::function<void()> showRemovalDetails = [] {};
};

} // namespace quarnvel
