/*
 * Checks the AI tool controller from its stored chat ages through scan, selection, plan and
 * removal to the records that recovery reads. Tests on the harness script the engine's answers and
 * watch the phase, the selection, the pending plan and the files written. Three others run the
 * real scanner and removal over a fixture home, and skip themselves under root. A removal needs a
 * finished scan, then a requested plan, then a confirmation of that same plan, and the tests also
 * try each step while it is not allowed.
 */
#include "AIToolControllerFixture.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolFixture.h"
#include "aitools/engine/AIToolRemoval.h"
#include "aitools/engine/AIToolScanner.h"
#include "foundation/ActivityLog.h"
#include "foundation/PreferenceKeys.h"
#include "foundation/RecoveryJournal.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/fs/FileRecord.h"
#include "support/DesktopTrash.h"
#include "support/TwoProcesses.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <limits>

namespace quarnvel::test {
namespace {

using Phase = AIToolController::Phase;

// When the setting is absent or is no dictionary, the answer holds a "missing" key, so it cannot
// be equal to the empty dictionary a test expects after ages were cleared.
PlistValue::Dictionary storedDays(const PropertyListStore &store)
{
    const auto value = store.value(preferenceKeys::aiRetentionDays);
    const auto *dictionary = value ? value->get<PlistValue::Dictionary>() : nullptr;
    return dictionary ? *dictionary : PlistValue::Dictionary {{"missing", PlistValue(true)}};
}

// Two month-old folders of Codex's temporary folder, "a" and "b", each holding "data" with its name.
void plantTemporaryFolders(const AIToolFixture &home)
{
    for (const std::string name : {"a", "b"}) {
        home.makeFolder(".codex/.tmp/" + name);
        home.writeFile(".codex/.tmp/" + name + "/data", name);
        // Ageing comes last, because creating a file in the folder would set the folder's
        // modification time to now.
        home.age(".codex/.tmp/" + name, std::chrono::days(30));
    }
}

// A fixture environment in which no AI tool runs.
AIToolEnvironment idleEnvironment()
{
    AIToolEnvironment environment;
    environment.isFixture = true;
    // No active tools and no issues, whatever really runs on the machine.
    environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> { return AIToolActivity {}; };
    return environment;
}

// Of ten stored entries three survive: 30, the whole real number 90.0, and 36500 as the highest
// age allowed. Zero, 7.5, a boolean, a string, 36501, the wrongly cased "Codex" and an unknown
// tool are dropped.
TEST(AIToolControllerTest, StoredChatAgesKeepOnlyWholeDaysInRangeForKnownTools)
{
    AIControllerHarness harness;
    ASSERT_TRUE(harness.preferences->setValue(preferenceKeys::aiRetentionDays,
        PlistValue::Dictionary {{"codex", PlistValue(30)}, {"cursor", PlistValue(0)}, {"gemini", PlistValue(7.5)},
            {"grok", PlistValue(true)}, {"pi", PlistValue("14")}, {"ollama", PlistValue(36500)},
            {"claudeCode", PlistValue(36501)}, {"Codex", PlistValue(7)}, {"nobody", PlistValue(10)},
            {"openCode", PlistValue(90.0)}}));
    // The harness built its first controller before the setting existed, so only a new one loads
    // it.
    harness.build();
    const std::map<AIToolID, int> expected {{AIToolID::codex, 30}, {AIToolID::openCode, 90}, {AIToolID::ollama, 36500}};
    EXPECT_EQ(harness.controller->keepDays(), expected);
    // Nothing is written back at load.
    EXPECT_EQ(storedDays(*harness.preferences).size(), 10u);

    AIToolController &ai = *harness.controller;
    // An age out of range clears the tool's age instead of being clamped: 36501, 0 and -3 take
    // away the three ages that were loaded.
    ai.setRetention(36501, AIToolID::codex);
    ai.setRetention(0, AIToolID::openCode);
    ai.setRetention(-3, AIToolID::ollama);
    EXPECT_TRUE(ai.keepDays().empty());
    // An empty setting is written, not removed.
    EXPECT_EQ(storedDays(*harness.preferences), PlistValue::Dictionary {});

    ai.setAllRetention(7);
    EXPECT_EQ(ai.keepDays().size(), allAIToolIDs().size());
    EXPECT_EQ(storedDays(*harness.preferences).at("pi"), PlistValue(std::int64_t {7}));
    // No age for every tool again leaves an empty dictionary behind, not an absent setting.
    ai.setAllRetention(std::nullopt);
    EXPECT_EQ(storedDays(*harness.preferences), PlistValue::Dictionary {});
}

// Of seven items three are preselected. The held one and the one without a snapshot are caches too
// but cannot be selected, while the chat and the worktree could be and are left to the user.
TEST(AIToolControllerTest, AScanPreselectsSafeSelectableItemsAndAChatAgeChangeMakesTheSelectionStale)
{
    const std::vector<AIToolItem> items {aiItem("cache", AIToolKind::cache, 5),
        aiItem("build", AIToolKind::oldVersion, -3),
        aiItem("huge", AIToolKind::cache, std::numeric_limits<std::int64_t>::max()),
        aiItem("held", AIToolKind::cache, 10, "Cursor is running."),
        aiItem("unsnapped", AIToolKind::cache, 10, {}, false), aiItem("chat", AIToolKind::session, 10),
        aiItem("tree", AIToolKind::worktree, 10)};
    AIControllerHarness harness(items);
    AIToolController &ai = *harness.controller;
    EXPECT_EQ(ai.phase(), Phase::idle);
    harness.scan();
    ASSERT_EQ(ai.phase(), Phase::review);
    const std::set<std::string> safe {items[0].id, items[1].id, items[2].id};
    EXPECT_EQ(ai.selectedIDs(), safe);
    // 5 and the largest 64-bit value already pass the range, with or without the -3, so the sum
    // has to stop at the maximum instead of wrapping to a negative number.
    EXPECT_EQ(ai.selectedBytes(), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(ai.selectionIsCurrent());

    // Held and unsnapped items never toggle; a selectable one toggles back and forth.
    for (const AIToolItem &item : {items[3], items[4]}) {
        ai.toggle(item);
        EXPECT_FALSE(ai.selectedIDs().contains(item.id)) << item.title;
    }
    ai.toggle(items[5]);
    EXPECT_TRUE(ai.selectedIDs().contains(items[5].id));
    ai.toggle(items[5]);
    EXPECT_EQ(ai.selectedIDs(), safe);
    // This item could be selected by itself, but it is not part of the scan result, so the toggle
    // is ignored.
    ai.toggle(aiItem("elsewhere", AIToolKind::cache));
    EXPECT_EQ(ai.selectedIDs(), safe);

    // The result was scanned without an age for this tool, so it no longer fits the settings. It
    // stays available, but nothing counts as selected, a toggle does nothing, and a cleanup
    // request starts no operation.
    ai.setRetention(30, AIToolID::codex);
    EXPECT_FALSE(ai.selectionIsCurrent());
    EXPECT_TRUE(ai.selectedItems().empty());
    EXPECT_EQ(ai.selectedBytes(), 0);
    EXPECT_TRUE(ai.result());
    ai.toggle(items[0]);
    EXPECT_TRUE(ai.selectedIDs().empty());
    ai.requestCleanup();
    EXPECT_EQ(ai.phase(), Phase::review);
    EXPECT_FALSE(harness.operations.active());
    // Back to the scanned ages: usable again, with an empty selection.
    ai.setRetention(std::nullopt, AIToolID::codex);
    EXPECT_TRUE(ai.selectionIsCurrent());
    EXPECT_TRUE(ai.selectedIDs().empty());
    // With nothing selected the request makes no plan, although the selection is current again.
    ai.requestCleanup();
    EXPECT_EQ(ai.phase(), Phase::review);
}

// Covers two times at which the ages must stay as they are: while a scan runs, and while a plan
// made from those ages waits for its confirmation.
TEST(AIToolControllerTest, ChatAgesAndScansAreRefusedWhileBusyOrWhileAPlanWaits)
{
    AIControllerHarness harness({aiItem("cache", AIToolKind::cache)});
    AIToolController &ai = *harness.controller;
    harness.engine->hold = true;
    ai.scan();
    harness.waitHeld();
    ai.setRetention(30, AIToolID::codex);
    ai.setAllRetention(7);
    EXPECT_TRUE(ai.keepDays().empty());
    // The refused calls did not reach the store either, so there is no difference between memory
    // and disk.
    EXPECT_FALSE(harness.preferences->value(preferenceKeys::aiRetentionDays));
    harness.engine->hold = false;
    harness.settle();

    harness.review();
    // Remembered before the refused calls, so the comparison below shows that the plan was neither
    // dropped nor replaced.
    const Uuid plan = ai.pendingPlan()->id;
    ai.setRetention(30, AIToolID::codex);
    ai.scan();
    // The only item is selected, so a toggle that went through would leave an empty selection.
    ai.toggle(ai.result()->items[0]);
    EXPECT_TRUE(ai.keepDays().empty());
    EXPECT_EQ(ai.phase(), Phase::review);
    EXPECT_EQ(ai.selectedIDs().size(), 1u);
    EXPECT_EQ(ai.pendingPlan()->id, plan);
    ai.discardPlan();
    EXPECT_FALSE(ai.pendingPlan());
    // Discarding also tells the engine, once and with the id of that plan, by the time the call
    // returns.
    EXPECT_EQ(harness.engine->discarded, std::vector<Uuid> {plan});
}

// Three scans end early: one cancelled with no earlier result goes back to idle, one cancelled
// over an earlier result goes back to its review, and one refused by the engine ends as failed but
// still keeps the earlier result.
TEST(AIToolControllerTest, CancellingAScanKeepsThePreviousResultOrNone)
{
    AIControllerHarness harness({aiItem("cache", AIToolKind::cache)});
    AIToolController &ai = *harness.controller;
    harness.engine->hold = true;
    ai.scan();
    harness.waitHeld();
    EXPECT_EQ(ai.phase(), Phase::scanning);
    // The text reaches the controller some time after the engine reported it, so it is waited for
    // rather than read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ai.progress() == "Caches and temp files"; }, 10'000));
    // The hold flag stays set; it is the stop request that ends the engine's wait.
    ai.cancel();
    harness.settle();
    EXPECT_EQ(ai.phase(), Phase::idle);
    EXPECT_FALSE(ai.result());
    EXPECT_FALSE(ai.errorMessage());

    harness.engine->hold = false;
    harness.scan();
    const Uuid first = ai.result()->id;
    harness.engine->hold = true;
    ai.scan();
    harness.waitHeld();
    // Starting a scan drops the selection at once, and the cancel below does not bring it back,
    // although the old result returns.
    EXPECT_TRUE(ai.selectedIDs().empty());
    ai.cancel();
    harness.settle();
    EXPECT_EQ(ai.phase(), Phase::review);
    EXPECT_EQ(ai.result()->id, first);
    EXPECT_TRUE(ai.selectedIDs().empty());
    EXPECT_FALSE(harness.operations.active());

    harness.engine->hold = false;
    harness.engine->scanError = AIToolError::refused("The AI scan budget was reached.");
    harness.scan();
    EXPECT_EQ(ai.phase(), Phase::failed);
    // A refusal shows the engine's sentence, whereas the cancelled scan above left no message.
    EXPECT_EQ(ai.errorMessage(), "The AI scan budget was reached.");
    EXPECT_EQ(ai.result()->id, first);
}

TEST(AIToolControllerTest, ARefusedAdmissionLeavesEverythingAsItWas)
{
    AIControllerHarness harness({aiItem("cache", AIToolKind::cache)});
    AIToolController &ai = *harness.controller;
    harness.scan();
    // An exclusive operation of another feature makes the coordinator turn the request down. The
    // phase stays the same and the conflict is noted there. It has to end before the review below
    // can begin.
    const auto other = harness.operations.begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive);
    ASSERT_TRUE(other);
    ai.requestCleanup();
    EXPECT_EQ(ai.phase(), Phase::review);
    EXPECT_TRUE(harness.operations.conflict());
    harness.operations.end(*other);

    harness.review();
    const auto again = harness.operations.begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive);
    // Refused for the same reason at the next step; the plan stays pending, so it can be confirmed
    // once the other operation has ended.
    ai.confirmCleanup(*ai.pendingPlan());
    EXPECT_EQ(ai.phase(), Phase::review);
    EXPECT_TRUE(ai.pendingPlan());
    harness.operations.end(*again);
    // A plan other than the pending one is not run.
    AIToolPlan foreign = *ai.pendingPlan();
    // Only the id differs from the pending plan, so it is the id that decides, not the contents.
    foreign.id = Uuid::random();
    ai.confirmCleanup(foreign);
    EXPECT_EQ(ai.phase(), Phase::review);

    // While quitting even a scan is refused.
    ai.discardPlan();
    // The plan was discarded first, because a waiting plan would already be reason enough to
    // refuse the scan.
    harness.operations.setQuiescing(true);
    ai.scan();
    EXPECT_EQ(ai.phase(), Phase::review);
}

TEST(AIToolControllerTest, APlanRefusedOrCancelledReturnsToReviewAndForgetsTheIssuedPlan)
{
    AIControllerHarness harness({aiItem("cache", AIToolKind::cache)});
    AIToolController &ai = *harness.controller;
    harness.scan();
    // The selection survives this refusal, so the user can change it and ask again without a new
    // scan.
    harness.engine->planError = AIToolError::refused("Overlapping AI selections cannot be cleaned together.");
    ai.requestCleanup();
    harness.settle();
    EXPECT_EQ(ai.phase(), Phase::review);
    EXPECT_FALSE(ai.pendingPlan());
    EXPECT_EQ(ai.errorMessage(), "Overlapping AI selections cannot be cleaned together.");
    EXPECT_EQ(ai.selectedIDs().size(), 1u);

    harness.engine->planError.reset();
    harness.engine->hold = true;
    ai.requestCleanup();
    // The old message goes as soon as the next request starts, before the engine has answered.
    EXPECT_FALSE(ai.errorMessage());
    harness.waitHeld();
    ai.cancel();
    harness.settle();
    EXPECT_EQ(ai.phase(), Phase::review);
    EXPECT_FALSE(ai.pendingPlan());
    // The scripted engine hands back a plan in spite of the stop. The controller has to return it
    // for discarding, since nobody will confirm it. The refused request before made no plan and so
    // adds no entry.
    EXPECT_EQ(harness.engine->discarded.size(), 1u);
    EXPECT_FALSE(harness.operations.active());
}

// One scripted removal outcome, with the traces it has to leave in the journal, the activity log
// and the controller.
struct RemovalCase {
    const char *name;
    std::vector<AIToolReceiptStatus> statuses;
    // Whether moved items get a Trash path in their receipt and a real file there.
    bool destinations;
    std::size_t journalEntries;
    // Empty when nothing succeeded and so no record may be written.
    std::optional<ActivityRecord> activity; // items, bytes and permanent only
    bool resultKept;
};

TEST(AIToolControllerTest, ARemovalIsBookedByItsReceipts)
{
    using S = AIToolReceiptStatus;
    // The first item has 100 bytes and the others 50, so two successes book 2 items and 150 bytes,
    // and a kept third adds nothing. Completed items did not go to the Trash, so they count as
    // permanent and give Recover nothing to list.
    const RemovalCase cases[] = {
        {"two moved, one kept", {S::movedToTrash, S::movedToTrash, S::kept}, true, 2,
            ActivityRecord {{}, {}, "AI Tidy-Up", 2, 150, false}, false},
        {"only Codex chats", {S::completed, S::completed}, false, 0,
            ActivityRecord {{}, {}, "AI Tidy-Up", 2, 150, true}, false},
        {"all kept", {S::kept, S::kept, S::kept}, false, 0, std::nullopt, true},
        {"one failed", {S::failed}, false, 0, std::nullopt, false},
    };
    for (const RemovalCase &test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<AIToolItem> items;
        for (std::size_t i = 0; i < test.statuses.size(); ++i)
            items.push_back(aiItem("item" + std::to_string(i), AIToolKind::cache, i == 0 ? 100 : 50));
        AIControllerHarness harness(items);
        AIToolController &ai = *harness.controller;
        {
            std::lock_guard guard(harness.engine->mutex);
            // Set together with the receipts below, or the engine would report every item as
            // moved.
            harness.engine->receiptsSet = true;
            for (std::size_t i = 0; i < items.size(); ++i) {
                std::optional<std::string> destination;
                if (test.destinations && test.statuses[i] == S::movedToTrash) {
                    destination = harness.trash() + "Quarnvel-AI-" + std::to_string(i);
                    // The file has to exist, because Recover does not list an item that has left
                    // the Trash.
                    harness.folder.writeFile("Trash/files/Quarnvel-AI-" + std::to_string(i), "x");
                }
                harness.engine->receipts.push_back(aiReceipt(items[i], test.statuses[i], destination));
            }
        }
        harness.scan();
        harness.clean();
        EXPECT_EQ(ai.phase(), Phase::finished);
        // Kept and failed items are reported too, not only those that succeeded.
        EXPECT_EQ(ai.receipts().size(), items.size());
        EXPECT_EQ(RecoveryJournal::current(harness.journal(), harness.trash()).size(), test.journalEntries);
        const std::vector<ActivityRecord> history = ActivityLog::all(harness.activity());
        ASSERT_EQ(history.size(), test.activity ? 1u : 0u);
        if (test.activity) {
            EXPECT_EQ(history[0].feature, "AI Tidy-Up");
            EXPECT_EQ(history[0].items, test.activity->items);
            EXPECT_EQ(history[0].bytes, test.activity->bytes);
            EXPECT_EQ(history[0].permanent, test.activity->permanent);
        }
        // The scan result stays only when every item was kept. A failure drops it, although
        // nothing was booked.
        EXPECT_EQ(ai.result().has_value(), test.resultKept);
        // Only what succeeded leaves the selection.
        EXPECT_EQ(ai.selectedIDs().size(), std::ranges::count_if(test.statuses, [](S status) {
            return status != S::movedToTrash && status != S::completed;
        }));
        EXPECT_FALSE(harness.operations.active());
    }
}

// Recover hears of every Trash path before anything moves; when that record cannot be written
// nothing runs, and the page says why.
TEST(AIToolControllerTest, ARemovalWhoseRecordCannotBeWrittenMovesNothing)
{
    AIControllerHarness harness;
    // A real folder is needed, because its root record is read from the file system below.
    harness.folder.makeFolder("home/cache", 0700);
    AIToolItem cache = aiItem("cache", AIToolKind::cache);
    cache.url = harness.folder / "home/cache";
    // Its root is all the Trash needs to plan its name.
    const auto root = sys::statAt(AT_FDCWD, cache.url);
    ASSERT_TRUE(root);
    cache.snapshot->records = {FileRecord::fromStat(*root)};
    harness.engine->items = {cache, aiItem("chat", AIToolKind::codexSession)};
    harness.trashLocation.emplace(harness.folder / "Trash", ::getuid(), "/proc/self/mountinfo");
    // The controller made by the harness knows no Trash location, so it is replaced before the
    // scan.
    harness.build();
    AIToolController &ai = *harness.controller;
    harness.scan();
    harness.folder.makeFolder("Recovery.json.lock"); // no lock, so no record
    harness.clean();
    EXPECT_EQ(ai.phase(), Phase::failed);
    const std::string error = ai.errorMessage().value_or("");
    // Only the start is compared, as the reason in the parentheses is not fixed by this test.
    EXPECT_TRUE(error.starts_with("Recover couldn't save its record (")) << error;
    // The scripted engine would have made one receipt per planned item, so an empty list shows
    // that it was not called.
    EXPECT_TRUE(ai.receipts().empty()) << "the engine never ran";
    EXPECT_TRUE(ai.result());
    EXPECT_TRUE(ActivityLog::all(harness.activity()).empty());
    EXPECT_FALSE(harness.operations.active());
}

// A removal killed right after its first item reached the Trash, before any outcome: its
// intent, written before anything moved, lets Recover list that item at the next start, and
// the item that never began left nothing in the Trash.
TEST(AIToolControllerTest, ARemovalCutShortIsSettledFromItsIntent)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";
    AIToolFixture home;
    plantTemporaryFolders(home);
    const AIToolEnvironment environment = idleEnvironment();
    const auto scanned = AIToolScanner {home.configuration(), environment}.scan(AIToolRetention {}, {});
    ASSERT_TRUE(scanned) << scanned.error().sentence;
    ASSERT_EQ(scanned->items.size(), 2u);
    // The callback kills its process in the middle of the removal. SIGKILL cannot be caught, so no
    // destructor or later write can tidy up; the return only satisfies the signature.
    AIToolRemoval removal(home.configuration(), environment, [](const std::string &) -> AIToolResult<void> {
        ::raise(SIGKILL);
        return {};
    });
    const auto plan = removal.makePlan(*scanned, {scanned->items[0].id, scanned->items[1].id});
    ASSERT_TRUE(plan) << plan.error().sentence;
    const AIToolRemovalRecords records
        = AIToolRemovalRecords::forLayout(HomeLayout::forHome(home.home(), ::getuid()), home.configuration());
    // Gives the removal's method the shape that the records expect, so that they can write their
    // intent before calling it.
    const auto execute = [&](const AIToolPlan &issued, const AIToolRemovalRecords::Receipts &receipts,
                             std::stop_token stop, const AIToolTrashCapture::Recording &recording) {
        return removal.execute(issued, receipts, std::move(stop), recording);
    };
    // The removal dies in a process of its own, and this one goes on to read what had reached the
    // disk.
    ASSERT_TRUE(killedIn([&] { (void)records.execute(execute, *plan, {}, systemNow); }));

    const std::vector<RecoveryEntry> listed = RecoveryJournal::current(records.recoveryJournal, records.trash);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].feature, "AI Tidy-Up");
    EXPECT_EQ(listed[0].original, plan->items[0].url);
    // The first folder is whole at its listed place in the Trash, and the second is still where it
    // was.
    EXPECT_EQ(::access((listed[0].trashed + "/data").c_str(), F_OK), 0);
    EXPECT_EQ(::access((plan->items[1].url + "/data").c_str(), F_OK), 0);
    // The recorded Trash path ends in a slash, which is cut off here. One entry in the folder
    // means that the second item left not even an empty placeholder.
    const std::string files = records.trash.substr(0, records.trash.size() - 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files), {}), 1);
}

// Through the application's wiring each item goes into the desktop's Trash itself, under
// its own name or the first free one after it, listed with its original path: a desktop
// client restores it to its place, and Recover then lists only the rest and puts those back.
TEST(AIToolControllerTest, ItemsGoIntoTheDesktopsTrashUnderTheirOwnNamesAndComeBackEitherWay)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";
    AIToolFixture home;
    plantTemporaryFolders(home);
    // Something of the same name that was trashed before keeps its entry.
    const std::string trash = home / ".local/share/Trash";
    for (const char *folder : {".local/share/Trash", ".local/share/Trash/files", ".local/share/Trash/info"})
        home.makeFolder(folder);
    // Both the file and its info entry exist, so the name "a" is taken and the new folder has to
    // become "a.2", while "b" is free.
    home.writeFile(".local/share/Trash/files/a", "earlier");
    home.writeFile(".local/share/Trash/info/a.trashinfo", "[Trash Info]\nPath=/elsewhere/a\n");
    const AIToolEnvironment environment = idleEnvironment();
    const HomeLayout layout = HomeLayout::forHome(home.home(), ::getuid());
    // The wiring is called directly, without a controller, so the test can look at the run's
    // result itself.
    const AIToolControllerDependencies wiring = AIToolControllerDependencies::forConfiguration(
        home.configuration(), environment, layout, std::make_shared<PropertyListStore>(home.root() + "/ai.plist"));
    const auto scanned = wiring.scan(AIToolRetention {}, [](const AIToolProgress &) {}, {});
    ASSERT_TRUE(scanned) << scanned.error().sentence;
    ASSERT_EQ(scanned->items.size(), 2u);
    const auto plan = wiring.makePlan(*scanned, {scanned->items[0].id, scanned->items[1].id}, {});
    ASSERT_TRUE(plan) << plan.error().sentence;
    // The records wrap the engine's call: they write the intent before it and the outcome after
    // it, which Recover relies on below.
    const auto run = wiring.records.execute(wiring.execute, *plan, {}, systemNow);
    ASSERT_TRUE(run) << run.error().sentence;
    ASSERT_EQ(run->receipts.size(), 2u);

    const std::map<std::string, std::string> taken {{"a", "a.2"}, {"b", "b"}};
    for (const AIToolReceipt &receipt : run->receipts) {
        // The last part of the source path: a source ending in "/.tmp/a" gives "a", which is both
        // the key in the map and the text of the data file.
        const std::string name = receipt.source.substr(receipt.source.rfind('/') + 1);
        SCOPED_TRACE(name);
        EXPECT_EQ(receipt.status, AIToolReceiptStatus::movedToTrash) << receipt.message;
        EXPECT_EQ(receipt.destination, trash + "/files/" + taken.at(name));
        // The contents show that each folder went to its own place and that the two were not
        // exchanged.
        EXPECT_EQ(home.readFile(".local/share/Trash/files/" + taken.at(name) + "/data"), name);
    }
    // The checks by index rely on the order a, a.2, b.
    const std::vector<DesktopTrashEntry> entries = desktopTrashEntries(trash);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "/elsewhere/a");
    EXPECT_EQ(entries[1].name, "a.2");
    EXPECT_EQ(entries[1].path, home / ".codex/.tmp/a");
    EXPECT_EQ(entries[2].path, home / ".codex/.tmp/b");

    // The desktop client knows nothing of the journal, so Recover has to notice by itself that
    // this item has left the Trash.
    ASSERT_TRUE(desktopRestore(trash, entries[1].name).has_value());
    EXPECT_EQ(home.readFile(".codex/.tmp/a/data"), "a");
    const std::vector<RecoveryEntry> listed
        = RecoveryJournal::current(wiring.records.recoveryJournal, wiring.records.trash);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].original, home / ".codex/.tmp/b");
    ASSERT_TRUE(RecoveryJournal::putBack(listed[0], wiring.records.recoveryJournal, TrashLocation::production(layout)));
    EXPECT_EQ(home.readFile(".codex/.tmp/b/data"), "b");
    EXPECT_TRUE(RecoveryJournal::current(wiring.records.recoveryJournal, wiring.records.trash).empty());
    EXPECT_EQ(home.readFile(".local/share/Trash/files/a"), "earlier");
    // Three info files were there; the two restores took theirs along, and the one from before
    // remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(trash + "/info"), {}), 1);
}

TEST(AIToolControllerTest, AnExpiredPlanFailsWithTheEnginesSentenceAndMovesNothing)
{
    AIControllerHarness harness({aiItem("cache", AIToolKind::cache)});
    AIToolController &ai = *harness.controller;
    harness.scan();
    // Set only after the scan; planning does not look at it, so the refusal comes at the
    // confirmation.
    harness.engine->executeError = AIToolError::refused("This AI review expired. Scan again.");
    harness.clean();
    EXPECT_EQ(ai.phase(), Phase::failed);
    EXPECT_EQ(ai.errorMessage(), "This AI review expired. Scan again.");
    EXPECT_TRUE(ai.receipts().empty());
    // The failed plan is spent, but the result stays, so a new review can be requested.
    EXPECT_FALSE(ai.pendingPlan());
    EXPECT_TRUE(ai.result());
    EXPECT_TRUE(ActivityLog::all(harness.activity()).empty());
}

TEST(AIToolControllerTest, StopAndWaitEndsAfterTheStoppedRemovalIsBooked)
{
    std::vector<AIToolItem> items {aiItem("a", AIToolKind::cache), aiItem("b", AIToolKind::cache)};
    AIControllerHarness harness(items);
    AIToolController &ai = *harness.controller;
    // With nothing running the future is already finished when it is returned.
    EXPECT_TRUE(ai.stopAndWait().isFinished());
    harness.scan();
    harness.review();
    // Set after the review, because a held planning call would keep the review from settling.
    harness.engine->hold = true;
    // The engine reports the first item and then parks. The stop wakes it, and it ends before the
    // second, which leaves one receipt out of two and a finished, not a failed, phase.
    ai.confirmCleanup(*ai.pendingPlan());
    harness.waitHeld();
    EXPECT_EQ(ai.phase(), Phase::removing);
    QFuture<void> stopped = ai.stopAndWait();
    // Still open when the call returns; it ends while the wait below runs the event loop.
    EXPECT_FALSE(stopped.isFinished());
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 30'000));
    // Booked before the future ended: one item moved before the stop.
    EXPECT_EQ(ai.phase(), Phase::finished);
    EXPECT_EQ(ai.receipts().size(), 1u);
    const std::vector<ActivityRecord> history = ActivityLog::all(harness.activity());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].items, 1);
    EXPECT_FALSE(harness.operations.active());
}

// The wiring the application uses, over a fixture home: an old Codex temp folder is found,
// moved into the Trash, listed by Recover and put back from there.
TEST(AIToolControllerTest, TheEngineWiringCleansAnItemThatRecoverPutsBack)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";
    AIToolFixture home;
    home.makeFolder(".codex/.tmp/old");
    home.writeFile(".codex/.tmp/old/data");
    home.age(".codex/.tmp/old", std::chrono::days(30));
    AIToolEnvironment environment;
    environment.isFixture = true;
    environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> { return AIToolActivity {}; };
    const HomeLayout layout = HomeLayout::forHome(home.home(), ::getuid());
    auto preferences = std::make_shared<PropertyListStore>(home.root() + "/preferences.plist");
    AppOperationCoordinator operations;
    AIToolController ai(operations,
        AIToolControllerDependencies::forConfiguration(home.configuration(), environment, layout, preferences));
    const auto settle = [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !ai.isBusy(); }, 60'000)); };

    ai.scan();
    settle();
    ASSERT_TRUE(ai.result()) << ai.errorMessage().value_or("");
    // The old folder is selected by the scan itself, without a toggle.
    ASSERT_EQ(ai.selectedItems().size(), 1u);
    EXPECT_EQ(ai.selectedItems()[0].url, home / ".codex/.tmp/old");
    ai.requestCleanup();
    settle();
    ASSERT_TRUE(ai.pendingPlan()) << ai.errorMessage().value_or("");
    ai.confirmCleanup(*ai.pendingPlan());
    settle();
    ASSERT_EQ(ai.receipts().size(), 1u);
    EXPECT_EQ(ai.receipts()[0].status, AIToolReceiptStatus::movedToTrash) << ai.receipts()[0].message;

    // Made anew from the same layout, so the checks read from disk what the controller wrote
    // through its own records.
    const AIToolRemovalRecords records = AIToolRemovalRecords::forLayout(layout, home.configuration());
    const std::vector<RecoveryEntry> entries = RecoveryJournal::current(records.recoveryJournal, records.trash);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].feature, "AI Tidy-Up");
    EXPECT_EQ(entries[0].original, home / ".codex/.tmp/old");
    EXPECT_EQ(ActivityLog::all(records.activityLog).size(), 1u);
    const TrashLocation trash(home.configuration().trashFolder(), ::getuid(), "/proc/self/mountinfo");
    ASSERT_TRUE(RecoveryJournal::putBack(entries[0], records.recoveryJournal, trash));
    // The data is back in its old place, so the entry was not merely struck from the list.
    EXPECT_EQ(::access((home / ".codex/.tmp/old/data").c_str(), F_OK), 0);
}

} // namespace
} // namespace quarnvel::test
