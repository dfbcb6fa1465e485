#include "apps/ui/AppsPane.h"

#include "SoftwarePage.h"
#include "apps/controller/AppsController.h"
#include "apps/inventory/AppsLocalTrashTransport.h"
#include "apps/inventory/AppsRemovalFixture.h"
#include "apps/ui/AppsListDelegate.h"
#include "apps/ui/AppsListModel.h"
#include "apps/ui/AppsUninstallPane.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"
#include "support/LongNames.h"
#include "support/qt/DrawnTexts.h"
#include "support/qt/KeyboardDrive.h"
#include "support/qt/ViewQueries.h"
#include "ui/QuickLookPreview.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;

// The Software page over a controller wired as the application wires it, in a fixture home
// with two applications, one of them with related data.
struct PageHome : test::SoftwarePage<test::RemovalHome> {
    HomeLayout layout = HomeLayout::forHome(fixture.fixture.home(), ::getuid());
    std::shared_ptr<PropertyListStore> preferences
        = std::make_shared<PropertyListStore>(fixture.fixture.root() + "/preferences.plist");

    // adjust: changes the fixture's configuration before the controller takes it.
    explicit PageHome(const std::function<void(AppsConfiguration &)> &adjust = {})
    {
        fixture.fixture.makeBundle("Applications/Zeta Player.app",
            {{"CFBundleIdentifier", std::string("org.example.zeta")},
                {"CFBundleShortVersionString", std::string("2.4")}},
            PropertyListFormat::xml, 400'000);
        AppsConfiguration configuration = fixture.configuration();
        if (adjust)
            adjust(configuration);
        open(AppsControllerDependencies::forConfiguration(configuration, layout, preferences), AppsSection::uninstall,
            [](const AppsPane &shown) { return shown.uninstallPane()->model(); });
    }

    [[nodiscard]] QListView &list() const { return *page->uninstallPane()->list(); }
    [[nodiscard]] const AppsListModel &model() const { return *page->uninstallPane()->model(); }

    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> shown;
        for (const AppsListModel::Row &row : model().rows())
            shown.push_back(row.name);
        return shown;
    }
    // The list row of the application named name; the rows of open cards come between.
    [[nodiscard]] int rowOf(const std::string &name) const
    {
        for (int row = 0; row < model().rowCount(); ++row)
            if (model().kind(model().index(row, 0)) == AppsListModel::Kind::application
                && model().application(model().index(row, 0)).name == name)
                return row;
        return model().rowCount();
    }
    // The rows of an application's card below its own: its related items, when it is open.
    [[nodiscard]] int relatedRows(const QModelIndex &app) const
    {
        int rows = 0;
        while (app.row() + rows + 1 < model().rowCount()
            && model().kind(model().index(app.row() + rows + 1, 0)) != AppsListModel::Kind::application)
            ++rows;
        return rows;
    }
    [[nodiscard]] QModelIndex firstRelated(const QModelIndex &app) const { return model().index(app.row() + 1, 0); }
    // The card is open and the list shows its rows below it.
    [[nodiscard]] bool isOpen(const QModelIndex &app) const
    {
        return model().application(app).open && relatedRows(app) > 0 && list().visualRect(firstRelated(app)).isValid();
    }
    // Clicks a row of the list: on its tick box, or on the rest of the row.
    void clickRow(const QModelIndex &index, bool tick)
    {
        const QRect rect = list().visualRect(index);
        ASSERT_TRUE(rect.isValid());
        const QPoint at
            = tick ? QPoint(rect.right() - 24 - 16 - 14, rect.top() + 25) : QPoint(rect.left() + 80, rect.top() + 25);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, at);
        test::settleViews();
    }
    [[nodiscard]] QString footer() { return test::textOf(*page, "qv-apps-footer-status"); }
};

TEST(AppsPaneTest, ScanSearchSortExpandSelectReviewRemoveAndRecover)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    PageHome home;
    home.page->show();
    // Nothing in memory yet: the page scans when it comes on screen (a quick scan may be
    // over once the views settle).
    EXPECT_TRUE(home.controller->scanning());
    test::settleViews();
    if (home.controller->scanning() && !home.controller->inventory()) {
        ASSERT_TRUE(home.only("qv-apps-loading"));
        test::saveScreenshot(*home.page, "apps-scanning");
    }
    home.settle();
    ASSERT_TRUE(home.controller->inventory()) << home.controller->errorMessage().value_or("");
    EXPECT_EQ(home.names(), (std::vector<std::string> {"Example", "Zeta Player"}));
    EXPECT_TRUE(home.only("qv-apps-list"));
    EXPECT_TRUE(test::textOf(*home.page, "qv-apps-totals").startsWith("2 apps · "));
    EXPECT_TRUE(test::shown<QWidget>(*home.page, "qv-apps-footer").empty()) << "nothing ticked, nothing running";
    test::saveScreenshot(*home.page, "apps-list");

    // Search.
    ASSERT_TRUE(home.click("qv-software-search"));
    auto *search = home.only<QLineEdit>("qv-software-search-field");
    ASSERT_TRUE(search);
    QTest::keyClicks(search, "zeta");
    test::settleViews();
    EXPECT_EQ(home.names(), (std::vector<std::string> {"Zeta Player"}));
    QTest::keyClicks(search, "q");
    test::settleViews();
    EXPECT_EQ(test::textOf(*home.page, "qv-apps-empty"), "No matching apps");
    test::saveScreenshot(*home.page, "apps-no-match");
    search->clear();
    home.controller->setQuery({});
    test::settleViews();

    // Sort: size first sorts descending, again ascending.
    ASSERT_TRUE(home.click("qv-software-sort-size"));
    EXPECT_EQ(home.names().front(), "Zeta Player");
    ASSERT_TRUE(home.click("qv-software-sort-size"));
    EXPECT_EQ(home.names().front(), "Example");
    ASSERT_TRUE(home.click("qv-software-sort-name"));
    EXPECT_EQ(home.names().front(), "Example");

    // Expand the Example card: its related data is listed under it.
    const int example = home.rowOf("Example");
    home.clickRow(home.model().index(example, 0), false);
    home.settle();
    const QModelIndex exampleIndex = home.model().index(example, 0);
    ASSERT_GT(home.relatedRows(exampleIndex), 0);
    EXPECT_TRUE(home.isOpen(exampleIndex));
    EXPECT_EQ(home.model().kind(home.firstRelated(exampleIndex)), AppsListModel::Kind::item);
    test::saveScreenshot(*home.page, "apps-expanded");
    // The card's control and tick box say what they do, for each card.
    const auto spoken = [&](const QModelIndex &index, int role) { return home.model().data(index, role).toString(); };
    EXPECT_EQ(spoken(exampleIndex, Qt::AccessibleTextRole), QStringLiteral("Collapse Example"));
    EXPECT_EQ(spoken(home.model().index(home.rowOf("Zeta Player"), 0), Qt::AccessibleTextRole),
        QStringLiteral("Inspect Zeta Player"));
    EXPECT_EQ(spoken(exampleIndex, Qt::AccessibleDescriptionRole), QStringLiteral("Select Example"));

    // Tick the application and its first related item.
    home.clickRow(exampleIndex, true);
    home.clickRow(home.firstRelated(home.model().index(home.rowOf("Example"), 0)), true);
    EXPECT_EQ(home.controller->selectedCount(), 2);
    EXPECT_TRUE(home.footer().startsWith("2 selected · "));
    EXPECT_EQ(spoken(home.model().index(home.rowOf("Example"), 0), Qt::AccessibleDescriptionRole),
        QStringLiteral("Deselect Example"));
    auto *move = home.only<QAbstractButton>("qv-apps-move");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->text(), "Move 2 items to Trash");
    test::saveScreenshot(*home.page, "apps-selected");

    // Review, then move to the Trash.
    ASSERT_TRUE(home.click("qv-apps-move"));
    home.settle();
    auto *review = home.page->findChild<ToolReviewSheet *>("qv-apps-review");
    ASSERT_TRUE(review) << home.controller->errorMessage().value_or("");
    test::saveScreenshot(*review, "apps-review");
    // Paths below the home read from "~", as on every other sheet.
    const QString homePath = QString::fromStdString(home.fixture.fixture.home());
    QStringList belowHome;
    for (const QLabel *line : review->findChildren<QLabel *>())
        if (line->text().startsWith(QStringLiteral("~/")) || line->text().contains(homePath))
            belowHome << line->text();
    EXPECT_FALSE(belowHome.isEmpty());
    for (const QString &line : belowHome)
        EXPECT_TRUE(line.startsWith(QStringLiteral("~/"))) << line.toStdString();
    review->actionButton()->click();
    home.settle();
    EXPECT_FALSE(fs::exists(home.fixture.appID()));
    auto *results = home.page->findChild<ToolDetailsSheet *>("qv-apps-results");
    ASSERT_TRUE(results);
    test::saveScreenshot(*results, "apps-results");
    results->doneButton()->click();
    test::settleViews();
    EXPECT_FALSE(home.controller->showingRemovalDetails());
    EXPECT_EQ(home.footer(), "2 items moved to Trash");
    EXPECT_EQ(home.names(), (std::vector<std::string> {"Zeta Player"}));
    test::saveScreenshot(*home.page, "apps-removed");

    // Recover puts the application back and the list is scanned again.
    const AppsRemovalRecords records = AppsRemovalRecords::forLayout(home.layout, home.fixture.configuration());
    const auto batches = RecoveryBatch::group(RecoveryJournal::current(records.recoveryJournal, records.trash));
    ASSERT_EQ(batches.size(), 1u);
    const auto restored = RecoveryJournal::putBack(
        batches.front(), records.recoveryJournal, AppsLocalTrashTransport::trashLocation(home.fixture.configuration()));
    EXPECT_TRUE(restored.failures.empty());
    home.controller->entryPutBack("Apps");
    home.settle();
    EXPECT_EQ(home.names(), (std::vector<std::string> {"Example", "Zeta Player"}));
    EXPECT_TRUE(test::shown<QWidget>(*home.page, "qv-apps-footer").empty());
}

// The tick box column as the list draws it: whether a row shows a box, and whether it shows a
// mark inside, against the card's own colour beside it.
struct DrawnTick {
    bool box = false;
    bool mark = false;
};

DrawnTick drawnTick(const QImage &rows, const QRect &row)
{
    const QPoint centre = QRect(AppsListDelegate::tickBox(row).left(), row.top() + 11, 28, 28).center();
    const QColor card = rows.pixelColor(centre.x() - 16, centre.y());
    const auto differs = [&](int x, int y) {
        const QColor seen = rows.pixelColor(x, y);
        return std::abs(seen.red() - card.red()) + std::abs(seen.green() - card.green())
            + std::abs(seen.blue() - card.blue())
            > 24;
    };
    DrawnTick drawn;
    drawn.box = differs(centre.x() - 8, centre.y()) && differs(centre.x() + 9, centre.y());
    for (int y = centre.y() - 4; y <= centre.y() + 4 && !drawn.mark; ++y)
        for (int x = centre.x() - 4; x <= centre.x() + 4 && !drawn.mark; ++x)
            drawn.mark = differs(x, y);
    return drawn;
}

// Related data the engine keeps (here shared by two copies of the app) shows one control, a
// lock with no tick box around it, that selects nothing and is not offered to a screen reader
// as a box to tick; data the user may include shows an empty tick box.
TEST(AppsPaneTest, KeptRelatedDataShowsALockAndNoTickBox)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    PageHome home;
    home.fixture.fixture.makeBundle("Applications/Example Copy.app", test::exampleID);
    home.fixture.fixture.writeFile("home/Library/Caches/org.example.zeta/c", "cache");
    home.page->show();
    home.settle();
    ASSERT_TRUE(home.controller->inventory()) << home.controller->errorMessage().value_or("");
    for (const char *app : {"Example", "Zeta Player"}) {
        const int row = home.rowOf(app);
        ASSERT_LT(row, home.model().rowCount()) << app;
        home.clickRow(home.model().index(row, 0), false);
        home.settle();
    }
    const QImage rows = home.list().viewport()->grab().toImage();
    int kept = 0;
    int free = 0;
    for (int row = 0; row < home.model().rowCount(); ++row) {
        const QModelIndex index = home.model().index(row, 0);
        if (home.model().kind(index) != AppsListModel::Kind::item)
            continue;
        const AppsAssociatedItem &item = *home.model().child(index)->item;
        SCOPED_TRACE(item.url);
        const DrawnTick drawn = drawnTick(rows, home.list().visualRect(index));
        const QString spoken = home.model().data(index, Qt::AccessibleDescriptionRole).toString();
        if (item.allowsRemoval) {
            ++free;
            EXPECT_TRUE(drawn.box);
            EXPECT_FALSE(drawn.mark);
            EXPECT_TRUE(spoken.startsWith(QStringLiteral("Select "))) << spoken.toStdString();
            continue;
        }
        ++kept;
        EXPECT_FALSE(item.reasons.empty());
        EXPECT_FALSE(drawn.box) << "a tick box around the lock";
        EXPECT_TRUE(drawn.mark) << "no lock";
        EXPECT_FALSE(spoken.contains(QStringLiteral("Select"))) << spoken.toStdString();
        home.clickRow(index, true);
        EXPECT_FALSE(home.controller->selectedDataIDs().contains(item.id));
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(free, 0);
    test::saveScreenshot(*home.page, "apps-kept-related-data");
}

// The Uninstall list without the pointer: Tab reaches it, the arrows choose a row, Return
// opens an application's card, Space ticks the row, Shift+F10 opens its menu; Tab goes on to
// the footer, where Return presses the move button, and in the review Return presses the
// button Tab reached.
// An application of a 255-byte bundle name: its name is cut in the middle and its size stays
// in view beside it.
TEST(AppsPaneTest, ALongNameIsCutInItsMiddleAndItsSizeStaysInView)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    PageHome home;
    const std::string bundle = test::endingIn(test::longNames()[3], ".app").name;
    home.fixture.fixture.makeBundle("Applications/" + bundle, "com.example.long");
    home.page->show();
    home.settle();
    ASSERT_TRUE(home.controller->inventory()) << home.controller->errorMessage().value_or("");
    const QString name = QString::fromStdString(bundle.substr(0, bundle.size() - 4));
    QWidget *rows = home.list().viewport();
    const test::DrawnTexts drawn(*rows);
    const QRectF inside(rows->rect());
    const auto shown = std::ranges::find_if(
        drawn.texts(), [](const test::DrawnTexts::Text &text) { return text.text.contains(QChar(0x2026)); });
    ASSERT_NE(shown, drawn.texts().end());
    const qsizetype cut = shown->text.indexOf(QChar(0x2026));
    EXPECT_TRUE(cut > 0 && cut + 1 < shown->text.size() && name.startsWith(shown->text.left(cut))
        && name.endsWith(shown->text.mid(cut + 1)))
        << "not cut in the middle: " << shown->text.toStdString();
    EXPECT_TRUE(inside.contains(shown->at));
    const bool sizeBeside = std::ranges::any_of(drawn.texts(), [&](const test::DrawnTexts::Text &text) {
        return text.at.left() >= shown->at.right() && text.at.center().y() > shown->at.top()
            && text.at.center().y() < shown->at.bottom() + 12 && inside.contains(text.at) && !text.text.isEmpty();
    });
    EXPECT_TRUE(sizeBeside) << "no size in view beside the name";
    test::saveScreenshot(*home.page, "apps-long-name");
}

TEST(AppsPaneTest, TheKeyboardChoosesAppsAndTheirDataAndMovesThem)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    PageHome home;
    home.page->show();
    home.settle();
    ASSERT_TRUE(home.controller->inventory());

    ASSERT_TRUE(test::tabTo(home.list())) << "Tab never reaches the Uninstall list";
    const auto choose = [&](const QModelIndex &index) { ASSERT_TRUE(test::arrowTo(home.list(), index)); };
    ASSERT_NO_FATAL_FAILURE(choose(home.model().index(home.rowOf("Example"), 0)));
    test::pressKey(Qt::Key_Return);
    home.settle();
    const QModelIndex example = home.model().index(home.rowOf("Example"), 0);
    ASSERT_TRUE(home.isOpen(example));
    ASSERT_GT(home.relatedRows(example), 0);
    ASSERT_NO_FATAL_FAILURE(choose(home.firstRelated(example)));
    test::pressKey(Qt::Key_Space);
    // The list is rebuilt on every change; the keyboard's row stays.
    EXPECT_EQ(home.list().currentIndex(), home.firstRelated(home.model().index(home.rowOf("Example"), 0)));
    test::pressKey(Qt::Key_Return); // a related item has no card to open
    ASSERT_NO_FATAL_FAILURE(choose(home.model().index(home.rowOf("Example"), 0)));
    test::pressKey(Qt::Key_Space);
    EXPECT_EQ(home.controller->selectedCount(), 2);
    test::saveScreenshot(*home.page, "apps-keyboard");

    test::pressKey(Qt::Key_F10, Qt::ShiftModifier);
    auto *menu = home.page->findChild<QMenu *>("qv-apps-menu");
    ASSERT_TRUE(menu);
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList {"Open", "Show in Folder"}));
    menu->close();
    test::settleViews();

    auto *move = home.only<QAbstractButton>("qv-apps-move");
    ASSERT_TRUE(move);
    ASSERT_TRUE(test::tabTo(*move));
    test::pressKey(Qt::Key_Return);
    home.settle();
    auto *review = home.page->findChild<ToolReviewSheet *>("qv-apps-review");
    ASSERT_TRUE(review) << home.controller->errorMessage().value_or("");
    ASSERT_TRUE(test::tabTo(*review->actionButton()));
    test::pressKey(Qt::Key_Return);
    home.settle();
    EXPECT_FALSE(fs::exists(home.fixture.appID()));
    EXPECT_TRUE(home.page->findChild<ToolDetailsSheet *>("qv-apps-results"));
}

TEST(AppsPaneTest, NeverOpenedOnlyWhereThePlatformRecordsUse)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        bool live; // the platform's own look-up, which Linux does not have
        const char *shown;
    };
    const Case cases[] = {{false, "2.4 · Never opened"}, {true, "2.4 · Last used: Unknown"}};
    for (const Case &c : cases) {
        PageHome home([&c](AppsConfiguration &configuration) {
            if (c.live)
                configuration.environment.lastUsed = AppsEnvironment::live(::getuid(), std::nullopt).lastUsed;
        });
        home.page->show();
        home.settle();
        const int row = home.rowOf("Zeta Player");
        ASSERT_LT(row, static_cast<int>(home.names().size()));
        const auto *delegate = qobject_cast<const AppsListDelegate *>(home.list().itemDelegate());
        ASSERT_TRUE(delegate);
        EXPECT_EQ(delegate->details(home.model().rows()[static_cast<std::size_t>(row)].app), c.shown);
        if (c.live)
            test::saveScreenshot(*home.page, "apps-last-used-unknown");
    }
}

TEST(AppsPaneTest, ContextMenusSectionsAndTheAlert)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    PageHome home;
    home.page->show();
    home.settle();
    ASSERT_TRUE(home.controller->inventory());

    // The application's menu opens it and reveals it.
    const QModelIndex zeta = home.model().index(home.rowOf("Zeta Player"), 0);
    emit home.list().customContextMenuRequested(home.list().visualRect(zeta).center());
    test::settleViews();
    auto *menu = home.page->findChild<QMenu *>("qv-apps-menu");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), "Open");
    EXPECT_EQ(menu->actions().at(1)->text(), "Show in Folder");
    menu->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    menu->close();
    const std::string zetaPath = home.fixture.fixture / "Applications/Zeta Player.app";
    EXPECT_EQ(home.opened, (std::vector<std::string> {zetaPath}));
    EXPECT_EQ(home.revealed, (std::vector<std::string> {zetaPath}));

    // Updates checks at once; a fixture page without update work is refused, and says so.
    ASSERT_TRUE(home.click("qv-software-segment-updates"));
    home.settle();
    EXPECT_TRUE(home.only("qv-software-sort-size"));
    EXPECT_TRUE(home.only("qv-software-filter"));
    EXPECT_TRUE(home.only("qv-software-refresh"));
    auto *refused = home.page->findChild<QMessageBox *>("qv-software-updates-alert");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->windowTitle(), "Couldn't update");
    const std::string fixtureRefusal = "Fixture controllers require explicitly injected contained update dependencies.";
    EXPECT_EQ(home.controller->updates().errorMessage(), fixtureRefusal);
    EXPECT_EQ(refused->text().toStdString(), FriendlyMessage::text(fixtureRefusal, FriendlyMessage::Context::action));
    ASSERT_TRUE(test::clickWhenEnabled(home.page->findChild<QAbstractButton *>("qv-software-updates-alert-ok")));
    test::settleViews();
    EXPECT_TRUE(home.only("qv-software-updates-idle"));
    test::saveScreenshot(*home.page, "apps-section-updates");
    // Startup scans at once; a fixture page without startup engines is refused, and says so.
    ASSERT_TRUE(home.click("qv-software-segment-startup"));
    home.settle();
    EXPECT_TRUE(test::shown<QWidget>(*home.page, "qv-software-sort-size").empty());
    EXPECT_TRUE(home.only("qv-software-refresh"));
    EXPECT_EQ(home.controller->startup().errorMessage(), AppsStartupDependencies::fixtureRefusal);
    ASSERT_TRUE(test::clickWhenEnabled(home.page->findChild<QAbstractButton *>("qv-software-startup-alert-ok")));
    test::settleViews();
    EXPECT_TRUE(home.only("qv-software-startup-idle"));
    ASSERT_TRUE(home.click("qv-software-segment-uninstall"));
    EXPECT_TRUE(home.only("qv-apps-list"));
    // A capsule's radius is half its height: a shorter segment would lose its round ends.
    for (const char *section : {"uninstall", "updates", "startup"}) {
        const auto *segment = home.page->findChild<QPushButton *>(QStringLiteral("qv-software-segment-") + section);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->height(), 30) << section;
    }

    // A plan refused because the bundle vanished: the alert names what the user was doing.
    home.clickRow(home.model().index(home.rowOf("Zeta Player"), 0), true);
    ASSERT_EQ(home.controller->selectedCount(), 1);
    fs::remove_all(zetaPath);
    ASSERT_TRUE(home.click("qv-apps-move"));
    home.settle();
    auto *alert = home.page->findChild<QMessageBox *>("qv-apps-alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Couldn't uninstall");
    EXPECT_FALSE(alert->text().isEmpty());
    test::saveScreenshot(*alert, "apps-alert");
    ASSERT_TRUE(test::clickWhenEnabled(home.page->findChild<QAbstractButton *>("qv-apps-alert-ok")));
    test::settleViews();
    EXPECT_FALSE(home.controller->errorMessage());
}

} // namespace
} // namespace quarnvel
