/*
 * Checks how the controller starts, joins, cancels and finishes background collections of a
 * diagnostics report. The tests run on one thread while the fake collector blocks on another, so a
 * test decides when a collection ends and can look at the controller in between. A finished result
 * reaches the controller only after the test lets background work settle, which is why the checks
 * on reports and errors follow that call.
 */
#include "status/controller/DiagnosticsController.h"

#include "support/qt/SettleBackground.h"

#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quarnvel {
namespace {

// A collector that holds each collection until the test lets it go, then answers with a
// report named after the collection's number, or with the failure it was given.
class HeldCollector : public DiagnosticsCollecting {
public:
    // Releases are counted, not signalled once: collection 1 goes on after the first release and
    // collection 2 after the second, and a release given before the collection starts still
    // counts. The stop token is ignored, so a cancelled collection stays blocked until it is
    // released and then delivers a late result.
    std::expected<DiagnosticsReport, DiagnosticsFailure> collect(const DiagnosticsContext &context,
        const std::vector<DiagnosticsDisplay> &, const std::optional<DiagnosticsJournalSnapshot> &journal,
        std::stop_token) override
    {
        std::unique_lock lock(m_mutex);
        const int number = ++m_started;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released >= number; });
        if (m_failure)
            return std::unexpected(*m_failure);
        DiagnosticsReport report;
        report.sections.push_back({"RUN " + std::to_string(number) + " " + std::string(toString(context.fullDiskAccess))
                + (journal ? " journal" : ""),
            {}});
        return report;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    void waitForStart(int number)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_started >= number; });
    }
    int started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    // Takes no lock, so call it only while no collection is running. The failure stays set for
    // later collections until another one replaces it.
    void fail(DiagnosticsFailure failure) { m_failure = std::move(failure); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    int m_released = 0;
    std::optional<DiagnosticsFailure> m_failure;
};

struct DiagnosticsFixture {
    std::shared_ptr<HeldCollector> collector = std::make_shared<HeldCollector>();
    std::vector<std::string> copies;
    bool copyWorks = true;
    // Declared last because its dependencies use the members above: they are built before it and
    // destroyed after it. The copy callback holds this, so the fixture must stay where it was
    // created.
    DiagnosticsController controller {{.context = [] { return DiagnosticsContext(); },
        .journal = [] { return DiagnosticsJournalSnapshot {.entryCount = 2, .issue = {}}; },
        .collector = collector,
        .displays = [] { return std::vector<DiagnosticsDisplay>(); },
        .copy =
            [this](const std::string &text) {
                copies.push_back(text);
                return copyWorks;
            },
        .fullDiskAccess = [] { return DiagnosticsPermissionState::granted; }}};

    [[nodiscard]] std::string shown() const
    {
        return controller.report() ? controller.report()->sections.front().id : "(none)";
    }
};

TEST(DiagnosticsController, ASecondRefreshWhileOneRunsChangesNothing)
{
    DiagnosticsFixture f;
    f.controller.refresh();
    f.collector->waitForStart(1);
    // Were this to start a collection, started() would reach 2 and the check below would fail.
    f.controller.refresh();
    f.collector->release();
    test::settleBackground();
    EXPECT_EQ(f.collector->started(), 1);
    EXPECT_EQ(f.shown(), "RUN 1 granted journal");
    EXPECT_FALSE(f.controller.isRefreshing());
}

TEST(DiagnosticsController, ACancelledCollectionsLateResultIsDropped)
{
    DiagnosticsFixture f;
    f.controller.refresh();
    f.collector->waitForStart(1);
    f.controller.cancelRefresh();
    EXPECT_FALSE(f.controller.isRefreshing());
    f.controller.refresh(); // starts at once beside the orphaned one
    f.collector->waitForStart(2);
    f.collector->release(); // the first one ends while the second still runs
    // A fixed wait gives the first result time to arrive while the second collection is still
    // held.
    QTest::qWait(200);
    EXPECT_EQ(f.shown(), "(none)");
    EXPECT_TRUE(f.controller.isRefreshing());
    f.collector->release();
    test::settleBackground();
    EXPECT_EQ(f.shown(), "RUN 2 granted journal");
    EXPECT_FALSE(f.controller.isRefreshing());
    EXPECT_EQ(f.controller.error(), std::nullopt);
}

TEST(DiagnosticsController, FailuresAndCopies)
{
    DiagnosticsFixture f;
    f.controller.copyDiagnostics(); // no report yet
    EXPECT_TRUE(f.copies.empty());
    EXPECT_FALSE(f.controller.copied());

    f.controller.refresh();
    f.collector->release();
    test::settleBackground();
    f.copyWorks = false;
    f.controller.copyDiagnostics();
    EXPECT_FALSE(f.controller.copied());
    EXPECT_EQ(f.controller.error(), "The report couldn't be copied to the clipboard.");
    f.copyWorks = true;
    f.controller.copyDiagnostics();
    EXPECT_TRUE(f.controller.copied());
    EXPECT_EQ(f.copies.back(), f.controller.report()->text());

    f.collector->fail({.cancelled = false, .description = "The disk exploded."});
    // Starting a refresh clears the copied mark and the old error at once, before the collection
    // has ended.
    f.controller.refresh();
    EXPECT_FALSE(f.controller.copied());
    EXPECT_EQ(f.controller.error(), std::nullopt);
    f.collector->release();
    test::settleBackground();
    EXPECT_EQ(f.controller.error(), "The report couldn't be refreshed. The disk exploded.");
    EXPECT_EQ(f.shown(), "RUN 1 granted journal"); // the earlier report stays

    // A failure marked as cancelled ends the refresh without an error message.
    f.collector->fail({.cancelled = true, .description = {}});
    f.controller.refresh();
    f.collector->release();
    test::settleBackground();
    EXPECT_EQ(f.controller.error(), std::nullopt);
    EXPECT_FALSE(f.controller.isRefreshing());
}

TEST(DiagnosticsController, PreparedReportWaitsForTheCollection)
{
    DiagnosticsFixture f;
    std::vector<std::string> answers;
    const auto record = [&](std::optional<DiagnosticsReport> report) {
        answers.push_back(report ? report->sections.front().id : "(none)");
    };
    f.controller.preparedReport(record); // starts one
    // Both callers wait for the same collection and each gets its own answer; the third call below
    // is answered from the finished report without a new collection.
    f.controller.preparedReport(record); // joins it
    EXPECT_TRUE(answers.empty());
    f.collector->release();
    test::settleBackground();
    EXPECT_EQ(answers, (std::vector<std::string> {"RUN 1 granted journal", "RUN 1 granted journal"}));
    f.controller.preparedReport(record); // ready at once
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(f.collector->started(), 1);
}

} // namespace
} // namespace quarnvel
