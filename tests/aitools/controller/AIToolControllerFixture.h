/*
 * Runs an AI tool controller over a scripted engine, so that a test decides what scanning,
 * planning and removing answer and when they finish. The harness puts the script, a preference
 * store and the record paths into the controller's dependencies and then builds the controller. A
 * test goes through scan, review and clean in that order, and each step runs the event loop until
 * the controller is no longer busy. Engine callbacks and the test share one script: setting its
 * hold flag parks a call until the flag is cleared or a stop is requested.
 */
#pragma once

#include "aitools/controller/AIToolController.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"
#include "platform/TrashLocation.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quarnvel::test {

// A scanned item; selectable unless held or without a snapshot.
inline AIToolItem aiItem(const std::string &name, AIToolKind kind, std::int64_t bytes = 100,
    std::optional<std::string> held = std::nullopt, bool snapshot = true)
{
    AIToolItem item;
    item.url = "/home/someone/" + name;
    // The id joins kind and path, so the same name and kind give the same id on every call, while
    // a different kind with that name gives another.
    item.id = std::string(toString(kind)) + ":" + item.url;
    item.kind = kind;
    item.title = name;
    item.bytes = bytes;
    item.heldReason = std::move(held);
    if (snapshot)
        item.snapshot = AIToolSnapshot {};
    return item;
}

// The receipt takes over the item's id, path and bytes, so totals booked from receipts follow the
// sizes the test gave its items.
inline AIToolReceipt aiReceipt(
    const AIToolItem &item, AIToolReceiptStatus status, std::optional<std::string> destination = std::nullopt)
{
    return {item.id, item.url, std::move(destination), status, item.bytes, "Done."};
}

// Engine calls the test scripts: each answers what the test set, and a held call waits,
// stop-aware, until released.
struct ScriptedAIEngine {
    // Taken by the callbacks around the scripted answers but not around wait: a call parked with
    // the lock would block the test and every other callback that needs it.
    std::mutex mutex;
    std::vector<AIToolItem> items;
    std::vector<ScanIssue> issues;
    std::optional<AIToolError> scanError;
    std::optional<AIToolError> planError;
    std::optional<AIToolError> executeError;
    std::vector<AIToolReceipt> receipts; // by default one movedToTrash per planned item
    // Tells an empty scripted list from one that was not scripted: true with no receipts gives a
    // run without receipts, false gives one receipt per planned item.
    bool receiptsSet = false;
    std::atomic<bool> hold = false;
    // Counts the calls inside wait. It goes up before the first look at hold, so a parked call is
    // visible to the test.
    std::atomic<int> holding = 0;
    std::vector<Uuid> discarded;
    // The ids of each planning call, appended before planError is looked at, so refused requests
    // are listed too.
    std::vector<std::set<std::string>> planned;

    // Waits while held; true when stopped meanwhile.
    bool wait(const std::stop_token &stop)
    {
        ++holding;
        while (hold && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --holding;
        return stop.stop_requested();
    }
};

// A controller over a scripted engine, with its preferences and records in a temporary folder.
struct AIControllerHarness {
    // Members are destroyed in reverse order, so the controller goes first, then the coordinator
    // and the store, and the folder with their files last.
    TemporaryFolder folder;
    std::shared_ptr<ScriptedAIEngine> engine = std::make_shared<ScriptedAIEngine>();
    std::shared_ptr<PropertyListStore> preferences
        = std::make_shared<PropertyListStore>(folder.path() + "/preferences.plist");
    AppOperationCoordinator operations;
    std::unique_ptr<AIToolController> controller;
    // Copied into the dependencies when they are made, so a test that sets it has to call build
    // again.
    std::optional<TrashLocation> trashLocation; // where the records plan Trash names, when given

    [[nodiscard]] std::string journal() const { return folder.path() + "/Recovery.json"; }
    [[nodiscard]] std::string activity() const { return folder.path() + "/Activity.json"; }
    [[nodiscard]] std::string trash() const { return folder.path() + "/Trash/files/"; }

    // The callbacks capture the shared pointer rather than the harness, so a call still running
    // keeps the script alive by itself.
    AIToolControllerDependencies dependencies()
    {
        AIToolControllerDependencies dependencies;
        dependencies.scan = [engine = engine](const AIToolRetention &retention,
                                const AIToolControllerDependencies::Progress &progress,
                                std::stop_token stop) -> AIToolResult<AIToolScanResult> {
            // Reported before the wait, so a test can see the text while the scan is parked.
            progress({"Caches and temp files", "/home/someone/x", 1});
            if (engine->wait(stop))
                return std::unexpected(AIToolError::cancelled());
            std::lock_guard guard(engine->mutex);
            if (engine->scanError)
                return std::unexpected(*engine->scanError);
            AIToolScanResult result;
            // A new id for each scan lets a test tell a kept result from a replaced one.
            result.id = Uuid::random();
            result.retention = retention;
            result.items = engine->items;
            result.issues = engine->issues;
            return result;
        };
        dependencies.makePlan = [engine = engine](const AIToolScanResult &result, const std::set<std::string> &ids,
                                    std::stop_token stop) -> AIToolResult<AIToolPlan> {
            const bool stopped = engine->wait(stop);
            std::lock_guard guard(engine->mutex);
            engine->planned.push_back(ids);
            if (engine->planError)
                return std::unexpected(*engine->planError);
            AIToolPlan plan {Uuid::random(), result, {}, {}};
            // The plan keeps the scan's order, and an id that is not in the result adds nothing.
            for (const AIToolItem &item : result.items)
                if (ids.contains(item.id))
                    plan.items.push_back(item);
            (void)stopped; // a plan made before the stop is still handed back, as the engine does
            return plan;
        };
        dependencies.execute
            = [engine = engine](const AIToolPlan &plan, const AIToolControllerDependencies::Receipts &progress,
                  std::stop_token stop, const AIToolTrashCapture::Recording &) -> AIToolResult<AIToolRunResult> {
            std::vector<AIToolReceipt> receipts;
            {
                // The lock covers only the copying of the script; reporting and waiting below run
                // without it.
                std::lock_guard guard(engine->mutex);
                if (engine->executeError)
                    return std::unexpected(*engine->executeError);
                receipts = engine->receipts;
                if (!engine->receiptsSet) {
                    receipts.clear();
                    for (const AIToolItem &item : plan.items)
                        receipts.push_back(aiReceipt(item, AIToolReceiptStatus::movedToTrash));
                }
            }
            AIToolRunResult run;
            for (const AIToolReceipt &receipt : receipts) {
                // A stop is looked for before each receipt. With two items and a stop during the
                // first wait, the first receipt stays, cancelled is set, and the loop ends before
                // the second.
                if (stop.stop_requested()) {
                    run.cancelled = true;
                    break;
                }
                progress(receipt);
                run.receipts.push_back(receipt);
                if (engine->wait(stop))
                    run.cancelled = true;
            }
            return run;
        };
        dependencies.discardPlan = [engine = engine](const Uuid &id) {
            std::lock_guard guard(engine->mutex);
            engine->discarded.push_back(id);
        };
        dependencies.preferences = preferences;
        dependencies.records = {journal(), trash(), activity(), trashLocation};
        dependencies.progressInterval = std::chrono::milliseconds(5);
        return dependencies;
    }

    // Makes a new controller from the present preferences and Trash location; the old one is
    // destroyed only after the new one exists.
    void build() { controller = std::make_unique<AIToolController>(operations, dependencies()); }

    AIControllerHarness(std::vector<AIToolItem> items = {})
    {
        engine->items = std::move(items);
        build();
    }

    void settle() const
    {
        // qWaitFor processes events while it waits, which a plain sleep would not do. A timeout is
        // reported but does not end the test.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isBusy(); }, 30'000));
    }
    void scan() const
    {
        controller->scan();
        settle();
    }
    void review() const
    {
        controller->requestCleanup();
        settle();
        ASSERT_TRUE(controller->pendingPlan()) << controller->errorMessage().value_or("");
    }
    void clean() const
    {
        // A failed ASSERT leaves only the function it stands in. Without this check the next line
        // would dereference an empty plan.
        ASSERT_NO_FATAL_FAILURE(review());
        controller->confirmCleanup(*controller->pendingPlan());
        settle();
    }
    // Waits until a held engine call is waiting.
    void waitHeld() const
    {
        // The hold flag has to be set before the call is started, or the call may pass through
        // wait unnoticed.
        EXPECT_TRUE(QTest::qWaitFor([this] { return engine->holding > 0; }, 30'000));
    }
};

} // namespace quarnvel::test
