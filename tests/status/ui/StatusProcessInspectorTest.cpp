/*
 * Exercises the process inspector sheet and the texts it writes. The static text helpers are
 * checked on hand-built groups, without a window. The sheet itself is opened on a
 * StatusController, which holds the inspected group, so calling setInspected both chooses what the
 * sheet shows and stands in for a new sample. The callbacks given to the sheet record their calls
 * in place of touching the system. Reading the details and deleting a closed sheet wait for the
 * event loop, so the order of each check and settleViews matters.
 */
#include "status/ui/StatusProcessInspector.h"

#include "StatusGroups.h"
#include "status/controller/StatusController.h"
#include "status/ui/StatusAppIcon.h"
#include "status/ui/StatusDurationText.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVElidedLabel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;
using test::quittableGroup;

// A fixed instant, midnight UTC on 1 March 2026. Start times are written relative to it and the
// sheet gets it as its clock, so texts such as "2d 3h ago" don't depend on when the test runs.
const std::chrono::system_clock::time_point now {std::chrono::sys_days {std::chrono::year {2026} / 3 / 1}};

TEST(StatusDurationText, KeepsTheTwoLargestUnits)
{
    // The second unit is the one directly below the largest and is left out when zero: 48h + 4min
    // gives "2d", not "2d 4m". Spans are cut, not rounded, so 5h 59m 59s stays "5h 59m" and 59s is
    // "0m". A negative span has no text at all.
    const std::pair<std::chrono::seconds, std::optional<std::string>> cases[] = {
        {48h + 3h + 4min + 5s, "2d 3h"},
        {48h + 4min, "2d"},
        {5h + 59min + 59s, "5h 59m"},
        {4min, "4m"},
        {59s, "0m"},
        {0s, "0m"},
        {-1s, std::nullopt},
    };
    for (const auto &[span, text] : cases)
        EXPECT_EQ(StatusDurationText::abbreviated(span), text) << span.count();
}

TEST(StatusProcessInspector, WritesTheSummaryDiskAndStartTexts)
{
    for (const auto &[members, start] : std::initializer_list<std::pair<int, const char *>> {
             {0, "0 processes"}, {1, "1 process"}, {3, "3 processes"}}) {
        auto group = quittableGroup(100, "Editor", members);
        // Makes the member count exactly the one the case names, zero included, whatever the
        // helper built.
        group.members.resize(static_cast<std::size_t>(members));
        EXPECT_TRUE(StatusProcessInspector::summary(group).startsWith(QString::fromUtf8(start)))
            << StatusProcessInspector::summary(group).toStdString();
    }
    auto group = quittableGroup(100, "Editor", 2);
    // Each figure shows one formatting rule: 12.34 is rounded to one decimal, 3u << 20 is 3145728
    // bytes or 3.0 MiB, and 0.14 W is written in milliwatts as 140.
    group.cpuPercent = 12.34;
    group.memoryBytes = 3u << 20;
    group.powerWatts = 0.14;
    EXPECT_EQ(
        StatusProcessInspector::summary(group), QStringLiteral("2 processes · CPU 12.3% · Memory 3.0 MiB · 140 mW"));

    // The two reads add up to more than 64 bits hold: a plain sum would wrap round to 8 bytes. The
    // expected 9.2 EB is the largest signed 64-bit count, about 9.22e18, so the total has to stop
    // there. Disk figures use decimal units, 1500 bytes being 1.5 kB, while memory uses binary
    // ones.
    group.members[0].diskReadBytes = UINT64_MAX - 1;
    group.members[1].diskReadBytes = 10;
    group.members[0].diskWrittenBytes = 1500;
    EXPECT_EQ(StatusProcessInspector::diskIO(group), QStringLiteral("9.2 EB read · 1.5 kB written"));

    // The age has three units, and the 4 minutes are dropped as the third.
    group.members[0].startedAt = now - (48h + 3h + 4min);
    EXPECT_EQ(StatusProcessInspector::started(group, now), QStringLiteral("2d 3h ago"));
    // Only the leader's start counts.
    group.leaderPID = 999;
    EXPECT_EQ(StatusProcessInspector::started(group, now), std::nullopt);

    EXPECT_EQ(StatusProcessInspector::chain({{1, "systemd"}, {200, "bash"}, {300, "Editor"}}),
        QStringLiteral("systemd 1  ›  bash 200  ›  Editor 300"));
}

class StatusProcessInspectorTest : public ::testing::Test {
protected:
    StatusController status {{}, std::chrono::milliseconds(2000)};
    StatusProcessDetails details;
    std::vector<pid_t> detailed;
    std::vector<std::string> revealed;
    std::vector<QString> copied;
    // Declared last, so destroyed first: a sheet still open goes with its parent window while the
    // controller and the vectors its callbacks write to are still alive.
    QWidget window;

    void SetUp() override
    {
        details.user = "example";
        details.threads = 12;
        details.workingDirectory = "/home/example";
        details.parentChain = {{1, "systemd"}, {500, "Editor"}};
        window.resize(900, 600);
        window.show();
    }

    // Opens a sheet on the group and returns it without passing on ownership: the window is its
    // parent, and it is also deleted some time after closing. A test that looks at it after that
    // needs a QPointer.
    StatusProcessInspector *open(const StatusProcessGroup &group)
    {
        // The sheet is given only the controller, not the group, so the group has to be set before
        // the sheet is built.
        status.setInspected(group);
        auto *inspector = new StatusProcessInspector(status,
            {.details =
                    [this](pid_t pid) {
                        // One entry for each read, so the tests can tell both when the details
                        // were read and how often.
                        detailed.push_back(pid);
                        return details;
                    },
                .reveal = [this](const std::string &path) { revealed.push_back(path); },
                .copy = [this](const QString &text) { copied.push_back(text); },
                .now = [] { return now; }},
            &window);
        inspector->open();
        return inspector;
    }

    // Collects the captions of the facts grid in the order findChildren gives them. Captions are
    // the labels without an object name; the values carry one and are skipped. The grid must
    // already exist, so call this only after settleViews.
    static QStringList gridLabels(const StatusProcessInspector &inspector)
    {
        QStringList labels;
        const auto *grid = inspector.findChild<QWidget *>(QStringLiteral("qv-status-inspector-grid"));
        for (const QLabel *label : grid->findChildren<QLabel *>()) {
            if (label->objectName().isEmpty())
                labels << label->text();
        }
        return labels;
    }
};

TEST_F(StatusProcessInspectorTest, ShowsTheDetailsOnceReadAndFollowsTheSamples)
{
    auto group = quittableGroup(500, "Editor", 3, "/home/example/Editor.app/Contents/MacOS/Editor");
    group.members[0].startedAt = now - (48h + 3h + 4min);
    // Gives one member an idle CPU, which the member list must write as "0.0%" and not leave
    // blank; this is looked for below.
    group.members[2].cpuPercent = 0;
    QPointer<StatusProcessInspector> inspector = open(group);
    EXPECT_EQ(inspector->width(), 560);
    EXPECT_EQ(inspector->windowModality(), Qt::WindowModal);
    // Before the details: title, summary and members, but no chain and no grid.
    const QWidget *facts = inspector->findChild<QWidget *>(QStringLiteral("qv-status-inspector-details"));
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->isVisibleTo(inspector));
    // Opening alone must not read the details. The read happens once events run, in the
    // settleViews that follows.
    EXPECT_TRUE(detailed.empty());
    test::settleViews();
    EXPECT_EQ(detailed, (std::vector<pid_t> {500}));
    EXPECT_TRUE(test::only<QWidget>(*inspector, QStringLiteral("qv-status-inspector-grid")));
    EXPECT_EQ(gridLabels(*inspector),
        (QStringList {"Executable", "User", "Threads", "Disk I/O", "Started", "Working folder"}));
    auto values = test::shown<QLabel>(*inspector, QStringLiteral("qv-status-inspector-value"));
    ASSERT_EQ(values.size(), 6);
    // Values follow the order of the captions, so index 4 belongs to "Started".
    EXPECT_EQ(values[4]->text(), QStringLiteral("2d 3h ago"));
    auto *chain = test::only<QWidget>(*inspector, QStringLiteral("qv-status-inspector-chain"));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(static_cast<QVElidedLabel *>(chain)->shownText(), QStringLiteral("systemd 1  ›  Editor 500"));
    EXPECT_GT(chain->height(), 0);
    QStringList memberTexts;
    const QWidget *members = inspector->findChild<QWidget *>("qv-status-inspector-members");
    ASSERT_TRUE(members);
    for (const QLabel *label : members->findChildren<QLabel *>())
        memberTexts << label->text();
    EXPECT_TRUE(memberTexts.contains(QStringLiteral("0.0%")));
    test::saveScreenshot(*inspector, QStringLiteral("status-process-inspector"));

    // A new sample updates the figures without reading the details again.
    group.cpuPercent = 77;
    // Same leader, new CPU figure: the open sheet has to take it up at once, as no events are run
    // before the check.
    status.setInspected(group);
    EXPECT_TRUE(test::only<QLabel>(*inspector, QStringLiteral("qv-status-inspector-summary"))
                    ->text()
                    .contains(QStringLiteral("CPU 77.0%")));
    EXPECT_EQ(detailed.size(), 1u);

    // Copy and show keep the sheet open.
    for (QPushButton *button : inspector->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Copy summary") || button->text() == QStringLiteral("Show in Folder"))
            button->click();
    }
    EXPECT_EQ(revealed, (std::vector<std::string> {*group.executablePath}));
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_TRUE(inspector->isVisible());

    // Closing clears the inspected group.
    test::only<QWidget>(*inspector, QStringLiteral("qv-status-inspector-close"));
    ASSERT_TRUE(
        test::clickWhenEnabled(inspector->findChild<QAbstractButton *>(QStringLiteral("qv-status-inspector-close"))));
    EXPECT_FALSE(status.inspected());
    // The inspected group is cleared during the click, but the sheet is deleted later, so events
    // must run before the QPointer turns null.
    test::settleViews();
    EXPECT_TRUE(inspector.isNull());
}

TEST_F(StatusProcessInspectorTest, LeavesOutWhatItCannotShowOrDo)
{
    auto group = quittableGroup(700, "cron", 1);
    group.executablePath.reset();
    group.leaderPID = 701; // the leader is not among the members: no start
    // A uid other than the tester's own makes this another account's process, which hides both
    // quit buttons.
    group.members.front().uid = ::getuid() + 1;
    // Emptying the details before the sheet reads them removes the user, the working folder and
    // the parent chain. With no path and no start either, only "Threads" and "Disk I/O" are left
    // in the grid.
    details = {};
    details.threads = 1;
    auto *inspector = open(group);
    test::settleViews();
    EXPECT_FALSE(test::shown<QWidget>(*inspector, QStringLiteral("qv-status-inspector-chain")).size());
    EXPECT_EQ(gridLabels(*inspector), (QStringList {"Threads", "Disk I/O"}));
    const StatusAppIcon *icon = inspector->findChild<StatusAppIcon *>();
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->path());
    for (QPushButton *button : inspector->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Quit") || button->text() == QStringLiteral("Force Quit")) {
            EXPECT_FALSE(button->isVisibleTo(inspector)) << button->text().toStdString();
        }
        // Unlike the quit buttons, this one may stay in place but must be disabled, as there is no
        // path to show.
        if (button->text() == QStringLiteral("Show in Folder")) {
            EXPECT_FALSE(button->isEnabled());
        }
    }
    inspector->reject();
}

// Once the leader's pid names another process, the sheet keeps the last figures and offers
// no quit that would reach the newcomer.
TEST(StatusProcessInspectorEnded, AnEndedLeaderIsOfferedNoQuit)
{
    auto editor = quittableGroup(500, "Editor", 1);
    // The start ticks tell two processes with the same pid apart: this one has 100, the newcomer
    // below has 900.
    editor.members[0].startTicks = 100;
    std::vector<StatusProcessGroup> groups {editor};
    // Holds the callback the controller passes to wait. Calling it ends the wait by hand, so the
    // next sample comes without two seconds going by.
    std::function<void()> next;
    StatusController status({.reset = [] {},
                                .sample =
                                    [&](const StatusListedApps &) {
                                        StatusSnapshot snapshot;
                                        snapshot.processes = groups;
                                        return snapshot;
                                    },
                                .runningApps = [] { return StatusListedApps {}; },
                                .wait = [&](std::chrono::milliseconds, std::function<void()> done) { next = done; },
                                .quitRequests = {}},
        std::chrono::milliseconds(2000));
    status.setWanted(true);
    status.resume();
    // Lets the first sample finish, so that the controller knows the editor and has filled next
    // before the test calls it.
    test::settleBackground();
    QWidget window;
    window.show();
    status.setInspected(editor);
    auto *inspector = new StatusProcessInspector(status,
        StatusProcessServices {.details = [](pid_t) { return StatusProcessDetails {}; },
            .reveal = [](const std::string &) {},
            .copy = [](const QString &) {},
            .now = [] { return std::chrono::system_clock::time_point(); }},
        &window);
    inspector->open();
    test::settleViews();
    // Looks up the button afresh at each call, and also answers false if there is no such button.
    const auto quitShown = [&] {
        for (QPushButton *button : inspector->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Quit"))
                return button->isVisibleTo(inspector);
        }
        return false;
    };
    // Shows that Quit was offered while the leader lived, without which the later false would
    // prove nothing.
    EXPECT_TRUE(quitShown());

    auto newcomer = quittableGroup(500, "Other", 1);
    newcomer.members[0].startTicks = 900;
    // The sample callback holds groups by reference, so the next sample returns the newcomer in
    // place of the editor.
    groups = {newcomer};
    next();
    test::settleBackground();
    test::settleViews();
    EXPECT_TRUE(status.inspectedEnded());
    EXPECT_EQ(test::textOf(*inspector, QStringLiteral("qv-status-inspector-name")), "Editor");
    EXPECT_FALSE(quitShown());
    inspector->reject();
}

TEST_F(StatusProcessInspectorTest, QuitClosesTheSheetBeforeTheQuestion)
{
    const auto group = quittableGroup(800, "Player", 2);
    QPointer<StatusProcessInspector> inspector = open(group);
    test::settleViews();
    // Starts false, so the test also fails if the signal never comes.
    bool closedFirst = false;
    // Looks at the state at the moment the question is raised, since checks after the click could
    // not tell which came first. The sheet must be hidden and the inspected group cleared by then,
    // but the sheet not yet deleted.
    QObject::connect(&status, &StatusController::pendingActionChanged, &window,
        [&] { closedFirst = !status.inspected() && inspector && !inspector->isVisible(); });
    for (QPushButton *button : inspector->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Quit"))
            button->click();
    }
    ASSERT_TRUE(status.pendingAction());
    EXPECT_EQ(status.pendingAction()->kind, StatusPendingAction::Kind::quit);
    // Compares the whole group, not just the leader's pid: the question must be about exactly what
    // the sheet was opened on, even though the inspected group is already cleared.
    EXPECT_EQ(status.pendingAction()->group, group);
    EXPECT_TRUE(closedFirst);
}

} // namespace
} // namespace quarnvel
