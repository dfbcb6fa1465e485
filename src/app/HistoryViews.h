#pragma once

#include "foundation/DateTexts.h"
#include "foundation/RecoveryEntry.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "ui/ByteFormatter.h"
#include "ui/DesktopFolder.h"

#include <functional>
#include <memory>

namespace quarnvel {

class AppPreferences;
class AppNavigation;
class AppWindow;
class QuickLookPreview;
class WeekCalendar;

// What the Activity page and the Recover sheet are built from.
struct HistoryContext {
    HomeLayout layout;
    TrashLocation trash;
    AppPreferences &preferences;
    ByteFormatter formatBytes;
    FolderOpener openFolder;
    QuickLookPreview &preview;
    std::function<DateTexts()> dates;
    std::shared_ptr<const WeekCalendar> calendar;
    Clock clock;
    // Told of every entry the Recover sheet put back, or found put back by another program.
    std::function<void(const RecoveryEntry &)> putBack = [](const RecoveryEntry &) {};
};

// Puts the Activity page and the Recover sheet into the root view.
void installHistoryViews(AppWindow &root, AppNavigation &navigation, const HistoryContext &context);

} // namespace quarnvel
