/*
 * Runs the whole status page over real controllers, with the engine, the timer and the desktop
 * helper replaced by fakes. A test writes the next snapshot, shows the page or fires the timer by
 * hand, waits until background work and views have settled, and then reads the widgets. Clicks
 * travel the other way, from the page through the desktop tools controller to the fake helper,
 * whose receipt comes back to the page. The quit test uses a real child process, so that signals
 * and exit states are genuine. The background has to settle before the views, because the views
 * show what the background work delivers.
 */
#include "status/ui/StatusPane.h"

#include "StatusGroups.h"
#include "app/StatusDesktopWiring.h"
#include "desktoptools/controller/DesktopToolsController.h"
#include "desktoptools/controller/DesktopToolsFakes.h"
#include "platform/ProcessTable.h"
#include "status/controller/StatusController.h"
#include "status/engine/StatusAppScope.h"
#include "status/ui/StatusBigValue.h"
#include "status/ui/StatusCard.h"
#include "status/ui/StatusCardGrid.h"
#include "status/ui/StatusCoreBars.h"
#include "status/ui/StatusPillButton.h"
#include "status/ui/StatusProcessHeader.h"
#include "status/ui/StatusProcessInspector.h"
#include "status/ui/StatusProcessRowDelegate.h"
#include "status/ui/StatusProcessTable.h"
#include "status/ui/StatusProcessTableModel.h"
#include "support/ProcessFixture.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVElidedLabel.h"

#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::only;
using test::settleBackground;
using test::settleViews;

using test::appScope;

// An engine whose samples the test writes and a timer it fires by hand.
struct FakeSampling {
    // Read anew for each sample, so a change made here reaches the page with the next tick or the
    // next start of sampling.
    StatusSnapshot next;
    int samples = 0;
    // The callback of the controller's latest wait. It is kept instead of timed, so no further
    // sample comes until tick() runs it.
    std::function<void()> pending;

    // The functions hold a pointer to this object, which therefore has to stay in place and
    // outlive the controller that is given them.
    [[nodiscard]] StatusDependencies dependencies()
    {
        return StatusDependencies {.reset = [] {},
            .sample =
                [this](const StatusListedApps &) {
                    ++samples;
                    return next;
                },
            .runningApps = [] { return StatusListedApps {}; },
            .wait = [this](std::chrono::milliseconds, std::function<void()> done) { pending = std::move(done); },
            .quitRequests = {}};
    }
    // Plays one round of the timer and returns when its sample has reached the page. It needs a
    // wait to be pending, so sampling must have been started before.
    void tick()
    {
        // A failure here leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(pending);
        // Taken out before it is called, because the call can lead to a new wait, which assigns
        // the member while the old callback is still running.
        auto fire = std::move(pending);
        fire();
        settleBackground();
        settleViews();
    }
};

// A machine on Wi-Fi with a fan but without battery, GPU usage or boot time. The tests rely on its
// figures, for instance 994 GB less 582 GB free for the 412 GB used, and change single fields
// before the next sample.
StatusSnapshot machine()
{
    StatusSnapshot snapshot;
    snapshot.machine.chip = "AMD Ryzen 7";
    snapshot.machine.memoryBytes = 17'179'869'184;
    snapshot.machine.osVersion = "Debian GNU/Linux 12 (bookworm)";
    snapshot.cpu.usage = 42.5;
    snapshot.cpu.perCore = {10, 85, 40, 0};
    snapshot.cpu.coreCount = 4;
    snapshot.cpu.loadAverage = 1.5;
    snapshot.memory = {8'000'000'000, 16'000'000'000, 0, StatusMemoryPressure::warning};
    snapshot.disk = StatusDisk {994'000'000'000, 582'000'000'000};
    snapshot.network.downloadRate = 1'500'000;
    snapshot.network.uploadRate = 120'000;
    snapshot.network.interfaceName = "wlan0";
    snapshot.network.isWiFi = true;
    snapshot.network.history = {0, 1'000'000, 1'500'000};
    snapshot.fans = {StatusFan {0, 2400, 6000}};
    snapshot.processes = {test::quittableGroup(4242, "Maps")};
    return snapshot;
}

// The page over a status controller with a fake engine and desktop tools with a fake helper.
struct Page {
    // The order of the members matters. The controllers are built from the fakes above them, and
    // the pane from the controllers. Destruction runs backwards, so the window goes first and
    // takes the pane, its child, with it while the controllers still exist.
    FakeSampling fake;
    // The interval has no effect on the tests, since the fake wait ignores it.
    StatusController status {fake.dependencies(), std::chrono::milliseconds(2000)};
    std::shared_ptr<test::FakeDesktopHelper> helper = std::make_shared<test::FakeDesktopHelper>();
    std::shared_ptr<test::FakeInspector> inspector = std::make_shared<test::FakeInspector>();
    DesktopToolsController desktop {
        DesktopToolsServices {helper, std::make_shared<test::FakeKeepAwakeLocks>(), inspector, [] { return true; }},
        std::chrono::hours(1)};
    std::vector<pid_t> detailed;
    QWidget window;
    StatusPane *pane = new StatusPane(status, statusDesktopControls(desktop),
        {.details =
                [this](pid_t pid) {
                    detailed.push_back(pid);
                    return StatusProcessDetails {};
                },
            .reveal = [](const std::string &) {},
            .copy = [](const QString &) {},
            .now = [] { return std::chrono::system_clock::time_point(); }},
        &window);

    explicit Page(bool installed = true)
    {
        inspector->setPower(true, 80);
        helper->setInstalled(installed);
        // Every action succeeds, but only these two receipts carry a new state. The tests of the
        // fan pills and the low-latency button rest on those two fields.
        helper->setAnswer([](DesktopToolsAction action) -> DesktopToolsResult<DesktopToolsReceipt> {
            DesktopToolsReceipt receipt;
            receipt.succeeded = true;
            if (action == DesktopToolsAction::fanMax)
                receipt.fanMode = DesktopFanMode::max;
            if (action == DesktopToolsAction::awdlStart)
                receipt.wifiLowLatency = true;
            return receipt;
        });
        // Has to be in place before the page is shown, because showing it starts the first sample.
        fake.next = machine();
        window.resize(1072, 700);
        // The pane is in no layout, so a test that resizes the window has to resize the pane as
        // well.
        pane->resize(window.size());
    }
    // Shows the page and returns once the first refresh of the desktop tools and the first sample
    // are both on it. Changes to the snapshot that the first sample should carry must come before
    // this call.
    void showAndSample()
    {
        window.show();
        settleDesktop();
        settleBackground();
        settleViews();
    }
    void settleDesktop()
    {
        // Waits for the controller itself rather than for a fixed time, and gives up after ten
        // seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.busy(); }, 10'000));
        settleViews();
    }
    // The name must be that of an existing card, as the lookup's result is dereferenced.
    [[nodiscard]] StatusCard &card(const char *name) const
    {
        return *only<StatusCard>(*pane, QStringLiteral("qv-status-card-") + QLatin1String(name));
    }
    // Returns an empty text unless exactly one footer line is visible. That makes it unfit for the
    // health card with an uptime, which has two lines, and for a battery card whose footer is the
    // button naming an app.
    [[nodiscard]] QString footer(const char *name) const
    {
        const auto labels = test::shown<QVElidedLabel>(card(name), "qv-status-footer");
        return labels.size() == 1 ? labels.front()->text() : QString();
    }
};

// Finds a button by its exact label, whatever its role or position in the box, and returns null
// when there is none.
QAbstractButton *button(QMessageBox &box, const QString &text)
{
    for (QAbstractButton *candidate : box.buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// The health card's footer names the system and its uptime whole, each on a line of its own
// inside the card's padding and clear of the card's other texts, at the width the window gives
// the page; a card too narrow for the system's name cuts it with an ellipsis inside the
// padding, never at the card's edge, and keeps the uptime whole.
TEST(StatusPane, TheHealthFooterShowsTheSystemAndItsUptimeWhole)
{
    Page page;
    // Set before the page is shown so that the first sample brings the second footer line;
    // machine() itself has no boot time.
    page.fake.next.machine.bootTime = std::chrono::system_clock::now() - std::chrono::hours(10);
    page.window.resize(981, 700); // the page's width in the fixed window
    page.pane->resize(page.window.size());
    page.showAndSample();
    StatusCard &health = page.card("health");
    // Places a widget in the card's own coordinates, so that widgets with different parents can be
    // compared.
    const auto placeIn
        = [&](const QWidget &widget) { return QRect(widget.mapTo(&health, QPoint(0, 0)), widget.size()); };
    // The card's padding is 14 pixels on each side; a footer line may touch this rectangle's edge
    // but not cross it.
    const QRect padded = health.rect().adjusted(14, 14, -14, -14);
    const auto lines = test::shown<QVElidedLabel>(health, "qv-status-footer");
    QStringList texts;
    for (const QVElidedLabel *line : lines) {
        texts << line->text();
        // text() is the full text and shownText() what is drawn, so they are equal only if nothing
        // was cut.
        EXPECT_EQ(line->shownText(), line->text());
        EXPECT_TRUE(padded.contains(placeIn(*line))) << line->text().toStdString();
        for (const QLabel *other : health.findChildren<QLabel *>()) {
            // A hidden or empty label shows nothing, so it may share its place with a footer line.
            if (other->isVisible() && !other->text().isEmpty()) {
                EXPECT_FALSE(placeIn(*other).intersects(placeIn(*line)))
                    << line->text().toStdString() << " over " << other->text().toStdString();
            }
        }
    }
    // Checked before the lines are read by index, here and after the window has been narrowed.
    ASSERT_EQ(texts.size(), 2) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("up 10 hours \u00b7 started "))) << texts[1].toStdString();
    EXPECT_FALSE(placeIn(*lines[0]).intersects(placeIn(*lines[1])));
    test::saveScreenshot(page.window, "status-page-health");

    page.window.resize(760, 700);
    page.pane->resize(page.window.size());
    settleViews();
    // The labels found before the resize are read again, so the page has to keep them and lay them
    // out anew rather than build others.
    EXPECT_TRUE(lines[0]->shownText().endsWith(QStringLiteral("\u2026"))) << lines[0]->shownText().toStdString();
    EXPECT_LE(placeIn(*lines[0]).right(), health.width() - 14);
    // The label being inside the padding is not enough: the cut text, too, has to fit the label's
    // width.
    EXPECT_LE(lines[0]->fontMetrics().horizontalAdvance(lines[0]->shownText()), lines[0]->width());
    EXPECT_EQ(lines[1]->shownText(), lines[1]->text());
    test::saveScreenshot(page.window, "status-page-narrow");
}

// The CPU card's footer shows its three parts whole at the page's width in the fixed window and
// in a wider one: the text shrinks, as a badge's does, before anything is cut.
TEST(StatusPane, TheCpuFooterShowsTheLoadAverageWhole)
{
    struct Case {
        int width; // the page's
        int cores;
        double usage;
        double load;
        const char *footer;
    };
    // The second row has the longest text, at the width of the fixed window. The third repeats it
    // in a wider window. 103.44 is shown as 103.4, and a usage of 75 is past the busy mark of 60.
    const Case cases[] = {
        {981, 10, 42.5, 3.24, "normal · 10 cores · Load avg 3.2"},
        {981, 128, 75, 103.44, "busy · 128 cores · Load avg 103.4"},
        {1227, 128, 75, 103.44, "busy · 128 cores · Load avg 103.4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // A page of its own for each row, so that no label keeps a size or font from the row
        // before.
        Page page;
        page.fake.next.cpu.coreCount = c.cores;
        page.fake.next.cpu.usage = c.usage;
        page.fake.next.cpu.loadAverage = c.load;
        page.window.resize(c.width, 700);
        page.pane->resize(page.window.size());
        page.showAndSample();
        StatusCard &cpu = page.card("cpu");
        const auto lines = test::shown<QVElidedLabel>(cpu, "qv-status-footer");
        ASSERT_EQ(lines.size(), 1);
        const QVElidedLabel &line = *lines.front();
        EXPECT_EQ(line.text(), QString::fromUtf8(c.footer));
        EXPECT_EQ(line.shownText(), line.text());
        // Measured in the font actually drawn, which can be smaller than the label's own once the
        // text has been shrunk.
        EXPECT_LE(QFontMetrics(line.shownFont()).horizontalAdvance(line.shownText()), line.width());
        const QRect placed(line.mapTo(&cpu, QPoint(0, 0)), line.size());
        EXPECT_TRUE(cpu.rect().adjusted(14, 14, -14, -14).contains(placed));
        if (c.width == 981)
            test::saveScreenshot(page.window, QStringLiteral("status-page-cpu-") + QString::number(c.cores));
    }
}

TEST(StatusPane, LoadingRowThenCardsUpdatedInPlace)
{
    Page page;
    // The page is shown without settling anything, so the checks down to the screenshot see it
    // before the first sample arrives.
    page.window.show();
    // Shown, not sampled yet.
    EXPECT_TRUE(page.status.wanted());
    EXPECT_TRUE(page.status.sampling());
    EXPECT_TRUE(only<QWidget>(*page.pane, "qv-status-loading"));
    EXPECT_EQ(test::textOf(*page.pane, "qv-status-loading-text"), "Reading your computer…");
    EXPECT_TRUE(test::shown<StatusCard>(*page.pane, "qv-status-card-cpu").isEmpty());
    test::saveScreenshot(page.window, "status-page-loading");

    page.settleDesktop();
    settleBackground();
    settleViews();
    EXPECT_TRUE(test::shown<QWidget>(*page.pane, "qv-status-loading").isEmpty());
    // 42.5 rounds up to 43, and the card takes the words and rounding that the tests of
    // StatusCards fix.
    EXPECT_EQ(page.card("cpu").bigValue().value(), "43");
    EXPECT_EQ(page.footer("cpu"), "normal · 4 cores · Load avg 1.5");
    EXPECT_EQ(page.card("memory").badges(), QStringList {"Memory low"});
    EXPECT_EQ(page.card("network").bigValue().value(), "1.5");
    EXPECT_EQ(page.card("network").bigValue().unit(), "MB/s");
    EXPECT_EQ(page.footer("disk"), "412 GB used · 42%");
    EXPECT_EQ(page.card("fan").bigValue().value(), "2400");
    EXPECT_EQ(page.footer("battery"), "No internal battery");

    // The grid: 312 high, the first card of each row 31 % of what the gaps leave.
    auto *grid = page.pane->findChild<StatusCardGrid *>();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->height(), StatusCardGrid::gridHeight);
    // Columns are computed in fractions of a pixel while widgets have whole ones, hence the
    // tolerance of one pixel below.
    const auto [wide, narrow] = StatusCardGrid::columns(grid->width());
    for (const char *name : {"health", "battery"})
        EXPECT_NEAR(page.card(name).width(), wide, 1) << name;
    for (const char *name : {"cpu", "gpu", "memory", "disk", "network", "fan"})
        EXPECT_NEAR(page.card(name).width(), narrow, 1) << name;
    EXPECT_LE(page.card("fan").geometry().bottom(), grid->height());
    auto *table = page.pane->findChild<StatusProcessTable *>();
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isVisible());
    // The snapshot holds a single process group, and the list gives it one row.
    EXPECT_EQ(table->model().rowCount(), 1);
    EXPECT_GE(table->geometry().top(), grid->geometry().bottom()) << "the list stands below the cards";
    test::saveScreenshot(page.window, "status-page");

    // The next sample changes the figures of the same cards.
    const QList<StatusCard *> before = page.pane->findChildren<StatusCard *>();
    StatusCoreBars *bars = page.pane->findChild<StatusCoreBars *>();
    page.fake.next.cpu.usage = 88;
    // Two cores instead of four: the same bars widget has to accept a changed number of values.
    page.fake.next.cpu.perCore = {90, 90};
    StatusBattery battery;
    battery.percent = 64;
    battery.minutesRemaining = 185;
    page.fake.next.battery = battery;
    page.fake.tick();
    // The same pointers in the same order prove that the cards were updated and not rebuilt.
    EXPECT_EQ(page.pane->findChildren<StatusCard *>(), before);
    EXPECT_EQ(page.pane->findChild<StatusCoreBars *>(), bars);
    EXPECT_EQ(page.card("cpu").bigValue().value(), "88");
    EXPECT_EQ(bars->values(), (std::vector<double> {90, 90}));
    EXPECT_EQ(page.card("battery").bigValue().value(), "64");
    // The battery has a remaining time, but the footer is kept for the app that uses most power,
    // and the only group has no power reading.
    EXPECT_EQ(page.footer("battery"), "No app is using much power");

    // Leaving the page stops sampling; coming back starts it and refreshes the desktop tools.
    page.pane->hide();
    // Checked without settling first: hiding the page has to stop the sampling at once.
    EXPECT_FALSE(page.status.wanted());
    EXPECT_FALSE(page.status.sampling());
    const int samples = page.fake.samples;
    page.pane->show();
    EXPECT_TRUE(page.status.sampling());
    EXPECT_TRUE(page.desktop.busy()) << "the desktop tools refresh";
    page.settleDesktop();
    settleBackground();
    // Coming back takes exactly one sample by itself; the timer has not been fired here.
    EXPECT_EQ(page.fake.samples, samples + 1);
}

// At a fresh start the pointer may rest where the list comes to be: the first sample still
// fills the list, from its top, in the window a 1920 x 1080 screen gives and in the shorter one
// of a 1366 x 768 screen.
TEST(StatusPane, TheFirstSampleFillsTheListFromItsTopUnderAStillPointer)
{
    struct Case {
        const char *screen;
        QSize page; // beside the sidebar and below the menu bar
    };
    const Case cases[] = {{"1920x1080", {988, 760}}, {"1366x768", {988, 709}}};
    // The test moves the real pointer, so its place is remembered and restored at the end.
    const QPoint pointerBefore = QCursor::pos();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        Page page;
        page.fake.next.processes.clear();
        // Leaders are numbered ten apart, so each group has its own process number. 227 groups are
        // far more than the list can show at once, which makes the scroll position worth checking.
        for (int index = 0; index < 227; ++index)
            page.fake.next.processes.push_back(test::quittableGroup(1000 + index * 10, "tool" + std::to_string(index)));
        page.window.resize(c.page);
        page.pane->resize(c.page);
        page.window.show();
        // Three quarters down the page lies over the list. The pointer is placed after the window
        // is shown, so that its position on the screen is known, and before settling, so that it
        // already rests there when the first rows arrive.
        QCursor::setPos(page.window.mapToGlobal(QPoint(c.page.width() / 2, c.page.height() * 3 / 4)));
        page.settleDesktop();
        settleBackground();
        settleViews();
        auto *table = page.pane->findChild<StatusProcessTable *>();
        ASSERT_TRUE(table);
        const QTableView &rows = table->view();
        // Without the pointer over the list the checks below would pass without testing the case.
        ASSERT_TRUE(rows.viewport()->rect().contains(rows.viewport()->mapFromGlobal(QCursor::pos())))
            << "the pointer rests over the list";
        for (const char *sample : {"first", "second"}) {
            SCOPED_TRACE(sample);
            EXPECT_EQ(table->header().title(StatusProcessSort::name), QStringLiteral("Name (227)"));
            EXPECT_EQ(table->model().rowCount(), 227);
            EXPECT_EQ(rows.verticalScrollBar()->value(), 0);
            EXPECT_EQ(rows.rowAt(0), 0);
            // The list is at its top, so the last visible pixel's height divided by the row height
            // gives the row expected there. An unfilled list would answer -1.
            EXPECT_EQ(rows.rowAt(rows.viewport()->height() - 1),
                (rows.viewport()->height() - 1) / StatusProcessRowDelegate::rowHeight)
                << "rows all the way down";
            // Brings the second sample for the next round of the loop, under the same pointer.
            page.fake.tick();
        }
        test::saveScreenshot(page.window, QStringLiteral("status-page-first-fill-") + QLatin1String(c.screen));
    }
    QCursor::setPos(pointerBefore);
}

TEST(StatusPane, FanModesAndLowLatencyGoThroughTheDesktopTools)
{
    Page page;
    page.showAndSample();
    auto *max = only<StatusPillButton>(*page.pane, "qv-status-fan-max");
    auto *automatic = only<StatusPillButton>(*page.pane, "qv-status-fan-auto");
    auto *lowLatency = only<QPushButton>(*page.pane, "qv-status-low-latency");
    ASSERT_TRUE(max && automatic && lowLatency);
    // Before any request the automatic mode is the selected one.
    EXPECT_TRUE(automatic->isSelected());
    EXPECT_TRUE(max->isEnabled());
    EXPECT_EQ(page.footer("fan"), "The system controls the fans");
    EXPECT_EQ(lowLatency->toolTip(), "Turn Wi-Fi Low Latency on");

    // Holds the helper's answer back, so the request is still running when the disabled controls
    // are checked.
    page.helper->hold();
    QTest::mouseClick(max, Qt::LeftButton);
    settleViews();
    EXPECT_FALSE(max->isEnabled()) << "every pill waits while the request runs";
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_FALSE(lowLatency->isEnabled());
    page.helper->release();
    page.settleDesktop();
    // The list must not be empty before its last call is read.
    ASSERT_FALSE(page.helper->calls().empty());
    EXPECT_EQ(page.helper->calls().back().action, DesktopToolsAction::fanMax);
    EXPECT_TRUE(page.helper->calls().back().endAfterCooling);
    // The selection and the footer follow the mode in the helper's receipt.
    EXPECT_TRUE(max->isSelected());
    EXPECT_FALSE(automatic->isSelected());
    EXPECT_EQ(page.footer("fan"), "Quarnvel controls the fans");

    QTest::mouseClick(lowLatency, Qt::LeftButton);
    page.settleDesktop();
    // Low latency takes the same way as the fan pill: the click becomes a request to the helper,
    // and the tooltip turns round once the receipt reports it on.
    EXPECT_EQ(page.helper->calls().back().action, DesktopToolsAction::awdlStart);
    EXPECT_EQ(lowLatency->toolTip(), "Turn Wi-Fi Low Latency off");
    test::saveScreenshot(page.card("fan"), "status-fan-card-max");

    // A wired network has no low-latency button; no fan, no pills.
    page.fake.next.network.isWiFi = false;
    page.fake.next.fans.clear();
    page.fake.tick();
    EXPECT_TRUE(test::shown<QPushButton>(*page.pane, "qv-status-low-latency").isEmpty());
    EXPECT_TRUE(test::shown<StatusPillButton>(*page.pane, "qv-status-fan-max").isEmpty());
    // Off Wi-Fi the badge names the interface, which the snapshot still calls wlan0.
    EXPECT_EQ(page.card("network").badges(), QStringList {"wlan0"});
    EXPECT_EQ(page.footer("fan"), "No fan found");
}

TEST(StatusPane, WithoutTheHelperTheControlsWait)
{
    // The helper is reported as not installed from the start, so the controls are visible but
    // disabled and point to the setup.
    Page page(false);
    page.showAndSample();
    auto *lowLatency = only<QPushButton>(*page.pane, "qv-status-low-latency");
    ASSERT_TRUE(lowLatency);
    EXPECT_FALSE(lowLatency->isEnabled());
    EXPECT_EQ(lowLatency->toolTip(), "Set up in Fan & Battery");
    const StatusPillButton *cool = only<StatusPillButton>(*page.pane, "qv-status-fan-cool");
    ASSERT_TRUE(cool);
    EXPECT_FALSE(cool->isEnabled());
    EXPECT_EQ(page.footer("fan"), "Set up in Fan & Battery");
}

TEST(StatusPane, TheHeaviestDrainOpensTheInspector)
{
    Page page;
    // Filled in by hand because this test needs a power reading and the application mark, which
    // the shared group helper does not set.
    StatusProcessGroup maps;
    maps.leaderPID = 4242;
    maps.name = "Maps";
    maps.powerWatts = 0.5;
    maps.isApplication = true;
    page.fake.next.processes = {maps};
    page.showAndSample();
    auto *drain = only<QPushButton>(*page.pane, "qv-status-drain");
    ASSERT_TRUE(drain);
    EXPECT_EQ(drain->text(), "Using most power: Maps");
    // The button takes the place of the plain footer line, so the two are not shown together.
    EXPECT_TRUE(test::shown<QVElidedLabel>(page.card("battery"), "qv-status-footer").isEmpty());
    QTest::mouseClick(drain, Qt::LeftButton);
    settleViews();
    ASSERT_TRUE(page.status.inspected());
    EXPECT_EQ(page.status.inspected()->leaderPID, 4242);
    StatusProcessInspector *inspector = page.pane->inspector();
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->isVisible());
    // Counts all inspectors below the pane, so a second sheet opened over the first would be
    // noticed.
    EXPECT_EQ(page.pane->findChildren<StatusProcessInspector *>().size(), 1);

    // Another group set while the sheet is open is shown in the same sheet.
    maps.leaderPID = 4343;
    // The inspected group is state of the controller: the page follows it whether a click or other
    // code has set it.
    page.status.setInspected(maps);
    settleViews();
    EXPECT_EQ(page.pane->findChildren<StatusProcessInspector *>().size(), 1);

    // Closes the sheet as a user would. The pointer is not used again after this; the pane is
    // asked anew.
    inspector->reject();
    settleViews();
    EXPECT_FALSE(page.status.inspected()) << "closing the sheet clears the inspected group";
    EXPECT_FALSE(page.pane->inspector());

    page.status.setInspected(maps);
    settleViews();
    ASSERT_TRUE(page.pane->inspector());
    // The opposite direction: here the controller's state is cleared and the sheet has to follow.
    page.status.setInspected(std::nullopt);
    settleViews();
    EXPECT_FALSE(page.pane->inspector()) << "cleared elsewhere, the sheet closes";
}

// Describes a real process as an application of the current user, so that the controller agrees to
// quit it. Name, path and control group are made up; process number, user and start time are real.
StatusProcessGroup groupOf(pid_t pid)
{
    StatusProcess member;
    member.pid = pid;
    member.uid = ::getuid();
    member.path = "/home/u/bin/maps";
    member.cgroup = appScope;
    // A process number can be used again after a process ends, and the start time tells the old
    // process from a new one. If the process cannot be read, the field keeps its default.
    if (const auto usage = ProcessTable::production().usageOf(pid))
        member.startTicks = usage->startTime;
    StatusProcessGroup group;
    group.leaderPID = pid;
    group.name = "Maps";
    group.executablePath = member.path;
    group.members = {member};
    return group;
}

TEST(StatusPane, QuitIsConfirmedOrCancelledAndItsOutcomeShown)
{
    Page page;
    page.showAndSample();
    const pid_t child = test::pausedChild();
    // A negative number from a failed fork would make the later waitpid calls speak of other
    // processes.
    ASSERT_GT(child, 0);
    const StatusProcessGroup maps = groupOf(child);

    page.status.request(StatusPendingAction::Kind::quit, maps);
    settleViews();
    QMessageBox *question = page.pane->confirmation();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "Quit Maps?");
    // The child has no window to ask: the question says it will be signalled.
    EXPECT_EQ(question->informativeText(),
        "Quarnvel will send it the signal to end. Most apps end at once, so unsaved changes may be lost.");
    ASSERT_TRUE(button(*question, "Quit"));
    // The role marks the button as the one that does harm, apart from its label.
    EXPECT_EQ(question->buttonRole(button(*question, "Quit")), QMessageBox::DestructiveRole);
    test::saveScreenshot(*question, "status-quit-question");
    button(*question, "Cancel")->click();
    settleViews();
    // Cancelling clears the controller's pending action, and the question closes with it.
    EXPECT_FALSE(page.status.pendingAction());
    EXPECT_FALSE(page.pane->confirmation());
    int status = 0;
    // With WNOHANG a result of 0 means that the child exists and has not changed its state.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "cancelled: still running";

    page.status.request(StatusPendingAction::Kind::forceQuit, maps);
    settleViews();
    question = page.pane->confirmation();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "Force quit Maps?");
    EXPECT_EQ(question->informativeText(), "Unsaved changes in this app will be lost.");
    button(*question, "Force Quit")->click();
    settleViews();
    // Blocks until the child has ended and also reaps it. Until then it would remain as a zombie
    // holding its process number, and the next part needs it gone.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(page.status.pendingAction());
    EXPECT_FALSE(page.pane->outcome()) << "a quit that worked shows no alert";

    // The process is gone before the next confirmation: the engine's sentence, one OK.
    page.status.request(StatusPendingAction::Kind::quit, maps);
    settleViews();
    button(*page.pane->confirmation(), "Quit")->click();
    settleViews();
    QMessageBox *outcome = page.pane->outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text(), "Maps couldn't be stopped.");
    ASSERT_EQ(outcome->buttons().size(), 1);
    EXPECT_EQ(outcome->buttons().front()->text(), "OK");
    test::saveScreenshot(*outcome, "status-quit-outcome");
    // Confirming the outcome clears the message in the controller, as closing the inspector clears
    // the inspected group.
    outcome->buttons().front()->click();
    settleViews();
    EXPECT_FALSE(page.status.actionMessage());
    EXPECT_FALSE(page.pane->outcome());

    // Another user's process is refused at once, without a question.
    StatusProcessGroup foreign = maps;
    // A user number one higher than the current one is enough to make the process someone else's.
    // The refusal comes at the request, so the outcome appears with no question before it.
    foreign.members.front().uid = ::getuid() + 1;
    page.status.request(StatusPendingAction::Kind::quit, foreign);
    settleViews();
    EXPECT_FALSE(page.pane->confirmation());
    ASSERT_TRUE(page.pane->outcome());
    EXPECT_EQ(page.pane->outcome()->text(),
        "Maps is part of the system or belongs to another user, so Quarnvel won't quit it.");
}

} // namespace
} // namespace quarnvel
