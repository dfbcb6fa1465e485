/*
 * Runs the application as ProductionApp assembles it and checks what its wiring brings to the
 * screen, to a private D-Bus or to a temporary home. A test writes its files and sets the layout
 * first; where a part has to be replaced, it takes app.environment(), changes that part and hands
 * the result to launch(). After that it acts through the controllers or by clicking widgets found
 * by object name. Work finishes through the event loop, so state is read only after scanned(), a
 * qWaitFor or settleViews().
 */
#include "FakeNotifications.h"
#include "ProductionApp.h"
#include "aitools/controller/AIToolController.h"
#include "aitools/controller/AIToolControllerDependencies.h"
#include "aitools/engine/AIToolFixture.h"
#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/AppMenus.h"
#include "app/AppModel.h"
#include "clean/controller/CleanController.h"
#include "clean/ui/CleanPage.h"
#include "clean/ui/CleanResultsView.h"
#include "clean/ui/CleanSizeText.h"
#include "desktoptools/controller/DesktopToolsController.h"
#include "finders/controller/DuplicatesController.h"
#include "foundation/qt/AppPreferences.h"
#include "optimize/controller/OptimizeController.h"
#include "optimize/ui/OptimizeOutcomeRow.h"
#include "platform/PropertyListStore.h"
#include "platform/fs/NoFollowFS.h"
#include "status/controller/StatusController.h"
#include "status/engine/StatusMachineFixture.h"
#include "status/ui/StatusBigValue.h"
#include "status/ui/StatusCard.h"
#include "status/ui/StatusPane.h"
#include "status/ui/StatusProcessTable.h"
#include "status/ui/StatusProcessTableModel.h"
#include "support/FileChecks.h"
#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"
#include "support/logind/FakeLogindBus.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVElidedLabel.h"
#include "ui/ToolReviewSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::only;
using test::ProductionApp;
using test::settleViews;
using test::shown;

// One file of 1'234'567 bytes is scanned, its category is selected and removal is requested. The
// review sheet and the row on the page must then both carry the text that cleanSizeText gives for
// the selected bytes, so neither place can round or format the figure its own way.
TEST(ProductionWiring, TheReviewListAndTheConfirmationShowOneSize)
{
    ProductionApp app;
    app.folder.writeFile("home/.cache/com.example.app/cache.db", std::string(1'234'567, 'c'));
    app.launch();
    app.delegate->model().preferences().setCacheRemovalMode(CacheRemovalMode::permanent);
    ASSERT_TRUE(app.scanned()) << app.clean().errorMessage().value_or("");
    auto *page = app.window().findChild<CleanPage *>();
    ASSERT_TRUE(page);
    app.clean().showResults();
    settleViews();
    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(*page, "qv-clean-category-appCachesAndLogs")));
    app.clean().requestRemoval();
    settleViews();
    ToolReviewSheet *review = page->results()->review();
    ASSERT_TRUE(review);
    const QString size = cleanSizeText(app.clean().selectedBytes());
    QString message;
    // The texts of all labels are joined, so it does not matter which label names the size. The
    // parentheses in the search keep a longer number from matching: without them a size of 2 MB
    // would also be found inside 12 MB.
    for (const QLabel *label : review->findChildren<QLabel *>())
        message += label->text();
    EXPECT_TRUE(message.contains("(" + size + ")")) << message.toStdString();
    const QList<QLabel *> rows = shown<QLabel>(*page, "qv-clean-row-size");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->text(), size);
}

TEST(ProductionWiring, AScanHasNoSystemDataSideWhileNoneIsAvailable)
{
    ProductionApp app;
    app.launch();
    std::vector<CleanCategory> steps;
    // Connected before the scan starts, because a progress step can only be seen while it passes.
    // Progress may have no category, so the optional is tested before it is read.
    QObject::connect(&app.clean(), &CleanController::progressChanged, [&] {
        if (const auto &progress = app.clean().progress(); progress.category)
            steps.push_back(*progress.category);
    });
    // Either ending will do. This test puts no files into the home, and the checks below need only
    // a result, whichever phase the scan stops in.
    ASSERT_TRUE(app.scanned() || app.clean().phase() == CleanPhase::summary);
    ASSERT_TRUE(app.clean().result());
    // The system side could show in three places: the catalog note, the result's own systemScan
    // and the steps recorded while scanning. All three have to be free of it.
    EXPECT_EQ(app.clean().result()->catalogNote.find("System Data"), std::string::npos);
    EXPECT_FALSE(app.clean().result()->systemScan);
    EXPECT_EQ(std::ranges::count(steps, CleanCategory::systemData), 0);
}

TEST(ProductionWiring, StayAwakeOnTheScreenHoldsTheSessionsLockUntilQuit)
{
    // The daemon stays in the foreground as a child process and prints its address to descriptor
    // 3, which report() hands back. The trailing newline is trimmed off, as it would not be part
    // of a valid address. An empty report skips the test instead of failing it.
    test::ServerProcess daemon {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}};
    const std::string address = QString::fromStdString(daemon.report()).trimmed().toStdString();
    if (address.empty())
        GTEST_SKIP() << "no private D-Bus daemon could start here";
    test::FakeLogindBus screenSaver(address);
    ASSERT_TRUE(screenSaver.ready());
    // The variable belongs to the whole test process, so its earlier value is kept here and put
    // back at the end for the tests that run later.
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));

    {
        // The application lives in an inner block, so it is destroyed while the private bus
        // address is still set and before the old one returns.
        ProductionApp app;
        // A machine without the desktop helper, whatever this one has installed.
        app.folder.makeFolder("machine", 0755);
        AppEnvironment environment = app.environment();
        environment.desktopToolsRoot = app.folder / "machine";
        app.launch(std::move(environment));
        AppModel &model = app.delegate->model();
        DesktopToolsController &tools = model.desktopTools();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tools.busy(); }, 10'000)) << "the launch refresh";
        EXPECT_FALSE(tools.state().helperInstalled);
        // The mode is chosen before the action is performed, so staying awake begins in the
        // screen-only form. The fake screen saver must then count exactly one inhibit.
        model.preferences().setKeepAwakeMode(KeepAwakeMode::screenOnly);
        model.perform(MoreAction::stayAwake);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.features().desktop.awakeActive(); }, 10'000))
            << tools.state().errorMessage.value_or("");
        EXPECT_EQ(screenSaver.screenInhibits(), 1U);
        QMenu menu; // what the tray's menu shows now
        UtilityMenuState shown;
        shown.awakeActive = model.features().desktop.awakeActive();
        fillUtilityMenu(menu, *app.delegate, shown);
        menu.adjustSize();
        test::saveScreenshot(menu, "stay-awake-utility-menu");

        // The future is polled with the event loop running, since result() on an unfinished future
        // would block this thread. Afterwards one release must stand against the one inhibit: none
        // would leave the screen held, two would be a double release.
        auto quit = model.features().desktop.stopAndRestore();
        ASSERT_TRUE(QTest::qWaitFor([&] { return quit.isFinished(); }, 10'000));
        EXPECT_TRUE(quit.result());
        EXPECT_EQ(screenSaver.uninhibited().size(), 1U);
        EXPECT_FALSE(model.features().desktop.awakeActive());
    }
    // qgetenv gives a null array for a variable that was not set and an empty, non-null one for a
    // variable set to nothing. Testing for null keeps these two cases apart when the environment
    // is restored.
    if (previous.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}

TEST(ProductionWiring, ALowDiskIsAnnouncedWithoutATray)
{
    test::NotificationBus bus(true);
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no private D-Bus daemon could start here";
    ASSERT_TRUE(bus.registered);
    ProductionApp app;
    AppEnvironment environment = app.environment();
    // A desktop without tray items, whose notification service still shows notices.
    environment.trayAvailable = [] { return false; };
    // The callback holds a reference to bus. As bus is declared before app, it outlives the
    // application that calls it.
    environment.notificationBus = [&bus] { return bus.client(); };
    // The second figure is one byte below ten billion and about 2 percent of the first. With these
    // values the notice has to appear.
    environment.homeVolume = [] { return std::optional(VolumeCapacity {500'000'000'000, 9'999'999'999}); };
    app.launch(std::move(environment));
    EXPECT_FALSE(app.delegate->utilityItem());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bus.service->notices.empty(); }, 20'000));
    EXPECT_EQ(bus.service->notices.front().summary, "Your computer is almost full");
    // Only the ending is compared, so the wording in front of it can change without touching this
    // test.
    EXPECT_TRUE(bus.service->notices.front().body.endsWith(
        " left on the home disk. Open Quarnvel to review what you can clean."));
    app.delegate.reset();
}

TEST(ProductionWiring, NoDiskAccessLinkWithoutASettingsPageForIt)
{
    ProductionApp app;
    AppEnvironment environment = app.environment();
    EXPECT_FALSE(environment.clean.openURL);
    // The wired dependencies are copied and only the scan is replaced, so openURL stays empty,
    // just as the production environment leaves it.
    CleanControllerDependencies dependencies = environment.clean;
    // Even when a scan met a privacy refusal, the page offers nothing that cannot open.
    dependencies.scan = [home = app.layout.home](const CleanScanConfiguration &, const auto &, std::stop_token) {
        CleanScanResult result;
        result.id = Uuid::random();
        result.home = home;
        // A single EPERM issue and no items: the result of a scan that was refused a folder and
        // found nothing else. It is the situation in which a disk access link could be offered, so
        // its absence below comes from the empty openURL.
        result.issues.push_back({home + "/Library/Mail", "Operation not permitted", EPERM});
        return CleanPipelineResult<CleanScanResult>(result);
    };
    environment.clean = dependencies;
    app.launch(std::move(environment));
    app.clean().startScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.clean().phase() == CleanPhase::summary; }, 10'000));
    settleViews();
    EXPECT_TRUE(shown<QAbstractButton>(app.window(), "qv-clean-landing-disk-access").isEmpty());
    EXPECT_FALSE(app.clean().wantsFullDiskAccess());
}

// The folder chooser on screen, if any.
QFileDialog *visibleChooser()
{
    // The chooser is a window of its own, so the search goes over the top-level widgets. A hidden
    // one with the same name is passed over. The cast yields null if the visible widget is not a
    // QFileDialog, and the callers assert on that.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "qv-folder-chooser" && widget->isVisible())
            return qobject_cast<QFileDialog *>(widget);
    }
    return nullptr;
}

TEST(ProductionWiring, AddProjectFoldersOpensAChooserForSeveralFolders)
{
    ProductionApp app;
    app.folder.makeFolder("home/Projects/one");
    app.folder.makeFolder("home/Projects/two");
    app.launch();
    app.clean().chooseDevelopmentFolders();
    settleViews();
    QFileDialog *chooser = visibleChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    // Showing the parent folder puts both project folders into the list, where they can be
    // selected together.
    chooser->setDirectory(QString::fromStdString(app.folder / "home/Projects"));
    settleViews();
    auto *list = chooser->findChild<QListView *>("listView");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The dialog's file model fills in the background. Selecting before both rows are there would
    // pick too few folders, and the expected two search roots would never come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }, 10'000));
    list->selectAll();
    // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
    // call is virtual, so the file dialog's own handling still runs.
    static_cast<QDialog *>(chooser)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.clean().projectSearchRoots().size() == 2; }, 10'000));
}

// The Duplicates page's chooser says what happens to the folders chosen in it.
TEST(ProductionWiring, TheDuplicatesChooserSaysWhatItReads)
{
    ProductionApp app;
    app.launch();
    app.delegate->model().duplicates().chooseFolders();
    settleViews();
    QFileDialog *chooser = visibleChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Choose where to look for duplicates"));
    auto *message = chooser->findChild<QLabel *>("qv-folder-chooser-message");
    ASSERT_TRUE(message && message->isVisible());
    EXPECT_EQ(message->text(),
        QStringLiteral("Quarnvel reads the files in these folders to compare them. Nothing is "
                       "changed until you choose files and confirm."));
    // Rejecting closes the chooser with no folder chosen, so the test ends without a search for
    // duplicates.
    chooser->reject();
    settleViews();
}

// Every file below root with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> treeOf(const std::string &root)
{
    // Keyed by path, so two records compare equal whatever order the folders are walked in.
    // Folders get size 0, as file_size has no portable meaning for them, but their times are kept:
    // adding or removing an entry changes the folder's time. A file rewritten with the same bytes
    // still differs by its time.
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> tree;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto &path = entry.path();
        tree[path.string()] = {entry.is_regular_file() ? entry.file_size() : 0, std::filesystem::last_write_time(path)};
    }
    return tree;
}

TEST(ProductionWiring, ACheckFromTheMenuRunsEveryTaskAndChangesNothingInTheHome)
{
    ProductionApp app;
    // The home is filled with things a tune-up could act on: a thumbnail cache, saved window
    // state, a preference file whose XML breaks off, and an autostart entry whose Exec names a
    // program that is not there. A check may report on them but must leave home/Library as it was.
    app.folder.writeFile("home/Library/Caches/com.apple.QuickLook.thumbnailcache/index", "thumbnails");
    app.folder.writeFile("home/Library/Saved Application State/org.example.savedState/window.data", "state");
    app.folder.writeFile("home/Library/Preferences/org.example.broken.plist", "<?xml version=\"1.0\"?><plist><dict>");
    app.folder.writeFile("home/.config/quarnvel/skip-tasks", "listOrphanCommandLinks\n");
    app.folder.writeFile("home/.config/autostart/gone.desktop",
        "[Desktop Entry]\nType=Application\nName=Gone helper\nExec=" + (app.folder / "home/bin/gone") + "\n");
    // Recorded after the fixture files are written but before the launch, so a change made by the
    // launch itself would show up in the final comparison as well.
    const auto before = treeOf(app.folder / "home/Library");
    app.launch();
    OptimizeController &optimize = app.delegate->model().optimize();
    bool prompted = false;
    // The flag is latched with |=, so a request that appears and goes away again between two waits
    // is still noticed at the end.
    QObject::connect(&optimize, &OptimizeController::changed, [&] { prompted |= optimize.administratorRequesting(); });

    app.delegate->checkOptimize();
    // Read without a wait in between: checkOptimize() has to enter the running phase before it
    // returns.
    ASSERT_EQ(optimize.phase(), OptimizePhase::running);
    test::saveScreenshot(app.window(), "optimize-running-window");
    ASSERT_TRUE(QTest::qWaitFor([&] { return optimize.phase() == OptimizePhase::summary; }, 120'000));
    settleViews();
    EXPECT_FALSE(prompted);
    EXPECT_EQ(optimize.headline(), "Checked your computer");
    ASSERT_TRUE(optimize.result());
    const auto &outcomes = optimize.result()->outcomes;
    // Tasks that are skipped or unavailable report an outcome too, so the number of outcomes
    // equals the length of the execution order.
    EXPECT_EQ(outcomes.size(), executionOrderOnThisMac().size());
    // The iterator is dereferenced without a comparison to end(), so a task asked for here has to
    // be among the outcomes.
    const auto outcomeOf
        = [&outcomes](TuneUpTask task) { return *std::ranges::find(outcomes, task, &OptimizeTaskOutcome::id); };
    const std::string redirected
        = "Global user state is unavailable for a redirected home. Inject a fixture environment explicitly.";
    // These three reach for state outside the home. The application runs on a temporary home here,
    // so each must decline with the same reason and not touch the account's real state.
    for (TuneUpTask task :
        {TuneUpTask::restoreSystemDefaults, TuneUpTask::dropSpotlightLeftovers, TuneUpTask::trimNotifications})
        EXPECT_EQ(outcomeOf(task).reason, std::optional(redirected)) << toString(task);
    EXPECT_EQ(
        outcomeOf(TuneUpTask::listOrphanCommandLinks).reason, std::optional(std::string("Skipped by your settings")));
    EXPECT_EQ(outcomeOf(TuneUpTask::resetThumbnails).reason,
        std::optional(std::string("Preview tools aren't available on this computer")));
    // The login-item audit needs no password, so even a check names what it found.
    EXPECT_EQ(outcomeOf(TuneUpTask::removeOrphanLoginItems).status, OptimizeTaskStatus::found);
    EXPECT_NE(outcomeOf(TuneUpTask::removeOrphanLoginItems).reason.value_or("").find("Gone helper"), std::string::npos);
    // The live refresh does not reach beyond the account's own home.
    EXPECT_EQ(optimize.glitchRefreshCount(), 0);

    auto *details = only<QAbstractButton>(app.window(), "qv-optimize-summary-details");
    ASSERT_TRUE(details);
    details->click();
    settleViews();
    ASSERT_EQ(optimize.phase(), OptimizePhase::details);
    // The toggle is optional, so it is clicked only when found. Opening it brings out the rows for
    // skipped tasks, which the next check needs because it counts one visible row for each
    // outcome.
    if (auto *quiet = only<QAbstractButton>(app.window(), "qv-optimize-details-skipped-toggle"))
        quiet->click();
    settleViews();
    EXPECT_EQ(shown<OptimizeOutcomeRow>(app.window(), QString()).size(), static_cast<qsizetype>(outcomes.size()));
    test::saveScreenshot(app.window(), "optimize-details-window");
    EXPECT_EQ(treeOf(app.folder / "home/Library"), before);
}

// A temporary home whose XDG folders all lie below its "xdg" folder, as the account's
// environment would set them.
HomeLayout movedXdgLayout(const std::string &home, const std::string &run)
{
    // The braces give the folders in the order config, data, state, cache. For a home of /tmp/h
    // the caches lie in /tmp/h/xdg/cache and not in /tmp/h/.cache, which lets a test tell the two
    // places apart.
    return HomeLayout::forHome(
        home, ::getuid(), run, {home + "/xdg/config", home + "/xdg/data", home + "/xdg/state", home + "/xdg/cache"});
}

HomeLayout movedXdgLayout(const test::TemporaryFolder &folder)
{
    return movedXdgLayout(folder / "home", folder / "run");
}

// The application's AI wiring takes the tools' places from the layout's XDG folders. The
// production factory itself refuses any home but the account's own, so the second run hands
// the same layout's configuration in with a fixture namespace around the temporary home.
TEST(ProductionWiring, AIToolsFindTheirCachesInTheHomesXdgFolders)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";
    // Both runs go through these steps. The layout is set before app.environment() is called, so
    // the environment is built from it, and the AI part is replaced only when a fixture is given.
    // The lambda uses EXPECT because ASSERT cannot be used in a function that returns a value. The
    // returned controller belongs to the application and must not be used after it.
    const auto scanned = [](ProductionApp &app, const HomeLayout &layout,
                             std::optional<AIToolControllerDependencies> fixture) {
        app.layout = layout;
        AppEnvironment environment = app.environment();
        if (fixture)
            environment.ai = std::move(fixture);
        app.launch(std::move(environment));
        AIToolController &ai = app.delegate->model().ai();
        app.delegate->model().navigation().setAiVisible(true);
        settleViews();
        EXPECT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(app.window(), "qv-ai-scan")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ai.isBusy(); }, 60'000));
        settleViews();
        return &ai;
    };

    ProductionApp production;
    // The cache does exist in this run, so the missing result comes from the refusal and not from
    // an empty home.
    production.folder.writeFile("home/xdg/cache/opencode/models.json", std::string(4096, 'm'));
    const AIToolController *refused = scanned(production, movedXdgLayout(production.folder), std::nullopt);
    EXPECT_FALSE(refused->result());
    EXPECT_EQ(refused->errorMessage(),
        std::optional<std::string>("AI cleanup is restricted to the current user's actual home."));

    test::AIToolFixture namespaced;
    namespaced.makeFolder("run", 0700);
    namespaced.writeFile("xdg/cache/opencode/models.json", std::string(4096, 'm'));
    // A decoy in the default cache folder, of the same size as the real one. Wiring that ignored
    // the XDG folders would find this one instead, and only the path would give it away.
    namespaced.writeFile(".cache/opencode/models.json", std::string(4096, 'd'));
    const HomeLayout layout = movedXdgLayout(namespaced.home(), namespaced / "run");
    // The tool paths come from the production factory and the layout, which is what the test is
    // about. Only the fixture root is added by hand.
    AIToolConfiguration configuration = AIToolConfiguration::production(layout);
    configuration.fixtureRoot = namespaced.root();
    AIToolEnvironment environment;
    environment.isFixture = true;
    environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> { return AIToolActivity {}; };
    ProductionApp app;
    const AIToolController *ai = scanned(app, layout,
        AIToolControllerDependencies::forConfiguration(
            configuration, environment, layout, std::make_shared<PropertyListStore>(app.folder / "ai.plist")));
    ASSERT_TRUE(ai->result()) << ai->errorMessage().value_or("");
    std::vector<std::string> found;
    // Every match is collected instead of stopping at the first, so the comparison fails when the
    // cache is missing, when the decoy is found in its place, and also when both are listed.
    for (const AIToolItem &item : ai->result()->items) {
        if (item.title == "OpenCode cache")
            found.push_back(item.url);
    }
    EXPECT_EQ(found, std::vector<std::string> {configuration.home + "/xdg/cache/opencode"})
        << "the XDG cache folder's, not the default one's";
}

// Only the recent-items repair runs; every other task is skipped by the settings file, so
// nothing asks for the administrator.
TEST(ProductionWiring, TheRecentItemsRepairSetsAsideADamagedListInTheHomesDataFolder)
{
    ProductionApp app;
    app.layout = movedXdgLayout(app.folder);
    std::string skipped;
    // The settings file takes one task name per line. Writing every name but one leaves the
    // recent-items repair as the only task to run.
    for (TuneUpTask task : allTuneUpTasks()) {
        if (task != TuneUpTask::repairRecentLists)
            skipped += std::string(toString(task)) + "\n";
    }
    // In both config folders, so that no run of this test can ask for the administrator.
    app.folder.writeFile("home/xdg/config/quarnvel/skip-tasks", skipped);
    app.folder.writeFile("home/.config/quarnvel/skip-tasks", skipped);
    // The damaged list breaks off with both elements open, so it is not well-formed XML. The sound
    // one is a complete document without bookmarks.
    const std::string damaged = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark href=\"file:///a\">";
    const std::string sound = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"/>";
    app.folder.writeFile("home/xdg/data/recently-used.xbel", damaged);
    // The same damaged content in the default data folder. It has to stay as it is, since the
    // layout places this home's data below xdg.
    app.folder.writeFile("home/.local/share/recently-used.xbel", damaged);
    app.launch();
    OptimizeController &optimize = app.delegate->model().optimize();
    bool prompted = false;
    QObject::connect(&optimize, &OptimizeController::changed, [&] { prompted |= optimize.administratorRequesting(); });
    // Starts a run, waits for its summary and returns a copy of the one outcome of interest.
    // Without a result it returns a default outcome, so the caller's expectations fail instead of
    // an empty optional being read.
    const auto run = [&]() -> OptimizeTaskOutcome {
        optimize.start(OptimizeExecutionMode::executeUserScope);
        EXPECT_TRUE(QTest::qWaitFor([&] { return optimize.phase() == OptimizePhase::summary; }, 120'000));
        settleViews();
        if (!optimize.result())
            return {};
        return *std::ranges::find(
            optimize.result()->outcomes, TuneUpTask::repairRecentLists, &OptimizeTaskOutcome::id);
    };

    const OptimizeTaskOutcome repaired = run();
    EXPECT_EQ(repaired.status, OptimizeTaskStatus::completed) << repaired.reason.value_or("");
    EXPECT_EQ(repaired.changedCount, 1);
    EXPECT_FALSE(test::exists(app.folder / "home/xdg/data/recently-used.xbel"));
    // The set-aside name has a suffix after "damaged-", so files are matched by prefix. Their
    // contents are compared as a list, which proves there is exactly one copy and that it kept its
    // bytes.
    std::vector<std::string> aside;
    for (const auto &entry : std::filesystem::directory_iterator(app.folder / "home/xdg/data")) {
        if (entry.path().filename().string().starts_with("recently-used.xbel.damaged-"))
            aside.push_back(app.folder.readFile("home/xdg/data/" + entry.path().filename().string()));
    }
    EXPECT_EQ(aside, std::vector<std::string> {damaged}) << "set aside in its folder, not deleted";
    EXPECT_EQ(app.folder.readFile("home/.local/share/recently-used.xbel"), damaged) << "not this home's list";

    app.folder.writeFile("home/xdg/data/recently-used.xbel", sound);
    // The first run ended in the summary phase, so the controller is put back to idle before the
    // second start. The prompted flag is not cleared and therefore covers both runs.
    optimize.resetToIdle();
    EXPECT_EQ(run().reason, std::optional<std::string>("Nothing to fix"));
    EXPECT_EQ(app.folder.readFile("home/xdg/data/recently-used.xbel"), sound);
    EXPECT_FALSE(prompted);
}

TEST(ProductionWiring, TheStatusEntryShowsTheMachineAndLeavingStopsSampling)
{
    test::Machine machine;
    machine.setStat({{100, 0, 50, 850, 0, 0, 0}, {100, 0, 50, 850, 0, 0, 0}});
    // An invented process in the fake machine's proc folder. It is added before the launch so that
    // the first sample already contains it, and its pid is what the table row is looked up by.
    test::SampledProcess maps;
    maps.pid = 4242;
    maps.command = "maps";
    maps.started = 500;
    maps.uid = ::getuid();
    maps.executable = "/home/u/bin/maps";
    maps.residentKB = 512'000;
    test::addSampledProcess(machine.proc, maps);
    ProductionApp app;
    AppEnvironment environment = app.environment();
    environment.status = StatusDependencies::forRoots(machine.roots());
    app.launch(std::move(environment));
    StatusController &status = app.delegate->model().status();
    // Launching alone must not ask for samples. They become wanted when the Status tab is opened
    // and stop being wanted when it is left.
    EXPECT_FALSE(status.wanted());

    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(app.window(), "qv-tab-status")));
    auto *page = app.window().findChild<StatusPane *>();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(status.wanted());
    EXPECT_TRUE(status.sampling());
    // The first snapshot arrives some time after the click. Until then there are no values to
    // compare the cards and the table with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.snapshot().has_value(); }, 20'000));
    settleViews();
    const auto card = [&](const char *name) {
        return only<StatusCard>(*page, QStringLiteral("qv-status-card-") + QLatin1String(name));
    };
    ASSERT_TRUE(card("health") && card("cpu") && card("memory"));
    ASSERT_FALSE(card("health")->badges().empty());
    EXPECT_EQ(card("health")->badges().front(), "AMD Ryzen 7 5800X 8-Core Processor");
    const QVElidedLabel *cpuFooter = card("cpu")->findChild<QVElidedLabel *>("qv-status-footer");
    ASSERT_TRUE(cpuFooter);
    EXPECT_TRUE(cpuFooter->text().contains("2 cores · Load avg 1.5")) << cpuFooter->text().toStdString();
    // The expected percentage is worked out from the same snapshot, with ordinary rounding: 3 of 8
    // units in use are 37.5 percent and read as 38.
    EXPECT_EQ(card("memory")->bigValue().value(),
        QString::number(std::lround(static_cast<double>(status.snapshot()->memory.usedBytes) * 100
            / static_cast<double>(status.snapshot()->memory.totalBytes))));
    auto *table = page->findChild<StatusProcessTable *>();
    ASSERT_TRUE(table);
    const auto &rows = table->model().groups();
    const auto row = std::ranges::find(rows, 4242, &StatusProcessGroup::leaderPID);
    ASSERT_NE(row, rows.end()) << "the fixture's process is a row";
    EXPECT_EQ(row->name, "maps");
    // 512'000 KB are 524'288'000 bytes. The row stands for a group led by this process, so its
    // memory may be larger than the leader's but not smaller.
    EXPECT_GE(row->memoryBytes, 512'000u * 1024);
    test::saveScreenshot(app.window(), "status-page-in-window");

    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(app.window(), "qv-tab-clean")));
    settleViews();
    // Opening another tab is enough: nothing stops the controller by hand, and both the wish for
    // samples and the sampling itself must have ended.
    EXPECT_FALSE(status.wanted());
    EXPECT_FALSE(status.sampling());
}

} // namespace
} // namespace quarnvel
