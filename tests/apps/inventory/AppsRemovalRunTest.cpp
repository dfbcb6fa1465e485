/*
 * Runs issued plans against fixture homes and checks the receipts together with what is on disk
 * afterwards. Planned does the review and the planning; a test then changes the plan, the files,
 * the transport or the stop token and calls remove(). The engine runs only the plan it last
 * issued, and only once, and it checks every entry before the first move. After that, failures are
 * handled entry by entry: a failed data item lets the run go on, while a bundle that stays in
 * place ends it.
 */
#include "AppsRemovalFixture.h"
#include "apps/inventory/AppsRemoval.h"
#include "apps/inventory/AppsRemovalRecords.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "support/DesktopTrash.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// One answer for a changed, foreign, used or superseded plan; the caller's remedy is the same, a
// fresh scan.
const char *const notIssued
    = "This removal plan was not issued by this session, or it was changed. Review a fresh scan.";

// Every object below root: type, permissions and contents, for byte-for-byte comparisons.
std::map<std::string, std::string> treeOf(const std::string &root)
{
    std::map<std::string, std::string> tree;
    // The root itself is not among its own entries, so its permissions are not part of the
    // comparison.
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // lstat describes a symbolic link itself, so a link that replaced a file shows as a
        // different type and is not followed.
        struct stat info { };
        ::lstat(entry.path().c_str(), &info);
        // st_mode holds the type and the permission bits, so a file restored with the right bytes
        // but the wrong mode still differs.
        std::string description = std::to_string(info.st_mode) + ":";
        if (S_ISREG(info.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            description += std::string(std::istreambuf_iterator<char>(in), {});
        }
        tree[relative] = description;
    }
    return tree;
}

// The Trash folder of a fixture: what sits in its files/ folder.
std::vector<std::string> trashed(const RemovalHome &home)
{
    std::vector<std::string> found;
    const std::string files = home.fixture / "Trash/files";
    // A Trash that has no files folder yet counts as empty; the iterator would throw on a missing
    // path.
    if (!exists(files))
        return found;
    for (const auto &entry : fs::recursive_directory_iterator(files))
        found.push_back(fs::relative(entry.path(), files).string());
    return found;
}

// A home taken through scan and planning, ready for remove(). The order of the members matters:
// they are initialised as declared, and the configuration needs the home while the review needs
// both.
struct Planned {
    RemovalHome home;
    AppsConfiguration configuration = home.configuration();
    RemovalHome::Reviewed reviewed = home.review(configuration);
    std::unique_ptr<AppsRemoval> removal;
    // Starts as a refusal, since there is no plan until the constructor body has run.
    AppsResult<AppsRemovalPlan> plan = std::unexpected(AppsError::refused("not planned"));

    explicit Planned(std::shared_ptr<AppsTrashTransport> transport = {}, std::function<void(RemovalHome &)> before = {})
    {
        // The member initialisers have already scanned the home, so a change made here needs a
        // second review, or a bundle it adds would be missing from the plan.
        if (before) {
            before(home);
            reviewed = home.review(configuration);
        }
        removal = std::make_unique<AppsRemoval>(configuration, std::move(transport));
        AppsRemovalSelection selection = reviewed.select(true, allData);
        // select() only knows applications with a related-data result; this adds each one in the
        // inventory.
        for (const AppsApplication &app : reviewed.inventory.apps)
            selection.binaryAppIDs.insert(app.id);
        plan = removal->makePlan(reviewed.inventory, reviewed.associations, selection);
        // A constructor cannot use a fatal assertion, so tests check the plan again before they
        // dereference it.
        EXPECT_TRUE(plan) << plan.error().message();
    }
};

// Remove, then Put Back from Recover: every byte returns, the records say "Apps".
TEST(AppsRemovalRunTest, RemovedApplicationAndDataComeBackFromRecoverByteForByte)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    Planned planned; // the engine as the application builds it: configuration only
    RemovalHome &home = planned.home;
    ASSERT_TRUE(planned.plan);
    // Taken before the removal. The bundle lies outside the home folder, so it needs a comparison
    // of its own.
    const auto before = treeOf(home.fixture.root() + "/home");
    const auto bundleBefore = treeOf(home.appID());

    const HomeLayout layout = HomeLayout::forHome(home.fixture.home(), ::getuid());
    const AppsRemovalRecords records = AppsRemovalRecords::forLayout(layout, planned.configuration);
    // Goes through the records object and not straight to the engine, so that the run also reaches
    // the activity log and the recovery journal that are read below.
    const auto result = records.remove(*planned.removal, *planned.plan, planned.configuration.environment.now);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->receipts.size(), 3u);
    EXPECT_FALSE(result->cancelled);
    EXPECT_TRUE(result->notInRecover.empty());
    // Receipts come in plan order, so receipt i belongs to entry i.
    for (std::size_t i = 0; i < 3; ++i) {
        const AppsTrashReceipt &receipt = result->receipts[i];
        const AppsRemovalEntry &entry = planned.plan->entries[i];
        EXPECT_EQ(receipt.status, AppsTrashStatus::trashed) << receipt.message;
        EXPECT_EQ(receipt.estimatedBytesMoved, entry.estimatedBytes);
        EXPECT_EQ(
            receipt.message, "Moved to Trash. Size is the reviewed estimate; physical free space is not verified.");
        ASSERT_TRUE(receipt.destination);
        EXPECT_EQ(fs::path(*receipt.destination).parent_path(), home.fixture / "Trash/files");
        EXPECT_TRUE(exists(*receipt.destination));
        EXPECT_FALSE(exists(entry.url));
        // The desktop lists each item at its own place.
        const std::string name = fs::path(*receipt.destination).filename().string();
        // Looks up the name the item has in the Trash and expects its original path, which is what
        // a desktop needs to restore it.
        EXPECT_EQ(desktopTrashPaths(home.fixture / "Trash")[name], entry.url);
    }

    const auto activity = ActivityLog::all(records.activityLog);
    // One run is one activity with 3 items, not three activities.
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity.front().feature, "Apps");
    EXPECT_EQ(activity.front().items, 3);
    EXPECT_FALSE(activity.front().permanent);
    const auto batches = RecoveryBatch::group(RecoveryJournal::current(records.recoveryJournal, records.trash));
    // The journal's three entries form a single batch, so one Put Back returns the application and
    // its data together.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches.front().feature, "Apps");
    ASSERT_EQ(batches.front().entries.size(), 3u);
    // The log and the journal must report the same total for the same run.
    EXPECT_EQ(activity.front().bytes, batches.front().bytes());

    const auto restored = RecoveryJournal::putBack(
        batches.front(), records.recoveryJournal, AppsLocalTrashTransport::trashLocation(planned.configuration));
    EXPECT_EQ(restored.restored, 3);
    EXPECT_TRUE(restored.failures.empty());
    EXPECT_EQ(treeOf(home.appID()), bundleBefore);
    auto after = treeOf(home.fixture.root() + "/home");
    after.erase(".local"); // the records the removal wrote
    // Each object has its own key in the map, so dropping the folder's key alone would leave the
    // files below it.
    std::erase_if(after, [](const auto &item) { return item.first.starts_with(".local/"); });
    EXPECT_EQ(after, before);
    // Put Back moves the items out, so no second copy stays in the Trash.
    EXPECT_TRUE(trashed(home).empty());
}

// Shows that the engine compares the whole plan with the one it issued, and that a plan is used up
// by a run or by a refused attempt.
TEST(AppsRemovalRunTest, APlanRunsOnceAndOnlyAsIssued)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *name;
        std::function<AppsResult<AppsRemovalResult>(Planned &)> run;
    };
    const Case cases[] = {
        {"changed creation time",
            [](Planned &p) {
                AppsRemovalPlan changed = *p.plan;
                // A single second, or a single byte in the next case, is enough to make it a
                // different plan.
                changed.createdAt += std::chrono::seconds(1);
                return p.removal->remove(changed);
            }},
        {"changed entry",
            [](Planned &p) {
                AppsRemovalPlan changed = *p.plan;
                changed.entries.front().estimatedBytes += 1;
                return p.removal->remove(changed);
            }},
        {"reordered entries",
            [](Planned &p) {
                AppsRemovalPlan changed = *p.plan;
                // The same entries in another order are refused too, because the order decides
                // what moves first.
                std::swap(changed.entries[0], changed.entries[1]);
                return p.removal->remove(changed);
            }},
        {"issued by another engine",
            [](Planned &p) {
                AppsRemoval other(p.configuration);
                // The second engine has the same configuration but issued nothing. The engine that
                // did issue the plan is not called, so this case is left out of the repeat check
                // below.
                return other.remove(*p.plan);
            }},
        {"a later planning call, even a failed one",
            [](Planned &p) {
                (void)p.removal->makePlan(p.reviewed.inventory, p.reviewed.associations, {});
                // The empty selection makes that planning call fail, yet it has already cancelled
                // the earlier plan.
                return p.removal->remove(*p.plan);
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Planned planned;
        ASSERT_TRUE(planned.plan);
        const auto refused = c.run(planned);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), notIssued);
        // The refusal forgot the plan: not even the original runs now.
        if (std::string(c.name) != "issued by another engine") {
            const auto again = planned.removal->remove(*planned.plan);
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error().message(), notIssued);
        }
        // A refused plan leaves the application where it was.
        EXPECT_TRUE(exists(planned.home.appID()));
    }

    Planned twice;
    ASSERT_TRUE(twice.plan);
    const auto first = twice.removal->remove(*twice.plan);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->trashedCount(), 3);
    const auto second = twice.removal->remove(*twice.plan);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), notIssued);
    // The listing is recursive, but only the bundle's top folder has exactly this relative path. A
    // count of 1 shows that the second call moved nothing more.
    EXPECT_EQ(std::ranges::count(trashed(twice.home), std::string("Example.app")), 1);
}

// Anything changed between review and move stops the whole plan before the first move.
TEST(AppsRemovalRunTest, ObjectsChangedAfterPlanningAreRefusedAndNothingMoves)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *name;
        std::function<void(RemovalHome &)> change;
        // The messages differ by the check that notices the change, so each row also pins which
        // one does.
        const char *refusal;
    };
    const Case cases[] = {
        {"bundle file grown",
            [](RemovalHome &h) { std::ofstream(h.appID() + "/Contents/MacOS/main", std::ios::app) << "x"; },
            "An application's identity, contents, or removal eligibility changed. Scan again."},
        {"data file replaced by an equal copy",
            [](RemovalHome &h) {
                // The new file has the same name and the same bytes, so comparing contents would
                // miss it; the reviewed identity is what differs.
                fs::remove(h.fixture / (supportFolder + "/notes"));
                h.fixture.writeFile(supportFolder + "/notes", "notes");
            },
            "The selected directory's reviewed identity or contents changed."},
        {"preferences grown", [](RemovalHome &h) { std::ofstream(h.fixture / preferencesFile, std::ios::app) << "x"; },
            "The associated file changed before verification."},
        {"data folder renamed",
            [](RemovalHome &h) { fs::rename(h.fixture / supportFolder, h.fixture / (supportFolder + ".old")); },
            "Cannot pin the selected directory without following links."},
        {"parent swapped for a link",
            [](RemovalHome &h) {
                // The relative link points to the renamed folder next to it, so the old path still
                // reaches the very same file. It is refused because parent folders are opened
                // without following links.
                fs::rename(h.fixture / "home/Library/Preferences", h.fixture / "home/Library/Moved");
                fs::create_directory_symlink("Moved", h.fixture / "home/Library/Preferences");
            },
            "Cannot pin a parent directory without following links."},
        {"parent swapped for another folder",
            [](RemovalHome &h) {
                // No link this time: the new parent is a real folder with a copy of the file, so
                // the parent's own identity has to be compared.
                fs::rename(h.fixture / "home/Library/Preferences", h.fixture / "home/Library/Moved");
                fs::create_directory(h.fixture / "home/Library/Preferences");
                fs::copy(h.fixture / "home/Library/Moved/com.example.app.plist", h.fixture / preferencesFile);
            },
            "A selected location's parent directory was replaced."},
        {"bundle renamed", [](RemovalHome &h) { fs::rename(h.appID(), h.fixture / "Applications/Renamed.app"); },
            "Installed application ownership changed before the Trash move."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Planned planned;
        ASSERT_TRUE(planned.plan);
        // Happens after planning and before remove(), the gap this test is about.
        c.change(planned.home);
        const auto result = planned.removal->remove(*planned.plan);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.refusal);
        // The preferences file is the second entry. An empty Trash in its cases shows that the
        // support folder, the first entry, was not moved before the second one was checked.
        EXPECT_TRUE(trashed(planned.home).empty());
        // The renamed folder is the exception, because its notes now lie under the ".old" name.
        EXPECT_TRUE(
            exists(planned.home.fixture / supportFolder + "/notes") || std::string(c.name) == "data folder renamed");
    }
}

TEST(AppsRemovalRunTest, AParentSwappedMidRunFailsThatEntryAndTheRestGoesOn)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    Planned planned;
    ASSERT_TRUE(planned.plan);
    RemovalHome &home = planned.home;
    std::vector<AppsTrashReceipt> seen;
    // The callback runs after each receipt and before the next entry, which lets the test change
    // the disk in the middle of a run.
    const auto result = planned.removal->remove(*planned.plan, [&](const AppsTrashReceipt &receipt) {
        seen.push_back(receipt);
        // Swaps once only, after the support folder has moved and before the preferences file is
        // handled.
        if (seen.size() != 1)
            return;
        fs::rename(home.fixture / "home/Library/Preferences", home.fixture / "home/Library/Moved");
        fs::create_directory(home.fixture / "home/Library/Preferences");
        // Renamed and not copied, so the file is still the reviewed one and only its parent folder
        // is new.
        fs::rename(home.fixture / "home/Library/Moved/com.example.app.plist", home.fixture / preferencesFile);
    });
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->receipts.size(), 3u);
    // The callback must see the same receipts in the same order as the final result, the failed
    // one included.
    EXPECT_EQ(seen, result->receipts);
    EXPECT_EQ(result->receipts[0].status, AppsTrashStatus::trashed);
    EXPECT_EQ(result->receipts[1].status, AppsTrashStatus::failed);
    EXPECT_EQ(result->receipts[1].message, "A selected location's parent directory was replaced.");
    EXPECT_FALSE(result->receipts[1].destination);
    // A data item that could not be moved does not hold back the application. The checks before
    // the first move had passed, so this is one entry's failure and not a refusal of the plan.
    EXPECT_EQ(result->receipts[2].status, AppsTrashStatus::trashed);
    EXPECT_TRUE(exists(home.fixture / preferencesFile));
    EXPECT_FALSE(exists(home.appID()));
}

// A transport that answers from a script instead of moving anything.
class ScriptedTransport : public AppsTrashTransport {
public:
    std::function<AppsTrashReceipt(const AppsRemovalEntry &)> answer;
    AppsResult<AppsTrashReceipt> trash(const AppsTrashRequest &request, std::stop_token) override
    {
        // Passes on whatever the script says, unchecked, so that the engine's own checks are what
        // the test measures.
        return answer(request.entry);
    }
};

TEST(AppsRemovalRunTest, TransportReceiptsAreCheckedAndAStayingBundleEndsTheRun)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // Matches the entry's id and path but has no destination and 0 bytes moved; the scripts fill
    // in what their case needs.
    const auto receipt = [](const AppsRemovalEntry &entry, AppsTrashStatus status) {
        return AppsTrashReceipt {entry.id, entry.url, std::nullopt, status, 0, "scripted"};
    };
    struct Case {
        const char *name;
        std::function<AppsTrashReceipt(const AppsRemovalEntry &)> answer;
        std::vector<std::pair<AppsTrashStatus, std::string>> expected; // per receipt; "" for the scripted text
    };
    const std::string inconsistent = "The Trash transport returned an inconsistent receipt.";
    const Case cases[] = {
        {"trashed without a destination, or with another size; then a bundle is kept",
            [&](const AppsRemovalEntry &entry) {
                // The bundle honestly reports that it was kept. That receipt is accepted as it is,
                // and it ends the run.
                if (entry.isApplication)
                    return receipt(entry, AppsTrashStatus::kept);
                AppsTrashReceipt r = receipt(entry, AppsTrashStatus::trashed);
                r.estimatedBytesMoved = entry.estimatedBytes;
                // Each data receipt breaks one rule: the support folder has the right size but no
                // destination, and the preferences file has a destination but one byte more than
                // its estimate.
                if (entry.kind == AppsAssociatedKind::preferences) {
                    r.destination = "/elsewhere";
                    r.estimatedBytesMoved += 1;
                }
                return r;
            },
            {{AppsTrashStatus::failed, inconsistent}, {AppsTrashStatus::failed, inconsistent},
                {AppsTrashStatus::kept, ""}}},
        {"a bundle claimed trashed but still installed",
            [&](const AppsRemovalEntry &entry) {
                // These receipts are complete, so they pass the receipt check although nothing
                // moved. Before the second bundle the engine looks at the disk again, finds the
                // first one still installed, and records a failure for the fourth entry.
                AppsTrashReceipt r = receipt(entry, AppsTrashStatus::trashed);
                r.destination = "/elsewhere";
                r.estimatedBytesMoved = entry.estimatedBytes;
                return r;
            },
            {{AppsTrashStatus::trashed, ""}, {AppsTrashStatus::trashed, ""}, {AppsTrashStatus::trashed, ""},
                {AppsTrashStatus::failed, "An application reappeared at a previously moved path."}}},
        {"cancelled by the transport",
            [&](const AppsRemovalEntry &entry) { return receipt(entry, AppsTrashStatus::cancelled); },
            {{AppsTrashStatus::cancelled, ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<ScriptedTransport>();
        transport->answer = c.answer;
        // Two bundles: the second may only be reached once the first is gone.
        Planned planned(
            transport, [](RemovalHome &h) { h.fixture.makeBundle("Applications/Other.app", "com.example.other"); });
        ASSERT_TRUE(planned.plan);
        // Two data items and two bundles.
        ASSERT_EQ(planned.plan->entries.size(), 4u);
        const auto result = planned.removal->remove(*planned.plan);
        ASSERT_TRUE(result) << result.error().message();
        // The number of receipts shows where the run stopped: 3 when the first bundle was kept,
        // with none for the second, and 1 when the transport cancelled at the first entry.
        ASSERT_EQ(result->receipts.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(result->receipts[i].status, c.expected[i].first) << i;
            EXPECT_EQ(result->receipts[i].message, c.expected[i].second.empty() ? "scripted" : c.expected[i].second)
                << i;
        }
        // Only a cancelled receipt marks the result as cancelled; a kept or failed bundle ends the
        // run without that mark.
        EXPECT_EQ(result->cancelled, c.expected.back().first == AppsTrashStatus::cancelled);
    }
}

TEST(AppsRemovalRunTest, CancellationStopsBeforeTheNextEntry)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    Planned before;
    ASSERT_TRUE(before.plan);
    std::stop_source early;
    // Stopped before the call: the result is still a success value, marked as cancelled and
    // without receipts, and not an error.
    early.request_stop();
    const auto nothing = before.removal->remove(*before.plan, {}, early.get_token());
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->cancelled);
    EXPECT_TRUE(nothing->receipts.empty());
    EXPECT_TRUE(exists(before.home.appID()));

    Planned during;
    ASSERT_TRUE(during.plan);
    std::stop_source stop;
    // The stop is requested once the first receipt is out, so it takes effect before the second
    // entry.
    const auto some = during.removal->remove(
        *during.plan, [&](const AppsTrashReceipt &) { stop.request_stop(); }, stop.get_token());
    ASSERT_TRUE(some);
    EXPECT_TRUE(some->cancelled);
    ASSERT_EQ(some->receipts.size(), 1u);
    // The finished move keeps its trashed receipt, so a cancelled run can still have moved
    // something and callers have to read the receipts.
    EXPECT_EQ(some->receipts.front().status, AppsTrashStatus::trashed);
    EXPECT_TRUE(exists(during.home.appID()));
    EXPECT_TRUE(exists(during.home.fixture / preferencesFile));
}

} // namespace
} // namespace quarnvel::test
