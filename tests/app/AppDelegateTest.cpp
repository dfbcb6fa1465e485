/*
 * Tests the application as its delegate puts it together: launch, menus, pages, sheets, quitting,
 * the tray item, language and the single running copy. The DelegateTest fixture supplies a
 * temporary home and an AppEnvironment whose outward actions are replaced by recorders, and a test
 * changes fields of that environment before it hands it to an AppDelegate. After launch() the
 * tests act through the window or the model, let the event loop turn, and then read controllers,
 * widgets and the disk. Work that runs in the background is awaited with qWaitFor, because its
 * result isn't there when the triggering call returns.
 */
#include "app/AppDelegate.h"

#include "../analyze/engine/AnalyzeFixture.h"
#include "FakeFeatures.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/ui/AnalyzePage.h"
#include "analyze/ui/AnalyzeTreemapCanvas.h"
#include "app/AppSettingsView.h"
#include "app/AppWindow.h"
#include "app/GlobalShortcutController.h"
#include "app/LanguageSetting.h"
#include "app/ScreenCleaningController.h"
#include "app/ScreenCleaningCover.h"
#include "apps/controller/AppsController.h"
#include "clean/controller/CleanController.h"
#include "finders/controller/DuplicatesController.h"
#include "finders/controller/OldFilesController.h"
#include "foundation/DateTexts.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "foundation/qt/FileTexts.h"
#include "status/controller/StatusController.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVElidedLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::settle;

// Gives a test its own temporary home and an environment that records instead of acting. The
// environment's callbacks hold this fixture's address, so a delegate must be destroyed before the
// fixture; the tests keep their delegates as locals, which guarantees that.
class DelegateTest : public ::testing::Test {
protected:
    DelegateTest()
        : layout(HomeLayout::forHome(folder.path(), ::getuid(), folder / "run"))
    {
        // The instance folder lies inside this one, so it has to exist, closed to other users,
        // before a delegate launches.
        folder.makeFolder("run", 0700);
    }

    // Builds a fresh environment on each call, but over the same home and instance folder. Two
    // delegates made from it therefore compete as two copies of the application would.
    [[nodiscard]] AppEnvironment environment()
    {
        AppEnvironment e;
        e.layout = layout;
        e.arguments = {QStringLiteral("quarnvel")};
        e.instanceFolder = folder / "run/Quarnvel";
        // Kept short so that a test in which another copy holds the lock doesn't wait long.
        e.instanceWait = std::chrono::milliseconds {100};
        e.refuseLaunch = [this](const QString &message) { refusals << message; };
        e.trayAvailable = [this] { return trayAvailable; };
        e.homeVolume = [] { return std::optional(VolumeCapacity {1'000'000'000'000, 250'000'000'000}); };
        // A fixed format makes menu texts independent of the locale: 250,000,000,000 bytes become
        // "250 GB" by whole-number division.
        e.formatBytes = [](std::int64_t bytes) { return QString::number(bytes / 1'000'000'000) + " GB"; };
        e.stepTimer = [](QObject *, std::function<void()>) {};
        // Counts the request instead of ending the process, which would take the test runner with
        // it.
        e.terminate = [this] { ++terminations; };
        e.clean = test::quietClean();
        return e;
    }

    // Uses EXPECT because a gtest ASSERT can't be used in a function that returns a value. After a
    // failed launch the caller still gets the delegate, with the failure already recorded.
    std::unique_ptr<AppDelegate> launched()
    {
        auto delegate = std::make_unique<AppDelegate>(environment());
        EXPECT_TRUE(delegate->launch());
        return delegate;
    }

    // Writes separators as "-", so that one list comparison covers the wording, the order and the
    // grouping of a menu.
    [[nodiscard]] static QStringList titles(const QList<QAction *> &actions)
    {
        QStringList result;
        for (const QAction *action : actions)
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    }

    // Must stay declared before layout: members are initialised in declaration order, and layout
    // is computed from this folder's path.
    test::TemporaryFolder folder;
    HomeLayout layout;
    // Read through the fixture whenever the delegate asks, so a test that wants a tray sets it
    // before launching.
    bool trayAvailable = false;
    int terminations = 0;
    // The messages passed to refuseLaunch, in order; an empty list means that no copy had to
    // explain itself to the user.
    QStringList refusals;
};

TEST_F(DelegateTest, LaunchOpensOneFixedWindowWithTheMenus)
{
    auto delegate = launched();
    QMainWindow *window = delegate->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), "quarnvel-main-window");
    EXPECT_EQ(window->windowTitle(), "Quarnvel");
    EXPECT_EQ(window->centralWidget()->size(), QSize(1120, 760));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    const QList<QAction *> menus = window->menuBar()->actions();
    EXPECT_EQ(titles(menus), (QStringList {"Quarnvel", "Edit", "View", "Tools", "Window", "Help"}));
    EXPECT_EQ(titles(menus[0]->menu()->actions()),
        (QStringList {"About Quarnvel", "Settings\u2026", "-", "Minimize Quarnvel", "-", "Quit Quarnvel"}));
    // A doubled ampersand is Qt's way to show one; action->text() returns it unreduced, so the
    // expected titles carry both.
    EXPECT_EQ(titles(menus[3]->menu()->actions()),
        (QStringList {"Stay Awake", "Wipe Mode", "Fan && Battery\u2026", "Wi-Fi Low Latency\u2026",
            "Recover Files\u2026", "-", "Run Diagnostics\u2026"}));
    EXPECT_EQ(titles(menus[5]->menu()->actions()),
        (QStringList {
            "What Quarnvel does\u2026", "Check Optimize without changes\u2026", "-", "Report a Problem\u2026"}));

    // Ctrl+1 to Ctrl+8, in the menu's order rather than the pages' declaration order.
    const AppPage expected[]
        = {AppPage::clean, AppPage::software, AppPage::analyze, AppPage::status, AppPage::optimize,
            AppPage::duplicates, AppPage::oldFiles, AppPage::activity};
    const QList<QAction *> pages = menus[2]->menu()->actions();
    ASSERT_EQ(pages.size(), 8);
    for (int i = 0; i < 8; ++i) {
        // The digit keys have consecutive codes in Qt, so index 0 gives Ctrl+1 and index 7 gives
        // Ctrl+8.
        EXPECT_EQ(pages[i]->shortcut(), QKeySequence(Qt::CTRL | (Qt::Key_1 + i)));
        // Each round starts on Clean with the AI page showing, so the trigger has to both change
        // the page and hide the AI page. For Clean itself only the second change can be seen.
        delegate->model().navigation().setPage(AppPage::clean);
        delegate->model().navigation().setAiVisible(true);
        pages[i]->trigger();
        EXPECT_EQ(delegate->model().navigation().page(), expected[i]);
        EXPECT_FALSE(delegate->model().navigation().aiVisible());
    }
}

// Every text a widget shows, tells a screen reader or puts in a tool tip.
QStringList shownTexts(const QWidget &root)
{
    QStringList texts;
    QList<const QWidget *> widgets = root.findChildren<const QWidget *>();
    widgets.prepend(&root);
    for (const QWidget *widget : widgets) {
        // isVisibleTo asks whether the widget would show if the root did, which leaves out hidden
        // parts such as the pages not selected. The root itself is examined regardless.
        if (!widget->isVisibleTo(&root) && widget != &root)
            continue;
        // Empty texts are added as well; they do no harm, since none of the searched words matches
        // an empty string.
        texts << widget->toolTip() << widget->accessibleName();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        else if (const auto *line = qobject_cast<const QVElidedLabel *>(widget))
            texts << line->text();
    }
    return texts;
}

TEST_F(DelegateTest, EveryPageAndSettingNamesWhatLinuxHas)
{
    // The word boundaries keep ordinary words out of the match: "Mac" is found but "Machine"
    // isn't, and "Dock" is found but "Docker" isn't. The bracketed set catches key symbols
    // anywhere in a text.
    const QRegularExpression macOSWords(
        QStringLiteral("\\bMac\\b|macOS|\\bFinder\\b|Full Disk Access|\\bDock\\b|[⌘⌥⌃⇧⎋]"));
    AppEnvironment e = environment();
    e.availableArea = [] { return std::optional(QRect(0, 27, 1366, 741)); };
    AppDelegate delegate(std::move(e));
    ASSERT_TRUE(delegate.launch());
    settle();
    QMainWindow *window = delegate.window();
    auto *root = window->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    // Uses EXPECT so that one run lists all offending texts of a page, with the page's name in
    // front.
    const auto check = [&](const QWidget &shown, const QString &where) {
        for (const QString &text : shownTexts(shown))
            EXPECT_FALSE(macOSWords.match(text).hasMatch()) << where.toStdString() << ": " << text.toStdString();
    };
    for (const AppPage page : allAppPages) {
        delegate.select(page);
        settle();
        test::saveScreenshot(*window, "linux-words-" + toString(page));
        check(*window, toString(page));
    }
    delegate.showSettings();
    settle();
    // The cast gives null when no sheet or another sheet is open, so the assertion below covers
    // both failures.
    auto *settings = qobject_cast<AppSettingsView *>(root->openSheet());
    ASSERT_TRUE(settings);
    const QList<QPushButton *> sections = test::shown<QPushButton>(*settings, "qv-settings-section");
    // The count is fixed on purpose: a section added to the settings fails here until this test is
    // changed with it.
    ASSERT_EQ(sections.size(), 3);
    for (QPushButton *section : sections) {
        QTest::mouseClick(section, Qt::LeftButton);
        settle();
        test::saveScreenshot(*settings, "linux-words-settings-" + section->text());
        check(*settings, "Settings " + section->text());
    }
}

TEST_F(DelegateTest, DuplicatesPageScansTheHomeFolderInTheWindow)
{
    // The two files have equal names, sizes and contents, so the scan has exactly one group to
    // find in this home.
    folder.writeFile("Documents/movie.mp4", std::string(1'000'000, 'v'));
    folder.writeFile("Downloads/movie.mp4", std::string(1'000'000, 'v'));
    auto delegate = launched();
    delegate->select(AppPage::duplicates);
    auto *root = delegate->window()->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    QWidget *page = root->currentPageView();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->objectName(), "qv-page-duplicates");
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QAbstractButton>(*page, "qv-duplicates-scan")));
    DuplicatesController &duplicates = delegate->model().duplicates();
    // The scan runs on after the click returns; waiting for the done phase keeps the groups from
    // being read half finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return duplicates.phase() == DuplicatesController::Phase::done; }, 20'000));
    ASSERT_EQ(duplicates.groups().size(), 1u);
    // Of the two copies the one in Documents is proposed for keeping, which leaves the one in
    // Downloads as the extra copy.
    EXPECT_EQ(duplicates.groups()[0].suggestedKeep().path(), folder / "Documents/movie.mp4");
    duplicates.selectExtraCopies();
    test::settleViews();
    test::saveScreenshot(*delegate->window(), "duplicates-in-window");
}

// A 1366x768 screen leaves about 700 points for the pages: they take that height, so only
// their content scrolls. Only a screen shorter than a page's shortest height scrolls the page.
TEST_F(DelegateTest, OnASmallScreenThePagesTakeTheHeightThereIs)
{
    struct Case {
        QRect available;
        int pageHeight; // 0: whatever the window leaves
        bool pageScrolls;
    };
    // The large screen gives the page its full 760. With 741 available the page is as tall as the
    // viewport. With 560 it would fall below the shortest height, so it stays at 600 and the
    // window scrolls.
    const Case cases[]
        = {{{0, 0, 1920, 1080}, 760, false}, {{0, 27, 1366, 741}, 0, false}, {{0, 0, 1024, 560}, 600, true}};
    for (const Case &c : cases) {
        AppEnvironment e = environment();
        e.availableArea = [&c] { return std::optional(c.available); };
        AppDelegate delegate(std::move(e));
        ASSERT_TRUE(delegate.launch());
        settle();
        QMainWindow *window = delegate.window();
        auto *content = qobject_cast<QScrollArea *>(window->centralWidget());
        ASSERT_TRUE(content);
        // At least 40 points of the available height stay outside the window's own height: 741
        // leaves at most 701 and 560 at most 520.
        EXPECT_LE(window->height(), c.available.height() - 40);
        EXPECT_LE(window->width(), c.available.width());
        // The content keeps its width on the 1024-wide screen too, where the window itself may be
        // no wider than 1024.
        EXPECT_EQ(content->widget()->width(), 1120);
        EXPECT_EQ(content->widget()->height(), c.pageHeight ? c.pageHeight : content->viewport()->height());
        EXPECT_GE(content->widget()->height(), 600);
        EXPECT_EQ(content->verticalScrollBar()->isVisible(), c.pageScrolls);
        if (!c.pageScrolls)
            continue;
        // A page opens at its top, whatever the last one was scrolled to.
        content->verticalScrollBar()->setValue(content->verticalScrollBar()->maximum());
        // Scrolled to the end, the content's lower edge at 600 must meet the viewport's lower
        // edge. That shows the whole page can be reached, with no gap left below it.
        EXPECT_EQ(content->widget()->mapTo(content->viewport(), QPoint(0, 600)).y(), content->viewport()->height());
        delegate.select(AppPage::duplicates);
        settle();
        EXPECT_EQ(content->verticalScrollBar()->value(), 0);
    }
}

// At 1366x768 the action footers of the pages with results stay in view.
TEST_F(DelegateTest, OnASmallScreenTheActionFootersStayInView)
{
    folder.writeFile("Documents/movie.mp4", std::string(1'000'000, 'v'));
    folder.writeFile("Downloads/movie.mp4", std::string(1'000'000, 'v'));
    AppEnvironment e = environment();
    e.availableArea = [] { return std::optional(QRect(0, 27, 1366, 741)); };
    AppDelegate delegate(std::move(e));
    ASSERT_TRUE(delegate.launch());
    QMainWindow *window = delegate.window();
    auto *content = qobject_cast<QScrollArea *>(window->centralWidget());
    ASSERT_TRUE(content);
    // Checks the geometry as well as the visibility, since Qt still calls a widget visible when it
    // is scrolled out of the viewport. The whole widget must fit, and a null widget counts as not
    // in view.
    const auto inView = [&](QWidget *widget) {
        if (!widget || !widget->isVisible())
            return false;
        const QRect shown(widget->mapTo(content->viewport(), QPoint(0, 0)), widget->size());
        return content->viewport()->rect().contains(shown);
    };

    delegate.select(AppPage::duplicates);
    auto *root = window->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->currentPageView());
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QAbstractButton>(*root->currentPageView(), "qv-duplicates-scan")));
    DuplicatesController &duplicates = delegate.model().duplicates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return duplicates.phase() == DuplicatesController::Phase::done; }, 20'000));
    // The footer is checked with results and a selection in place, which is the state in which the
    // user needs its Trash button.
    duplicates.selectExtraCopies();
    test::settleViews();
    EXPECT_TRUE(inView(test::only<QWidget>(*root->currentPageView(), "qv-duplicates-trash")));
    test::saveScreenshot(*window, "duplicates-1366x768");

    for (const AppPage page : {AppPage::clean, AppPage::analyze, AppPage::software,
             AppPage::oldFiles, AppPage::activity}) {
        delegate.select(page);
        test::settleViews();
        QWidget *view = root->currentPageView();
        ASSERT_TRUE(view) << toString(page).toStdString();
        // Nothing of the page lies below the window's bottom edge, and its layout fits in it.
        EXPECT_LE(view->mapTo(content->viewport(), QPoint(0, view->height())).y(), content->viewport()->height())
            << toString(page).toStdString();
        EXPECT_LE(view->minimumSizeHint().height(), view->height()) << toString(page).toStdString();
        test::saveScreenshot(*window, toString(page) + QStringLiteral("-1366x768"));
    }
}

TEST_F(DelegateTest, OldFilesPageScansTheHomeFolderInTheWindow)
{
    // Five bytes written just now: the name looks like an installer, but neither size nor age
    // makes it worth listing.
    folder.writeFile("Downloads/tool.iso", "small");
    auto delegate = launched();
    delegate->select(AppPage::oldFiles);
    auto *root = delegate->window()->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    QWidget *page = root->currentPageView();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->objectName(), "qv-page-oldfiles");
    ASSERT_TRUE(test::clickWhenEnabled(test::only<QAbstractButton>(*page, "qv-oldfiles-scan")));
    OldFilesController &oldFiles = delegate->model().oldFiles();
    EXPECT_TRUE(QTest::qWaitFor([&] { return oldFiles.phase() == OldFilesController::Phase::done; }, 20'000));
    ASSERT_TRUE(oldFiles.result());
    // Without this count an empty installer list could also mean that the scan had looked at
    // nothing.
    EXPECT_GE(oldFiles.result()->filesChecked, 1);
    EXPECT_TRUE(oldFiles.result()->installers.empty()) << "too small and too new";
    test::settleViews();
    test::saveScreenshot(*delegate->window(), "oldfiles-in-window");
}

TEST_F(DelegateTest, ASecondCopyHandsOverToTheFirstAndStepsAside)
{
    auto first = launched();
    // Hidden first, so that its return to the screen can be credited to the second copy's launch.
    first->window()->hide();
    AppDelegate second(environment());
    EXPECT_FALSE(second.launch());
    EXPECT_EQ(second.window(), nullptr);
    // Both copies live on this one thread, so the first can react only while the event loop turns,
    // which qWaitFor makes it do.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->window()->isVisible(); }, 10'000));

    // The relaunch after a move runs beside the copy it replaces.
    AppEnvironment moved = environment();
    // The extra argument is the only difference from the second copy, which was turned away with
    // the same instance folder while the first was running.
    moved.arguments << QStringLiteral("--quarnvel-moved");
    AppDelegate third(std::move(moved));
    EXPECT_TRUE(third.launch());
    // Covers the second copy as well: handing over to a running copy is a normal outcome and shows
    // the user no message.
    EXPECT_TRUE(refusals.isEmpty());
}

TEST_F(DelegateTest, ACopyThatCannotMakeSureItRunsAloneTellsTheUserAndExits)
{
    folder.makeFolder("run/Quarnvel", 0700);
    // Another copy is starting: it holds the lock but does not answer yet.
    const int held = ::open((folder / "run/Quarnvel/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description and not to the process, so this one blocks
    // the delegate below even though both are in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    AppDelegate second(environment());
    EXPECT_FALSE(second.launch());
    EXPECT_EQ(second.window(), nullptr);
    // Comparing the whole list also proves that the message was given once.
    EXPECT_EQ(refusals, QStringList {"Another copy of Quarnvel is starting. Try again in a moment."});
    ::close(held);

    // A folder that is not this user's own is never used.
    folder.makeFolder("elsewhere", 0700);
    // The target is a private folder of this same user, so its own permissions are no reason to
    // refuse; what sets this case apart is that the instance folder is a symbolic link.
    folder.makeSymlink(folder / "elsewhere", "run/Linked");
    AppEnvironment linked = environment();
    linked.instanceFolder = folder / "run/Linked";
    AppDelegate third(std::move(linked));
    EXPECT_FALSE(third.launch());
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_TRUE(refusals[1].startsWith("Quarnvel couldn't make sure that only one copy of it runs"));
}

TEST(AppEnvironment, TheStorageBarMeasuresTheVolumeThatHoldsTheHome)
{
    // A home on a memory file system: another volume than "/" wherever /dev/shm exists.
    char pattern[] = "/dev/shm/quarnvel-home.XXXXXX";
    // mkdtemp replaces the X's in place, which is why pattern is a writable array and why home is
    // copied from it only afterwards.
    if (!::mkdtemp(pattern))
        GTEST_SKIP() << "no /dev/shm to hold a home on another volume";
    const std::string home = pattern;
    const auto removeHome = qScopeGuard([&] { std::filesystem::remove_all(home); });
    const auto homeVolume = volumeCapacity(home);
    const auto root = volumeCapacity("/");
    ASSERT_TRUE(homeVolume && root);
    // With equal capacities the last comparison would pass even if the wrong volume had been
    // measured, so the test skips rather than prove nothing.
    if (homeVolume->capacity == root->capacity)
        GTEST_SKIP() << "/dev/shm is as large as the volume of /";
    const AppEnvironment environment
        = AppEnvironment::production(HomeLayout::forHome(home, ::getuid(), home + "/run"), {});
    const auto measured = environment.homeVolume();
    ASSERT_TRUE(measured);
    // Compares the total capacity and not the free space, which other programs can change between
    // the two readings.
    EXPECT_EQ(measured->capacity, homeVolume->capacity);
}

TEST(AppEnvironment, TheInstanceFolderIsOneOnlyThisUserCanReach)
{
    test::TemporaryFolder folder;
    const HomeLayout layout = HomeLayout::forHome(folder / "home", ::getuid(), folder / "shared");
    folder.makeFolder("runtime", 0700);
    folder.makeFolder("shared", 0777);
    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the later setenv calls may invalidate the pointer getenv returned. A
    // null pointer can't be turned into a std::string, hence the choice; saved is later used only
    // to tell unset from set.
    const std::string previous = saved ? saved : "";
    struct Case {
        const char *runtime;
        std::string expected;
    };
    // A private runtime folder is used directly. One with mode 0777, or no runtime folder at all,
    // falls back to a folder beside the logs.
    const Case cases[] = {
        {"runtime", folder / "runtime/Quarnvel"},
        {"shared", layout.logFolder + "/instance"}, // open to others: never used
        {nullptr, layout.logFolder + "/instance"},
    };
    for (const Case &c : cases) {
        if (c.runtime)
            ::setenv("XDG_RUNTIME_DIR", (folder / c.runtime).c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // EXPECT lets the loop run to its end after a mismatch, so the code below that restores
        // the variable is still reached.
        EXPECT_EQ(AppEnvironment::production(layout, {}).instanceFolder, c.expected) << c.expected;
    }
    // An unset variable is removed again instead of being set to an empty string, because the two
    // aren't the same to code that reads it.
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(DelegateTest, PagesStayUnderASheetAndWhileFrozenButTheWindowComesForward)
{
    auto delegate = launched();
    AppNavigation &navigation = delegate->model().navigation();
    bool pendingPlan = false;
    // Replaces the Clean feature's answer with a local flag, so a pending plan can be switched on
    // and off without running a scan.
    delegate->model().features().clean.hasPendingPlan = [&] { return pendingPlan; };
    struct Case {
        const char *name;
        std::function<void(bool)> set;
    };
    // Three separate reasons for the page to stay put. Each entry can undo itself, so that the
    // next one is tested alone.
    const Case cases[] = {
        {"sheet", [&](bool on) { navigation.setScope(on ? std::optional(ScopeTopic::about) : std::nullopt); }},
        {"pending plan", [&](bool on) { pendingPlan = on; }},
        {"quitting", [&](bool on) { navigation.setQuitting(on); }},
    };
    for (const Case &c : cases) {
        c.set(true);
        // Hidden each time, so that the visibility check below proves select() brought the window
        // forward although it kept the page.
        delegate->window()->hide();
        delegate->select(AppPage::status);
        EXPECT_EQ(navigation.page(), AppPage::clean) << c.name;
        EXPECT_TRUE(delegate->window()->isVisible()) << c.name;
        c.set(false);
    }
    delegate->select(AppPage::status);
    // The same request succeeds once nothing holds the page, so the refusals above came from the
    // three states and not from select() itself.
    EXPECT_EQ(navigation.page(), AppPage::status);

    // "Check Optimize without changes…" during an exclusive operation only shows the window.
    int assessments = 0;
    // Counting replaces the real assessment; zero at the end shows that the request was dropped
    // before it reached the feature.
    delegate->model().features().optimizeRun.startAssessment = [&] { ++assessments; };
    ASSERT_TRUE(delegate->model().operations().begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive));
    delegate->checkOptimize();
    EXPECT_EQ(navigation.page(), AppPage::status);
    EXPECT_EQ(assessments, 0);
}

TEST_F(DelegateTest, StatusLearnsWhenTheWindowIsMinimisedHiddenOrBack)
{
    auto delegate = launched();
    QMainWindow *window = delegate->window();
    // The starting state must be certain: a window that isn't exposed yet could make Status look
    // hidden before the test has done anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    test::settleViews();
    StatusController &status = delegate->model().status();
    EXPECT_TRUE(status.visible());

    QAction *minimize = nullptr;
    // Looked up by its text and not by its position, so another item in the menu doesn't break the
    // test; a renamed one fails at the assertion below.
    for (QAction *action : window->menuBar()->actions().at(0)->menu()->actions()) {
        if (action->text() == "Minimize Quarnvel")
            minimize = action;
    }
    ASSERT_TRUE(minimize);
    struct Case {
        const char *name;
        std::function<void()> act;
    };
    // The three ways cover the menu item, a minimise that bypasses the menu, and hiding, which
    // leaves the window not minimised but gone from the screen.
    const Case cases[] = {
        {"Minimize Quarnvel",
            [&] {
                minimize->trigger();
                EXPECT_TRUE(window->isMinimized());
            }},
        {"minimised", [&] { window->showMinimized(); }},
        {"closed to the menu bar", [&] { window->hide(); }},
    };
    for (const Case &c : cases) {
        c.act();
        test::settleViews();
        EXPECT_FALSE(status.visible()) << c.name;
        // One call has to undo a minimise as well as a hide, and it also brings back the visible
        // state from which the next round starts.
        delegate->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << c.name;
        test::settleViews();
        EXPECT_TRUE(status.visible()) << c.name;
    }
}

TEST_F(DelegateTest, EscapeMonitorConsumesOnlyWhatAFeatureActsOn)
{
    auto delegate = launched();
    int cancelled = 0;
    delegate->model().features().clean.escape = [&](const AppNavigation &, EscapeSource source) {
        // The two weights tell the routes apart in a single number: 1 means the key monitor alone
        // asked, while 101 would mean that the window's own rule had asked too.
        cancelled += source == EscapeSource::keyMonitor ? 1 : 100;
        return true;
    };
    QWidget *content = delegate->window()->centralWidget();
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1); // consumed by the monitor: the window's own rule never saw it

    delegate->model().navigation().setScope(ScopeTopic::about);
    QTest::keyClick(content, Qt::Key_Escape);
    // With a sheet's scope set, neither route may reach the feature, so the count stays at 1.
    EXPECT_EQ(cancelled, 1);
}

TEST_F(DelegateTest, ARefusalIsClearedSoEscapeStillReachesTheFeatures)
{
    auto delegate = launched();
    int cancelled = 0;
    delegate->model().features().clean.escape = [&](const AppNavigation &, EscapeSource) {
        ++cancelled;
        return true;
    };
    AppOperationCoordinator &operations = delegate->model().operations();
    const auto token = operations.begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive);
    ASSERT_TRUE(token);
    // The refusal leaves a conflict in the coordinator instead of opening the settings, so the
    // scope stays empty and the conflict sheet appears after the event loop has turned.
    delegate->model().perform(MoreAction::settings); // refused while the removal runs
    EXPECT_FALSE(delegate->model().navigation().scope());
    settle();
    auto *root = delegate->window()->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    auto *conflict = test::only<QDialog>(*root, "qv-operation-conflict");
    ASSERT_TRUE(conflict);
    ASSERT_TRUE(test::clickWhenEnabled(conflict->findChild<QPushButton *>("qv-operation-conflict-ok")));
    settle();
    EXPECT_FALSE(operations.conflict());
    QTest::keyClick(delegate->window()->centralWidget(), Qt::Key_Escape);
    // The removal's token is still held here. What kept Escape from the feature was therefore the
    // open refusal and not the running operation.
    EXPECT_EQ(cancelled, 1);
    operations.end(*token);
}

TEST_F(DelegateTest, WithoutATrayClosingTheWindowQuitsAndTheQuitItemNeverOnlyCloses)
{
    struct Case {
        const char *name;
        std::function<void(AppDelegate &)> trigger;
    };
    const Case cases[] = {
        {"close button", [](AppDelegate &d) { d.window()->close(); }},
        {"Quit item", [](AppDelegate &d) { d.requestQuit(); }},
        {"Ctrl+Q in the Recover sheet",
            [](AppDelegate &d) {
                // Opens a sheet first, because the shortcut then has to work from a dialog and not
                // from the main window that owns the menus.
                d.showRecover();
                settle();
                auto *root = d.window()->findChild<AppWindow *>();
                ASSERT_TRUE(root);
                QDialog *sheet = root->openSheet();
                ASSERT_TRUE(sheet);
                sheet->activateWindow();
                // Qt sends keys to the focused widget; if the sheet has none, the key goes to the
                // sheet itself.
                QWidget *focused = sheet->focusWidget() ? sheet->focusWidget() : sheet;
                QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
            }},
    };
    for (const Case &c : cases) {
        // The counter belongs to the fixture and outlives a round, so it is cleared before the
        // next delegate starts. That delegate is destroyed at the end of its round, which frees
        // the instance folder for the next launch.
        terminations = 0;
        auto delegate = launched();
        EXPECT_EQ(delegate->utilityItem(), nullptr);
        delegate->model().preferences().setCloseOnQuit(true); // needs the menu bar, so it has no effect
        // A failed ASSERT inside the lambda only leaves the lambda. This macro carries the failure
        // out and stops the test.
        ASSERT_NO_FATAL_FAILURE(c.trigger(*delegate)) << c.name;
        // The window stays on screen while the quit sequence is under way; closing it has started
        // the sequence instead of hiding it.
        EXPECT_TRUE(delegate->window()->isVisible()) << c.name;
        EXPECT_TRUE(delegate->model().navigation().isQuitting()) << c.name;
        // The revocation step runs on a pool thread.
        EXPECT_TRUE(QTest::qWaitFor([this] { return terminations == 1; }, 10'000)) << c.name;
    }
}

TEST_F(DelegateTest, TheMenuBarItemFollowsTheSettingsAndKeepsTheApplicationReachable)
{
    // Must be set before launching, because the tray item is already expected right after launch.
    trayAvailable = true;
    auto delegate = launched();
    AppPreferences &preferences = delegate->model().preferences();
    ASSERT_TRUE(delegate->utilityItem());
    EXPECT_EQ(delegate->utilityItem()->toolTip(), "Quarnvel tools");

    // Sends by hand the signal Qt gives when a menu opens, so the entries can be checked without
    // showing a popup, which would need a user to close it.
    emit delegate->utilityMenu()->aboutToShow();
    EXPECT_EQ(titles(delegate->utilityMenu()->actions()),
        (QStringList {"250 GB free on the home disk", "Clean Up\u2026", "-", "Open Quarnvel", "Settings\u2026", "-",
            "Stay Awake", "Wipe Mode", "Fan && Battery\u2026", "Wi-Fi Low Latency\u2026", "Run Diagnostics\u2026",
            "Report a Problem\u2026", "-", "Quit Quarnvel"}));
    // The first entry only reports the free space, so it can't be chosen.
    EXPECT_FALSE(delegate->utilityMenu()->actions().front()->isEnabled());

    // With the item there, Quit may only close the window; Dock hiding applies once it is closed.
    preferences.setCloseOnQuit(true);
    preferences.setHideDock(true);
    // Closing instead of quitting needs both the setting and the tray item. Here both are present,
    // so the window goes while the application stays, and the hidden Dock setting takes effect.
    delegate->requestQuit();
    EXPECT_FALSE(delegate->window()->isVisible());
    EXPECT_FALSE(delegate->model().navigation().isQuitting());
    EXPECT_EQ(delegate->activationPolicy(), ActivationPolicy::accessory);

    // Taking the item away while the window is closed brings the window back.
    preferences.setShowMenuBar(false);
    // Without the item and without a window the user would have no way back in, which is why this
    // change has to reopen the window.
    settle();
    EXPECT_EQ(delegate->utilityItem(), nullptr);
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(delegate->activationPolicy(), ActivationPolicy::regular);

    // The item's own Quit always quits.
    preferences.setShowMenuBar(true);
    settle();
    ASSERT_TRUE(delegate->utilityItem());
    // The close-on-quit setting is still on at this point, so reaching the quitting state shows
    // that this route passes it by.
    delegate->quitApplication();
    EXPECT_TRUE(delegate->model().navigation().isQuitting());
}

TEST_F(DelegateTest, NoticesDueAtLaunchFindTheMenuBarItem)
{
    // The low-space check reads the disk; by then the item that shows its notice must exist.
    trayAvailable = true;
    AppDelegate *launching = nullptr;
    // One entry for each reading of the volume, telling whether the tray item existed at that
    // moment.
    std::vector<bool> itemAtCheck;
    AppEnvironment e = environment();
    e.homeVolume = [&] {
        // The pointer is null until the delegate has been constructed, so a reading during
        // construction is recorded as false instead of using an unfinished object.
        itemAtCheck.push_back(launching && launching->utilityItem());
        // 2 GB free of 1 TB, a small share of the disk, so that there is a notice to give.
        return std::optional(VolumeCapacity {1'000'000'000'000, 2'000'000'000});
    };
    AppDelegate delegate(std::move(e));
    launching = &delegate;
    ASSERT_TRUE(delegate.launch());
    // The page's storage bar reads the disk while the window is built; the check comes
    // after, from its background read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemAtCheck.size() >= 2; }, 10'000));
    // Only the latest reading counts; earlier ones may come from building the window, before the
    // item is there.
    EXPECT_TRUE(itemAtCheck.back());
}

TEST_F(DelegateTest, APlatformQuitRequestRunsTheQuitSequence)
{
    auto delegate = launched();
    QEvent quit(QEvent::Quit);
    // sendEvent delivers the event before it returns, so the waiting state can be checked at once.
    // The termination itself comes later and is awaited.
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(delegate->awaitingTermination());
    EXPECT_TRUE(QTest::qWaitFor([this] { return terminations == 1; }, 10'000));
}

TEST_F(DelegateTest, SettingsOpenAsTheirSheetAndARefusalShowsTheConflictSheetUntilClosed)
{
    auto delegate = launched();
    AppModel &model = delegate->model();
    auto *root = delegate->window()->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    // No hot keys in this environment: the shortcuts say so instead of failing silently.
    EXPECT_EQ(model.shortcuts().failures().at(DesktopShortcutAction::stayAwake),
        "Shortcuts aren't available right now (-1).");
    delegate->showSettings();
    test::settleViews();
    auto *settings = qobject_cast<AppSettingsView *>(root->openSheet());
    ASSERT_TRUE(settings);
    // Escape goes to the sheet itself, and closing the sheet must also clear the scope, or the
    // navigation would still count a sheet as open.
    QTest::keyClick(settings, Qt::Key_Escape);
    test::settleViews();
    EXPECT_FALSE(model.navigation().scope());

    // Settings during a running exclusive operation: the conflict sheet, not the settings.
    const auto token = model.operations().begin(AppOperationKind::cleanScan, AppOperationAccess::exclusive);
    ASSERT_TRUE(token);
    // The same call as above, now refused because of the token, so the difference between the two
    // outcomes comes from the running operation alone.
    delegate->showSettings();
    test::settleViews();
    EXPECT_FALSE(model.navigation().scope());
    auto *conflict = test::only<QDialog>(*root, "qv-operation-conflict");
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->isVisible());
    const QLabel *message = conflict->findChild<QLabel *>("qv-operation-conflict-message");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), "Wait for the current task to finish, then try again.");
    test::saveScreenshot(*conflict, "operation-conflict");
    // While the notice is up the key monitor leaves Escape alone; once it is closed the
    // refusal is gone and the Clean scan's Escape case works again.
    model.operations().end(*token);
    // Starts a real scan so that Escape has something to cancel. The same call then returns false
    // with the notice up and true once it is closed.
    model.clean().startScan();
    ASSERT_EQ(model.clean().phase(), CleanPhase::scanning);
    EXPECT_FALSE(model.handleMonitoredEscape());
    ASSERT_TRUE(test::clickWhenEnabled(conflict->findChild<QPushButton *>("qv-operation-conflict-ok")));
    test::settleViews();
    EXPECT_FALSE(model.operations().conflict());
    EXPECT_TRUE(test::shown<QDialog>(*root, "qv-operation-conflict").isEmpty());
    EXPECT_TRUE(model.handleMonitoredEscape());
    settle();
}

TEST_F(DelegateTest, TheLanguageSettingChoosesTheLocaleOfDatesNumbersAndBytes)
{
    // Holds the default locale from before the test; it is applied again at the end because the
    // setting is shared by the whole process.
    const QLocale before;
    applyLocale(QLocale(QStringLiteral("de_DE"))); // a German system
    // The units are decimal, so 1,500,000 bytes are one and a half megabytes, and the comma comes
    // from the German locale.
    EXPECT_EQ(FileTexts::byteFormatter().string(1'500'000), "1,5 MB");
    // 365 * 31 + 180 is 11,495 days after the start of 1970. Eight leap days fall in those 31
    // years, so the result is 22 June 2001, far enough from the month's ends that no time zone
    // changes the month.
    const Date midYear {std::chrono::hours(24 * (365 * 31 + 180))}; // mid-2001
    const std::string german = DateTexts::current().abbreviated(midYear);
    {
        // The inner block destroys the delegate before the old locale is applied below, so the
        // delegate isn't there to see that change.
        auto delegate = launched();
        delegate->model().preferences().setLanguage(AppLanguage::english);
        // The setting replaces the whole locale and not just the translations, which is what the
        // byte and date checks below rely on.
        EXPECT_EQ(QLocale().name(), "en_US");
        EXPECT_EQ(FileTexts::byteFormatter().string(1'500'000), "1.5 MB");
        const std::string english = DateTexts::current().abbreviated(midYear);
        EXPECT_EQ(english.substr(0, 3), "Jun");
        EXPECT_NE(german, english);
    }
    applyLocale(before);
}

TEST_F(DelegateTest, ThePosixLocaleWritesRelativeDatesInEnglish)
{
    const QLocale before;
    applyLocale(QLocale::c()); // LANG=C.UTF-8
    // A fixed moment passed as both ends of the calculation, so the distance is exactly nine
    // seconds whatever the clock says.
    const Date now {std::chrono::hours(24 * 365 * 31)};
    EXPECT_EQ(DateTexts::current().relative(now - std::chrono::seconds(9), now), "9 seconds ago");
    applyLocale(before);
}

TEST_F(DelegateTest, WipeModeStartsWithTheChosenDurationAndStopsOnTheSecondToggle)
{
    auto delegate = launched();
    // Chosen before the toggle, since the countdown takes its length at the start: one minute
    // gives the 60 seconds checked below.
    delegate->model().preferences().setScreenDuration(ScreenCleaningDuration::oneMinute);
    delegate->toggleScreen();
    ScreenCleaningController &wipe = delegate->screenCleaning();
    ASSERT_TRUE(wipe.active());
    EXPECT_EQ(wipe.remaining(), 60);
    EXPECT_EQ(wipe.shortcut()->title(), "Ctrl+Alt+Super+Esc");
    ASSERT_FALSE(wipe.covers().empty());
    // Escape on the cover belongs to Wipe Mode: a scan in the main window keeps running.
    delegate->model().clean().startScan();
    // The key goes to a cover and not to the main window. Both the scan and Wipe Mode must survive
    // it, so the cover neither passes Escape on nor ends on it.
    QTest::keyClick(wipe.covers().front(), Qt::Key_Escape);
    EXPECT_EQ(delegate->model().clean().phase(), CleanPhase::scanning);
    EXPECT_TRUE(wipe.active());
    delegate->toggleScreen();
    EXPECT_FALSE(wipe.active());
    // Ends the scan this test started, so that it isn't still running while the delegate is taken
    // down.
    delegate->model().clean().cancelScan();
    settle();
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// The Analyze page as the application wires it, over a fixture tree in the temporary home.
TEST_F(DelegateTest, AnalyzePageScansThroughTheApplicationsWiring)
{
    // Declared before the environment and the delegate, because the search callback keeps a
    // reference to it and may be called for as long as the delegate lives.
    test::AnalyzeFixture fixture;
    fixture.writeFile("Users/current/Videos/trip.mov", std::string(2'000'000, 'v'));
    fixture.writeFile("Users/current/notes.txt", std::string(100'000, 'n'));
    AppEnvironment e = environment();
    e.analyze = AnalyzePageEnvironment::production(layout);
    // Starts from the production wiring and swaps the configuration, so the scan walks the
    // fixture's tree and not the machine's disk. The search has a configuration of its own and
    // needs the same change.
    e.analyze->configuration = fixture.configuration();
    e.analyze->search.configuration = [&fixture] { return fixture.configuration(); };
    e.analyze->search.index = {};
    std::vector<std::string> revealed;
    e.analyze->dependencies.reveal = [&revealed](const FileUrl &url) { revealed.push_back(url.path); };
    e.analyze->openFile = [](const std::string &) {};
    AppDelegate delegate(std::move(e));
    ASSERT_TRUE(delegate.launch());
    delegate.model().navigation().setPage(AppPage::analyze);
    settle();
    auto *root = delegate.window()->findChild<AppWindow *>();
    ASSERT_TRUE(root);
    auto *page = qobject_cast<AnalyzePage *>(root->currentPageView());
    ASSERT_TRUE(page) << "the Analyze page replaces the title";
    AnalyzeController &analyze = *delegate.model().analyze();
    // Waits for both conditions: the controller must be idle, and the operation it registered with
    // the coordinator must have ended, before the next navigation starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analyze.isBusy() && !delegate.model().operations().active(); }, 20'000));
    analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(fixture.home())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analyze.isBusy() && !delegate.model().operations().active(); }, 20'000));
    settle();
    EXPECT_EQ(page->mainView(), AnalyzePage::MainView::treemap);
    // The treemap has something to draw only after the move into the home folder, whose two
    // entries are large enough to measure.
    EXPECT_FALSE(page->treemap()->tiles().empty());
    // The result is kept in the temporary home's data folder, written in the background.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::filesystem::exists(layout.home + "/.local/share/Quarnvel/AnalyzeCache"); }, 20'000));

    // Moving an item to the Trash goes through the page's review of the controller's plan.
    const auto trip = std::find_if(analyze.entries().begin(), analyze.entries().end(),
        [](const AnalyzeEntry &entry) { return entry.name == "Videos"; });
    ASSERT_NE(trip, analyze.entries().end());
    // Only asks for a plan. The folder stays where it is until the button in the review dialog is
    // pressed.
    analyze.requestTrash(*trip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::shown<QDialog>(*root, "qv-analyze-review").isEmpty(); }, 20'000))
        << analyze.errorMessage().value_or("");
    auto *review = test::shown<QDialog>(*root, "qv-analyze-review").front();
    test::saveScreenshot(*review, "analyze-review-in-window");
    QPushButton *move = nullptr;
    // Found by its label, so a changed wording makes the assertion below fail instead of pressing
    // another button.
    for (auto *button : review->findChildren<QPushButton *>())
        if (button->text() == "Move to Trash")
            move = button;
    ASSERT_TRUE(move);
    move->click();
    // The move finishes after the click has returned; the receipt marks its end, and only then is
    // the disk checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return analyze.lastReceipt().has_value(); }, 20'000));
    EXPECT_EQ(analyze.lastReceipt()->status, AnalyzeTrashReceipt::Status::trashed) << analyze.lastReceipt()->message;
    EXPECT_FALSE(std::filesystem::exists(fixture.home() + "/Videos"));
}

// The Analyze page at both screen sizes: the whole disk holds every top-level folder, the
// home's Documents are measured, the shell's links keep clear of the toolbar and the
// sidebar's hint shows whole.
TEST_F(DelegateTest, AnalyzePageFitsTheWindowAtBothScreenSizes)
{
    test::AnalyzeFixture fixture;
    fixture.writeFile("Users/current/Documents/report.pdf", std::string(300'000, 'r'));
    fixture.writeFile("opt/tool/data", std::string(200'000, 'o'));
    const QRect screens[] = {{0, 27, 1366, 741}, {0, 0, 1920, 1080}};
    // Both rounds use one temporary home, so the second launch meets whatever the first one stored
    // there.
    for (const QRect &available : screens) {
        AppEnvironment e = environment();
        e.availableArea = [available] { return std::optional(available); };
        e.analyze = AnalyzePageEnvironment::production(layout);
        e.analyze->configuration = fixture.configuration();
        e.analyze->search.configuration = [&fixture] { return fixture.configuration(); };
        e.analyze->search.index = {};
        e.analyze->openFile = [](const std::string &) {};
        AppDelegate delegate(std::move(e));
        ASSERT_TRUE(delegate.launch());
        delegate.model().navigation().setPage(AppPage::analyze);
        AnalyzeController &analyze = *delegate.model().analyze();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !analyze.isBusy() && !delegate.model().operations().active(); }, 20'000));
        settle();
        std::vector<std::string> names;
        for (const AnalyzeEntry &entry : analyze.entries())
            names.push_back(entry.name);
        // Before any navigation the page shows the whole disk, so the top-level folder made for
        // this test must be among its entries.
        EXPECT_NE(std::find(names.begin(), names.end(), "opt"), names.end());

        QMainWindow *window = delegate.window();
        auto *root = window->findChild<AppWindow *>();
        ASSERT_TRUE(root);
        auto *page = qobject_cast<AnalyzePage *>(root->currentPageView());
        ASSERT_TRUE(page);
        // A widget that is not there has already failed the test where it was looked up.
        const auto inWindow = [window](const QWidget *widget) {
            // Translates a widget's place into window coordinates, so that widgets with different
            // parents can be compared. A null widget gives an empty rectangle.
            return widget ? QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()) : QRect();
        };
        const QRect field = inWindow(test::only<QWidget>(*page, "qv-analyze-find-field"));
        for (const char *link : {"qv-tools-menu", "qv-clean-recover"}) {
            const QRect shown = inWindow(test::only<QWidget>(*window, link));
            // Growing the link by 8 on each side before testing for overlap demands a gap around
            // it, not just that the two don't touch.
            EXPECT_FALSE(shown.adjusted(-8, -8, 8, 8).intersects(field)) << link;
        }
        const QWidget *footer = page->findChild<QWidget *>("qv-analyze-footer");
        ASSERT_TRUE(footer);
        const QList<QLabel *> hints = footer->findChildren<QLabel *>();
        ASSERT_FALSE(hints.isEmpty());
        // Takes the last label found in the footer as the hint, so the order in which the footer's
        // labels are created matters to this test.
        QLabel *hint = hints.back();
        // heightForWidth tells how tall the wrapped text is at the label's present width; a lower
        // label would cut off its last lines.
        EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << hint->text().toStdString();
        EXPECT_LE(inWindow(hint).bottom(), window->height());

        analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(fixture.home())));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !analyze.isBusy() && !delegate.model().operations().active(); }, 20'000));
        settle();
        const auto documents = std::find_if(analyze.entries().begin(), analyze.entries().end(),
            [](const AnalyzeEntry &entry) { return entry.name == "Documents"; });
        ASSERT_NE(documents, analyze.entries().end());
        EXPECT_FALSE(documents->unreadable);
        // A lower bound, because the folder holds one file of 300,000 bytes and the measurement
        // may count more than file contents.
        EXPECT_GE(documents->measurement.logicalBytes, 300'000);
        // Adding the top offset gives back the full screen height for the file name: 741 + 27 =
        // 768 for the small screen, 1080 + 0 for the large one.
        test::saveScreenshot(
            *window, QStringLiteral("analyze-%1x%2").arg(available.width()).arg(available.height() + available.y()));
    }
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// The Startup section as the window wires it, in a temporary home: the scan refuses a home
// that is not the account's own, says so, and nothing is written for it.
TEST_F(DelegateTest, TheStartupSectionRefusesATemporaryHomeAndTouchesNothing)
{
    AppDelegate delegate(environment());
    ASSERT_TRUE(delegate.launch());
    settle();
    delegate.select(AppPage::software);
    settle();
    QMainWindow *window = delegate.window();
    auto *segment = window->findChild<QAbstractButton *>("qv-software-segment-startup");
    ASSERT_TRUE(test::clickWhenEnabled(segment));
    AppsStartupController &startup = delegate.model().apps().startup();
    // Both conditions are needed: the page may be idle before the refresh has begun, and a message
    // may be there while work is still running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.model().apps().isBusy() && startup.errorMessage(); }, 60'000));
    settle();
    ASSERT_TRUE(startup.errorMessage());
    // The page's refresh takes a fresh application inventory first, which refuses the home.
    const std::string refusals[]
        = {"Apps operations require the current home and the complete approved application catalog.",
            "Startup management is restricted to the current user's actual home."};
    // Either sentence is accepted, since both refuse the temporary home; which one appears depends
    // on the step that refuses first.
    EXPECT_TRUE(std::ranges::find(refusals, *startup.errorMessage()) != std::end(refusals)) << *startup.errorMessage();
    EXPECT_FALSE(startup.result());
    auto *alert = window->findChild<QMessageBox *>("qv-software-startup-alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Couldn't change this startup item");
    test::saveScreenshot(*window, "startup-window-refusal");
    // None of these folders was made by the test, so their absence shows that the refusal came
    // before anything was written to them.
    EXPECT_FALSE(std::filesystem::exists(folder / ".local/state/Quarnvel/launchd"));
    EXPECT_FALSE(std::filesystem::exists(folder / ".config/autostart"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Library/LaunchAgents"));
}

// The Updates section as the window wires it, in a temporary home: the check refuses a home
// that is not the account's own, says so, and writes nothing there.
TEST_F(DelegateTest, TheUpdatesSectionRefusesATemporaryHomeAndTouchesNothing)
{
    AppDelegate delegate(environment());
    ASSERT_TRUE(delegate.launch());
    settle();
    delegate.select(AppPage::software);
    settle();
    // The page has work of its own when it opens. It must be over before the list of files is
    // taken, or its writes would look like those of the update check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.model().apps().isBusy(); }, 60'000));
    settle();
    // Lists the paths below the temporary home, sorted because a directory iterator promises no
    // order and the two lists are compared element by element.
    const auto files = [this] {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.path()))
            found.push_back(entry.path().string());
        std::ranges::sort(found);
        return found;
    };
    const std::vector<std::string> before = files();
    QMainWindow *window = delegate.window();
    auto *segment = window->findChild<QAbstractButton *>("qv-software-segment-updates");
    ASSERT_TRUE(test::clickWhenEnabled(segment));
    AppsUpdatesController &updates = delegate.model().apps().updates();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.model().apps().isBusy() && updates.errorMessage(); }, 60'000));
    settle();
    ASSERT_TRUE(updates.errorMessage());
    EXPECT_FALSE(updates.result());
    auto *alert = window->findChild<QMessageBox *>("qv-software-updates-alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Couldn't update");
    test::saveScreenshot(*window, "updates-window-refusal");
    // Catches files added or removed since the snapshot; a file rewritten in place would leave the
    // list unchanged.
    EXPECT_EQ(files(), before);
}

} // namespace
} // namespace quarnvel
