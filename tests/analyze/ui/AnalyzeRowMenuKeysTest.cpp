#include "AnalyzePageFixture.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/ui/AnalyzeSidebar.h"
#include "analyze/ui/FileSearchResults.h"
#include "support/qt/KeyboardDrive.h"

#include <QLineEdit>
#include <QListView>
#include <QMenu>

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// The page's row lists, each shown with rows to act on: the sidebar's "/w/e0".."/w/e2", Biggest
// Files' "/w/big0" and "/w/big1", and the search's one hit, the home's report.pdf.
enum class List { sidebar, biggestFiles, search };

struct RowListsPage {
    AnalyzePageFixture f;
    std::string home;
    AnalyzeController *analyze = nullptr;
    AnalyzePage *page = nullptr;
    // Whether the first scan came and the page settled.
    bool ready = false;

    RowListsPage()
    {
        f.fixture.writeFile("Users/current/report.pdf", "r");
        f.fixture.writeFile("Users/current/report-old.pdf", "o");
        home = f.fixture.home();
        analyze = &f.make();
        page = &f.open();
        ready = waitUntil([&] { return f.scans.count() == 1; });
        if (ready) {
            f.scans.answer(0, folderResult(AnalyzeLocation::wholeDisk(), 3));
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
                largest.entries = {measuredEntry("/w/big0", 9'000'000), measuredEntry("/w/big1", 8'000'000)};
                f.biggest.answer(0, largest);
                if (!f.settled())
                    return nullptr;
                settleViews();
            }
            return only<QListView>(*page, QStringLiteral("qv-analyze-largest-files"));
        }
        if (list == List::search) {
            if (f.search->hits().empty()) {
                f.indexPaths = std::vector<std::string> {home + "/report.pdf"};
                auto *find = only<QLineEdit>(*page, QStringLiteral("qv-analyze-find"));
                if (!find)
                    return nullptr;
                QTest::keyClicks(find, QStringLiteral("report.pdf"));
                if (!waitUntil([&] { return !f.search->searching() && f.search->hits().size() == 1; }))
                    return nullptr;
                settleViews();
            }
            auto *results = only<FileSearchResults>(*page, QStringLiteral("qv-analyze-find-results"));
            return results ? results->list() : nullptr;
        }
        return page->sidebar()->rows();
    }
};

// Each of the page's row lists opens the menu of the row the arrows chose with the menu key
// and Shift+F10, once, as a right click on that row opens it: its "Copy path" copies that
// row's path.
TEST(AnalyzeRowMenuKeysTest, EveryRowListOpensTheCurrentRowsMenu)
{
    RowListsPage shown;
    ASSERT_TRUE(shown.ready);
    AnalyzePageFixture &f = shown.f;
    const std::string &home = shown.home;
    const struct Case {
        List list;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string copied;
    } cases[] = {
        {List::sidebar, Qt::Key_F10, Qt::ShiftModifier, "/w/e1"},
        {List::sidebar, Qt::Key_Menu, {}, "/w/e1"},
        {List::biggestFiles, Qt::Key_F10, Qt::ShiftModifier, "/w/big1"},
        {List::biggestFiles, Qt::Key_Menu, {}, "/w/big1"},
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
