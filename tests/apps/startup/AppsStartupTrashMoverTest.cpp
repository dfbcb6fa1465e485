/*
 * Moves a reviewed startup plist into a Trash inside a fixture and checks where the file, its
 * Trash listing and the error text end up. The fixture scans its own plist first, because the
 * mover compares the file on disk with the snapshot inside the scanned item. The tests follow the
 * order of a move: checks that refuse, the claim of a Trash name, the stop of the job, the rename,
 * the hook, and the check of the captured file with its put-back. The last ones go through the
 * full removal, a process killed in the middle, and the digest by itself.
 */
#include "StartupScanFixture.h"
#include "StartupTool.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupRecovery.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/Sha256.h"
#include "platform/Sys.h"
#include "support/DesktopTrash.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;
using Hook = AppsStartupExecution::AfterCapture;

// Holds one agent together with the item a scan made of it. Tests change either the public item or
// the file on disk, and the mover must notice that the two no longer agree.
class MoverFixture : public StartupScanFixture {
public:
    // Fatal assertions cannot be used in a constructor, so a failed scan is recorded with EXPECT,
    // and the guard keeps the code from reading an empty list.
    MoverFixture()
    {
        writeAgent("com.example.a.plist", {{"Label", "com.example.a"}});
        const auto result = startup(scriptedLaunchctl(verified())).scan({}, {});
        EXPECT_TRUE(result && result->items.size() == 1u);
        if (result && !result->items.empty())
            item = result->items[0];
        bytes = readAgent();
    }

    [[nodiscard]] std::string source() const { return agents() + "/com.example.a.plist"; }
    [[nodiscard]] std::string trashFiles() const { return root() + "/Trash/files"; }

    [[nodiscard]] std::expected<std::string, AppsStartupExecution::TrashError> move(const Hook &hook = {}) const
    {
        return AppsStartupExecution::moveToTrash(item, {}, scanConfiguration(), hook);
    }
    // The sentence of a mover error of either kind.
    [[nodiscard]] static std::string message(const AppsStartupExecution::TrashError &error)
    {
        // The two kinds tell how far the move got: AppsStartupTrashFailure comes after the rename
        // and can carry the file's place in the Trash, while AppsError comes before it, with the
        // plist still at its source.
        if (const auto *failure = std::get_if<AppsStartupTrashFailure>(&error))
            return failure->message;
        return std::get<AppsError>(error).message();
    }
    // The Trash with files/ of exactly these permissions.
    void makeTrash(fs::perms files) const
    {
        makeFolder("Trash/files", 0700);
        // Set in a second step so that the folder has exactly these bits, whatever the umask takes
        // away on creation.
        fs::permissions(trashFiles(), files);
    }
    // The names in one of the Trash's folders.
    [[nodiscard]] std::vector<std::string> names(const std::string &folder) const
    {
        std::vector<std::string> found;
        std::error_code error;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception. The refusal tests rely on this where no Trash was made.
        for (const auto &entry : fs::directory_iterator(root() + "/Trash/" + folder, error))
            found.push_back(entry.path().filename());
        // Directory order is not specified, so the names are sorted before they are compared.
        std::ranges::sort(found);
        return found;
    }
    [[nodiscard]] std::vector<std::string> trashed() const { return names("files"); }

    AppsStartupItem item;
    // The plist as first written, the reference for whether a moved or restored file is unchanged.
    std::string bytes;
};

TEST(AppsStartupTrashMoverTest, APlistMovesIntoTheTrashListedAtItsPlace)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    MoverFixture f;
    std::optional<std::string> seen;
    // The hook runs after the rename and gets the path in the Trash, which must be the one the
    // move returns.
    const auto moved = f.move([&](const std::string &destination) -> AppsResult<void> {
        seen = destination;
        return {};
    });
    ASSERT_TRUE(moved) << MoverFixture::message(moved.error());
    EXPECT_EQ(seen, *moved);
    EXPECT_FALSE(fs::exists(f.source()));
    EXPECT_EQ(f.trashed(), std::vector<std::string> {"com.example.a.plist"});
    EXPECT_EQ(*moved, f.trashFiles() + "/com.example.a.plist");
    std::ifstream file(*moved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), f.bytes);
    // A missing Trash is made private, and the desktop can list the plist and put it back.
    EXPECT_EQ(fs::status(f.trashFiles()).permissions(), fs::perms::owner_all);
    // Reads the Trash the way a desktop does: the name in files/ must lead back to the full source
    // path.
    EXPECT_EQ(desktopTrashPaths(f / "Trash")["com.example.a.plist"], f.source());
}

// Each refusal comes before the rename and leaves the plist exactly where it was.
TEST(AppsStartupTrashMoverTest, RefusalsLeaveThePlistInPlace)
{
    // Root ignores permission bits, so the case of a Trash closed to its owner's writes would not
    // be refused there.
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const std::string notPrivate = "The Trash directory is not a private same-volume directory owned by the current user.";
    // trashMade tells whether a Trash exists afterwards. It is false for the first three cases: a
    // plist that fails its checks must not even cause a Trash to be created. In the others the
    // arrangement itself makes the folder.
    struct Case {
        const char *name;
        std::function<void(MoverFixture &)> arrange;
        std::string message;
        bool trashMade;
    };
    const Case cases[] = {
        {"foreign plist", [](MoverFixture &f) { f.item.snapshot->file.uid += 1; },
            "Only a reviewed user-owned startup plist can use the local Trash mover.", false},
        {"outside a root", [](MoverFixture &f) { f.item.url = f / "home/com.example.a.plist"; },
            "Only a reviewed user-owned startup plist can use the local Trash mover.", false},
        {"edited", [](MoverFixture &f) { f.writeAgent("com.example.a.plist", {{"Label", "com.example.a"}, {"X", 1}}); },
            "The reviewed startup plist changed before Trash capture.", false},
        {"linked Trash",
            [](MoverFixture &f) {
                // Only files/ is a link here; info/ is a proper private folder, so the refusal can
                // be put down to the link.
                f.makeFolder("Trash/info", 0700);
                f.makeFolder("elsewhere", 0700);
                f.makeSymlink(f / "elsewhere", "Trash/files");
            },
            "Your Trash folder is a link or a file instead of a folder, so nothing was moved into it. Put a folder in "
            "its place, then try again.",
            true},
        {"Trash not private", [](MoverFixture &f) { f.makeTrash(fs::perms::owner_all | fs::perms::group_read); },
            notPrivate, true},
        {"Trash writable by others", [](MoverFixture &f) { f.makeTrash(fs::perms::all); },
            "Other users can change your Trash folder, so nothing was moved into it. Make it writable by you alone, "
            "then try again.",
            true},
        {"Trash closed to its owner's writes",
            [](MoverFixture &f) { f.makeTrash(fs::perms::owner_read | fs::perms::owner_exec); },
            "Quarnvel has no permission to move items to the Trash.", true},
    };
    for (const Case &c : cases) {
        MoverFixture f;
        c.arrange(f);
        // Read after the arrangement, because the "edited" case rewrites the plist itself. The
        // move must leave that newer text alone.
        const std::string before = f.readAgent();
        const auto moved = f.move();
        ASSERT_FALSE(moved) << c.name;
        EXPECT_EQ(MoverFixture::message(moved.error()), c.message) << c.name;
        EXPECT_TRUE(std::holds_alternative<AppsError>(moved.error())) << c.name;
        EXPECT_EQ(f.readAgent(), before) << c.name;
        EXPECT_EQ(fs::exists(f / "Trash"), c.trashMade) << c.name;
        EXPECT_TRUE(f.trashed().empty()) << c.name;
        // A listing left behind would make a desktop show an item that the Trash does not hold.
        EXPECT_TRUE(f.names("info").empty()) << c.name;
    }
}

// The job stops only once the plist's Trash name is claimed, so a Trash that refuses the claim
// (a full disk) stops nothing; a stop that fails gives the claim up.
TEST(AppsStartupTrashMoverTest, TheJobStopsOnlyOnceTheTrashNameIsClaimed)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    for (const bool stops : {true, false}) {
        MoverFixture f;
        std::vector<std::string> listedAtStop;
        // The last argument stops the job. It looks into info/ while it runs, which catches the
        // state between the claim and the rename.
        const auto moved = AppsStartupExecution::moveToTrash(f.item, {}, f.scanConfiguration(), {}, {},
            [&]() -> AppsResult<void> {
                listedAtStop = f.names("info");
                return stops ? AppsResult<void> {} : std::unexpected(AppsError::refused("The job did not stop."));
            });
        // Holds in both rounds: the claim is a .trashinfo file, and it is there before the outcome
        // of the stop is known.
        EXPECT_EQ(listedAtStop, std::vector<std::string> {"com.example.a.plist.trashinfo"}) << stops;
        EXPECT_EQ(moved.has_value(), stops);
        if (stops)
            continue;
        // The stop's own message comes through unchanged, and the plist, the Trash and its
        // listings are as they were before the move.
        EXPECT_EQ(MoverFixture::message(moved.error()), "The job did not stop.");
        EXPECT_EQ(f.readAgent(), f.bytes);
        EXPECT_TRUE(f.trashed().empty());
        EXPECT_TRUE(f.names("info").empty());
    }
}

// After the rename every doubt ends in a put-back when the source name is free, and never
// overwrites what took that name.
TEST(AppsStartupTrashMoverTest, AfterCaptureTheFileIsPutBackOrKeptWhereTheFailureSays)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // restored means the file has left the Trash again; destination means the failure names the
    // place where it was kept. In these cases exactly one of the two is true.
    struct Case {
        const char *name;
        std::function<AppsResult<void>(MoverFixture &, const std::string &)> hook;
        std::string message;
        bool restored;
        bool destination;
    };
    const Case cases[] = {
        {"edited in the Trash",
            [](MoverFixture &, const std::string &destination) -> AppsResult<void> {
                // The added text changes the digest, so the captured file no longer matches what
                // was reviewed.
                std::ofstream(destination, std::ios::app) << "<!-- more -->";
                return {};
            },
            "The captured startup file did not match its reviewed contents. The captured file was restored to its "
            "available source name.",
            true, false},
        {"hook failed",
            [](MoverFixture &, const std::string &) -> AppsResult<void> {
                return std::unexpected(AppsError::refused("The hook failed."));
            },
            "The hook failed. The captured file was restored to its available source name.", true, false},
        {"new file at the source",
            [](MoverFixture &f, const std::string &) -> AppsResult<void> {
                // Takes the source name while the original is in the Trash. Putting it back would
                // now destroy the new file, so the original has to stay where it is.
                f.writeAgent("com.example.a.plist", {{"Label", "com.example.new"}});
                return {};
            },
            "The startup Trash namespace changed after capture; no replacement was overwritten. The captured file is "
            "preserved in the Trash.",
            false, true},
    };
    for (const Case &c : cases) {
        MoverFixture f;
        // Noted by the hook, because the failure gives no path once the file has been put back.
        std::string destination;
        const auto moved = f.move([&](const std::string &path) {
            destination = path;
            return c.hook(f, path);
        });
        ASSERT_FALSE(moved) << c.name;
        const auto *failure = std::get_if<AppsStartupTrashFailure>(&moved.error());
        ASSERT_TRUE(failure) << c.name << ": " << MoverFixture::message(moved.error());
        EXPECT_EQ(failure->message, c.message) << c.name;
        // A path is named only while the file is really there; after a put-back it would point to
        // nothing.
        EXPECT_EQ(failure->destination, c.destination ? std::optional(destination) : std::nullopt) << c.name;
        EXPECT_EQ(fs::exists(destination), !c.restored) << c.name;
        if (c.destination) {
            std::ifstream kept(destination, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), f.bytes) << c.name;
            EXPECT_NE(f.readAgent(), f.bytes) << "the newcomer is untouched";
        }
        // A plist put back takes its listing along: the desktop lists only what the Trash holds.
        std::vector<std::string> listed;
        // The stem drops the last extension, so "com.example.a.plist.trashinfo" becomes
        // "com.example.a.plist" and can be compared with the names in files/. After a put-back
        // both lists are empty.
        for (const std::string &info : f.names("info"))
            listed.push_back(fs::path(info).stem());
        EXPECT_EQ(listed, f.trashed()) << c.name;
        EXPECT_EQ(listed.empty(), c.restored) << c.name;
    }
}

// The receipt of a removal whose verification failed says where the plist is.
TEST(AppsStartupTrashMoverTest, TheRemovalReceiptCarriesTheMoversVerdict)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    MoverFixture f;
    const std::string service = f.user() + "/com.example.a";
    const auto runner = scriptedLaunchctl({});
    AppsStartupConfiguration configuration = f.scanConfiguration();
    // The hook alters the captured file, so verification fails after the job has been told to
    // stop.
    AppsStartupExecution execution(configuration, runner, nullptr, [](const std::string &destination) -> AppsResult<void> {
        std::ofstream(destination, std::ios::app) << "x";
        return {};
    });
    const auto plan = execution.makePlan(f.item, AppsStartupAction::remove());
    ASSERT_TRUE(plan);
    const auto result = execution.execute(*plan);
    ASSERT_TRUE(result) << result.error().message();
    // The outcome is a receipt and not an error, since the job may already have stopped and the
    // caller must learn of it. The mover's sentence follows the general one, and no Trash path is
    // given because the file went back.
    EXPECT_EQ(*result, (AppsStartupActionResult {f.item.id, AppsStartupAction::remove(), std::nullopt, std::nullopt, false,
                           "Startup Trash verification failed. The job may have stopped. The captured startup file did "
                           "not match its reviewed contents. The captured file was restored to its available source "
                           "name."}));
    // The stop by plist path comes first, then a look at the service. The failed move leads to no
    // further command, so nothing here loads the job again.
    EXPECT_EQ(commandLines(*runner),
        (std::vector<std::string> {"bootout " + f.user() + " " + f.source(), "print " + service}));
}

// A removal killed right after the plist reached the Trash, before any outcome: its intent,
// written before anything changed, lets Recover list the plist at the next start.
TEST(AppsStartupTrashMoverTest, ARemovalCutShortIsSettledFromItsIntent)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    MoverFixture f;
    // SIGKILL cannot be caught, so no destructor or put-back runs after the rename. What the later
    // checks find is only what had reached the disk by then.
    AppsStartupExecution execution(
        f.scanConfiguration(), scriptedLaunchctl({}), nullptr, [](const std::string &) -> AppsResult<void> {
            ::raise(SIGKILL);
            return {};
        });
    const auto plan = execution.makePlan(f.item, AppsStartupAction::remove());
    ASSERT_TRUE(plan) << plan.error().message();
    // The journal lies in the fixture's root, where this process can read what the killed one
    // wrote.
    const AppsStartupRecovery recovery
        = AppsStartupRecovery::forJournal(f.root() + "/Recovery.json", f.scanConfiguration());
    // Passes the claim on to the execution, which links the journal's intent with the name taken
    // in the Trash.
    const auto execute = [&](const AppsStartupPlan &issued, std::stop_token stop, const AppsTrashClaim &claim) {
        return execution.execute(issued, std::move(stop), claim);
    };
    // The removal has to run in another process, as the signal would otherwise end the test run
    // itself.
    ASSERT_TRUE(killedIn([&] { (void)recovery.execute(execute, *plan); }));

    const auto listed = RecoveryJournal::current(recovery.journal, recovery.trash);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].feature, "Startup");
    EXPECT_EQ(listed[0].original, f.source());
    // The recorded path must open the very file that was moved, so Recover has both ends of a
    // put-back: where it lies and where it belongs.
    std::ifstream moved(listed[0].trashed, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), f.bytes);
    EXPECT_EQ(f.trashed(), std::vector<std::string> {"com.example.a.plist"});
    EXPECT_EQ(f.names("info"), std::vector<std::string> {"com.example.a.plist.trashinfo"});
}

TEST(AppsStartupTrashMoverTest, TheCapturedDigestReadsOnlyPlainFilesWithinTheBound)
{
    TemporaryFolder folder;
    folder.writeFile("plist", "abcdef");
    folder.makeFolder("folder");
    folder.makeSymlink(folder / "plist", "link");
    // Names are resolved against this open folder and not through a full path.
    const auto dir = sys::openat(AT_FDCWD, folder.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(dir);
    // "abcdef" has six bytes: a bound of 6 still accepts it, and the 5 below is one too few.
    EXPECT_EQ(AppsStartupExecution::capturedSHA(dir->get(), "plist", 6), sha256Hex("abcdef"));
    const std::string invalid = "The captured startup plist has an invalid type or size.";
    EXPECT_EQ(AppsStartupExecution::capturedSHA(dir->get(), "plist", 5).error().message(), invalid);
    // The bound of 100 rules out the size as the cause, so the folder is refused for its type.
    EXPECT_EQ(AppsStartupExecution::capturedSHA(dir->get(), "folder", 100).error().message(), invalid);
    // The link points to a file that passed above, yet it is refused, and with the other message.
    EXPECT_EQ(AppsStartupExecution::capturedSHA(dir->get(), "link", 100).error().message(),
        "Cannot verify the captured startup plist.");
    // The system's error code is kept, so a caller can tell a missing file from one that is
    // refused.
    EXPECT_EQ(AppsStartupExecution::capturedSHA(dir->get(), "missing", 100).error().code, ENOENT);
}

} // namespace
} // namespace quarnvel::test
