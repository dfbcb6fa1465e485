// The frame-time probe of the Analyze page: a scan reporting its way through 1,000,000 files,
// with provisional rows on the way, then a folder of 20,000 entries painted as a treemap. A
// zero-interval timer on the main thread records the gaps between its runs; the longest gap
// is the longest time the window could not react, which must stay under one 16 ms frame.
// It also reports the resident memory the page adds over the scan's own.
//
//   QT_QPA_PLATFORM=offscreen analyze_frames

#include "../support/AnalyzeSyntheticFolder.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/FileSearchController.h"
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/ui/AnalyzePage.h"
#include "analyze/ui/AnalyzeTreemapCanvas.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "ui/QuickLookPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace quarnvel;

constexpr std::int64_t scannedFiles = 1'000'000;
constexpr std::size_t folderEntries = 20'000;

std::int64_t residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stoll(line.substr(6));
    }
    return 0;
}

// Records the longest gap between runs of a zero-interval timer.
class FrameProbe : public QObject {
public:
    FrameProbe()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_last = -1;
        m_clock.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return static_cast<double>(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

// Runs the event loop until done() holds or the time is up, without sleeping between turns
// as QTest::qWait does (its 10 ms naps would count as blocks).
bool spin(const std::function<bool()> &done, int milliseconds)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(1);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void spinFor(int milliseconds)
{
    (void)spin([] { return false; }, milliseconds);
}

void report(const char *what, double milliseconds)
{
    std::printf("%-62s %8.2f ms  %s\n", what, milliseconds, milliseconds < 16 ? "under 16 ms" : "OVER 16 ms");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    AnalyzeScanResult large = folderOf(folderEntries);
    large.coverage.visitedEntries = scannedFiles;
    const AnalyzeScanConfiguration::Fields fields = syntheticAccount();
    AnalyzeControllerDependencies dependencies;
    // A scan that reports its way through a million files in about three seconds, every
    // 50 ms as the walk does (it publishes every 100 ms), each report with the children
    // measured so far and the others pending (provisional rows), then hands over the folder.
    dependencies.scan = [large](const AnalyzeScanConfiguration &, const AnalyzeLocation &,
                            const AnalyzeControllerDependencies::Progress &progress,
                            std::stop_token stop) -> std::expected<AnalyzeScanResult, AnalyzeError> {
        constexpr int reports = 60;
        for (int i = 1; i <= reports && !stop.stop_requested(); ++i) {
            AnalyzeScanProgress step;
            step.visitedEntries = scannedFiles * i / reports;
            step.path = "/home/me/Projects/item-" + std::to_string(i) + "/deep/file-" + std::to_string(i);
            const auto measured = folderEntries * static_cast<std::size_t>(i) / reports;
            step.partialEntries = std::vector<AnalyzeEntry>(
                large.entries.begin(), large.entries.begin() + static_cast<std::ptrdiff_t>(measured));
            std::vector<FileUrl> pending;
            for (std::size_t child = measured; child < large.entries.size(); ++child)
                pending.push_back(large.entries[child].url);
            step.pendingChildren = std::move(pending);
            step.directChildCount = static_cast<std::int64_t>(folderEntries);
            step.finishedDirectChildren = static_cast<std::int64_t>(measured);
            progress(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return large;
    };
    dependencies.nameWidth = [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); };
    dependencies.reveal = [](const FileUrl &) {};
    AppOperationCoordinator operations;
    AnalyzeController controller(operations, AnalyzeScanConfiguration(fields), dependencies,
        std::optional<std::optional<AnalyzeResultCache>>(std::optional<AnalyzeResultCache>()));
    FileSearchController search({.configuration = [fields] { return AnalyzeScanConfiguration(fields); },
        .index = {},
        .pause = std::chrono::milliseconds(300)});
    QuickLookPreview preview([] {});
    const std::int64_t before = residentKilobytes();
    AnalyzePage page(controller, search,
        {.preview = preview,
            .openFile = [](const std::string &) {},
            .reveal = [](const FileUrl &) {},
            .copyText = [](const QString &) {},
            .measure = AnalyzeInspectorModel::liveMeasure(),
            .removal = {},
            .revealDelay = std::chrono::milliseconds(300)});
    page.resize(1072, 700);
    page.show();
    spinFor(50);

    FrameProbe probe;
    probe.start();
    controller.navigate(large.location);
    if (!spin([&] { return !controller.isBusy() && controller.result(); }, 120'000)) {
        std::fprintf(stderr, "the scan did not finish\n");
        return 1;
    }
    spinFor(100);
    const double scanning = probe.stop();
    std::printf("Analyze page, %lld files scanned, %zu entries shown, %d treemap tiles\n",
        static_cast<long long>(scannedFiles), controller.entries().size(),
        static_cast<int>(page.treemap()->tiles().size()));
    report("longest main-thread block while scanning, with progress", scanning);

    // A new presentation: its list rebuilt at once, its treemap laid out off the main thread
    // and painted when ready. Then repaints from the cached layout.
    const auto current = [&] {
        const QSize size = page.treemap()->size();
        const auto shown = controller.treemap(size.width(), size.height(), AnalyzeTreemapDensity::regular);
        return shown && shown->key == controller.treemapKey(size.width(), size.height(), AnalyzeTreemapDensity::regular);
    };
    std::vector<double> shown;
    std::vector<double> blocked;
    std::vector<double> cached;
    for (int i = 0; i < 15; ++i) {
        probe.start();
        spinFor(5);
        QElapsedTimer timer;
        timer.start();
        controller.leaveGroups(); // a new presentation revision: the next paint lays out again
        page.treemap()->update();
        if (!spin(current, 10'000)) {
            std::fprintf(stderr, "the treemap was not laid out\n");
            return 1;
        }
        page.treemap()->repaint();
        shown.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        spinFor(5);
        blocked.push_back(probe.stop());
        timer.start();
        page.treemap()->repaint();
        cached.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    report("longest main-thread block from a new result to its treemap", std::ranges::max(blocked));
    std::printf("%-62s %8.2f ms\n", "new result to its treemap painted, median (off the main thread)", median(shown));
    report("treemap repaint from the cached layout, median", median(cached));

    probe.start();
    for (int i = 0; i < 20; ++i) {
        page.resize(1072 - i * 8, 700 - i * 4);
        spinFor(5);
    }
    report("longest main-thread block while resizing 20 times", probe.stop());

    const std::int64_t after = residentKilobytes();
    std::printf("%-62s %8.1f MB  %s\n", "resident memory of the page over the scan's own",
        static_cast<double>(after - before) / 1024.0, after - before < 100 * 1024 ? "under 100 MB" : "OVER 100 MB");
    return 0;
}
