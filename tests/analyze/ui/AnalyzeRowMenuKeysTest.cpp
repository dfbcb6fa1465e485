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

// Each of the page's row lists opens the menu of the row the arrows chose with the menu key
// and Shift+F10, once, as a right click on that row opens it: its "Copy path" copies that
// row's path.
TEST(AnalyzeRowMenuKeysTest, EveryRowListOpensTheCurrentRowsMenu)
{
    AnalyzePageFixture f;
    f.fixture.writeFile("Users/current/report.pdf", "r");
    f.fixture.writeFile("Users/current/report-old.pdf", "o");
    const std::string home = f.fixture.home();
    AnalyzeController &analyze = f.make();
    AnalyzePage &page = f.open();
    const AnalyzeLocation whole = AnalyzeLocation::wholeDisk();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    f.scans.answer(0, folderResult(whole, 3));
    ASSERT_TRUE(f.settled());
    settleViews();

    enum class List { sidebar, biggestFiles, search };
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
        QListView *view = page.sidebar()->rows();
        if (c.list == List::biggestFiles) {
            if (analyze.mode() != AnalyzeMode::biggestFiles) {
                analyze.setMode(AnalyzeMode::biggestFiles);
                ASSERT_TRUE(waitUntil([&] { return f.biggest.count() == 1; }));
                AnalyzeLargestFilesResult largest;
                largest.entries = {measuredEntry("/w/big0", 9'000'000), measuredEntry("/w/big1", 8'000'000)};
                f.biggest.answer(0, largest);
                ASSERT_TRUE(f.settled());
                settleViews();
            }
            view = only<QListView>(page, QStringLiteral("qv-analyze-largest-files"));
        } else if (c.list == List::search) {
            if (f.search->hits().empty()) {
                f.indexPaths = std::vector<std::string> {home + "/report.pdf"};
                auto *find = only<QLineEdit>(page, QStringLiteral("qv-analyze-find"));
                ASSERT_TRUE(find);
                QTest::keyClicks(find, QStringLiteral("report.pdf"));
                ASSERT_TRUE(waitUntil([&] { return !f.search->searching() && f.search->hits().size() == 1; }))
                    << f.search->hits().size() << " " << f.search->query().toStdString();
                settleViews();
            }
            view = only<FileSearchResults>(page, QStringLiteral("qv-analyze-find-results"))->list();
        }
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

} // namespace
} // namespace quarnvel::test
