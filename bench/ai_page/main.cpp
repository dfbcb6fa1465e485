// Times the AI Tidy-Up page with a result of 25,000 items loaded: the first paint after the
// result arrives (target under 300 ms) and every frame while the list scrolls from top to
// bottom (target: no frame over 16 ms), then cleans 1,000 of them and reports the process's
// peak memory (target under 150 MB). Two shapes: 25,000 chats of one tool with regular
// names, and a home-like mix of every kind and tool with deep, long and odd paths, held
// items and sizes from empty to huge. Synthetic: the engine is scripted, nothing is read.
//
//   QT_QPA_PLATFORM=offscreen ai_page
#include "aitools/controller/AIToolController.h"
#include "aitools/ui/AIToolItemsModel.h"
#include "aitools/ui/AIToolPane.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/FileTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sys/resource.h>

namespace {

using namespace quarnvel;
using Timer = std::chrono::steady_clock;

constexpr int itemCount = 25'000;

// This is the highest resident size the process has had so far, so it never falls. The figures of
// the second shape therefore start from whatever the first one reached.
double peakMegabytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so one division makes it megabytes of 1,024 KiB: 153,600
    // becomes 150.0.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double milliseconds(Timer::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

std::vector<AIToolItem> regular()
{
    std::vector<AIToolItem> items;
    for (int i = 0; i < itemCount; ++i) {
        AIToolItem item;
        item.url = "/home/someone/.claude/projects/project/chat-" + std::to_string(i) + ".jsonl";
        item.id = "session:" + item.url;
        item.toolID = AIToolID::claudeCode;
        item.kind = AIToolKind::session;
        item.title = "chat-" + std::to_string(i) + ".jsonl";
        item.bytes = 40'000;
        item.snapshot = AIToolSnapshot {};
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<AIToolItem> varied()
{
    // The fixed seed gives the same list on each run, so timings can be compared. Any draw added
    // or removed below changes all the items after it.
    std::mt19937_64 random(11);
    const std::span<const AIToolID> tools = allAIToolIDs();
    const std::span<const AIToolKind> kinds = allAIToolKinds();
    const char *const odd[]
        = {"notes", "naïve café", "space  twice", "日本語のチャット", "line\u2028sep", "-dash", ".hidden"};
    std::vector<AIToolItem> items;
    for (int i = 0; i < itemCount; ++i) {
        AIToolItem item;
        std::string path = "/home/someone";
        // Skewed depth: most items shallow, a few very deep.
        const int depth = 1 + static_cast<int>(random() % 100 < 90 ? random() % 4 : random() % 40);
        // Nine items in ten get one to four folders, the rest one to forty: a draw of 95 followed
        // by 57 gives 1 + 57 % 40 = 18.
        for (int d = 0; d < depth; ++d)
            path += "/" + std::string(odd[random() % std::size(odd)]) + std::to_string(d);
        // The index as last component keeps paths, and the ids built from them, unique although
        // folder names and titles repeat.
        path += "/" + std::to_string(i);
        item.url = path;
        item.kind = kinds[random() % kinds.size()];
        item.toolID = tools[random() % tools.size()];
        item.id = std::string(toString(item.kind)) + ":" + path;
        item.title = std::string(odd[random() % std::size(odd)]) + " " + std::to_string(i);
        const int shape = static_cast<int>(random() % 10);
        // Shape 0 gives an empty item and shape 1 a size of -1. Shapes 2 to 9 draw below a bound
        // that grows eightfold each step, from 2^26 (64 MiB) to 2^47 (128 TiB), which is why the
        // shift needs a 64-bit one.
        item.bytes = shape == 0 ? 0 : shape == 1 ? -1 : static_cast<std::int64_t>(random() % (1LL << (20 + shape * 3)));
        // About one item in five is held and carries no snapshot; the others carry a snapshot and
        // no reason.
        if (random() % 5 == 0)
            item.heldReason = "Cursor is running, so its data is kept until it quits.";
        else
            item.snapshot = AIToolSnapshot {};
        items.push_back(std::move(item));
    }
    // Groups the items by band. The stable sort keeps the generated order within a band, so the
    // list stays the same from run to run.
    std::ranges::stable_sort(
        items, [](const AIToolItem &a, const AIToolItem &b) { return band(a.kind) < band(b.kind); });
    return items;
}

AIToolControllerDependencies scripted(std::vector<AIToolItem> items)
{
    AIToolControllerDependencies dependencies;
    dependencies.scan = [items = std::move(items)](const AIToolRetention &retention,
                            const AIToolControllerDependencies::Progress &, std::stop_token) {
        AIToolScanResult result;
        result.id = Uuid::random();
        result.retention = retention;
        // The captured list is const inside the lambda, so this copies it. It has to stay whole,
        // because measure() scans twice with the same controller.
        result.items = items;
        return AIToolResult<AIToolScanResult>(std::move(result));
    };
    dependencies.makePlan = [](const AIToolScanResult &result, const std::set<std::string> &ids, std::stop_token) {
        AIToolPlan plan {Uuid::random(), result, {}, {}};
        // Walking the result rather than the ids keeps the plan in list order; an id that matches
        // no item adds nothing.
        for (const AIToolItem &item : result.items)
            if (ids.contains(item.id))
                plan.items.push_back(item);
        return AIToolResult<AIToolPlan>(std::move(plan));
    };
    dependencies.execute = [](const AIToolPlan &plan, const AIToolControllerDependencies::Receipts &progress,
                               std::stop_token, const AIToolTrashCapture::Recording &) {
        AIToolRunResult run;
        // Nothing is moved: each planned item gets a "kept" receipt, which is stored first and
        // then reported, so the returned run and the progress calls agree in order and content.
        for (const AIToolItem &item : plan.items) {
            run.receipts.push_back({item.id, item.url, std::nullopt, AIToolReceiptStatus::kept, item.bytes,
                "It changed after the scan, so it was kept."});
            progress(run.receipts.back());
        }
        return AIToolResult<AIToolRunResult>(std::move(run));
    };
    dependencies.discardPlan = [](const Uuid &) {};
    dependencies.records
        = {"/nonexistent/Recovery.json", "/nonexistent/Trash/files/", "/nonexistent/Activity.json", std::nullopt};
    return dependencies;
}

// Drives the event loop until the controller is idle. Call it after starting an operation; the
// last pass delivers events posted while the controller was finishing.
void settle(const AIToolController &ai)
{
    QApplication::processEvents();
    while (ai.isBusy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
}

void measure(const char *shape, std::vector<AIToolItem> items)
{
    AppOperationCoordinator operations;
    // Built after the coordinator and before the page, so destruction runs the other way: page,
    // controller, coordinator.
    AIToolController ai(operations, scripted(std::move(items)));
    std::printf("%s: peak memory before scanning %.1f MB\n", shape, peakMegabytes());
    ai.scan();
    settle(ai);
    std::printf("%s: peak memory after scanning %.1f MB\n", shape, peakMegabytes());

    // The result loaded into a page built for it, until its first paint.
    const auto start = Timer::now();
    AIToolPane page(ai,
        {.formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
            .reveal = [](const std::string &) {},
            .home = {}},
        [] {});
    page.resize(988, 720);
    page.show();
    QApplication::processEvents();
    // repaint() paints before it returns, where update() would only schedule it, so the clock read
    // next includes the painting.
    page.repaint();
    const double firstPaint = milliseconds(Timer::now() - start);
    // A rescan on the open page: the old result stays until the new one replaces it.
    const auto rescan = Timer::now();
    ai.scan();
    settle(ai);
    page.repaint();
    const double arrival = milliseconds(Timer::now() - rescan);

    QListView *list = page.itemsView();
    QScrollBar *bar = list->verticalScrollBar();
    std::vector<double> frames;
    double firstFrame = -1;
    // Value 0 is drawn even when nothing scrolls, so there is at least one frame and the indexing
    // below is valid. With a maximum of 1,000 the last step is at 960.
    for (int value = 0; value <= bar->maximum(); value += 120) {
        const auto frame = Timer::now();
        bar->setValue(value);
        list->viewport()->repaint();
        frames.push_back(milliseconds(Timer::now() - frame));
        // The first frame is kept apart because the sort below loses the order of the frames.
        if (firstFrame < 0)
            firstFrame = frames.back();
        if (frames.back() > 16)
            std::printf("%s: slow frame at %d px: %.2f ms\n", shape, value, frames.back());
    }
    std::ranges::sort(frames);
    // The sorted list is indexed directly: of 5,000 frames, number 2,500 is the median and 4,950
    // the 99th percentile. The second index stays below the size for any count above zero.
    std::printf("%s: %d rows; page built to first paint %.1f ms; rescan to paint %.1f ms; %zu scroll frames of "
                "120 px, median %.2f ms, 99th percentile %.2f ms, max %.2f ms (first %.2f ms), over 16 ms: %zu\n",
        shape, page.itemsModel().rowCount(), firstPaint, arrival, frames.size(), frames[frames.size() / 2],
        frames[frames.size() * 99 / 100], frames.back(), firstFrame,
        static_cast<std::size_t>(std::ranges::count_if(frames, [](double ms) { return ms > 16; })));
    std::printf("%s: peak memory with the page shown %.1f MB\n", shape, peakMegabytes());

    // The engine's largest plan: exactly 1,000 items, ticked as the user would.
    std::size_t selected = ai.selectedItems().size();
    for (const AIToolItem &item : ai.result()->items) {
        const bool on = ai.selectedIDs().contains(item.id);
        // One pass brings the controller's own selection to 1,000: with 1,200 ticked the first 200
        // ticked items are cleared, with none ticked the first 1,000 selectable ones are added.
        // With fewer selectable items it ends lower.
        if (!AIToolController::selectable(item) || (on && selected <= 1000) || (!on && selected >= 1000))
            continue;
        ai.toggle(item);
        selected += on ? -1 : 1;
    }
    ai.requestCleanup();
    settle(ai);
    // Planning may end without a plan, and then there is nothing to confirm.
    if (ai.pendingPlan())
        ai.confirmCleanup(*ai.pendingPlan());
    settle(ai);
    std::printf("%s: cleaned %zu receipts; peak memory %.1f MB\n", shape, ai.receipts().size(), peakMegabytes());
    // Output to a pipe or file is buffered, so this brings out one shape's figures before the next
    // shape starts.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    measure("regular", regular());
    measure("varied", varied());
    return 0;
}
