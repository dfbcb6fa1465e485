/*
 * Drives AIToolPane and its confirmation sheet with mouse clicks and key presses and checks what a
 * user would see: rows, footer, buttons, sheets and receipts. AIPage joins the pane to the
 * controller of an AIControllerHarness, whose engine the tests load with items, issues or receipts
 * before they scan. The harness carries the controller's work to its end and settleViews then lets
 * the widgets catch up, so a check made before both steps could read the page too early. Widgets
 * are looked up by name.
 */
#include "aitools/ui/AIToolPane.h"

#include "aitools/controller/AIToolControllerFixture.h"
#include "aitools/ui/AIToolConfirmation.h"
#include "aitools/ui/AIToolItemsDelegate.h"
#include "aitools/ui/AIToolItemsModel.h"
#include "aitools/ui/AIToolRetentionPanel.h"
#include "support/LongNames.h"
#include "support/qt/DrawnTexts.h"
#include "support/qt/KeyboardDrive.h"
#include "support/qt/ViewQueries.h"
#include "ui/ReceiptList.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOptionComboBox>

namespace quarnvel::test {
namespace {

// A plain byte count instead of a rounded unit, so the expected texts hold exact numbers: 200
// gives "200 B".
QString bytes(std::int64_t count)
{
    return QStringLiteral("%1 B").arg(count);
}

// The page over a scripted controller, shown at the window's size.
struct AIPage {
    // Declared before the page and so destroyed after it, because the page is built on the
    // controller reached through this harness.
    AIControllerHarness harness;
    // Paths the page asked to reveal, in order. Tests compare the whole list, so a surplus call
    // shows up too.
    std::vector<std::string> revealed;
    int backs = 0;
    std::unique_ptr<AIToolPane> page;
    // Declared last so that it goes first, before the page whose model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit AIPage(std::vector<AIToolItem> items = {}, std::string home = {})
        : harness(std::move(items))
    {
        // The callbacks capture this, so an AIPage has to stay where it was built; after a move
        // they would still point at the old object.
        page = std::make_unique<AIToolPane>(*harness.controller,
            AIToolPageServices {.formatBytes = bytes,
                .reveal = [this](const std::string &path) { revealed.push_back(path); },
                .home = std::move(home)},
            [this] { ++backs; });
        // Watches the item model through its signals and ends the process at the first broken
        // model rule, so each test here also checks the model's row changes.
        tester = std::make_unique<QAbstractItemModelTester>(
            &page->itemsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        page->resize(900, 640);
        page->show();
        settleViews();
    }

    [[nodiscard]] AIToolController &ai() const { return *harness.controller; }
    void scan() const
    {
        harness.scan();
        settleViews();
    }
    [[nodiscard]] QString footer() const { return test::textOf(*page, "qv-ai-footer-status"); }
    // Band headings, items and issue rows alike, in the model's order, so one comparison covers
    // both content and grouping.
    [[nodiscard]] QStringList rowNames() const
    {
        QStringList names;
        for (int i = 0; i < page->itemsModel().rowCount(); ++i)
            names << page->itemsModel().index(i).data(AIToolItemsModel::nameRole).toString();
        return names;
    }
    // Clicks a point of a list row given by its name.
    void click(const QString &row, const std::function<QPoint(const QRect &)> &where) const
    {
        // The ASSERT below leaves only this function, not the test, which is why callers wrap the
        // click in ASSERT_NO_FATAL_FAILURE.
        const QModelIndex index = page->itemsModel().named(row);
        ASSERT_TRUE(index.isValid()) << row.toStdString();
        QListView *list = page->itemsView();
        // Needed before visualRect, which gives viewport coordinates: for a row scrolled out of
        // view the click would land outside the viewport.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where(list->visualRect(index)));
        settleViews();
    }
};

TEST(AIToolPaneTest, BeforeAnyScanTheEmptyStateAndOneScanButtonShow)
{
    AIPage page;
    EXPECT_TRUE(only<QWidget>(*page.page, "qv-ai-empty"));
    EXPECT_EQ(page.footer(), "0 selected · 0 B");
    // A count of one rules out a second scan button elsewhere on the page.
    EXPECT_EQ(shown<QAbstractButton>(*page.page, "qv-ai-scan").size(), 1);
    EXPECT_TRUE(shown<QAbstractButton>(*page.page, "qv-ai-review").isEmpty());
    EXPECT_TRUE(shown<QWidget>(*page.page, "qv-ai-progress").isEmpty());
    saveScreenshot(*page.page, "ai-page-empty");

    page.scan();
    // A scan that found nothing has a state of its own, apart from never having scanned: scanning
    // again is possible, but the review button is shown disabled.
    EXPECT_TRUE(only<QWidget>(*page.page, "qv-ai-no-data"));
    EXPECT_TRUE(shown<QWidget>(*page.page, "qv-ai-empty").isEmpty());
    const QAbstractButton *scan = only<QAbstractButton>(*page.page, "qv-ai-scan");
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->isEnabled());
    const QAbstractButton *review = only<QAbstractButton>(*page.page, "qv-ai-review");
    ASSERT_TRUE(review);
    EXPECT_FALSE(review->isEnabled());
    EXPECT_TRUE(page.rowNames().isEmpty());
    saveScreenshot(*page.page, "ai-page-nothing-found");
}

TEST(AIToolPaneTest, BandsShowInOrderAndHeldItemsStayUnselectable)
{
    const AIToolItem chat = aiItem("chat", AIToolKind::session, 200);
    // The fourth argument is the reason an item is held; an item with one is listed but cannot be
    // chosen.
    const AIToolItem held = aiItem("held", AIToolKind::cache, 10, "Cursor is running, so its data is kept.");
    const AIToolItem cache = aiItem("cache", AIToolKind::cache, -5);
    AIPage page({chat, held, cache});
    page.scan();
    // Both caches come under the safe band and the chat under the review band, although the chat
    // was passed in first.
    EXPECT_EQ(page.rowNames(),
        QStringList({"qv-ai-band-safe", "qv-ai-item-" + QString::fromStdString(held.id),
            "qv-ai-item-" + QString::fromStdString(cache.id), "qv-ai-band-review",
            "qv-ai-item-" + QString::fromStdString(chat.id)}));
    // The scan itself selects the cache that is not held; the chat waits for the user.
    EXPECT_EQ(page.ai().selectedIDs(), std::set<std::string>({cache.id}));
    // A negative size reads as zero, here and in the total.
    EXPECT_EQ(page.footer(), "1 selected · 0 B");

    // The held item's tick box does nothing; the chat's selects it.
    ASSERT_NO_FATAL_FAILURE(page.click("qv-ai-item-" + QString::fromStdString(held.id),
        [](const QRect &row) { return AIToolItemsDelegate::tickBox(row).center(); }));
    EXPECT_FALSE(page.ai().selectedIDs().contains(held.id));
    ASSERT_NO_FATAL_FAILURE(page.click("qv-ai-item-" + QString::fromStdString(chat.id),
        [](const QRect &row) { return AIToolItemsDelegate::tickBox(row).center(); }));
    EXPECT_TRUE(page.ai().selectedIDs().contains(chat.id));
    // The cache counts as 0 and the chat as 200, so two selected items come to 200 B.
    EXPECT_EQ(page.footer(), "2 selected · 200 B");
    ASSERT_NO_FATAL_FAILURE(page.click("qv-ai-item-" + QString::fromStdString(chat.id),
        [](const QRect &row) { return AIToolItemsDelegate::revealBox(row).center(); }));
    // The reveal box is a second target in the same row, and a click on it hands the item's url to
    // the page's reveal callback.
    EXPECT_EQ(page.revealed, std::vector<std::string>({chat.url}));
    saveScreenshot(*page.page, "ai-page-review");

    // A chat age changed after the scan: the warning, and nothing may be chosen.
    ASSERT_TRUE(clickWhenEnabled(only<QAbstractButton>(*page.page, "qv-ai-keep-chats")));
    EXPECT_TRUE(only<QWidget>(*page.page, "qv-ai-retention"));
    // Set on the controller and not through a picker, so the page has to follow a change it did
    // not make itself.
    page.ai().setRetention(30, AIToolID::codex);
    settleViews();
    EXPECT_TRUE(only<QLabel>(*page.page, "qv-ai-settings-warning"));
    const QAbstractButton *review = only<QAbstractButton>(*page.page, "qv-ai-review");
    ASSERT_TRUE(review);
    EXPECT_FALSE(review->isEnabled());
    ASSERT_NO_FATAL_FAILURE(page.click("qv-ai-item-" + QString::fromStdString(chat.id),
        [](const QRect &row) { return AIToolItemsDelegate::tickBox(row).center(); }));
    // The set is empty, not merely without the chat: the cache and chat chosen earlier are gone
    // too, and the click added nothing.
    EXPECT_TRUE(page.ai().selectedIDs().empty());
    saveScreenshot(*page.page, "ai-page-settings-changed");
}

// Each chat age reads whole in its picker, also an age set elsewhere, on the page as a window
// fits a 1366 x 768 screen and on larger ones.
TEST(AIToolPaneTest, EveryChatAgeShowsWholeInItsPicker)
{
    AIPage page;
    ASSERT_TRUE(clickWhenEnabled(only<QAbstractButton>(*page.page, "qv-ai-keep-chats")));
    page.ai().setRetention(1000, AIToolID::pi);
    settleViews();
    const QWidget *panel = only<QWidget>(*page.page, "qv-ai-retention");
    ASSERT_TRUE(panel);
    const QList<QComboBox *> pickers = panel->findChildren<QComboBox *>();
    // One picker for each tool of the panel. Without this check a missing picker would only
    // shorten the loop below and go unnoticed.
    ASSERT_EQ(pickers.size(), std::size(AIToolRetentionPanel::tools));
    for (const QSize size : {QSize(988, 700), QSize(988, 760), QSize(1600, 1000)}) {
        page.page->resize(size);
        settleViews();
        for (QComboBox *picker : pickers) {
            // The style is asked for the edit field alone, because the picker's full width also
            // covers its arrow and frame. The option must carry the widget's own state and frame
            // setting, or the rectangle would not match the one drawn.
            QStyleOptionComboBox option;
            option.initFrom(picker);
            option.frame = picker->hasFrame();
            const QRect field
                = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
            // Each entry is measured, not just the current one, so an age picked later fits as
            // well.
            for (int item = 0; item < picker->count(); ++item)
                EXPECT_GE(field.width(), picker->fontMetrics().horizontalAdvance(picker->itemText(item)))
                    << picker->itemText(item).toStdString() << " at " << size.width() << "x" << size.height();
        }
    }
    saveScreenshot(*page.page, "ai-page-chat-ages");
}

// A 255-byte name is cut in its middle, after the tool's name, and its size stays in view.
TEST(AIToolPaneTest, ALongNameIsCutInItsMiddleAndItsSizeStaysInView)
{
    const std::string name = longNames()[3].name;
    const AIToolItem item = aiItem(name, AIToolKind::cache, 4096);
    AIPage page({item});
    page.scan();
    QWidget *rows = page.page->itemsView()->viewport();
    // Collects the painted texts with their places. The model holds the data but cannot tell where
    // a name is cut or whether its size is in view.
    const DrawnTexts drawn(*rows);
    const QRectF inside(rows->rect());
    const QString whole = QString::fromStdString(name);
    // The title is the first text with both an ellipsis (U+2026) and the spaced middle dot that
    // parts the tool's name from the item's; the size text has neither.
    const auto title = std::ranges::find_if(drawn.texts(), [](const DrawnTexts::Text &text) {
        return text.text.contains(QChar(0x2026)) && text.text.contains(QStringLiteral(" \u00b7 "));
    });
    ASSERT_NE(title, drawn.texts().end());
    // Splits the title at the ellipsis, then takes what follows the last separator as the head.
    // From "Tool · abc…xyz" the head is "abc" and the tail "xyz".
    const qsizetype cut = title->text.indexOf(QChar(0x2026));
    const QString head = title->text.left(cut).section(QStringLiteral(" \u00b7 "), -1);
    const QString tail = title->text.mid(cut + 1);
    // Head and tail must both hold something and match the two ends of the full name. An ellipsis
    // at the very start or end would leave one of them empty and fail here.
    EXPECT_TRUE(!head.isEmpty() && !tail.isEmpty() && whole.startsWith(head) && whole.endsWith(tail))
        << "not cut in the middle: " << title->text.toStdString();
    EXPECT_TRUE(inside.contains(title->at));
    const auto size = std::ranges::find(drawn.texts(), bytes(4096), &DrawnTexts::Text::text);
    ASSERT_NE(size, drawn.texts().end());
    EXPECT_TRUE(inside.contains(size->at));
    // The size may touch the title's right edge but not run into it.
    EXPECT_GE(size->at.left(), title->at.right());
    saveScreenshot(*page.page, "ai-page-long-name");
}

TEST(AIToolPaneTest, TheListIsUsableFromTheKeyboard)
{
    const AIToolItem chat = aiItem("chat", AIToolKind::session, 200);
    const AIToolItem held
        = aiItem("held", AIToolKind::cache, 10, "A root-owned system Git executable could not be verified.");
    AIPage page({chat, held});
    // Set before the scan, which is what brings the engine's issues to the page.
    page.harness.engine->issues = {{"/home/someone/.cursor/locked", "Permission denied"}};
    page.scan();
    QListView *list = page.page->itemsView();
    // Tab reaches the list from the page; the arrows choose the row.
    ASSERT_TRUE(test::tabTo(*list));
    // Walks to the named row with the arrow keys and presses one key there. The row is looked up
    // anew on each call, since an index kept from before a model change may no longer be valid.
    const auto key = [&](const QString &row, Qt::Key pressed) {
        ASSERT_TRUE(test::arrowTo(*list, page.page->itemsModel().named(row))) << row.toStdString();
        QTest::keyClick(list, pressed);
        settleViews();
    };
    const QString chatRow = "qv-ai-item-" + QString::fromStdString(chat.id);
    const QString heldRow = "qv-ai-item-" + QString::fromStdString(held.id);

    key(chatRow, Qt::Key_Space);
    EXPECT_TRUE(page.ai().selectedIDs().contains(chat.id));
    // The check state a view reads from the model must agree with the controller's selection.
    EXPECT_EQ(page.page->itemsModel().named(chatRow).data(Qt::CheckStateRole), Qt::Checked);
    key(heldRow, Qt::Key_Space);
    EXPECT_FALSE(page.ai().selectedIDs().contains(held.id));
    // Beyond Space having no effect, the missing flag tells views and assistive tools that this
    // row has no tick to set.
    EXPECT_FALSE(page.page->itemsModel().flags(page.page->itemsModel().named(heldRow)) & Qt::ItemIsUserCheckable);
    // Return reveals where Space selects, so both mouse targets of a row can be reached from the
    // keyboard.
    key(chatRow, Qt::Key_Return);
    EXPECT_EQ(page.revealed, std::vector<std::string>({chat.url}));
    // On the heading of the skipped items Space opens the group, which gives the issue a row of
    // its own.
    key("qv-ai-skipped", Qt::Key_Space);
    EXPECT_TRUE(page.page->itemsModel().named("qv-ai-issue-0").isValid());

    // What assistive tools read: the row, its state, and its held reason in this system's words.
    const QModelIndex heldIndex = page.page->itemsModel().named(heldRow);
    EXPECT_FALSE(heldIndex.data(Qt::AccessibleTextRole).toString().isEmpty());
    const QString description = heldIndex.data(Qt::AccessibleDescriptionRole).toString();
    EXPECT_TRUE(description.contains("could not be verified")) << description.toStdString();
    for (const char *macWord : {"Apple", "Finder"})
        EXPECT_FALSE(description.contains(macWord)) << description.toStdString();
    saveScreenshot(*page.page, "ai-page-keyboard");
}

TEST(AIToolPaneTest, SkippedItemsOpenToTheirSentences)
{
    AIPage page;
    page.harness.engine->issues = {{"/home/someone/.cursor/locked", "Permission denied"}};
    page.scan();
    // An issue is not an item: the page still says that there is no data, while the list below
    // offers the skipped group.
    EXPECT_TRUE(only<QWidget>(*page.page, "qv-ai-no-data"));
    // The group starts closed, so the issue has no row until its heading is clicked.
    EXPECT_EQ(page.rowNames(), QStringList({"qv-ai-skipped"}));
    EXPECT_EQ(page.page->itemsModel().named("qv-ai-skipped").data().toString(), "Skipped items (1)");
    ASSERT_NO_FATAL_FAILURE(page.click("qv-ai-skipped", [](const QRect &row) { return row.center(); }));
    EXPECT_EQ(page.rowNames(), QStringList({"qv-ai-skipped", "qv-ai-issue-0"}));
    saveScreenshot(*page.page, "ai-page-skipped");
}

TEST(AIToolPaneTest, AConfirmedCleanupShowsItsReceiptsAndClosingTheSheetDiscardsThePlan)
{
    const AIToolItem cache = aiItem("cache", AIToolKind::cache, 100);
    AIPage page({cache});
    page.scan();
    ASSERT_TRUE(clickWhenEnabled(only<QAbstractButton>(*page.page, "qv-ai-review")));
    // The plan is prepared after the click, so the sheet can be looked up only once the
    // controller's work has settled.
    page.harness.settle();
    settleViews();
    // Cast because the pane hands out its confirmation and its results through the same openSheet;
    // a null here means that another sheet, or none, is open.
    auto *sheet = qobject_cast<AIToolConfirmation *>(page.page->openSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(620, 440));
    saveScreenshot(*sheet, "ai-confirmation");
    // Escape closes it and drops the plan.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleViews();
    // Cancelling has to reach three places: the controller holds no plan, the engine was told to
    // discard one, and the pane shows no sheet.
    EXPECT_FALSE(page.ai().pendingPlan());
    EXPECT_EQ(page.harness.engine->discarded.size(), 1u);
    EXPECT_FALSE(page.page->openSheet());

    // A second review has to work after the cancelled one, with a new sheet and a new plan.
    ASSERT_TRUE(clickWhenEnabled(only<QAbstractButton>(*page.page, "qv-ai-review")));
    page.harness.settle();
    settleViews();
    sheet = qobject_cast<AIToolConfirmation *>(page.page->openSheet());
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Return);
    page.harness.settle();
    settleViews();
    EXPECT_EQ(page.ai().phase(), AIToolController::Phase::finished);
    // The pane takes the sheet away here. A sheet on its own stays open after Return, as
    // TitleAndWordingFollowThePlan checks.
    EXPECT_FALSE(page.page->openSheet());
    EXPECT_EQ(page.footer(), "1 item cleaned");
    EXPECT_TRUE(only<QWidget>(*page.page, "qv-ai-receipts"));
    // Without a destination there is nothing to reveal.
    EXPECT_TRUE(shown<QPushButton>(*page.page, "qv-receipt-show").isEmpty());
    ASSERT_TRUE(clickWhenEnabled(only<QAbstractButton>(*page.page, "qv-ai-view-results")));
    ASSERT_TRUE(page.page->openSheet());
    EXPECT_EQ(page.page->openSheet()->size(), QSize(640, 440));
    saveScreenshot(*page.page->openSheet(), "ai-results");
    saveScreenshot(*page.page, "ai-page-finished");
}

TEST(AIToolPaneTest, KeptItemsCountAsNoneCleanedAndADestinationCanBeRevealed)
{
    const AIToolItem kept = aiItem("kept", AIToolKind::cache);
    const AIToolItem failed = aiItem("failed", AIToolKind::cache);
    AIPage page({kept, failed});
    page.harness.engine->receiptsSet = true;
    // One receipt is kept without a destination and the other failed with one, so the status and
    // the place can be told apart.
    page.harness.engine->receipts = {aiReceipt(kept, AIToolReceiptStatus::kept),
        aiReceipt(failed, AIToolReceiptStatus::failed, "/trash/Quarnvel-AI-1/failed")};
    page.scan();
    ASSERT_NO_FATAL_FAILURE(page.harness.clean());
    settleViews();
    // Neither kept nor failed counts as cleaned, so two receipts still give 0.
    EXPECT_EQ(page.footer(), "0 items cleaned");
    // The kept receipt has no destination, so the single button belongs to the failed one.
    auto *reveal = only<QPushButton>(*page.page, "qv-receipt-show");
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->text(), "Show in Trash") << "the item itself is in the Trash, not a copy";
    reveal->click();
    EXPECT_EQ(page.revealed, std::vector<std::string>({"/trash/Quarnvel-AI-1/failed"}));
}

// Below the account's home the receipts read from "~", on the page and in the results sheet.
TEST(AIToolPaneTest, ReceiptsNamePathsBelowTheHomeFromTheTilde)
{
    const AIToolItem cache = aiItem("cache", AIToolKind::cache);
    const AIToolItem logs = aiItem("logs", AIToolKind::cache);
    // The home is passed in and not taken from the running account, so the shortened paths are the
    // same wherever the test runs.
    AIPage page({cache, logs}, "/home/someone");
    page.harness.engine->receiptsSet = true;
    page.harness.engine->receipts = {aiReceipt(cache, AIToolReceiptStatus::movedToTrash, "/trash/Quarnvel-AI-1/cache"),
        aiReceipt(logs, AIToolReceiptStatus::kept)};
    page.scan();
    ASSERT_NO_FATAL_FAILURE(page.harness.clean());
    settleViews();
    // Reads the first text of each receipt row below the given widget, so page and sheet are
    // compared in the same way. A row without texts gives an empty line through value(0) instead
    // of an index error.
    const auto firstLines = [](const QWidget &where) {
        QStringList lines;
        for (const ReceiptList *list : where.findChildren<ReceiptList *>())
            for (const QStringList &row : list->rowTexts())
                lines << row.value(0);
        return lines;
    };
    const QStringList expected {"~/cache", "~/logs"};
    EXPECT_EQ(firstLines(*only<QWidget>(*page.page, "qv-ai-receipts")), expected);
    ASSERT_TRUE(clickWhenEnabled(only<QAbstractButton>(*page.page, "qv-ai-view-results")));
    ASSERT_TRUE(page.page->openSheet());
    EXPECT_EQ(firstLines(*page.page->openSheet()), expected);
}

TEST(AIToolConfirmationTest, TitleAndWordingFollowThePlan)
{
    AIToolPlan plan;
    plan.items = {aiItem("one", AIToolKind::cache)};
    EXPECT_EQ(AIToolConfirmation::title(plan), "Clean 1 item?");
    EXPECT_EQ(AIToolConfirmation::explanation(plan),
        "The selected files go to the Trash. Recover files puts them back. Anything in use or changed is kept.");
    // With a session and a codexSession added, the title turns plural and the explanation also
    // names the tool that handles its own chats.
    plan.items.push_back(aiItem("two", AIToolKind::session));
    plan.items.push_back(aiItem("three", AIToolKind::codexSession));
    EXPECT_EQ(AIToolConfirmation::title(plan), "Clean 3 items?");
    EXPECT_TRUE(AIToolConfirmation::explanation(plan).contains(QStringLiteral("Codex\u2019s own tool")));

    int confirmed = 0;
    // Built without a pane, so that the callback count and the sheet's own behaviour can be seen
    // apart from what the pane does on confirming.
    AIToolConfirmation sheet(plan, [&] { ++confirmed; });
    sheet.show();
    settleViews();
    QStringList paths;
    for (QLabel *path : sheet.findChildren<QLabel *>("qv-ai-planned-path"))
        paths << path->text();
    // The paths stand in the order of the plan, and whole, since no home was given to this sheet.
    EXPECT_EQ(paths, QStringList({"/home/someone/one", "/home/someone/two", "/home/someone/three"}));
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(confirmed, 1);
    // The sheet does not close itself on confirming.
    EXPECT_TRUE(sheet.isVisible());

    // Below the account's home, paths read from "~" as on every other sheet.
    AIToolConfirmation inHome(
        plan, [] {}, "/home/someone");
    paths.clear();
    for (QLabel *path : inHome.findChildren<QLabel *>("qv-ai-planned-path"))
        paths << path->text();
    EXPECT_EQ(paths, QStringList({"~/one", "~/two", "~/three"}));
}

TEST(AIToolPaneTest, ATwentyFiveThousandChatResultScrollsAsOneList)
{
    std::vector<AIToolItem> items;
    for (int i = 0; i < 25'000; ++i)
        items.push_back(aiItem("chat-" + std::to_string(i), AIToolKind::session, i));
    AIPage page(items);
    page.scan();
    // The 25,000 chats and one band heading.
    EXPECT_EQ(page.page->itemsModel().rowCount(), 25'001);
    page.page->itemsView()->scrollToBottom();
    settleViews();
    saveScreenshot(*page.page, "ai-page-25000");
}

} // namespace
} // namespace quarnvel::test
