/*
 * Moves reviewed app data into the Trash of fixture homes on disk, then checks both the reported
 * outcome and where the files ended up. Making a plan also registers its entries with the local
 * transport; a removal uses those registrations and returns a receipt for each entry. Hooks given
 * to the transport run just before or just after the rename, so a test can change the disk at that
 * exact point. Refusals and receipts are compared word for word, so rewording a message means
 * changing it here too. The last two tests call the file system helpers directly, to pin a chain
 * of parent folders and to walk a tree under limits.
 */
#include "apps/inventory/AppsLocalTrashTransport.h"

#include "AppsRemovalFixture.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsRemoval.h"
#include "apps/inventory/AppsRemovalFilesystem.h"
#include "apps/inventory/AppsRemovalRecords.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/RecoveryJournal.h"
#include "platform/Sys.h"
#include "support/DesktopTrash.h"
#include "support/FileChecks.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// The related data of the fixture planned for clearing, through a local transport with hooks.
struct HookedPlan {
    // Member order matters: configuration is initialized from home, and destruction runs in
    // reverse, so removal and transport are gone before the home they work on.
    RemovalHome home;
    AppsConfiguration configuration = home.configuration();
    std::shared_ptr<AppsLocalTrashTransport> transport;
    std::unique_ptr<AppsRemoval> removal;
    // A result needs a value or an error from the start, so the plan begins as a refusal until the
    // constructor replaces it.
    AppsResult<AppsRemovalPlan> plan = std::unexpected(AppsError::refused("not planned"));

    // The hooks function receives this object half built: home and configuration are ready, but
    // transport, removal and plan are not. It may therefore lay out Trash folders before the
    // review, but must not touch the other three yet. An empty function gives the transport no
    // hooks at all.
    explicit HookedPlan(std::function<AppsLocalTrashTransport::FixtureHooks(HookedPlan &)> hooks = {})
    {
        transport = std::make_shared<AppsLocalTrashTransport>(
            configuration, hooks ? std::optional(hooks(*this)) : std::nullopt);
        removal = std::make_unique<AppsRemoval>(configuration, transport);
        const auto reviewed = home.review(configuration);
        // Planning is what registers the two entries with the transport. The pointer is shared, so
        // a test can call the transport directly and still meet the registrations made here.
        plan = removal->makePlan(reviewed.inventory, reviewed.associations, reviewed.select(false, allData));
        // Fatal assertions cannot be used in a constructor, so a failure is only recorded here.
        // Each test must assert the plan again before it dereferences it.
        EXPECT_TRUE(plan) << plan.error().message();
    }
    [[nodiscard]] std::string support() const { return home.fixture / supportFolder; }
};

TEST(AppsLocalTrashTransportTest, EachRegistrationServesOneMatchingRequest)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    HookedPlan planned;
    ASSERT_TRUE(planned.plan);
    AppsLocalTrashTransport &transport = *planned.transport;
    const AppsRemovalEntry support = planned.plan->entries[0];
    const AppsRemovalEntry preferences = planned.plan->entries[1];
    const char *const unregistered = "The Trash request lacks reviewed namespace provenance.";

    // A registration under another namespace is refused outright, and the entries registered by
    // the plan stay usable, as the later move of the preferences shows.
    const auto otherNamespace = transport.registerEntries({}, {}, "another namespace");
    ASSERT_FALSE(otherNamespace);
    EXPECT_EQ(otherNamespace.error().message(), "The Trash transport belongs to a different namespace.");

    AppsRemovalEntry changed = support;
    // One byte more than the reviewed estimate is enough to make the request differ from its
    // registration.
    changed.estimatedBytes += 1;
    const auto refused = transport.trash({changed}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), unregistered);
    // This entry is exactly the planned one, yet it is refused too: the mismatched request above
    // already used up the registration. A caller cannot try variations until one fits.
    const auto consumed = transport.trash({support}, {});
    ASSERT_FALSE(consumed);
    EXPECT_EQ(consumed.error().message(), unregistered);
    EXPECT_TRUE(exists(planned.support()));

    // The display name alone may differ; the refused namespace left this registration in place.
    AppsRemovalEntry renamed = preferences;
    renamed.displayName = "Shown otherwise";
    const auto moved = transport.trash({renamed}, {});
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(moved->status, AppsTrashStatus::trashed);
    // The successful move used up this registration as well, so repeating the request meets the
    // same refusal as an entry that was never registered.
    const auto again = transport.trash({preferences}, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), unregistered);
}

TEST(AppsLocalTrashTransportTest, MovesAreCheckedAroundTheRenameAndUndoneWhenProvablySafe)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    using Hooks = AppsLocalTrashTransport::FixtureHooks;
    // Expected outcome for the first receipt. A failed status alone does not say where the folder
    // is: it can be back at its source or still in the Trash, so both flags are given separately.
    struct Case {
        const char *name;
        std::function<Hooks(HookedPlan &)> hooks;
        AppsTrashStatus status;
        const char *message;
        bool inTrash; // the folder ends in the Trash (else back at its source)
        bool destination;
    };
    const std::string prefix = "Trash verification failed. ";
    // Hooks act on the first entry, the support folder, only.
    const auto once = [](auto action) {
        // The flag sits behind a shared pointer because std::function copies its callable, and all
        // copies must agree on whether the action ran. The first call finds false, sets true and
        // runs the action; later calls, such as the one for the second entry, succeed without
        // doing anything.
        return [action, done = std::make_shared<bool>(false)](auto &&...arguments) -> AppsResult<void> {
            if (std::exchange(*done, true))
                return {};
            return action(arguments...);
        };
    };
    // The cases keep bare character pointers into these strings, so the strings must be declared
    // before the table and stay unchanged while it is in use.
    const std::string preserved = prefix + "The captured object was preserved in the Trash. ";
    const std::string restored = prefix + "The captured object was restored to its source name. ";
    const std::string newAtSource = preserved
        + "A new object appeared at the original source path; the captured tree has been preserved in Trash.";
    const std::string hookFailed = restored + "hook failed";
    const std::string changedAfter = restored + "The selected directory's reviewed identity or contents changed.";
    const Case cases[] = {
        {"unchanged", {}, AppsTrashStatus::trashed,
            "Moved to Trash. Size is the reviewed estimate; physical free space is not verified.", true, true},
        {"file grown just before the move",
            [&](HookedPlan &p) {
                // The first slot runs before the rename. The change is noticed while the folder is
                // still at its source, so the message has no verification prefix and there is
                // nothing to undo.
                return Hooks {once([support = p.support()] {
                                  std::ofstream(support + "/notes", std::ios::app) << "x";
                                  return AppsResult<void> {};
                              }),
                    {}};
            },
            AppsTrashStatus::failed, "The selected directory's reviewed identity or contents changed.", false, false},
        {"new object at the source right after the move",
            [&](HookedPlan &p) {
                // The second slot runs after the rename. With a new folder at the source name,
                // moving the old one back would collide with it, so the tree stays in the Trash
                // and the receipt still gives its destination.
                return Hooks {{}, once([support = p.support()](const std::string &) {
                                  fs::create_directory(support);
                                  return AppsResult<void> {};
                              })};
            },
            AppsTrashStatus::failed, newAtSource.c_str(), true, true},
        {"failed check after the move",
            [&](HookedPlan &) {
                // Nothing on disk stands in the way here, so a failing check after the rename
                // leads to the move being undone, and the hook's own message is appended to the
                // report.
                return Hooks {{}, once([](const std::string &) -> AppsResult<void> {
                                  return std::unexpected(AppsError::refused("hook failed"));
                              })};
            },
            AppsTrashStatus::failed, hookFailed.c_str(), false, false},
        {"moved tree changed",
            [&](HookedPlan &) {
                // The edit is made inside the Trash. The tree goes back to its source although its
                // contents no longer match the review, since the source name is still free.
                return Hooks {{}, once([](const std::string &destination) {
                                  std::ofstream(destination + "/notes", std::ios::app) << "x";
                                  return AppsResult<void> {};
                              })};
            },
            AppsTrashStatus::failed, changedAfter.c_str(), false, false},
        {"its name taken in the Trash by another item",
            [&](HookedPlan &p) {
                // The other item gets both a file and its listing, because the comparison of
                // listed and held names at the end of the loop covers it too.
                p.home.fixture.makeFolder("Trash", 0700);
                p.home.fixture.makeFolder("Trash/files", 0700);
                p.home.fixture.makeFolder("Trash/info", 0700);
                p.home.fixture.writeFile("Trash/files/com.example.app", "another");
                p.home.fixture.writeFile(
                    "Trash/info/com.example.app.trashinfo", "[Trash Info]\nPath=/elsewhere/com.example.app\n");
                return Hooks {};
            },
            AppsTrashStatus::trashed,
            "Moved to Trash. Size is the reviewed estimate; physical free space is not verified.", true, true},
        {"Trash readable by the group",
            [&](HookedPlan &p) {
                p.home.fixture.makeFolder("Trash", 0700);
                // Only this folder differs from the accepted layout: 0750 lets the group read and
                // enter it, where 0700 admits the owner alone.
                p.home.fixture.makeFolder("Trash/files", 0750);
                p.home.fixture.makeFolder("Trash/info", 0700);
                return Hooks {};
            },
            AppsTrashStatus::failed, "The Trash directory is not privately owned by the current user.", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home and plan, since registrations are used up and hooks leave
        // changes on disk.
        HookedPlan planned(c.hooks);
        ASSERT_TRUE(planned.plan);
        // The call as a whole succeeds even when an entry fails; the failure is reported in that
        // entry's receipt.
        const auto result = planned.removal->remove(*planned.plan);
        ASSERT_TRUE(result) << result.error().message();
        ASSERT_EQ(result->receipts.size(), 2u);
        const AppsTrashReceipt &receipt = result->receipts[0];
        EXPECT_EQ(receipt.status, c.status);
        EXPECT_EQ(receipt.message, c.message);
        EXPECT_EQ(receipt.destination.has_value(), c.destination);
        if (receipt.destination) {
            EXPECT_TRUE(exists(*receipt.destination + "/state/db"));
        }
        // The test looks for the database file instead of the folder. When a new object appears at
        // the source, the folder exists there again but is empty, and only the missing state/db
        // shows that the original is still in the Trash.
        EXPECT_EQ(exists(planned.support() + "/state/db"), !c.inTrash);
        if (std::string(c.name) == "Trash readable by the group") {
            EXPECT_TRUE(fs::is_empty(planned.home.fixture / "Trash/files"));
        }
        // The desktop lists exactly what the Trash holds: an item put back took its listing along.
        const std::string trash = planned.home.fixture / "Trash";
        // Iterating over a missing folder would throw, so the listing check is skipped when no
        // Trash was set up.
        if (!exists(trash + "/info"))
            continue;
        // Listings lose their last extension before the comparison: com.example.app.trashinfo
        // becomes com.example.app, the name of the item itself. The sets include the second entry
        // and any item placed there beforehand.
        std::set<std::string> listed;
        std::set<std::string> held;
        for (const auto &info : fs::directory_iterator(trash + "/info"))
            listed.insert(info.path().stem().string());
        for (const auto &item : fs::directory_iterator(trash + "/files"))
            held.insert(item.path().filename().string());
        EXPECT_EQ(listed, held);
        if (receipt.destination) {
            // The name is taken from the receipt instead of the source path, because an item may
            // need a different name in the Trash when its own is taken.
            const std::string name = fs::path(*receipt.destination).filename();
            EXPECT_EQ(desktopTrashPaths(trash)[name], planned.support());
        }
    }
}

// A removal killed right after its first entry reached the Trash, before any outcome: its
// intent, written before anything moved, lets Recover list that entry at the next start, and
// the entry that never began left nothing in the Trash.
TEST(AppsLocalTrashTransportTest, ARemovalCutShortIsSettledFromItsIntent)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // No wrapper limits this hook to one call, as the first call ends the process. SIGKILL cannot
    // be caught, so no handler or destructor gets to tidy up or record an outcome.
    HookedPlan planned([](HookedPlan &) {
        return AppsLocalTrashTransport::FixtureHooks {{}, [](const std::string &) -> AppsResult<void> {
            ::raise(SIGKILL);
            return {};
        }};
    });
    ASSERT_TRUE(planned.plan);
    ASSERT_EQ(planned.plan->entries.size(), 2u);
    const AppsRemovalRecords records = AppsRemovalRecords::forLayout(
        HomeLayout::forHome(planned.home.fixture.home(), ::getuid()), planned.configuration);
    // The plan is made in the test process, and only the removal runs inside the call that expects
    // to be killed.
    ASSERT_TRUE(killedIn([&] { (void)records.remove(*planned.removal, *planned.plan, systemNow); }));

    // What the killed process knew in memory is lost, so the entry has to be found from the
    // journal and the Trash on disk.
    const auto listed = RecoveryJournal::current(records.recoveryJournal, records.trash);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].feature, "Apps");
    EXPECT_EQ(listed[0].original, planned.plan->entries[0].url);
    EXPECT_TRUE(exists(listed[0].trashed + "/state/db"));
    EXPECT_TRUE(exists(planned.plan->entries[1].url));
    // One item and one listing: the second entry had not even claimed a name in the Trash when the
    // process died.
    EXPECT_EQ(std::distance(fs::directory_iterator(planned.home.fixture / "Trash/files"), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(planned.home.fixture / "Trash/info"), {}), 1);
}

// A Trash name that cannot be claimed says why, as the page shows it: a full disk is a full
// disk.
TEST(AppsLocalTrashTransportTest, ATrashNameThatCannotBeClaimedSaysWhy)
{
    struct Case {
        int code;
        const char *shown;
    };
    const Case cases[] = {
        {ENOSPC, "The disk is full, so nothing was moved. Free some space, then try again."},
        {EDQUOT, "The disk is full, so nothing was moved. Free some space, then try again."},
        {EROFS, "The item couldn't be listed in the Trash: Read-only file system."},
    };
    for (const Case &c : cases) {
        // The failure is built by hand from an error code, so no full or read-only disk is needed.
        // The code must survive the conversion, and the shown text is checked after the message
        // has passed through the friendly wording.
        const AppsError error = AppsLocalTrashTransport::claimFailure({"writeInfo", c.code});
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(FriendlyMessage::text(error.message(), FriendlyMessage::Context::action), c.shown) << c.code;
    }
}

TEST(AppsLocalTrashTransportTest, PinnedChainsNoticeReplacedAndDetachedParents)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fixture.makeFolder("a/b/c");
    // The chain pins every folder from the root down to c, in that order, which is why the first
    // identity is "/" and the last is the folder asked for.
    const auto chain = AppsRemovalFilesystem::openChain(fixture / "a/b/c");
    ASSERT_TRUE(chain) << chain.error().message();
    EXPECT_EQ(chain->identities.front().path, "/");
    EXPECT_EQ(chain->identities.back().path, fixture / "a/b/c");
    EXPECT_TRUE(chain->verifyAttached());
    // The final component is left out and need not exist: there is no item in c, and the result
    // equals the chain opened for c itself.
    const auto ancestors = AppsRemovalFilesystem::ancestors(fixture / "a/b/c/item");
    ASSERT_TRUE(ancestors);
    EXPECT_EQ(*ancestors, chain->identities);

    // The pinned folder lives on under its new name while a different one takes the old path. A
    // check that only asked whether a/b exists would miss the swap.
    fs::rename(fixture / "a/b", fixture / "a/moved");
    fs::create_directory(fixture / "a/b");
    const auto detached = chain->verifyAttached();
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error().message(), "A pinned parent directory was detached or replaced.");
    ::chmod((fixture / "a/moved").c_str(), 0700);
    // The path is still detached at this point, but the altered mode of the pinned folder is what
    // gets reported.
    const auto changed = chain->verifyAttached();
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "A pinned parent directory changed.");

    fixture.makeSymlink("moved", "a/link");
    // The folder c can be reached through the link, so the refusal comes from the link and not
    // from a missing path.
    const auto linked = AppsRemovalFilesystem::openChain(fixture / "a/link/c");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(), "Cannot pin a parent directory without following links.");
    const auto relative = AppsRemovalFilesystem::openChain("a/b");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message(), "The source path is not a normalized absolute file URL.");
}

TEST(AppsLocalTrashTransportTest, WalksRefuseWhatAReviewedTreeMayNotHold)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        const char *name;
        // Runs after the tree and configuration exist, so a case can add to the tree or lower a
        // limit. A null refusal means the walk must succeed.
        std::function<void(AppsFixture &, AppsConfiguration &)> prepare;
        const char *refusal;
    };
    const Case cases[] = {
        {"a plain tree", [](AppsFixture &, AppsConfiguration &) {}, nullptr},
        {"a pipe",
            [](AppsFixture &f, AppsConfiguration &) { ASSERT_EQ(::mkfifo((f / "tree/d/pipe").c_str(), 0600), 0); },
            "The selected tree contains an unsupported special file."},
        {"too deep", [](AppsFixture &, AppsConfiguration &c) { c.maximumTreeDepth = 0; },
            "The selected tree exceeds the reviewed traversal limit."},
        {"too many entries", [](AppsFixture &, AppsConfiguration &c) { c.maximumEntriesPerItem = 3; },
            "The selected tree exceeds the reviewed entry limit."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppsFixture fixture;
        // Below the root this makes four entries: d, d/file, other and link. That is one more than
        // the limit of 3 in the last case, and d/file lies deeper than a depth limit of 0 permits.
        fixture.writeFile("tree/d/file", "contents");
        fixture.writeFile("tree/other", "contents");
        fixture.makeSymlink("d/file", "tree/link");
        AppsConfiguration configuration = fixture.configuration();
        c.prepare(fixture, configuration);
        const auto folder = AppsFS::openDirectory(fixture / "tree");
        ASSERT_TRUE(folder);
        // The walk is given the device and mount of the opened root, taken from its descriptor so
        // that they describe the very folder being walked.
        const auto stat = sys::fstat(folder->get());
        std::vector<AppsFileRecord> records;
        const auto walked = AppsRemovalFilesystem::walk(folder->get(), {}, 0, {stat->device, stat->mountId},
            configuration, AppsRemovalFilesystem::Ownership::userOnly, records);
        if (!c.refusal) {
            ASSERT_TRUE(walked) << walked.error().message();
            // Five records for four entries below the root: the root is recorded too, and the link
            // counts as an entry of its own.
            EXPECT_EQ(records.size(), 5u);
            continue;
        }
        ASSERT_FALSE(walked);
        EXPECT_EQ(walked.error().message(), c.refusal);
    }
}

} // namespace
} // namespace quarnvel::test
