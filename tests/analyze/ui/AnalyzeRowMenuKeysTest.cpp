#include "AnalyzePageFixture.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/ui/AnalyzeSidebar.h"
#include "analyze/ui/FileSearchResults.h"
#include "support/qt/KeyboardDrive.h"

#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace quarnvel::test {
namespace {

// The page's row lists, each shown with rows to act on: the sidebar's e0..e2 and Biggest Files'
// big0 and big1, files in the disk folder so that Space previews them, and the search's hits for
// the query among the home's report.pdf and report-old.pdf.
enum class List { sidebar, biggestFiles, search };

struct RowListsPage {
    AnalyzePageFixture f;
    std::string home;
    std::string disk;
    QString query;
    AnalyzeController *analyze = nullptr;
    AnalyzePage *page = nullptr;
    // Whether the first scan came and the page settled.
    bool ready = false;

    explicit RowListsPage(QString searched = QStringLiteral("report.pdf"))
        : query(std::move(searched))
    {
        f.fixture.writeFile("Users/current/report.pdf", "r");
        f.fixture.writeFile("Users/current/report-old.pdf", "o");
        home = f.fixture.home();
        disk = f.fixture / "w";
        analyze = &f.make();
        page = &f.open();
        ready = waitUntil([&] { return f.scans.count() == 1; });
        if (ready) {
            AnalyzeScanResult whole = folderResult(AnalyzeLocation::wholeDisk(), 3);
            for (AnalyzeEntry &entry : whole.entries)
                entry = onDisk(entry.url.lastComponent(), entry.measurement.displayBytes);
            f.scans.answer(0, whole);
            ready = f.settled();
        }
        settleViews();
    }

    // The list, shown on the page; null when it never shows.
    QListView *show(List list)
    {
        if (list == List::biggestFiles) {
            if (analyze->mode() != AnalyzeMode::biggestFiles) {
                analyze->setMode(AnalyzeMode::biggestFiles);
                if (!waitUntil([&] { return f.biggest.count() == 1; }))
                    return nullptr;
                AnalyzeLargestFilesResult largest;
                largest.entries = {onDisk("big0", 9'000'000), onDisk("big1", 8'000'000)};
                f.biggest.answer(0, largest);
                if (!f.settled())
                    return nullptr;
                settleViews();
            }
            return only<QListView>(*page, QStringLiteral("qv-analyze-largest-files"));
        }
        if (list == List::search) {
            if (f.search->hits().empty()) {
                f.indexPaths = std::vector<std::string> {home + "/report.pdf", home + "/report-old.pdf"};
                auto *find = only<QLineEdit>(*page, QStringLiteral("qv-analyze-find"));
                if (!find)
                    return nullptr;
                QTest::keyClicks(find, query);
                if (!waitUntil([&] { return !f.search->searching() && !f.search->hits().empty(); }))
                    return nullptr;
                settleViews();
            }
            auto *results = only<FileSearchResults>(*page, QStringLiteral("qv-analyze-find-results"));
            return results ? results->list() : nullptr;
        }
        return page->sidebar()->rows();
    }

    // A measured file in the disk folder.
    [[nodiscard]] AnalyzeEntry onDisk(const std::string &name, std::int64_t bytes) const
    {
        f.fixture.writeFile("w/" + name, name);
        return measuredEntry(disk + "/" + name, bytes);
    }

    // The path of the item on the list's row.
    [[nodiscard]] std::string pathOf(List list, int row) const
    {
        if (list == List::search)
            return f.search->hits().at(static_cast<std::size_t>(row)).url.path;
        const AnalyzeEntry *entry = analyze->listRows().at(static_cast<std::size_t>(row)).entry();
        return entry ? entry->url.path : std::string();
    }
    // The path of the item the list's highlight shows, empty for none.
    [[nodiscard]] std::string chosen(List list) const
    {
        if (list == List::search)
            return f.search->selectedHit() ? f.search->selectedHit()->url.path : std::string();
        const std::optional<AnalyzeEntry> entry = analyze->selectedEntry();
        return entry ? entry->url.path : std::string();
    }
    // What the menu key's "Copy path" and Space act on, as "copies PATH" and "previews PATH".
    [[nodiscard]] QStringList keysActOn()
    {
        QStringList acted;
        f.copied.clear();
        deliverKey(Qt::Key_Menu);
        for (QMenu *menu : openMenuWidgets())
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Copy path"))
                    action->trigger();
        closeMenus();
        for (const QString &path : f.copied)
            acted << QStringLiteral("copies ") + path;
        deliverKey(Qt::Key_Space);
        if (const std::optional<QString> previewed = f.preview.previewItem(0);
            previewed && f.preview.isPanelVisible()) {
            acted << QStringLiteral("previews ") + *previewed;
            f.preview.toggle({*previewed});
        }
        settleViews();
        return acted;
    }
};

const char *nameOf(List list)
{
    constexpr const char *names[] = {"sidebar", "Biggest Files", "search"};
    return names[static_cast<int>(list)];
}

QStringList actedOn(const std::string &path)
{
    const QString shown = QString::fromStdString(path);
    return {QStringLiteral("copies ") + shown, QStringLiteral("previews ") + shown};
}

// Each of the page's row lists opens the menu of the row the arrows chose with the menu key
// and Shift+F10, once, as a right click on that row opens it: its "Copy path" copies that
// row's path.
TEST(AnalyzeRowMenuKeysTest, EveryRowListOpensTheCurrentRowsMenu)
{
    RowListsPage shown;
    ASSERT_TRUE(shown.ready);
    AnalyzePageFixture &f = shown.f;
    const std::string &home = shown.home;
    const std::string &disk = shown.disk;
    const struct Case {
        List list;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string copied;
    } cases[] = {
        {List::sidebar, Qt::Key_F10, Qt::ShiftModifier, disk + "/e1"},
        {List::sidebar, Qt::Key_Menu, {}, disk + "/e1"},
        {List::biggestFiles, Qt::Key_F10, Qt::ShiftModifier, disk + "/big1"},
        {List::biggestFiles, Qt::Key_Menu, {}, disk + "/big1"},
        {List::search, Qt::Key_F10, Qt::ShiftModifier, home + "/report.pdf"},
        {List::search, Qt::Key_Menu, {}, home + "/report.pdf"},
    };
    for (const Case &c : cases) {
        const std::string where = c.copied + ", key " + QKeySequence(c.key | c.modifiers).toString().toStdString();
        QListView *view = shown.show(c.list);
        ASSERT_TRUE(view) << where;
        ASSERT_TRUE(tabTo(*view)) << where << ": Tab never reaches the list";
        const QModelIndex row = view->model()->index(c.list == List::search ? 0 : 1, 0);
        ASSERT_TRUE(arrowTo(*view, row)) << where;
        f.copied.clear();
        deliverKey(c.key, c.modifiers);
        const QList<QMenu *> menus = openMenuWidgets();
        EXPECT_EQ(menus.size(), 1) << where;
        for (QAction *action : menus.value(0) ? menus.front()->actions() : QList<QAction *>())
            if (action->text() == QStringLiteral("Copy path"))
                action->trigger();
        closeMenus();
        EXPECT_EQ(f.copied, QStringList {QString::fromStdString(c.copied)}) << where;
    }
}

// After a click, the arrows choose the row they reach, as the card lists' arrows do: the
// highlight goes with them, and Space and the menu key act on that row, not the clicked one,
// also in the sidebar beside the search results and their chosen hit.
TEST(AnalyzeRowMenuKeysTest, TheArrowsChooseTheRowEveryKeyActsOn)
{
    RowListsPage shown(QStringLiteral("report"));
    ASSERT_TRUE(shown.ready);
    // The last sidebar case runs while the search shows its results.
    const std::tuple<List, int, int> cases[] = {{List::sidebar, 2, 0}, {List::sidebar, 0, 1},
        {List::biggestFiles, 1, 0}, {List::search, 1, 0}, {List::sidebar, 1, 0}};
    for (const auto &[list, from, to] : cases) {
        const std::string where = std::string(nameOf(list)) + ", row " + std::to_string(from) + " to "
            + std::to_string(to) + (shown.f.search->hits().empty() ? "" : " with search results");
        QListView *view = shown.show(list);
        ASSERT_TRUE(view) << where;
        ASSERT_GT(view->model()->rowCount(), std::max(from, to)) << where;
        ASSERT_TRUE(tabTo(*view)) << where;
        // On the row's name, away from the eye that previews.
        const QRect clicked = view->visualRect(view->model()->index(from, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, clicked.topLeft() + QPoint(40, 12));
        settleViews();
        ASSERT_EQ(shown.chosen(list), shown.pathOf(list, from)) << where << ": the click chose no row";

        ASSERT_TRUE(arrowTo(*view, view->model()->index(to, 0))) << where;
        const std::string arrowed = shown.pathOf(list, to);
        EXPECT_EQ(shown.chosen(list), arrowed) << where << ": the highlight stayed on the clicked row";
        EXPECT_EQ(shown.keysActOn(), actedOn(arrowed)) << where;
    }
}

// A click on a row's eye previews that row and leaves the chosen row the one the keys act on.
TEST(AnalyzeRowMenuKeysTest, AClickOnTheEyeKeepsTheChosenRow)
{
    RowListsPage shown(QStringLiteral("report"));
    ASSERT_TRUE(shown.ready);
    for (const List list : {List::biggestFiles, List::search}) {
        const char *name = nameOf(list);
        QListView *view = shown.show(list);
        ASSERT_TRUE(view) << name;
        ASSERT_TRUE(tabTo(*view)) << name;
        const QRect chosen = view->visualRect(view->model()->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, chosen.topLeft() + QPoint(40, 12));
        const QRect eyed = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(eyed.right() - 20, eyed.center().y()));
        settleViews();
        ASSERT_TRUE(shown.f.preview.isPanelVisible()) << name;
        EXPECT_EQ(shown.f.preview.previewItem(0), QString::fromStdString(shown.pathOf(list, 0))) << name;
        EXPECT_EQ(view->currentIndex(), view->model()->index(1, 0)) << name << ": the eye took the keyboard's row";
        EXPECT_EQ(shown.chosen(list), shown.pathOf(list, 1)) << name;
        shown.f.preview.toggle({QString::fromStdString(shown.pathOf(list, 0))});
        ASSERT_TRUE(tabTo(*view)) << name;
        EXPECT_EQ(shown.keysActOn(), actedOn(shown.pathOf(list, 1))) << name;
    }
}

// Tab lands on the row chosen elsewhere (on the treemap, in the other list) and the keys act
// on it; with none chosen no row is outlined and the keys act on none.
TEST(AnalyzeRowMenuKeysTest, TabReachesTheChosenRow)
{
    RowListsPage shown(QStringLiteral("report"));
    ASSERT_TRUE(shown.ready);
    const std::pair<List, std::optional<int>> cases[] = {{List::sidebar, 2}, {List::sidebar, std::nullopt},
        {List::biggestFiles, 1}, {List::search, 1}, {List::search, std::nullopt}};
    for (const auto &[list, chosen] : cases) {
        const std::string where = std::string(nameOf(list)) + (chosen ? ", row " + std::to_string(*chosen) : ", none");
        QListView *view = shown.show(list);
        ASSERT_TRUE(view) << where;
        const std::optional<std::string> path = chosen ? std::optional(shown.pathOf(list, *chosen)) : std::nullopt;
        if (list == List::search)
            shown.f.search->setSelectedID(path);
        else
            shown.analyze->setSelectedID(path);
        settleViews();
        view->clearFocus();
        ASSERT_TRUE(tabTo(*view)) << where;
        EXPECT_EQ(view->currentIndex(), chosen ? view->model()->index(*chosen, 0) : QModelIndex()) << where;
        EXPECT_EQ(shown.keysActOn(), path ? actedOn(*path) : QStringList()) << where;
    }
}

// The row the menu keys act on wears an outline once the arrows reach it, as a card list's
// row does; a click chooses the row without one.
TEST(AnalyzeRowMenuKeysTest, TheArrowsOutlineTheCurrentRowAndAClickDoesNot)
{
    RowListsPage shown;
    ASSERT_TRUE(shown.ready);
    const struct {
        List list;
        const char *name;
    } cases[] = {{List::sidebar, "sidebar"}, {List::biggestFiles, "Biggest Files"}, {List::search, "search"}};
    for (const auto &c : cases) {
        QListView *view = shown.show(c.list);
        ASSERT_TRUE(view) << c.name;
        ASSERT_TRUE(tabTo(*view)) << c.name;
        const QModelIndex row = view->model()->index(c.list == List::search ? 0 : 1, 0);
        ASSERT_TRUE(arrowTo(*view, row)) << c.name;
        const QRect rect = view->visualRect(row);
        const QImage arrowed = view->viewport()->grab(rect).toImage();
        view->clearFocus();
        settleViews();
        EXPECT_TRUE(arrowed != view->viewport()->grab(rect).toImage()) << c.name << ": the arrows show no outline";

        // On the row's name, away from the eye that previews.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(40, 12));
        settleViews();
        ASSERT_EQ(QApplication::focusWidget(), view) << c.name;
        ASSERT_EQ(view->currentIndex(), row) << c.name;
        const QImage clicked = view->viewport()->grab(rect).toImage();
        view->clearFocus();
        settleViews();
        EXPECT_TRUE(clicked == view->viewport()->grab(rect).toImage()) << c.name << ": the click drew an outline";
    }
}

} // namespace
} // namespace quarnvel::test

namespace quarnvel::test {
namespace {

// A Biggest Files row, in the main list and in the sidebar beside it, is chosen by a click
// and shown in the file manager by a double click or Return, as rows are everywhere else.
TEST(AnalyzeRowMenuKeysTest, ABiggestFilesRowIsChosenByAClickAndOpenedByADoubleClickOrReturn)
{
    RowListsPage shown;
    ASSERT_TRUE(shown.ready);
    AnalyzePageFixture &f = shown.f;
    ASSERT_TRUE(shown.show(List::biggestFiles));
    const struct {
        const char *name;
        QListView *view;
    } lists[] = {{"Biggest Files", shown.show(List::biggestFiles)}, {"sidebar", shown.page->sidebar()->rows()}};
    const auto revealed = [&f] {
        std::vector<std::string> paths;
        for (const FileUrl &url : f.revealed)
            paths.push_back(url.path);
        return paths;
    };
    for (const auto &list : lists) {
        ASSERT_TRUE(list.view) << list.name;
        ASSERT_EQ(list.view->model()->rowCount(), 2) << list.name;
        f.revealed.clear();
        shown.analyze->setSelectedID(std::nullopt);
        settleViews();
        const QPoint onName = list.view->visualRect(list.view->model()->index(1, 0)).topLeft() + QPoint(40, 12);
        QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, onName);
        settleViews();
        EXPECT_EQ(shown.chosen(List::biggestFiles), shown.pathOf(List::biggestFiles, 1)) << list.name;
        EXPECT_TRUE(f.revealed.empty()) << list.name << ": one click opened the row";

        // The second press comes as a double click; what it opens waits for its release.
        QTest::mouseDClick(list.view->viewport(), Qt::LeftButton, {}, onName);
        EXPECT_TRUE(f.revealed.empty()) << list.name << ": opened before the release";
        QTest::mouseRelease(list.view->viewport(), Qt::LeftButton, {}, onName);
        settleViews();
        EXPECT_EQ(revealed(), std::vector {shown.pathOf(List::biggestFiles, 1)}) << list.name << ": a double click";

        // A double click whose release never came leaves the next click its own.
        f.revealed.clear();
        QMouseEvent second(QEvent::MouseButtonDblClick, onName, list.view->viewport()->mapToGlobal(onName),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.view->viewport(), &second);
        const QPoint other = list.view->visualRect(list.view->model()->index(0, 0)).topLeft() + QPoint(40, 12);
        QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, other);
        settleViews();
        EXPECT_EQ(shown.chosen(List::biggestFiles), shown.pathOf(List::biggestFiles, 0))
            << list.name << ": the click after a double click was lost";

        f.revealed.clear();
        ASSERT_TRUE(arrowTo(*list.view, list.view->model()->index(0, 0))) << list.name;
        deliverKey(Qt::Key_Return);
        settleViews();
        EXPECT_EQ(revealed(), std::vector {shown.pathOf(List::biggestFiles, 0)}) << list.name << ": Return";
        EXPECT_EQ(shown.analyze->mode(), AnalyzeMode::biggestFiles) << list.name;
    }
}

} // namespace
} // namespace quarnvel::test
