/*
 * Builds the results lists of several pages from made-up receipts and checks the button that
 * reveals where an item went. The helpers turn a receipt into a factory that takes a FolderOpener,
 * so the widget is built later, inside the loop, around a fake file manager. A table pairs each
 * factory with the expected button text and path. The loop builds the widget, looks for the
 * button, clicks it and compares the path the fake received with the expected one.
 */
#include "aitools/ui/AIToolReceiptList.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "apps/ui/AppsStartupPane.h"
#include "apps/ui/AppsUninstallPane.h"
#include "apps/ui/AppsUpdateTexts.h"
#include "clean/engine/CleanRemovalResult.h"
#include "clean/ui/CleanRemovalDetailsView.h"
#include "foundation/qt/ShownText.h"
#include "support/qt/ViewQueries.h"
#include "ui/DesktopFolder.h"
#include "ui/ReceiptList.h"
#include "ui/ToolDetailsSheet.h"

#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quarnvel {
namespace {

// The name holds a space, so a path escaped wrongly on its way into the file URL would not come
// back equal from toLocalFile().
const std::string trashed = "/home/u/.local/share/Trash/files/Quarnvel-1/a b";
// Lies outside the Trash, for the case whose button must read "Show in Folder".
const std::string copy = "/home/u/.local/share/Quarnvel/Recovery/chats.json";

// Every page's results list, as the page fills it from its receipt. The action must say where
// the item is in the same words on every page and show that place in the file manager.
TEST(ReceiptLists, EveryPageShowsWhereAnItemWentInOneWording)
{
    using Make = std::function<std::unique_ptr<QWidget>(FolderOpener)>;
    // The rows are captured by value because the factory runs in the loop, long after this call's
    // argument is gone.
    const auto sheet = [](std::vector<ReceiptRow> rows) {
        return
            [rows](FolderOpener show) { return std::make_unique<ToolDetailsSheet>("Results", rows, std::move(show)); };
    };
    const auto aiList = [](AIToolReceipt receipt) {
        return [receipt](FolderOpener show) -> std::unique_ptr<QWidget> {
            auto list = std::make_unique<AIToolReceiptList>(std::move(show), "/home/u", false, 16);
            // This show() takes receipts and fills the list. The loop makes the widget visible
            // later with QWidget::show(), which it reaches through the QWidget pointer.
            list->show({receipt});
            return list;
        };
    };
    const auto cleanRow = [](CleanRemovalStatus status, std::optional<std::string> movedToTrash) {
        CleanRemovalItemResult shown;
        shown.path = "/home/u/.cache/a b";
        shown.status = status;
        shown.message = "Done.";
        shown.movedToTrash = std::move(movedToTrash);
        return [shown](FolderOpener show) {
            auto list = std::make_unique<ReceiptList>(ReceiptLook::sheet(), std::move(show), 12);
            // The row comes from the page's own conversion, so the test covers the step from
            // result to row as well as the list.
            list->add(CleanRemovalDetailsView::receiptRow(shown));
            return list;
        };
    };
    // Both uses carry the same message, so only the status and the destination can make the button
    // appear or not.
    const auto uninstalled = [](AppsTrashStatus status, std::optional<std::string> destination) {
        return AppsUninstallPane::resultRow({.id = "a",
                                                .source = "/home/u/.local/share/applications/a b.desktop",
                                                .destination = std::move(destination),
                                                .status = status,
                                                .message = "Permission denied"},
            "/home/u");
    };
    // The result counts as succeeded with or without a destination, so "startup-stopped" shows
    // that success alone brings no button.
    const auto startup = [](std::optional<std::string> destination) {
        return AppsStartupPane::detailRows(AppsStartupActionResult {.itemID = "sync",
                                               .action = AppsStartupAction::remove(),
                                               .status = std::nullopt,
                                               .destination = std::move(destination),
                                               .succeeded = true,
                                               .message = "Removed."},
            std::nullopt, "/home/u");
    };
    // Updates reach their sheet as lines of text instead of receipt rows, so this case goes
    // through the sheet's other constructor.
    QStringList updated;
    for (const std::string &line : AppsUpdateTexts::detailLines({{.itemID = std::nullopt,
                                   .name = "Brewed",
                                   .result = {AppsUpdateExecutionStatus::updated, "Updated to 3.0."}}},
             std::nullopt))
        updated << shownText(line);

    struct Case {
        const char *page;
        Make make;
        QString action; // empty: the item went nowhere to show
        std::string shownPath;
    };
    // Clean, uninstall and startup each come as a pair, one with a destination and one without, so
    // a button that is shown regardless fails the second of the pair.
    const Case cases[] = {
        {"clean", cleanRow(CleanRemovalStatus::removed, trashed), "Show in Trash", trashed},
        {"clean-skipped", cleanRow(CleanRemovalStatus::skipped, std::nullopt), {}, {}},
        {"ai-tidy-up",
            aiList({.id = "a",
                .source = "/home/u/.codex/a b",
                .destination = trashed,
                .status = AIToolReceiptStatus::movedToTrash,
                .message = "Moved to the Trash."}),
            "Show in Trash", trashed},
        {"ai-tidy-up-copy",
            aiList({.id = "c",
                .source = "/home/u/.claude/chats.json",
                .destination = copy,
                .status = AIToolReceiptStatus::completed,
                .message = "Trimmed.",
                .destinationIsCopy = true}),
            "Show in Folder", copy},
        {"uninstall", sheet({uninstalled(AppsTrashStatus::trashed, trashed)}), "Show in Trash", trashed},
        {"uninstall-kept", sheet({uninstalled(AppsTrashStatus::failed, std::nullopt)}), {}, {}},
        {"startup", sheet(startup(trashed)), "Show in Trash", trashed},
        {"startup-stopped", sheet(startup(std::nullopt)), {}, {}},
        {"updates", [updated](FolderOpener) { return std::make_unique<ToolDetailsSheet>("Update details", updated); },
            {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        // Declared before the list, so it outlives the button whose click writes into it, and it
        // starts empty for each case.
        std::vector<QString> shown;
        FileManagerAccess access;
        access.callFileManager = [&shown](const QString &method, const QUrl &url, FileManagerAnswer answered) {
            EXPECT_EQ(method, "ShowItems") << "the item itself is selected";
            shown.push_back(url.toLocalFile());
            answered(true);
        };
        // Opening a plain URL reports failure and records nothing, so a reveal that took this way
        // would leave the list of shown paths empty.
        access.openUrl = [](const QUrl &, FileManagerAnswer answered) { answered(false); };
        const std::unique_ptr<QWidget> list = c.make(desktopRevealer(access));
        list->resize(560, 300);
        list->show();
        test::saveScreenshot(*list, QStringLiteral("receipts-") + QString::fromLatin1(c.page));
        const QList<QPushButton *> actions = test::shown<QPushButton>(*list, "qv-receipt-show");
        // Leaves before the lines below, which need a button to exist.
        if (c.action.isEmpty()) {
            EXPECT_TRUE(actions.isEmpty());
            continue;
        }
        // An assertion that stops the test, since front() on an empty list is undefined.
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions.front()->text(), c.action);
        actions.front()->click();
        // Comparing the whole vector also checks the number of calls: one click must give exactly
        // one request.
        EXPECT_EQ(shown, std::vector<QString> {QString::fromStdString(c.shownPath)});
    }
}

} // namespace
} // namespace quarnvel
