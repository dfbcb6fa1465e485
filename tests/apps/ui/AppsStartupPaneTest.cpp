/*
 * Drives the startup section of the Software page with simulated clicks and keys, and checks what
 * it lists, asks and reports. A helper page swaps the startup engines into an otherwise
 * application-like controller and turns the list into plain strings, so a test can name rows
 * instead of counting them. Two tests use that page over fakes that log their calls, one puts the
 * pane alone over a controller, and the last runs the real scan and engine on files in a fixture
 * home. A change follows the same path throughout: a switch or menu entry makes a plan, the review
 * sheet confirms it, and the outcome lands in the footer or an alert. The steps of a test build on
 * each other, so their order matters.
 */
#include "apps/ui/AppsStartupPane.h"

#include "../controller/StartupFakes.h"
#include "../startup/StartupScanFixture.h"
#include "../startup/StartupTool.h"
#include "SoftwarePage.h"
#include "apps/controller/AppsController.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupSentences.h"
#include "apps/ui/AppsPane.h"
#include "apps/ui/AppsStartupListDelegate.h"
#include "apps/ui/AppsStartupListModel.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/TrashLocation.h"
#include "support/qt/KeyboardDrive.h"
#include "support/qt/ViewQueries.h"
#include "ui/QuickLookPreview.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using test::startupItem;

// The Software page on its Startup section over a controller wired as the application
// wires it, in a fixture home, with the startup engines handed in.
struct StartupPage : test::SoftwarePage<test::StartupScanFixture> {
    // Counts the calls of the settings opener over the whole life of the page and is not reset, so
    // tests compare it with a running total.
    int settingsOpened = 0;

    // home: the layout's home folder, where a fixture of the test's own keeps its agents.
    explicit StartupPage(AppsStartupDependencies startup, const std::optional<std::string> &home = std::nullopt)
    {
        // Without a home the page's own fixture home is used. A test that prepared files in a
        // second fixture has to pass that fixture's home, or the layout would point at the wrong
        // folder.
        AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(
            fixture.configuration(), HomeLayout::forHome(home.value_or(fixture.home()), ::getuid()), nullptr);
        // Has to happen before open, which takes the dependencies by move; replacing the startup
        // part afterwards would no longer reach the controller.
        dependencies.startup = std::move(startup);
        open(std::move(dependencies), AppsSection::startup,
            [](const AppsPane &shown) { return shown.startupPane()->model(); });
        // Stands in for opening the real settings, so a test can tell that they were asked for.
        // The closure keeps this object's address, so the page must stay where it was built.
        controller->startup().setSettingsOpener([this] { ++settingsOpened; });
    }

    [[nodiscard]] AppsStartupController &startup() const { return controller->startup(); }
    [[nodiscard]] QListView &list() const { return *page->startupPane()->list(); }
    [[nodiscard]] const AppsStartupListModel &model() const { return *page->startupPane()->model(); }
    // The shown rows: a heading as "# name count", an item as its name.
    [[nodiscard]] std::vector<std::string> rows() const
    {
        std::vector<std::string> shown;
        // One string is pushed per row, so the size of the result so far is also the index of the
        // row being read. With "# Login items 1" and "Notes" already pushed, the size is 2 and the
        // next heading's title is read from model index 2. Skipping a row here would shift the
        // titles of the headings after it.
        for (const AppsStartupListModel::Row &row : model().rows())
            shown.push_back(row.item
                    ? row.item->displayName
                    : "# " + model().index(static_cast<int>(shown.size())).data().toString().toStdString() + " "
                        + std::to_string(row.count));
        return shown;
    }
    [[nodiscard]] int rowOf(const std::string &name) const
    {
        // A name that is not listed gives the number of rows, one past the last index, and the
        // tests below use that value to mean absent. Of two rows with the same text the first one
        // wins.
        const auto shown = rows();
        return static_cast<int>(std::ranges::find(shown, name) - shown.begin());
    }
    void clickSwitch(const std::string &name)
    {
        const QRect rect = list().visualRect(model().index(rowOf(name)));
        // A name that is not listed has no valid index and so an empty rectangle, which stops here
        // instead of clicking at a random spot. The assertion only leaves this function, so
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(rect.isValid()) << name;
        // The click goes to the viewport because visualRect answers in viewport coordinates. The
        // delegate itself supplies the switch's place within the row, so the test follows a change
        // of layout.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, AppsStartupListDelegate::switchRect(rect).center());
        test::settleViews();
    }
    [[nodiscard]] QMenu *contextMenu(const std::string &name)
    {
        const QRect rect = list().visualRect(model().index(rowOf(name)));
        // Emits the list's signal directly rather than simulating a right click. The result is
        // looked up by object name and is null when no menu opened, so callers assert on it before
        // use.
        emit list().customContextMenuRequested(rect.center());
        test::settleViews();
        return page->findChild<QMenu *>("qv-software-startup-menu");
    }
    [[nodiscard]] ToolReviewSheet *sheet(const char *name) const { return page->findChild<ToolReviewSheet *>(name); }
    [[nodiscard]] QString footer() { return test::textOf(*page, "qv-software-startup-footer-text"); }
};

TEST(AppsStartupPaneTest, StatesGroupsFilterAndSearchFollowTheController)
{
    test::StartupFakes fakes;
    AppsStartupItem login = startupItem("Notes", AppsStartupGroup::loginItems);
    AppsStartupItem helper = startupItem("Sync", AppsStartupGroup::backgroundServices, AppsStartupStatus::disabled);
    helper.associatedAppURL = "/Applications/Sync.app";
    AppsStartupItem fixed = startupItem("Vendor", AppsStartupGroup::settings, AppsStartupStatus::enabled, false);
    // Without a file of its own this item behaves differently in two places below: its menu offers
    // only the settings, and it survives forget, which drops Notes and Backup.
    fixed.url.reset();
    AppsStartupItem other = startupItem("Backup", AppsStartupGroup::backgroundServices);
    // The order is mixed on purpose: Sync comes before Notes here, but the page must show the
    // login items first. Within a group the given order stays, so Sync is expected above Backup.
    fakes.setItems({helper, login, fixed, other});
    // Set before the page exists, because the first visit starts a scan at once. Holding it keeps
    // the section in its scanning state long enough to check the progress text and press stop.
    fakes.state->holdScan = true;
    StartupPage p(fakes.dependencies());
    p.page->show();
    test::settleViews();

    // Header slots of the section: refresh, filter and search, no sort buttons.
    EXPECT_TRUE(p.only("qv-software-filter"));
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-sort-name").empty());
    const QWidget *searchButton = p.only("qv-software-search");
    ASSERT_TRUE(searchButton);
    EXPECT_EQ(searchButton->accessibleName(), "Find a startup item");

    // The first visit scans; stopping it leaves the idle line.
    ASSERT_TRUE(p.startup().scanning());
    EXPECT_EQ(test::textOf(*p.page, "qv-software-startup-progress"), "Finding startup items");
    test::saveScreenshot(*p.page, "startup-scanning");
    ASSERT_TRUE(p.click("qv-software-startup-stop-scan"));
    p.settle();
    EXPECT_EQ(test::textOf(*p.page, "qv-software-startup-idle-text"), "The startup scan was stopped.");
    test::saveScreenshot(*p.page, "startup-idle");

    // A failing scan: the alert, and the idle line with the same text.
    fakes.state->holdScan = false;
    // The fake keeps answering with this error until setItems below gives it a list again.
    fakes.state->scan = std::unexpected(AppsError::refused("Startup management is restricted."));
    ASSERT_TRUE(p.click("qv-software-startup-scan"));
    p.settle();
    auto *alert = p.page->findChild<QMessageBox *>("qv-software-startup-alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Startup management is restricted.");
    EXPECT_EQ(alert->windowTitle(), "Couldn't change this startup item");
    EXPECT_EQ(test::textOf(*p.page, "qv-software-startup-idle-text"), "Startup management is restricted.");
    test::saveScreenshot(*alert, "startup-alert");
    ASSERT_TRUE(test::clickWhenEnabled(alert->findChild<QAbstractButton *>("qv-software-startup-alert-ok")));
    p.settle(); // whatever the page's controllers still end, before the next click
    EXPECT_FALSE(p.startup().errorMessage());
    // The idle line shows an error only while the controller holds one. Dismissing the alert
    // clears it, and the line falls back to the text it had before the failed scan.
    EXPECT_EQ(test::textOf(*p.page, "qv-software-startup-idle-text"), "The startup scan was stopped.");

    // The list: groups in their order with their counts, and the banner.
    fakes.setItems({helper, login, fixed, other});
    ASSERT_TRUE(p.click("qv-software-refresh"));
    p.settle();
    EXPECT_EQ(fakes.calls().back(), "scan");
    EXPECT_EQ(p.rows(),
        (std::vector<std::string> {"# Login items 1", "Notes", "# Background services 2", "Sync", "Backup",
            "# Startup settings 1", "Vendor"}));
    EXPECT_EQ(test::textOf(*p.page, "qv-software-startup-banner-text"), "Some system background items are hidden.");
    EXPECT_TRUE(p.only("qv-software-startup-show-all"));
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-startup-footer").empty()) << "no receipt, no issue";
    test::saveScreenshot(*p.page, "startup-list");

    // A switch this page cannot change opens the startup settings and asks for nothing.
    const std::size_t calls = fakes.calls().size();
    ASSERT_NO_FATAL_FAILURE(p.clickSwitch("Vendor"));
    EXPECT_EQ(p.settingsOpened, 1);
    EXPECT_EQ(fakes.calls().size(), calls);
    EXPECT_FALSE(p.startup().changing());

    // Assistive technology hears each row's switch: what pressing it does and what it shows.
    const auto spoken = [&](const char *name) {
        return p.model().index(p.rowOf(name)).data(Qt::AccessibleDescriptionRole).toString();
    };
    EXPECT_EQ(spoken("Notes"), "Disable Notes, Enabled");
    EXPECT_EQ(spoken("Sync"), "Enable Sync, Disabled");
    EXPECT_EQ(spoken("Vendor"), "Change in startup settings, Enabled");
    // The keyboard: Tab reaches the list, the arrows choose a row, and Space and Enter on it do
    // what a click on its switch does; a heading has no switch.
    ASSERT_TRUE(test::tabTo(p.list()));
    ASSERT_TRUE(test::arrowTo(p.list(), p.model().index(p.rowOf("Vendor"))));
    // Each key opens the settings once more, so the count goes from 1 after the click to 1 + 3 =
    // 4. The heading tried next must leave it at 4.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&p.list(), key);
    EXPECT_EQ(p.settingsOpened, 4);
    ASSERT_TRUE(test::arrowTo(p.list(), p.model().index(0)));
    QTest::keyClick(&p.list(), Qt::Key_Space);
    EXPECT_EQ(p.settingsOpened, 4);
    EXPECT_EQ(fakes.calls().size(), calls);
    ASSERT_TRUE(test::arrowTo(p.list(), p.model().index(p.rowOf("Notes"))));
    QTest::keyClick(&p.list(), Qt::Key_Space);
    p.settle();
    EXPECT_EQ(fakes.calls().back(), "plan");
    ASSERT_TRUE(p.startup().pendingPlan());
    // Notes is enabled, so its switch has to plan the opposite state. Nothing has been executed
    // yet; the log ends with the plan.
    EXPECT_EQ(p.startup().pendingPlan()->action, AppsStartupAction::setEnabled(false));
    // Drops the plan without carrying it out, so Notes is still enabled when the filter is checked
    // below.
    p.startup().clearPendingPlan();
    test::settleViews();

    QMenu *menu = p.contextMenu("Vendor");
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text();
    EXPECT_EQ(entries, QStringList {"Open startup settings"}) << "no file to show, nothing to remove";
    menu->close();
    menu = p.contextMenu("Backup");
    ASSERT_TRUE(menu);
    entries.clear();
    for (QAction *action : menu->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList {"Show in Folder", "Open startup settings", "Remove from startup…"}));
    menu->actions().front()->trigger();
    EXPECT_EQ(p.revealed, std::vector<std::string> {*other.url});
    menu->close();
    test::settleViews();

    // The filter popover: six rows, the chosen one checked; choosing closes it.
    ASSERT_TRUE(p.click("qv-software-filter"));
    auto *popover = p.page->findChild<QWidget *>("qv-software-filter-popover");
    ASSERT_TRUE(popover);
    QStringList titles;
    for (auto *row : popover->findChildren<QPushButton *>())
        titles << row->accessibleName();
    EXPECT_EQ(titles, (QStringList {"All", "Enabled", "Can change", "Running", "Problems", "Settings"}));
    EXPECT_EQ(popover->findChildren<QLabel *>("qv-software-filter-check").size(), 1);
    test::saveScreenshot(*popover, "startup-filter");
    ASSERT_TRUE(test::clickWhenEnabled(popover->findChild<QPushButton *>("qv-software-filter-enabled")));
    test::settleViews();
    EXPECT_EQ(p.startup().filter(), AppsStartupFilter::enabled);
    EXPECT_FALSE(p.page->findChild<QWidget *>("qv-software-filter-popover"));
    const QWidget *filter = p.only("qv-software-filter");
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->accessibleDescription(), "Enabled");
    // Sync is disabled and falls out, so the background heading now counts 1 instead of 2: the
    // counts follow the filtered rows, not the whole result. Vendor stays because the filter asks
    // whether an item is enabled, not whether it can be changed here.
    EXPECT_EQ(p.rows(),
        (std::vector<std::string> {
            "# Login items 1", "Notes", "# Background services 1", "Backup", "# Startup settings 1", "Vendor"}));

    // Hidden, the section lets go of its rows, which point into the result; back, it lists the
    // result as changed meanwhile (a removal dropped the items whose file is gone).
    p.controller->setSection(AppsSection::uninstall);
    test::settleViews();
    p.startup().forget({"/Applications/Sync.app"});
    EXPECT_TRUE(p.model().rows().empty());
    p.controller->setSection(AppsSection::startup);
    test::settleViews();
    // The Enabled filter still applies after the visit to the other section. Groups left without
    // an item lose their heading too, so a single heading remains.
    EXPECT_EQ(p.rows(), (std::vector<std::string> {"# Startup settings 1", "Vendor"}));

    // The search writes the section's query; the empty text depends on it alone.
    ASSERT_TRUE(p.click("qv-software-search"));
    auto *search = p.only<QLineEdit>("qv-software-search-field");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->placeholderText(), "Find a startup item");
    QTest::keyClicks(search, "zz");
    test::settleViews();
    EXPECT_EQ(p.startup().query(), "zz");
    EXPECT_TRUE(p.controller->query().empty()) << "the Uninstall search is its own";
    EXPECT_EQ(test::textOf(*p.page, "qv-software-startup-empty"), "No matching startup items");
    search->clear();
    // Typing a key and taking it back leaves the field empty by way of ordinary edits. The query
    // must be empty before the refresh, or an empty result would still read as a search without
    // matches.
    QTest::keyClicks(search, "o");
    search->backspace();
    test::settleViews();
    // No items, and background access that needs no password: the refresh has to bring the other
    // empty text and take the banner away. The filter is still Enabled at this point, which shows
    // that it has no say in that text.
    fakes.setItems({}, AppsStartupBackgroundAccess::available());
    ASSERT_TRUE(p.click("qv-software-refresh"));
    p.settle();
    EXPECT_EQ(test::textOf(*p.page, "qv-software-startup-empty"), "No startup items");
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-startup-banner-text").empty());

    // Uninstall shows its sort buttons and no filter.
    ASSERT_TRUE(p.click("qv-software-segment-uninstall"));
    EXPECT_TRUE(p.only("qv-software-sort-name"));
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-filter").empty());
}

// A change the engine refuses or fails: its own sentence reaches the alert and the footer word
// for word (the refusal of an entry whose folder was linked out of the home after the review
// says "protected" and must not read as the system's protection), a system's text is made plain.
TEST(AppsStartupPaneTest, AFailedChangeShowsTheEnginesOwnSentenceAndASystemsTextMadePlain)
{
    // What the engine says, and what the user must read for it.
    struct Case {
        std::string said;
        std::string shown;
    };
    std::vector<Case> cases;
    // Each of the engine's own sentences is expected back unchanged, so a sentence added to that
    // list is covered here without touching the test.
    for (const char *own : startupSentences())
        cases.push_back({own, own});
    cases.push_back({"Operation not permitted", "Quarnvel doesn't have permission for this."});
    // Reads much like one of the engine's sentences but is expected to become the general text:
    // being about startup items is not enough to be shown word for word.
    cases.push_back(
        {"Cannot move the startup plist to Trash without overwriting an item.", "Something went wrong. Try again."});
    test::StartupFakes fakes;
    fakes.setItems({startupItem("Notes", AppsStartupGroup::loginItems)});
    StartupPage p(fakes.dependencies());
    p.page->show();
    p.settle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        AppsStartupActionResult failed;
        failed.succeeded = false;
        failed.message = c.said;
        // The same message travels two ways: as an error in place of a result, which must raise
        // the alert, and as a result marked unsuccessful, which must show in the footer.
        const AppsResult<AppsStartupActionResult> outcomes[] = {std::unexpected(AppsError::refused(c.said)), failed};
        for (const AppsResult<AppsStartupActionResult> &outcome : outcomes) {
            // Has to be in place before the review is confirmed, since only the action button runs
            // the plan; the click on the switch merely makes one.
            fakes.state->execute = outcome;
            ASSERT_NO_FATAL_FAILURE(p.clickSwitch("Notes"));
            p.settle();
            ToolReviewSheet *review = p.sheet("qv-software-startup-review");
            ASSERT_TRUE(review);
            review->actionButton()->click();
            p.settle();
            if (!outcome) {
                auto *alert = p.page->findChild<QMessageBox *>("qv-software-startup-alert");
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->text().toStdString(), c.shown);
                ASSERT_TRUE(
                    test::clickWhenEnabled(alert->findChild<QAbstractButton *>("qv-software-startup-alert-ok")));
                // The alert has to be gone before the next round clicks the switch again on the
                // same page.
                p.settle();
            } else {
                EXPECT_EQ(p.footer().toStdString(), c.shown);
            }
        }
    }
}

TEST(AppsStartupPaneTest, ThePaneWaitsForTheAppsAndLoadsOnce)
{
    test::StartupFakes fakes;
    fakes.setItems({startupItem("Notes")}, AppsStartupBackgroundAccess::failed("The helper needs repair."));
    AppOperationCoordinator operations;
    AppsStartupController startup(operations, {}, {}, fakes.dependencies());
    QuickLookPreview preview {[] {}};
    const AppsPageServices services {
        .formatBytes = {}, .reveal = {}, .open = {}, .preview = preview, .relativeDate = {}};
    // The pane is built without the page around it, so the test alone decides when the apps are
    // ready. It is declared last and therefore destroyed first, before the controller and the
    // preview it was given.
    AppsStartupPane pane(startup, services, [] { return std::optional(AppsInventoryResult {}); });
    pane.setWaitingForApps(true);
    pane.resize(900, 600);
    pane.show();
    test::settleViews();
    EXPECT_TRUE(test::only<QWidget>(pane, "qv-software-startup-waiting"));
    EXPECT_TRUE(fakes.calls().empty());
    test::saveScreenshot(pane, "startup-waiting");
    pane.setWaitingForApps(false);
    // Ending the wait is what starts the scan. The result arrives through the event loop, so the
    // test waits for it instead of reading it straight away.
    EXPECT_TRUE(QTest::qWaitFor([&] { return startup.result().has_value(); }));
    // A second round of waiting must not scan again once there is a result; the call log below has
    // to hold exactly one scan.
    pane.setWaitingForApps(true);
    pane.setWaitingForApps(false);
    test::settleViews();
    EXPECT_EQ(fakes.calls(), std::vector<std::string> {"scan"});
    // The expected text is produced by the same translation the banner should use, so the test
    // checks that the banner goes through it and does not depend on the wording.
    EXPECT_EQ(test::textOf(pane, "qv-software-startup-banner-text").toStdString(),
        FriendlyMessage::text("The helper needs repair.", FriendlyMessage::Context::action));
    EXPECT_TRUE(test::shown<QWidget>(pane, "qv-software-startup-show-all").empty())
        << "what the account could not read, no password shows";
}

// The page over the real scan, engine and launchd stand-in in a fixture home: a user agent
// turned off and on with its switch, removed to the Trash from its menu, then the system's
// background records shown after the password.
TEST(AppsStartupPaneTest, AUserAgentIsSwitchedAndRemovedAndTheBackgroundRecordsAreShown)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // The files need a fixture separate from the page's own, because the page scans as soon as it
    // is shown and everything has to be on disk by then.
    test::StartupScanFixture f;
    f.writeAgent("com.example.sync.plist", {{"Label", std::string("com.example.sync")}});
    f.writeFile("home/.config/autostart/notes.desktop", "[Desktop Entry]\nName=Notes Autostart\nExec=/usr/bin/notes\n");
    f.writeFile("home/.config/systemd/user/backup.service",
        "[Unit]\nDescription=Nightly "
        "Backup\n\n[Service]\nExecStart=/usr/bin/true\n[Install]\nWantedBy=default.target\n");
    f.makeFolder("home/.config/systemd/user/default.target.wants", 0755);
    // A systemd user unit counts as enabled through a link in the wants folder of its target,
    // which is what enabling a unit with WantedBy=default.target creates.
    f.makeSymlink(f.home() + "/.config/systemd/user/backup.service",
        "home/.config/systemd/user/default.target.wants/backup.service");
    const test::StartupTool tool = test::StartupTool::copyInto(f.root());
    ASSERT_TRUE(tool.runner);
    AppsStartupConfiguration configuration = f.scanConfiguration();
    configuration.launchctl = tool.path;
    // The home's Trash, which the page's Recover reads.
    const HomeLayout layout = HomeLayout::forHome(f.home(), ::getuid());
    configuration.trashFolder = layout.trashFolder;

    // A fixture that hides its records until the password takes the authorisation path.
    auto authorized = std::make_shared<std::atomic<bool>>(false);
    auto revoked = std::make_shared<std::atomic<int>>(0);
    auto scanner = std::make_shared<AppsStartup>(AppsStartup::production(configuration, tool.runner));
    scanner->backgroundInventory = [authorized, home = f.home(), sys = f / "sys"](std::stop_token stop) {
        if (!*authorized)
            return AppsStartup::BackgroundInventory {
                std::nullopt, AppsStartupBackgroundAccess::requiresAuthorization()};
        auto dump = AppsStartupBackgroundItems::render(
            AppsStartupBackgroundItems::Sources::forHome(::getuid(), home, {}, {}, sys), stop);
        return AppsStartup::BackgroundInventory {std::move(dump.text), AppsStartupBackgroundAccess::available()};
    };
    // Switching and removing an agent in the user's own home must work without administrator
    // rights. If a step took that route after all, this refusal would surface as its outcome and
    // the receipt checks would fail.
    class NoAdministrator final : public AppsStartupAdministrating {
    public:
        AppsResult<AppsStartupActionResult> perform(
            const AppsStartupPlan &, const AppsStartupConfiguration &, std::stop_token) override
        {
            return std::unexpected(AppsError::refused("No administrator here."));
        }
    };
    // Engine and scanner share one configuration and one runner, so a rescan sees what the engine
    // has just changed.
    std::shared_ptr<AppsStartupExecution> engine
        = AppsStartupExecution::production(std::make_shared<NoAdministrator>(), configuration, tool.runner);
    AppsStartupDependencies dependencies;
    dependencies.inventory = [apps = f.configuration()](std::stop_token stop) {
        return AppsInventory {apps}.scan(std::nullopt, {}, {}, stop);
    };
    dependencies.scan
        = [scanner](const std::vector<AppsApplication> &applications, const AppsStartup::Progress &progress,
              std::stop_token stop) { return scanner->scan(applications, progress, stop); };
    dependencies.plan
        = [engine](const AppsStartupItem &item, AppsStartupAction action) { return engine->makePlan(item, action); };
    dependencies.execute = [engine](const AppsStartupPlan &plan, std::stop_token stop,
                               const AppsTrashClaim &claim) { return engine->execute(plan, stop, claim); };
    dependencies.authorize = [authorized](std::stop_token) {
        *authorized = true;
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::ready, {}};
    };
    dependencies.revoke = [revoked] { ++*revoked; };

    StartupPage p(std::move(dependencies), f.home());
    p.page->show();
    p.settle();
    ASSERT_TRUE(p.startup().result()) << p.startup().errorMessage().value_or("");
    // Row 0 is the group's heading, so the first item sits at row 1. The desktop entry and the
    // service are not readable yet and cannot push it down.
    ASSERT_EQ(p.rowOf("com.example.sync"), 1) << testing::PrintToString(p.rows());

    // Every review names the agent's file from "~", as the other sheets write paths below the home.
    const QStringList agentLine {"~/Library/LaunchAgents/com.example.sync.plist"};
    const auto pathLines = [](const ToolReviewSheet &review) {
        QStringList lines;
        for (const QLabel *line : review.pathList()->findChildren<QLabel *>())
            lines << line->text();
        return lines;
    };
    struct Step {
        const char *title;
        const char *button;
        const char *receipt;
        AppsStartupStatus status;
    };
    // The order matters: the switch flips the present state, so the second step relies on the
    // first having turned the agent off. After both, the agent is on again for the removal.
    const Step steps[] = {
        {"Stop com.example.sync from starting automatically?", "Turn off", "Startup turned off.",
            AppsStartupStatus::disabled},
        {"Start com.example.sync automatically?", "Turn on", "Startup turned on.", AppsStartupStatus::enabled},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.title);
        ASSERT_NO_FATAL_FAILURE(p.clickSwitch("com.example.sync"));
        p.settle();
        ToolReviewSheet *review = p.sheet("qv-software-startup-review");
        ASSERT_TRUE(review) << p.startup().errorMessage().value_or("");
        EXPECT_EQ(test::textOf(*review, "qv-sheet-heading"), step.title);
        EXPECT_EQ(review->actionButton()->text(), step.button);
        EXPECT_EQ(pathLines(*review), agentLine);
        if (step.status == AppsStartupStatus::disabled) {
            test::saveScreenshot(*review, "startup-review");
        }
        review->actionButton()->click();
        p.settle();
        EXPECT_EQ(p.footer(), step.receipt);
        ASSERT_TRUE(p.startup().result()) << p.startup().errorMessage().value_or("");
        EXPECT_EQ(p.startup().result()->items.at(0).status, step.status);
    }

    QMenu *menu = p.contextMenu("com.example.sync");
    ASSERT_TRUE(menu);
    // Removal is the last entry of the menu, an order the first test checks by text.
    menu->actions().back()->trigger();
    menu->close();
    p.settle();
    ToolReviewSheet *review = p.sheet("qv-software-startup-review");
    ASSERT_TRUE(review) << p.startup().errorMessage().value_or("");
    EXPECT_EQ(test::textOf(*review, "qv-sheet-heading"), "Remove com.example.sync from startup?");
    EXPECT_EQ(pathLines(*review), agentLine);
    review->actionButton()->click();
    p.settle();
    EXPECT_EQ(p.footer(), "Removed from startup.");
    const auto &receipt = p.startup().receipt();
    ASSERT_TRUE(receipt && receipt->destination);
    EXPECT_TRUE(fs::is_regular_file(*receipt->destination));
    // The freedesktop.org Trash layout: the item goes into files, and a record with the same name
    // plus .trashinfo goes into info. Both must exist for the item to be restorable.
    EXPECT_EQ(*receipt->destination, layout.trashFolder + "/files/com.example.sync.plist");
    EXPECT_TRUE(fs::is_regular_file(layout.trashFolder + "/info/com.example.sync.plist.trashinfo"));
    EXPECT_FALSE(fs::exists(f.agents() + "/com.example.sync.plist"));
    EXPECT_EQ(p.rowOf("com.example.sync"), static_cast<int>(p.rows().size())) << "the rescan no longer lists it";
    test::saveScreenshot(*p.page, "startup-removed");
    ASSERT_TRUE(p.click("qv-software-startup-details"));
    auto *details = p.page->findChild<ToolDetailsSheet *>("qv-software-startup-details-sheet");
    ASSERT_TRUE(details);
    ASSERT_TRUE(receipt->destination->starts_with(f.home() + "/"));
    // Cutting the home's length off leaves the slash in front, so with a home of /h the path
    // /h/T/a becomes ~/T/a. The assertion above guarantees that the path really begins with the
    // home.
    const QString trashed = "~" + QString::fromStdString(receipt->destination->substr(f.home().size()));
    bool trashLine = false;
    for (auto *label : details->lineList()->findChildren<QLabel *>()) {
        // One label with the Trash line is enough, while no label may spell out the home folder in
        // full.
        trashLine = trashLine || label->text().contains("In the Trash: " + trashed);
        EXPECT_FALSE(label->text().contains(QString::fromStdString(f.home()))) << label->text().toStdString();
    }
    EXPECT_TRUE(trashLine);
    test::saveScreenshot(*details, "startup-details");
    details->doneButton()->click();
    test::settleViews();

    // Recover lists the plist under Startup and puts the plist itself back in its folder.
    const std::string journal = SupportFolder::recoveryJournal(layout);
    const TrashLocation trash = TrashLocation::production(layout);
    const auto entries = RecoveryJournal::current(journal, RecoveryJournal::trash(trash));
    // Turning the agent off and on left no entry behind; the removal alone is recorded.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].feature, "Startup");
    EXPECT_EQ(entries[0].original, f.agents() + "/com.example.sync.plist");
    ASSERT_TRUE(RecoveryJournal::putBack(entries[0], journal, trash));
    EXPECT_TRUE(fs::is_regular_file(f.agents() + "/com.example.sync.plist"));
    EXPECT_FALSE(fs::exists(*receipt->destination));
    EXPECT_FALSE(fs::exists(layout.trashFolder + "/info/com.example.sync.plist.trashinfo"));
    // The file was put back through the journal directly, behind the page's back, so the
    // controller has to be told before the list can show the agent again.
    p.controller->entryPutBack("Startup");
    p.settle();
    EXPECT_EQ(p.rowOf("com.example.sync"), 1) << "listed again";

    // "Show all…": the password, the rescan with the records, then the rule withdrawn.
    ASSERT_TRUE(p.click("qv-software-startup-show-all"));
    ToolReviewSheet *authorization = p.sheet("qv-software-startup-authorization");
    ASSERT_TRUE(authorization);
    EXPECT_EQ(test::textOf(*authorization, "qv-sheet-heading"), "Show all background items?");
    test::saveScreenshot(*authorization, "startup-authorization");
    authorization->actionButton()->click();
    p.settle();
    EXPECT_FALSE(p.startup().reviewingAuthorization());
    // Exactly one withdrawal for the one authorisation: none would leave the access open, and a
    // second would mean the step ran twice.
    EXPECT_EQ(*revoked, 1);
    ASSERT_TRUE(p.startup().result()) << p.startup().errorMessage().value_or("");
    EXPECT_EQ(p.startup().result()->backgroundAccess, AppsStartupBackgroundAccess::available());
    // An index below the number of rows means the item is listed. The names come from inside the
    // files, the Name of the desktop entry and the Description of the unit, not from the file
    // names.
    EXPECT_LT(p.rowOf("Notes Autostart"), static_cast<int>(p.rows().size())) << testing::PrintToString(p.rows());
    EXPECT_LT(p.rowOf("Nightly Backup"), static_cast<int>(p.rows().size())) << testing::PrintToString(p.rows());
    EXPECT_TRUE(test::shown<QWidget>(*p.page, "qv-software-startup-banner-text").empty());
    test::saveScreenshot(*p.page, "startup-background-records");
}

} // namespace
} // namespace quarnvel
