// Times what the Analyze page waits for on the main thread, for a folder of 20,000 entries:
// the presentation recompute after a change of result, mode or groups, and the treemap layout
// at the window's 1120 x 760; and, off the main thread, encoding 5,000 entries for the result
// cache. Each figure is the median of repeated runs and should stay under one 16 ms frame.
//
//   analyze_present [RUNS]

#include "analyze/controller/AnalyzeController.h"
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeModelJson.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "../support/AnalyzeSyntheticFolder.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace quarnvel;
using Clock = std::chrono::steady_clock;

// Times each call by itself on the steady clock and returns the middle of the sorted times, so a
// slow first run hardly moves the figure. runs must be at least 1, or the index would reach into
// an empty vector. With an even count the upper middle is taken: 4 runs give times[2], the third
// smallest.
template <typename Work> double medianMilliseconds(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// The comparison is strict, so exactly 16 ms counts as over.
void report(const char *what, double milliseconds)
{
    std::printf("%-58s %8.2f ms  %s\n", what, milliseconds, milliseconds < 16 ? "under 16 ms" : "OVER 16 ms");
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is not a number, and max raises that to the one run the median
    // needs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QCoreApplication application(argc, argv);

    const AnalyzeScanResult large = folderOf(20'000);
    const AnalyzeScanConfiguration::Fields fields = syntheticAccount();
    AnalyzeControllerDependencies dependencies;
    // The scan ignores its arguments and returns a copy of the prepared folder, so no disk time
    // enters the figures.
    dependencies.scan = [large](const AnalyzeScanConfiguration &, const AnalyzeLocation &,
                            const AnalyzeControllerDependencies::Progress &,
                            std::stop_token) -> std::expected<AnalyzeScanResult, AnalyzeError> { return large; };
    // A proportional font of 13 px averages about 7 px per character.
    dependencies.nameWidth = [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); };
    AppOperationCoordinator operations;
    // The outer optional is set and holds an empty one, which differs from passing an empty outer
    // optional.
    AnalyzeController controller(operations, AnalyzeScanConfiguration(fields), dependencies,
        std::optional<std::optional<AnalyzeResultCache>>(std::optional<AnalyzeResultCache>()));
    controller.navigate(large.location);
    // Waiting runs the event loop until the result is in. Everything below needs its entries, so a
    // scan still unfinished after 60 s ends the program.
    if (!QTest::qWaitFor([&] { return !controller.isBusy() && controller.result(); }, 60'000)) {
        std::fprintf(stderr, "the scan did not finish\n");
        return 1;
    }

    std::printf("Analyze presentation, %zu entries, median of %d runs\n", large.entries.size(), runs);
    // leaveGroups() sets the groups again, which rebuilds the whole presentation.
    report("presentation recompute (visible entries, rows, totals)", medianMilliseconds(runs, [&] {
        controller.leaveGroups();
    }));
    // This reference is used only before the next leaveGroups(), which rebuilds the presentation
    // it points into.
    const std::vector<AnalyzeEntry> &visible = controller.visibleEntries();
    report("treemap layout at 1120 x 760, regular", medianMilliseconds(runs, [&] {
        (void)AnalyzeTreemapLayout::nativeLayout(
            visible, {0, 0, 1120, 760}, AnalyzeTreemapDensity::regular, true, 4.0, dependencies.nameWidth);
    }));
    // The three rules are timed in runs of their own, so their medians need not add up to the
    // layout's.
    report("  of which: dominant groups", medianMilliseconds(runs, [&] {
        (void)AnalyzeTreemapSemanticRules::dominantGroups(visible);
    }));
    report("  of which: uniform groups", medianMilliseconds(runs, [&] {
        (void)AnalyzeTreemapSemanticRules::uniformGroups(visible, 60);
    }));
    report("  of which: aggregate tint", medianMilliseconds(runs, [&] {
        (void)AnalyzeTreemapSemanticRules::aggregateTintKind(visible);
    }));
    report("treemap layout at 1120 x 760, tight", medianMilliseconds(runs, [&] {
        (void)AnalyzeTreemapLayout::nativeLayout(
            visible, {0, 0, 1120, 760}, AnalyzeTreemapDensity::tight, true, 4.0, dependencies.nameWidth);
    }));
    report("recompute and treemap tiles, as after a new result", medianMilliseconds(runs, [&] {
        // Regrouping inside the timed work makes each run ask for the tiles of a new presentation,
        // not those of the run before.
        controller.leaveGroups();
        (void)controller.treemapTiles(1120, 760, AnalyzeTreemapDensity::regular);
    }));

    // The cut is made on a copy, so large keeps its 20,000 entries.
    AnalyzeScanResult cached = large;
    cached.entries.resize(5'000);
    // mkdtemp replaces the six X's in place, so folder then holds the real path, used for the
    // cache and for the removal at the end.
    std::string folder = "/tmp/analyze_present-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return 1;
    const AnalyzeResultCache cache {folder + "/AnalyzeCache", 60, 5'000};
    report("encoding 5,000 entries (JSON text, off the main thread)", medianMilliseconds(runs, [&] {
        (void)toJsonText(cached);
    }));
    report("saving 5,000 entries to the cache (encode, write, prune)", medianMilliseconds(runs, [&] {
        // Each run saves the same result, so only the first is sure to start from an empty folder.
        cache.save(cached, "This Folder");
    }));
    (void)std::system(("rm -rf '" + folder + "'").c_str());
    // Rows marked OVER do not change the exit status.
    return 0;
}
