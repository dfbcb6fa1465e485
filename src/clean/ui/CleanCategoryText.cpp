/*
 * Supplies the fixed wording for a cleaning category, a short title and a longer description,
 * through two stateless switches over the same enum.
 */
#include "clean/ui/CleanCategoryText.h"

#include <QObject>

namespace quarnvel {

QString CleanCategoryText::title(CleanCategory category)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a category is added.
    switch (category) {
    case CleanCategory::appCachesAndLogs:
        return QStringLiteral("App caches & logs");
    case CleanCategory::developerTools:
        return QStringLiteral("Developer tools");
    case CleanCategory::aiTools:
        return QStringLiteral("AI tools");
    case CleanCategory::uninstalledAppLeftovers:
        return QStringLiteral("Uninstalled app leftovers");
    case CleanCategory::systemData:
        return QStringLiteral("System Data");
    }
    // Reached only for a value outside the cases above; the caller then gets a null QString, not
    // an error.
    return {};
}

QString CleanCategoryText::description(CleanCategory category)
{
    switch (category) {
    case CleanCategory::appCachesAndLogs:
        return QStringLiteral("Caches from apps, browsers and cloud services, and old logs. You stay signed in and "
                              "your history stays.");
    case CleanCategory::developerTools:
        return QStringLiteral("Caches from npm, pnpm, SwiftPM and Homebrew, npm logs, and Swift build folders in your "
                              "projects. Your next install or build fetches or rebuilds them, so it may be slower.");
    case CleanCategory::aiTools:
        return QStringLiteral("AI app caches. Conversations, projects, and local models are kept.");
    case CleanCategory::uninstalledAppLeftovers:
        // The struct is no QObject and has no tr of its own, so this text is looked up in the
        // QObject translation context.
        return QObject::tr("Data left behind by apps that are no longer on this computer");
    case CleanCategory::systemData:
        return QObject::tr("Diagnostic reports and system logs");
    }
    return {};
}

} // namespace quarnvel
