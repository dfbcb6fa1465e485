/*
 * Drives the inspector model through overlapping measurements and checks which result, if any,
 * becomes visible. The first test replaces the measuring function with one that blocks until a
 * path is released, so it decides when each measurement ends relative to show() and close(). Start
 * counts and released paths cross threads, so both sit in one shared state behind a mutex. The
 * second test uses the model's own measurement on a real temporary folder.
 */
#include "analyze/controller/AnalyzeInspectorModel.h"
#include "AnalyzeControllerFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quarnvel::test {
namespace {

// Measurements that wait until the test lets them finish, then report their item's name.
struct GatedMeasure {
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::set<std::string> released;
        int started = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    AnalyzeInspectorModel::Measure function() const
    {
        // The function holds its own reference to the state, so a measurement still running can
        // use it whatever happens to the gate.
        return [state = state](const FileUrl &url, const AnalyzeInspection::Skip &, std::stop_token stop)
                   -> std::optional<AnalyzeInspection> {
            std::unique_lock lock(state->mutex);
            ++state->started;
            state->changed.notify_all();
            // The stop token is not part of this wait: a cancelled measurement stays blocked until
            // its path is released, which is how the test produces late finishes.
            state->changed.wait(lock, [&] { return state->released.contains(url.path); });
            AnalyzeInspection inspection;
            // The path length tells results apart: "/r/a" gives 4, "/r/bb" gives 5.
            inspection.files = static_cast<std::int64_t>(url.path.size());
            return stop.stop_requested() ? std::nullopt : std::optional(inspection);
        };
    }
    void release(const std::string &path) const
    {
        std::lock_guard guard(state->mutex);
        state->released.insert(path);
        state->changed.notify_all();
    }
    int started() const
    {
        std::lock_guard guard(state->mutex);
        return state->started;
    }
};

TEST(AnalyzeInspectorModelTest, OnlyTheCurrentMeasurementPublishes)
{
    GatedMeasure gate;
    AnalyzeInspectorModel model(gate.function());
    const AnalyzeEntry a = measuredEntry("/r/a", 10);
    const AnalyzeEntry bb = measuredEntry("/r/bb", 20);
    model.show(a, 100, {});
    EXPECT_TRUE(model.measuring());
    EXPECT_EQ(model.parentTotal(), 100);
    ASSERT_TRUE(waitUntil([&] { return gate.started() == 1; }));
    model.show(bb, 100, {});
    // Released before the second start is awaited, so the test also passes if measurements run one
    // after another.
    gate.release("/r/a");
    ASSERT_TRUE(waitUntil([&] { return gate.started() == 2; }));
    gate.release("/r/bb");
    ASSERT_TRUE(waitUntil([&] { return !model.measuring(); }));
    ASSERT_TRUE(model.inspection());
    EXPECT_EQ(model.inspection()->files, 5) << "the result of /r/bb, never that of /r/a";
    EXPECT_EQ(model.entry()->id, "/r/bb");

    // Closing during a measurement: closed at once, and it stays closed.
    const AnalyzeEntry c = measuredEntry("/r/c", 30);
    model.show(c, 0, {});
    ASSERT_TRUE(waitUntil([&] { return gate.started() == 3; }));
    model.close();
    EXPECT_FALSE(model.entry());
    EXPECT_FALSE(model.measuring());
    gate.release("/r/c");
    // Runs the event loop for a while, giving a late result the chance to appear before its
    // absence is checked.
    QTest::qWait(20);
    EXPECT_FALSE(model.entry());
    EXPECT_FALSE(model.inspection());
}

TEST(AnalyzeInspectorModelTest, LiveMeasureOfARealFolder)
{
    TemporaryFolder folder;
    folder.writeFile("item/a.bin", std::string(5000, 'a'));
    AnalyzeInspectorModel model;
    AnalyzeEntry entry = measuredEntry(folder / "item", 5000);
    entry.url = FileUrl::directory(folder / "item");
    entry.isDirectory = true;
    model.show(entry, 5000, [](const FileUrl &) { return false; });
    ASSERT_TRUE(waitUntil([&] { return !model.measuring(); }));
    ASSERT_TRUE(model.inspection());
    EXPECT_EQ(model.inspection()->files, 1);
    EXPECT_EQ(model.inspection()->logical, 5000);
}

} // namespace
} // namespace quarnvel::test
