#include "AnalyzePageFixture.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeResultCache.h"
#include "analyze/ui/AnalyzeBreadcrumbBar.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "platform/HomeLayout.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Holds every walk with a budget other than the first one until the test lets it go, or
// the walk is stopped.
struct LongerGate {
    std::atomic<int> reached = 0;
    std::mutex mutex;
    std::condition_variable_any opened;
    bool open = false;

    void pass(std::stop_token stop)
    {
        ++reached;
        std::unique_lock lock(mutex);
        opened.wait(lock, stop, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// Each entry's figure as its row and tile show it, by name.
std::map<std::string, QString> figures(const AnalyzeController &analyze)
{
    std::map<std::string, QString> shown;
    for (const AnalyzeEntry &entry : analyze.entries())
        shown[entry.name] = AnalyzeViewStyle::bytes(entry);
    return shown;
}

bool offersScanLonger(const QWidget &page)
{
    return !shown<QPushButton>(page, QStringLiteral("qv-analyze-scan-longer")).isEmpty();
}

// A home whose first scan reaches a small entry budget: "Scan longer" on the sidebar runs
// the longer scan visibly and stoppably, and once it ends within its budget only the
// unreadable folder keeps its "+".
TEST(AnalyzeScanLongerTest, TheLongerScanShowsItRunsCanStopAndLiftsTheBudgetsMarks)
{
    AnalyzePageFixture f;
    for (const auto &[folder, files] : {std::pair("Music", 3), std::pair("Photos", 10), std::pair("Projects", 3)}) {
        for (int file = 0; file < files; ++file)
            f.fixture.writeFile(
                "Users/current/" + std::string(folder) + "/file" + std::to_string(file), std::string(50'000, 'x'));
    }
    f.fixture.writeFile("Users/current/Locked/secret.txt", std::string(50'000, 's'));
    const std::string locked = f.fixture.home() + "/Locked";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const auto unlock = qScopeGuard([&] { ::chmod(locked.c_str(), 0700); });
    f.limits.maximumEntries = 8;
    f.dependencies = AnalyzeControllerDependencies::live(
        HomeLayout::forHome(f.support / "home", ::getuid()), [](const FileUrl &) {},
        [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); });
    f.dependencies.progressInterval = std::chrono::milliseconds(1);
    // The automatic refinement stays queued for the whole test, so the offer is the user's.
    f.dependencies.automaticRefinementDelay = std::chrono::hours(24);
    LongerGate gate;
    f.dependencies.scan = [&gate, live = f.dependencies.scan, first = f.limits](
                              const AnalyzeScanConfiguration &configuration, const AnalyzeLocation &location,
                              const AnalyzeControllerDependencies::Progress &progress, std::stop_token stop) {
        if (!(configuration.limits() == first))
            gate.pass(stop);
        return live(configuration, location, progress, stop);
    };
    const AnalyzeResultCache cache
        = AnalyzeResultCache::inDataFolder(HomeLayout::forHome(f.support / "home", ::getuid()));
    AnalyzeController &analyze = f.make(cache);
    AnalyzePage &page = f.open();
    ASSERT_TRUE(f.settled());
    const AnalyzeLocation home = AnalyzeLocation::folder(FileUrl::directory(f.fixture.home()));
    analyze.navigate(home);
    ASSERT_TRUE(f.settled());
    // The longer scan starts over the saved map, as it does after any earlier scan.
    ASSERT_TRUE(
        waitUntil([&] { return cache.loadFolderResult(home, toString(AnalyzeMode::currentFolder)).has_value(); }));
    settleViews();

    ASSERT_TRUE(analyze.coverage() && analyze.coverage()->limitReached);
    const std::map<std::string, QString> limited = figures(analyze);
    ASSERT_EQ(limited.size(), 4u);
    int marked = 0;
    for (const auto &[name, figure] : limited)
        marked += name != "Locked" && figure.endsWith(QLatin1Char('+')) ? 1 : 0;
    ASSERT_GE(marked, 1) << "the budget marks what it cut short";
    EXPECT_TRUE(analyze.totalLabel().endsWith(QLatin1Char('+')));
    saveScreenshot(page, QStringLiteral("analyze-scan-longer-offered"));

    const auto clickScanLonger = [&] {
        const QList<QPushButton *> links = shown<QPushButton>(page, QStringLiteral("qv-analyze-scan-longer"));
        return links.size() == 1 && clickWhenEnabled(links.front());
    };
    const auto stopControls = [&] {
        QList<QAbstractButton *> stops;
        for (const QString &name : {QStringLiteral("qv-analyze-stop-scan"), QStringLiteral("qv-analyze-stop-sizing")})
            stops += shown<QAbstractButton>(page, name);
        return stops;
    };

    // Running, it says so, offers a stop and no second offer; stopping brings back what the
    // first scan measured, and the offer with it.
    ASSERT_TRUE(clickScanLonger());
    ASSERT_TRUE(waitUntil([&] { return gate.reached.load() == 1; }));
    settleViews();
    EXPECT_TRUE(analyze.scanning());
    EXPECT_TRUE(only<QProgressBar>(page, QStringLiteral("qv-analyze-progress")));
    EXPECT_FALSE(offersScanLonger(page));
    saveScreenshot(page, QStringLiteral("analyze-scan-longer-running"));
    QList<QAbstractButton *> stops = stopControls();
    ASSERT_EQ(stops.size(), 1);
    ASSERT_TRUE(clickWhenEnabled(stops.front()));
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(figures(analyze), limited);
    EXPECT_TRUE(offersScanLonger(page));

    // Let go, it ends within its budget: only the unreadable folder keeps "+", and the page
    // says some folders were skipped.
    ASSERT_TRUE(clickScanLonger());
    ASSERT_TRUE(waitUntil([&] { return gate.reached.load() == 2; }));
    gate.release();
    ASSERT_TRUE(f.settled());
    settleViews();
    ASSERT_TRUE(analyze.coverage());
    EXPECT_FALSE(analyze.coverage()->limitReached);
    const std::map<std::string, QString> longer = figures(analyze);
    ASSERT_EQ(longer.size(), 4u);
    for (const auto &[name, figure] : longer)
        EXPECT_EQ(figure.endsWith(QLatin1Char('+')), name == "Locked") << name << " " << figure.toStdString();
    EXPECT_EQ(longer.at("Projects"), longer.at("Music")) << "measured to the bottom, as its twin";
    EXPECT_TRUE(page.breadcrumbBar()->statusText().contains(QLatin1Char('+')));
    EXPECT_TRUE(only<QPushButton>(page, QStringLiteral("qv-analyze-skipped")));
    EXPECT_FALSE(offersScanLonger(page));
    saveScreenshot(page, QStringLiteral("analyze-scan-longer-done"));

    // Back to the same view from elsewhere: the longer result, still without the offer.
    analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(f.fixture.home() + "/Music")));
    ASSERT_TRUE(f.settled());
    analyze.navigate(home);
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(figures(analyze), longer);
    EXPECT_FALSE(offersScanLonger(page));
}

} // namespace
} // namespace quarnvel::test
