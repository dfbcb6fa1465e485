/*
 * Opens the diagnostics view over a real controller whose collector waits on a semaphore, so the
 * state during a refresh can be checked before the report is let through. The first test opens the
 * view twice over that controller: with no report yet, opening it starts a collection, and once a
 * report exists it does not. The view's and the controller's callbacks write to locals of the
 * test, which are read back after the clicks. The second test builds the mail dialog alone, with
 * stubbed services, and checks that it shows the text it was given.
 */
#include "status/ui/DiagnosticsView.h"

#include "status/controller/DiagnosticsController.h"
#include "status/engine/DiagnosticsPresentation.h"
#include "status/ui/SupportMail.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <semaphore>

namespace quarnvel {
namespace {

// Answers, once let go, with a report of every row, a full disk and denied access.
class ReadyCollector : public DiagnosticsCollecting {
public:
    std::expected<DiagnosticsReport, DiagnosticsFailure> collect(const DiagnosticsContext &context,
        const std::vector<DiagnosticsDisplay> &displays, const std::optional<DiagnosticsJournalSnapshot> &journal,
        std::stop_token) override
    {
        // Each collection uses up one permit, and the count goes up only after that, so a
        // collection still waiting here is not yet counted.
        go.acquire();
        ++collections;
        DiagnosticsReadings readings;
        readings.macOS = "Debian GNU/Linux 12 (bookworm)";
        readings.cpuPercent = 12.5;
        // With 50 of 1000 left the volume is 95 % full, which is past the 90 % that the disk issue
        // checked below speaks of.
        readings.startupVolume = DiagnosticsVolume {"/", true, 1000, 50};
        readings.tunnels = std::vector<std::string> {"wg0"};
        return DiagnosticsPresentation::make(readings, context, displays, journal, "enabled",
            std::chrono::system_clock::time_point(std::chrono::seconds(1'740'821'405)));
    }
    // Held until the test has seen the refresh under way, however fast the pool runs.
    std::counting_semaphore<> go {0};
    // A plain int is enough because the test reads it after the background work has settled.
    int collections = 0;
};

TEST(DiagnosticsView, ShowsTheReportAndRefreshesOnlyWithoutOne)
{
    // The test keeps its own reference beside the controller's, to release permits and to read the
    // count.
    auto collector = std::make_shared<ReadyCollector>();
    std::vector<std::string> copied;
    DiagnosticsController controller({.context =
                                          [] {
                                              DiagnosticsContext context;
                                              // Access is denied on purpose: the check for a
                                              // missing settings button further down means
                                              // something only with this state.
                                              context.fullDiskAccess = DiagnosticsPermissionState::notGranted;
                                              context.localeIdentifier = "en_US";
                                              return context;
                                          },
        .journal = {},
        .collector = collector,
        .displays =
            [] {
                return std::vector<DiagnosticsDisplay> {{1920, 1080, 1, false}};
            },
        .copy =
            [&](const std::string &text) {
                copied.push_back(text);
                return true;
            },
        .fullDiskAccess = {}});
    int settings = 0;
    int closes = 0;
    QWidget window;
    window.resize(1120, 760);
    const auto open = [&] {
        auto *view = new DiagnosticsView(controller,
            {.onSettings = [&] { ++settings; }, .onClose = [&] { ++closes; }, .version = "1.0", .mail = {}}, &window);
        view->show();
        return view;
    };
    // Declared after the controller, so it runs before the controller is destroyed: when an ASSERT
    // returns early, a collection still waiting for its permit is let go.
    const auto letGo = qScopeGuard([&] { collector->go.release(); });
    DiagnosticsView *view = open();
    EXPECT_EQ(view->size(), QSize(720, 660));
    // No permit has been released yet, so the refresh started by opening the view cannot have
    // finished, and the checks up to the release see a steady state.
    EXPECT_TRUE(controller.isRefreshing());
    const QPushButton *refresh = test::only<QPushButton>(*view, "qv-diagnostics-refresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->text(), "Refreshing\u2026");
    QPushButton *copy = test::only<QPushButton>(*view, "qv-diagnostics-copy");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->isEnabled());
    const QPushButton *email = test::only<QPushButton>(*view, "qv-diagnostics-email");
    ASSERT_TRUE(email);
    EXPECT_FALSE(email->isEnabled());
    collector->go.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isRefreshing(); }, 60'000));
    // The wait ends as soon as the controller is done; the labels are read after the views have
    // settled as well.
    test::settleViews();
    ASSERT_TRUE(controller.report());
    EXPECT_EQ(test::textOf(*view, "qv-diagnostics-value-macOS"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(test::textOf(*view, "qv-diagnostics-value-SIP"), "enabled");
    EXPECT_EQ(test::textOf(*view, "qv-diagnostics-issue-disk"),
        "Your system disk is over 90% full. Clean can free up space.");
    // Unreadable folders are the row's to tell: no issue sends to settings Linux lacks.
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("qv-diagnostics-settings")), nullptr);
    EXPECT_EQ(settings, 0);
    ASSERT_TRUE(test::clickWhenEnabled(copy));
    EXPECT_EQ(copy->text(), "Copied");
    // Comparing the whole vector also proves that one click copied exactly once.
    EXPECT_EQ(copied, std::vector {controller.report()->text()});
    test::saveScreenshot(*view, "diagnostics-sheet");

    ASSERT_TRUE(test::clickWhenEnabled(test::only<QPushButton>(*view, "qv-diagnostics-close")));
    EXPECT_EQ(closes, 1);
    // Deleted by hand, although the window is its parent, so that the next view is built anew over
    // the controller that now holds a report.
    delete view;
    view = open(); // a report exists: no automatic refresh
    test::settleBackground();
    EXPECT_EQ(collector->collections, 1);
    // A second collection would still be waiting for a permit and so be missing from the count;
    // this check is the one that would notice it.
    EXPECT_FALSE(controller.isRefreshing());
    delete view;
}

TEST(DiagnosticsView, TheMailDialogShowsTheReport)
{
    QWidget window;
    const QString report = QStringLiteral("Quarnvel \u00b7 Diagnostics\nCollected: 2025-03-01T09:30:05Z");
    // The window is the dialog's parent and so owns it; the test needs no delete of its own.
    auto *mail = new SupportMail(report, "1.0",
        {.openUrl = [](const QUrl &, const std::function<void(bool)> &answered) { answered(true); },
            .copyText = [](const QString &) {}},
        &window);
    mail->show();
    test::settleViews();
    const auto *shown = test::only<QPlainTextEdit>(*mail, "qv-support-report");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->toPlainText(), report);
    EXPECT_TRUE(shown->isReadOnly());
    test::saveScreenshot(*mail, "support-mail");
    mail->close();
}

} // namespace
} // namespace quarnvel
