/*
 * Maps each sheet topic to two strings: a fixed lower-case identifier and the explanatory text
 * shown to the user. Both functions are plain switches that hold no state, so they can be called
 * in any order. A new topic needs a case in both of them, as well as an entry in the header's
 * array of all topics.
 */
#include "ui/ScopeTopic.h"

namespace quarnvel {

QString toString(ScopeTopic topic)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a topic that was added without a case.
    switch (topic) {
    case ScopeTopic::overview:
        return QStringLiteral("overview");
    case ScopeTopic::clean:
        return QStringLiteral("clean");
    case ScopeTopic::optimize:
        return QStringLiteral("optimize");
    case ScopeTopic::ai:
        return QStringLiteral("ai");
    case ScopeTopic::about:
        return QStringLiteral("about");
    case ScopeTopic::settings:
        return QStringLiteral("settings");
    case ScopeTopic::diagnostics:
        return QStringLiteral("diagnostics");
    case ScopeTopic::hardware:
        return QStringLiteral("hardware");
    case ScopeTopic::wifi:
        return QStringLiteral("wifi");
    case ScopeTopic::recover:
        return QStringLiteral("recover");
    }
    // Reached only by a value outside the named topics, such as one cast from an integer; it then
    // passes for the overview.
    return QStringLiteral("overview");
}

QString message(ScopeTopic topic)
{
    switch (topic) {
    case ScopeTopic::overview:
        // Adjacent literals are joined into one string, so the space that ends each piece is what
        // keeps the words apart across the line breaks.
        return QStringLiteral("Clean removes caches and leftovers. Apps uninstalls, updates and manages login items. "
                              "Analyze shows what fills your disk. Status shows live system stats. Optimize runs "
                              "routine maintenance.");
    case ScopeTopic::clean:
        return QStringLiteral("Clean finds caches, old logs and leftovers from deleted apps. You choose what to "
                              "remove. Items go to the Trash unless you change this in Settings.");
    case ScopeTopic::optimize:
        return QStringLiteral("Optimize runs routine maintenance and can refresh the search index, the notification "
                              "service, input switching and clipboard sharing. Some tasks ask for your administrator "
                              "password once. "
                              "Help \u2192 Check Optimize without changes shows what would run without changing "
                              "anything.");
    case ScopeTopic::ai:
        return QStringLiteral("AI Tidy-Up finds build caches and outdated installs left by AI tools. Chats and "
                              "finished coding branches are removed only if you select them.");
    case ScopeTopic::about:
        return QStringLiteral("Clean, understand and speed up your computer.");
    case ScopeTopic::settings:
        return QStringLiteral("App preferences and tool controls.");
    case ScopeTopic::diagnostics:
        return QStringLiteral("A read-only report about your computer and Quarnvel.");
    case ScopeTopic::hardware:
        return QStringLiteral("Fan, battery and screen controls.");
    case ScopeTopic::wifi:
        return QStringLiteral("Wi-Fi Low Latency reduces Wi-Fi lag by turning off Wi-Fi power saving.");
    case ScopeTopic::recover:
        return QStringLiteral("Put back items Quarnvel moved to the Trash.");
    }
    // Unlike toString, which falls back to the overview, a value outside the named topics gives an
    // empty text here.
    return {};
}

} // namespace quarnvel
