#pragma once

#include "foundation/DateTexts.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "ui/ByteFormatter.h"
#include "ui/DesktopFolder.h"

#include <functional>
#include <memory>

namespace quarnvel {

class AppPreferences;
class PreviewNavigation;
class PreviewRoot;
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
};

// Puts the Activity page and the Recover sheet into the root view.
void installHistoryViews(PreviewRoot &root, PreviewNavigation &navigation, const HistoryContext &context);

} // namespace quarnvel
