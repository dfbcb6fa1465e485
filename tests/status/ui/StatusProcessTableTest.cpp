#include "status/ui/StatusProcessTable.h"

#include "StatusGroups.h"
#include "status/controller/StatusController.h"
#include "status/ui/StatusProcessHeader.h"
#include "status/ui/StatusProcessRowDelegate.h"
#include "status/ui/StatusProcessTableModel.h"
#include "status/ui/StatusStyle.h"
#include "support/qt/ViewQueries.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEnterEvent>
#include <QMenu>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::quittableGroup;

StatusSnapshot snapshotOf(std::vector<StatusProcessGroup> groups)
{
    StatusSnapshot snapshot;
    snapshot.processes = std::move(groups);
    return snapshot;
}

std::vector<pid_t> leaders(const StatusProcessTableModel &model)
{
    std::vector<pid_t> shown;
    for (const auto &group : model.groups())
        shown.push_back(group.leaderPID);
    return shown;
}

// What a test sees of the services: revealed paths, copied texts, details asked for.
struct Recorded {
    std::vector<std::string> revealed;
    std::vector<QString> copied;
    std::vector<pid_t> detailed;

    StatusProcessServices services()
    {
        return {.details =
                    [this](pid_t pid) {
                        detailed.push_back(pid);
                        StatusProcessDetails details;
                        details.user = "example";
                        details.threads = 7;
                        return details;
                    },
            .reveal = [this](const std::string &path) { revealed.push_back(path); },
            .copy = [this](const QString &text) { copied.push_back(text); },
            .now = [] { return std::chrono::system_clock::time_point(); }};
    }
};

TEST(StatusProcessTableModel, FollowsGroupsByLeaderAndReportsOnlyChangedOnes)
{
    StatusProcessTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    auto a = quittableGroup(100, "Alpha");
    auto b = quittableGroup(200, "Beta", 3);
    auto c = quittableGroup(300, "Gamma");
    model.setGroups({a, b, c});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(changed.count(), 0);

    // One group's figures change: one report, for its row only.
    b.cpuPercent = 55;
    model.setGroups({a, b, c});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.front().at(1).toModelIndex().column(), StatusProcessTableModel::actions);

    // A persistent index follows its group through a removal, an arrival and a new order.
    const QPersistentModelIndex gamma = model.index(2, StatusProcessTableModel::memory);
    auto d = quittableGroup(400, "Delta");
    changed.clear();
    model.setGroups({d, c, b});
    EXPECT_EQ(leaders(model), (std::vector<pid_t> {400, 300, 200}));
    EXPECT_EQ(gamma.row(), 1);
    EXPECT_EQ(gamma.column(), StatusProcessTableModel::memory);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.data(model.index(0, StatusProcessTableModel::name)).toString(), QStringLiteral("Delta"));

    model.setGroups({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(gamma.isValid());
    EXPECT_EQ(reset.count(), 0);
    // Leaders that repeat cannot be followed: the rows start over.
    model.setGroups({a, a});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    // Departures scattered in more runs than the limit are shown afresh, in one reset.
    std::vector<StatusProcessGroup> ten;
    for (int index = 0; index < 10; ++index)
        ten.push_back(quittableGroup(1000 + index * 10, "tool" + std::to_string(index)));
    model.setGroups(ten);
    std::vector<StatusProcessGroup> odd;
    for (std::size_t index = 1; index < ten.size(); index += 2)
        odd.push_back(ten[index]);
    model.setGroups(odd);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(leaders(model), (std::vector<pid_t> {1010, 1030, 1050, 1070, 1090}));
}

TEST(StatusProcessTableModel, WritesTheCellsAsTheRowsShowThem)
{
    auto group = quittableGroup(4242, "Editor", 2);
    group.memoryBytes = 3u << 30;
    group.cpuPercent = 250;
    group.powerWatts = 1.2345;
    const std::pair<StatusProcessTableModel::Column, QString> cells[] = {
        {StatusProcessTableModel::name, "Editor"},
        {StatusProcessTableModel::memory, "3.00 GiB"},
        {StatusProcessTableModel::cpu, "250.0"},
        {StatusProcessTableModel::energy, "1235"},
        {StatusProcessTableModel::pid, "4242"},
    };
    for (const auto &[column, text] : cells)
        EXPECT_EQ(StatusProcessTableModel::text(group, column), text) << column;
    // A count beyond the signed range is shown as the largest signed one.
    group.memoryBytes = UINT64_MAX;
    EXPECT_EQ(
        StatusProcessTableModel::text(group, StatusProcessTableModel::memory), QStringLiteral("8589934592.00 GiB"));
}

TEST(StatusProcessRowDelegate, ColoursTheLoadAndCountsMembersFromTwo)
{
    struct Case {
        double percent;
        QColor bar;
        QColor text;
    };
    const Case cases[] = {
        {19.99, StatusStyle::green(), StatusStyle::value()},
        {20, StatusStyle::amber(), StatusStyle::value()},
        {49.99, StatusStyle::amber(), StatusStyle::value()},
        {50, StatusStyle::red(), StatusStyle::red()},
        {250, StatusStyle::red(), StatusStyle::red()},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(StatusProcessRowDelegate::cpuBarColour(row.percent), row.bar) << row.percent;
        EXPECT_EQ(StatusProcessRowDelegate::cpuTextColour(row.percent), row.text) << row.percent;
    }
    EXPECT_EQ(StatusProcessRowDelegate::memberCount(0), QString());
    EXPECT_EQ(StatusProcessRowDelegate::memberCount(1), QString());
    EXPECT_EQ(StatusProcessRowDelegate::memberCount(2), QStringLiteral("2"));
}

// More processes than the list shows at once, the first the largest.
std::vector<StatusProcessGroup> sixtyTools()
{
    std::vector<StatusProcessGroup> groups;
    for (int index = 0; index < 60; ++index) {
        groups.push_back(quittableGroup(1000 + index * 10, "tool" + std::to_string(index)));
        groups.back().memoryBytes = static_cast<std::uint64_t>(100 - index) << 20;
    }
    return groups;
}

class StatusProcessTableTest : public ::testing::Test {
protected:
    // Rows under the pointer hold still, so each table starts with the pointer off it, and
    // the pointer goes back where it was afterwards.
    const QPoint pointerBefore = QCursor::pos();
    StatusController status {{}, std::chrono::milliseconds(2000)};
    Recorded recorded;
    StatusProcessTable table {status, recorded.services()};

    void SetUp() override
    {
        table.resize(900, 400);
        QCursor::setPos(table.mapToGlobal(QPoint(-60, -60)));
        table.show();
        test::settleViews();
    }
    void TearDown() override { QCursor::setPos(pointerBefore); }
};

TEST_F(StatusProcessTableTest, CountsGroupsAndSortsThroughTheTitles)
{
    auto editor = quittableGroup(300, "Editor", 4);
    auto browser = quittableGroup(100, "Browser", 5);
    auto daemon = quittableGroup(200, "daemon", 1, std::nullopt);
    daemon.executablePath.reset();
    editor.memoryBytes = 900u << 20;
    browser.memoryBytes = 500u << 20;
    daemon.memoryBytes = 700u << 20;
    table.showSnapshot(snapshotOf({editor, browser, daemon}));
    EXPECT_EQ(table.header().title(StatusProcessSort::name), QStringLiteral("Name (3)"));
    // Memory, largest first, at the start.
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {300, 200, 100}));

    // The title's button covers its column.
    auto *pidTitle = table.header().findChild<QAbstractButton *>(QStringLiteral("qv-status-sort-pid"));
    ASSERT_NE(pidTitle, nullptr);
    EXPECT_EQ(pidTitle->geometry(), table.header().columnRect(StatusProcessSort::pid));
    QTest::mouseClick(pidTitle, Qt::LeftButton);
    EXPECT_EQ(status.sort(), StatusProcessSort::pid);
    EXPECT_TRUE(status.sortAscending());
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {100, 200, 300}));
    QTest::mouseClick(pidTitle, Qt::LeftButton);
    EXPECT_FALSE(status.sortAscending());
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {300, 200, 100}));
    test::saveScreenshot(table, QStringLiteral("status-process-table"));
}

TEST_F(StatusProcessTableTest, RowsOpenTheInspectorAndTheActionsButtonItsMenu)
{
    table.showSnapshot(snapshotOf({quittableGroup(100, "Browser", 2)}));
    QTableView &view = table.view();
    const QRect name = view.visualRect(table.model().index(0, StatusProcessTableModel::name));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, name.center());
    ASSERT_TRUE(status.inspected());
    EXPECT_EQ(status.inspected()->leaderPID, 100);

    status.setInspected(std::nullopt);
    const QRect actions = view.visualRect(table.model().index(0, StatusProcessTableModel::actions));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, actions.topLeft() + QPoint(18, 15));
    test::settleViews();
    auto *menu = view.findChild<QMenu *>(QStringLiteral("qv-status-process-actions"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(status.inspected());
    menu->close();
}

QAction *entry(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

TEST_F(StatusProcessTableTest, TheActionsMenuRevealsCopiesAndAsksToQuit)
{
    const auto browser = quittableGroup(100, "Browser", 2, "/home/example/Browser.app/Contents/MacOS/Browser");
    QMenu *menu = table.actionsMenu(browser, &table);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList {"Inspect", "Show in Folder", "Copy summary", "-", "Quit", "Force Quit"}));
    for (QAction *action : menu->actions())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    entry(*menu, "Show in Folder")->trigger();
    EXPECT_EQ(recorded.revealed, (std::vector<std::string> {*browser.executablePath}));
    entry(*menu, "Copy summary")->trigger();
    EXPECT_EQ(recorded.detailed, (std::vector<pid_t> {100}));
    ASSERT_EQ(recorded.copied.size(), 1u);
    EXPECT_TRUE(recorded.copied.front().startsWith(QStringLiteral("Browser — 2 processes")))
        << recorded.copied.front().toStdString();
    entry(*menu, "Force Quit")->trigger();
    ASSERT_TRUE(status.pendingAction());
    EXPECT_EQ(status.pendingAction()->kind, StatusPendingAction::Kind::forceQuit);
    entry(*menu, "Inspect")->trigger();
    EXPECT_EQ(status.inspected(), browser);
    delete menu;

    // Without a path there is nothing to show; another account's group may not be quit.
    auto foreign = quittableGroup(200, "cron");
    foreign.executablePath.reset();
    foreign.members.front().uid = ::getuid() + 1;
    QMenu *refused = table.actionsMenu(foreign, &table);
    for (const char *text : {"Show in Folder", "Quit", "Force Quit"})
        EXPECT_FALSE(entry(*refused, text)->isEnabled()) << text;
    EXPECT_TRUE(entry(*refused, "Copy summary")->isEnabled());
    delete refused;
}

// A new order asked for through a title shows from its first row, wherever the list was
// scrolled, not with the old top row followed into the middle of the new order.
TEST_F(StatusProcessTableTest, ANewOrderShowsFromItsFirstRow)
{
    table.showSnapshot(snapshotOf(sixtyTools()));
    test::settleViews();
    QTableView &view = table.view();
    view.verticalScrollBar()->setValue(20 * StatusProcessRowDelegate::rowHeight + 7);
    auto *nameTitle = table.header().findChild<QAbstractButton *>(QStringLiteral("qv-status-sort-name"));
    ASSERT_NE(nameTitle, nullptr);
    QTest::mouseClick(nameTitle, Qt::LeftButton);
    test::settleViews();
    ASSERT_EQ(status.sort(), StatusProcessSort::name);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.rowAt(0), 0);
    EXPECT_EQ(table.model().group(0).name, "tool0");
}

// A row under the pointer, or whose menu is open, stays where it is: a new sample updates the
// figures in place, and its new order, arrivals and departures come once the pointer leaves.
TEST_F(StatusProcessTableTest, RowsHoldStillUnderThePointerAndWhileAMenuIsOpen)
{
    auto editor = quittableGroup(300, "Editor");
    auto browser = quittableGroup(100, "Browser");
    editor.memoryBytes = 900u << 20;
    browser.memoryBytes = 500u << 20;
    table.showSnapshot(snapshotOf({editor, browser}));
    ASSERT_EQ(leaders(table.model()), (std::vector<pid_t> {300, 100}));

    QWidget *rows = table.view().viewport();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), rows->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(rows, &enter);
    browser.memoryBytes = 2000u << 20;
    table.showSnapshot(snapshotOf({editor, browser, quittableGroup(200, "Newcomer")}));
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {300, 100}));
    EXPECT_EQ(table.model().group(1).memoryBytes, 2000u << 20); // the figures are live
    table.showSnapshot(snapshotOf({browser})); // the editor ended: its row stays for now
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {300, 100}));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rows, &leave);
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {100}));

    // The same while a row's menu is open, wherever the pointer is.
    table.showSnapshot(snapshotOf({editor, browser}));
    ASSERT_EQ(leaders(table.model()), (std::vector<pid_t> {100, 300}));
    const QRect actions = table.view().visualRect(table.model().index(0, StatusProcessTableModel::actions));
    QTest::mouseClick(rows, Qt::LeftButton, {}, actions.topLeft() + QPoint(18, 15));
    QApplication::sendEvent(rows, &leave);
    auto *menu = table.view().findChild<QMenu *>(QStringLiteral("qv-status-process-actions"));
    ASSERT_NE(menu, nullptr);
    editor.memoryBytes = 3000u << 20;
    table.showSnapshot(snapshotOf({editor, browser}));
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {100, 300}));
    menu->close();
    test::settleViews();
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {300, 100}));
}

// Groups that leave, in few runs or in many, neither send the rows back to the top nor slide
// another row under the pointer, whose next click would open that row's menu.
TEST_F(StatusProcessTableTest, RowsThatLeaveKeepTheScrollAndTheRowUnderThePointer)
{
    struct Case {
        const char *name;
        std::vector<int> leaving; // rows, the top one shown being 20
        std::optional<int> pointerY; // in the rows' area, the pointer not yet seen there
    };
    const Case cases[] = {
        {"one quit above", {12}, std::nullopt},
        {"three runs", {3, 8, 40}, std::nullopt},
        {"six scattered runs", {3, 8, 15, 22, 27, 50}, std::nullopt},
        // The row that held the place leaves: the next one that stays takes it.
        {"the top row quits", {20}, std::nullopt},
        {"the top row leaves among six runs", {3, 8, 15, 20, 21, 50}, std::nullopt},
        {"six runs, one between the top and the pointer", {3, 8, 15, 21, 27, 50}, 160},
        {"the row under the pointer leaves among six runs", {3, 8, 15, 24, 27, 50}, 160},
    };
    for (const Case &c : cases) {
        // Off the rows, as each case starts: a pointer seen over them holds them still.
        QCursor::setPos(table.mapToGlobal(QPoint(-60, -60)));
        const std::vector<StatusProcessGroup> groups = sixtyTools();
        table.showSnapshot(snapshotOf(groups));
        test::settleViews();
        QTableView &view = table.view();
        view.verticalScrollBar()->setValue(20 * StatusProcessRowDelegate::rowHeight + 7);
        const QWidget *rows = view.viewport();
        if (c.pointerY)
            QCursor::setPos(rows->mapToGlobal(QPoint(40, *c.pointerY)));
        const int y = c.pointerY.value_or(0);
        const int before = view.rowAt(y);
        ASSERT_GE(before, 20) << c.name;
        const int top = view.rowViewportPosition(before);

        std::vector<StatusProcessGroup> staying;
        for (int index = 0; index < 60; ++index) {
            if (std::ranges::find(c.leaving, index) == c.leaving.end())
                staying.push_back(groups[static_cast<std::size_t>(index)]);
        }
        int kept = before;
        while (std::ranges::find(c.leaving, kept) != c.leaving.end())
            ++kept;
        const pid_t leader = groups[static_cast<std::size_t>(kept)].leaderPID;
        table.showSnapshot(snapshotOf(staying));
        const int after = view.rowAt(y);
        ASSERT_GE(after, 0) << c.name;
        EXPECT_EQ(table.model().group(after).leaderPID, leader) << c.name;
        EXPECT_EQ(view.rowViewportPosition(after), top) << c.name;
        test::settleViews(); // the view's own layout afterwards keeps it too
        EXPECT_EQ(view.rowAt(y), after) << c.name;
        EXPECT_EQ(view.rowViewportPosition(after), top) << c.name;
        table.showSnapshot(snapshotOf({}));
    }
}

// A click on a row of a scrolled list, the list not yet focused, neither scrolls it nor lands on
// another row, and the menu acts on the process clicked (pid and start) whatever comes after.
TEST_F(StatusProcessTableTest, ARowsMenuActsOnTheProcessClicked)
{
    std::vector<StatusProcessGroup> groups;
    for (int index = 0; index < 60; ++index) {
        groups.push_back(quittableGroup(1000 + index * 10, "tool" + std::to_string(index)));
        groups.back().memoryBytes = static_cast<std::uint64_t>(100 - index) << 20;
        groups.back().members.front().startTicks = 5000 + static_cast<std::uint64_t>(index);
    }
    table.showSnapshot(snapshotOf(groups));
    test::settleViews();
    QTableView &view = table.view();
    ASSERT_FALSE(view.hasFocus());
    const int scrolled = 20 * StatusProcessRowDelegate::rowHeight + 7;
    view.verticalScrollBar()->setValue(scrolled);
    const int row = view.rowAt(100);
    ASSERT_GE(row, 0);
    const StatusProcess clicked = table.model().group(row).members.front();
    const QRect actions = view.visualRect(table.model().index(row, StatusProcessTableModel::actions));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(actions.center().x(), 100));
    test::settleViews();
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    auto *menu = view.findChild<QMenu *>(QStringLiteral("qv-status-process-actions"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Actions for ") + QString::fromStdString(clicked.name));

    // The next samples put other processes in its row, then take it away.
    std::vector<StatusProcessGroup> reordered(groups.rbegin(), groups.rend());
    table.showSnapshot(snapshotOf(reordered));
    std::erase_if(reordered, [&](const auto &group) { return group.leaderPID == clicked.pid; });
    table.showSnapshot(snapshotOf(reordered));
    QAction *quit = entry(*menu, "Quit");
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    ASSERT_TRUE(status.pendingAction());
    const StatusProcess &asked = status.pendingAction()->group.members.front();
    EXPECT_EQ(std::pair(asked.pid, asked.startTicks), std::pair(clicked.pid, clicked.startTicks));
    menu->close();
}

// A press on a row only partly in sight makes it the current row where it is: the list does not
// scroll it into full view first, which would put another row under the pointer.
TEST_F(StatusProcessTableTest, PressingAPartlyShownRowLeavesTheListWhereItIs)
{
    table.showSnapshot(snapshotOf(sixtyTools()));
    test::settleViews();
    QTableView &view = table.view();
    const int height = view.viewport()->height();
    const int scrolled = 20 * StatusProcessRowDelegate::rowHeight + 7;
    struct Case {
        const char *name;
        int y;
    };
    const Case cases[] = {{"cut at the top", 2}, {"cut at the bottom", height - 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.setCurrentIndex({});
        view.verticalScrollBar()->setValue(scrolled);
        const int row = view.rowAt(c.y);
        ASSERT_GE(row, 0);
        const int top = view.rowViewportPosition(row);
        ASSERT_TRUE(top < 0 || top + view.rowHeight(row) > height) << "the row is in full view";
        const QPoint point(view.columnViewportPosition(StatusProcessTableModel::memory) + 5, c.y);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, point);
        EXPECT_EQ(view.currentIndex().row(), row);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, point);
        // A press scrolls its row into view once no double click can follow it: a timer started
        // after the press and due later says when that would have happened.
        QTimer later;
        later.setSingleShot(true);
        later.setTimerType(Qt::PreciseTimer);
        later.start(QApplication::doubleClickInterval() + 200);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !later.isActive(); }, 60'000));
        EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
        EXPECT_EQ(view.rowAt(c.y), row);
        status.setInspected(std::nullopt);
    }
}

// Everything the pointer does can be done from the keyboard: the titles are buttons, the rows
// take focus, Return inspects the current row and the menu key opens its actions.
TEST_F(StatusProcessTableTest, UsableFromTheKeyboard)
{
    auto editor = quittableGroup(300, "Editor");
    editor.memoryBytes = 900u << 20;
    table.showSnapshot(snapshotOf({editor, quittableGroup(100, "Browser")}));

    auto *pidTitle = table.header().findChild<QAbstractButton *>(QStringLiteral("qv-status-sort-pid"));
    ASSERT_NE(pidTitle, nullptr);
    EXPECT_EQ(pidTitle->accessibleName(), QStringLiteral("PID"));
    EXPECT_NE(pidTitle->focusPolicy() & Qt::TabFocus, 0);
    pidTitle->setFocus();
    QTest::keyClick(pidTitle, Qt::Key_Space);
    EXPECT_EQ(status.sort(), StatusProcessSort::pid);
    EXPECT_EQ(leaders(table.model()), (std::vector<pid_t> {100, 300}));

    QTableView &view = table.view();
    EXPECT_NE(view.focusPolicy() & Qt::TabFocus, 0);
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->text(QAccessible::Name), QStringLiteral("Processes")); // what a screen reader calls the list
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex().row(), 1);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(status.inspected());
    EXPECT_EQ(status.inspected()->leaderPID, 300);

    status.setInspected(std::nullopt);
    QTest::keyClick(&view, Qt::Key_Menu);
    test::settleViews();
    auto *menu = view.findChild<QMenu *>(QStringLiteral("qv-status-process-actions"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Actions for Editor"));
    menu->close();
}

// Scroll bars that only show while scrolling, as some desktops draw them.
class TransientScrollBars : public QProxyStyle {
public:
    int styleHint(
        StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returned) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

TEST_F(StatusProcessTableTest, TheTitlesKeepRoomForALastingScrollBarOnly)
{
    ASSERT_GT(table.scrollerWidth(), 0);
    EXPECT_EQ(table.header().trailingInset(), 16 + table.scrollerWidth());
    std::vector<StatusProcessGroup> many;
    for (int index = 0; index < 40; ++index)
        many.push_back(quittableGroup(1000 + index, "tool" + std::to_string(index)));
    table.showSnapshot(snapshotOf(many));
    test::settleViews();
    // The titles' right edge stands over the rows' PID column.
    const QRect pidTitle = table.header().columnRect(StatusProcessSort::pid);
    const QRect pidCell = table.view().visualRect(table.model().index(0, StatusProcessTableModel::pid));
    EXPECT_EQ(table.header().mapTo(&table, pidTitle.topRight()).x(),
        table.view().viewport()->mapTo(&table, pidCell.topRight()).x());

    // The kit's style sheet draws lasting bars; without it, the style decides.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet({});
    TransientScrollBars transient;
    table.view().verticalScrollBar()->setStyle(&transient);
    EXPECT_EQ(table.scrollerWidth(), 0);
    EXPECT_EQ(table.header().trailingInset(), 16);
    table.view().verticalScrollBar()->setStyle(nullptr);
    qApp->setStyleSheet(sheet);
    EXPECT_GT(table.scrollerWidth(), 0);
}

TEST(StatusProcessTableProduction, CopiesTheSummaryToTheClipboard)
{
    StatusController status {{}, std::chrono::milliseconds(2000)};
    StatusProcessTable table(status);
    // A pid no process can have: its details are all absent, the summary is still whole.
    auto gone = quittableGroup(0x7ffffff0, "Gone");
    QApplication::clipboard()->clear();
    QMenu *menu = table.actionsMenu(gone, &table);
    entry(*menu, "Copy summary")->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("Gone — 1 process")))
        << QApplication::clipboard()->text().toStdString();
    delete menu;
}

} // namespace
} // namespace quarnvel
