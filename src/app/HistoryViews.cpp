/*
 * Builds the Activity page at once and registers a function that builds the Recover sheet on
 * request. Both work on the same activity log, which is why a change in the sheet reloads the
 * page's history.
 */
#include "app/HistoryViews.h"

#include "app/AppWindow.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/ActivityHistory.h"
#include "foundation/qt/RecoverFiles.h"
#include "ui/ActivityView.h"
#include "ui/AppNavigation.h"
#include "ui/RecoverFilesView.h"

namespace quarnvel {

void installHistoryViews(AppWindow &root, AppNavigation &navigation, const HistoryContext &context)
{
    auto *history = new ActivityHistory(SupportFolder::activityLog(context.layout), context.clock, context.calendar);
    auto *page = new ActivityView(history, context.preferences, context.dates(), context.formatBytes);
    root.setPageView(AppPage::activity, page);

    // The context is copied, but its preferences and preview are references, so those two and the
    // navigation must outlive the root view's use of this function.
    root.setSheet(ScopeTopic::recover, [context, &navigation, history](QWidget *parent) -> QDialog * {
        auto *files = new RecoverFiles(SupportFolder::recoveryJournal(context.layout),
            SupportFolder::activityLog(context.layout), context.trash, context.putBack, context.openFolder);
        // What is put back is written to the activity log; the page under the sheet counts it at once.
        QObject::connect(files, &RecoverFiles::changed, history, &ActivityHistory::load);
        RecoverTexts texts(context.layout.home, context.dates(), context.formatBytes, context.clock);
        // The sheet closes by clearing the navigation's scope, which keeps the navigation's state
        // and the screen in agreement.
        return new RecoverFilesView(
            files, std::move(texts), context.preview, [&navigation] { navigation.setScope(std::nullopt); }, parent);
    });
}

} // namespace quarnvel
