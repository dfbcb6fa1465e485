/*
 * Checks the file access beneath the maintenance tasks: listings and reads with limits, and
 * removal or trashing that goes ahead only while a file and its folder are still as they were
 * listed. An entry records what was seen, and a later remove or trash compares the disk with it,
 * so many tests take the entry first and change the disk afterwards. The move itself is passed to
 * trash as an operation, which lets a test supply one that does nothing, one that kills its
 * process, or the production one. The production move is followed into the Trash, the Recover
 * journal and the Activity log.
 */
#include "optimize/engine/OptimizeUserFS.h"

#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// The message is asked for only after a failed open, because error() may be read only when the
// result holds no value.
OptimizeUserFS openHome(const test::TemporaryFolder &home)
{
    auto fs = OptimizeUserFS::open(home.path(), ::getuid());
    EXPECT_TRUE(fs) << (fs ? "" : fs.error().message());
    return std::move(*fs);
}

// Keeps the order of the entries, so a comparison with this result checks the order of the listing
// too.
std::vector<std::string> urls(const std::vector<OptimizeUserFS::Entry> &entries)
{
    std::vector<std::string> result;
    for (const auto &entry : entries)
        result.push_back(entry.url);
    return result;
}

TEST(OptimizeUserFS, ListingsStayInsideTheirBounds)
{
    test::TemporaryFolder home;
    std::string deep = "Deep";
    // Thirteen nested folders are far fewer than the limit of 100 entries used below, so the
    // whole-tree case fails on depth and not on count.
    for (int level = 1; level <= 13; ++level)
        deep += "/" + std::to_string(level);
    home.makeFolder(deep);
    home.makeFolder("Wide/a");
    home.writeFile("Wide/a/x", "x");
    home.writeFile("Wide/a/y", "y");
    home.makeFolder("Wide/b");
    home.makeFolder("Outside");
    home.writeFile("Outside/secret", "s");
    home.makeFolder("Linked");
    home.makeSymlink(home / "Outside", "Linked/link");
    const OptimizeUserFS fs = openHome(home);

    struct Case {
        const char *folder;
        OptimizeUserFS::Recursion recursion;
        std::int64_t limit;
        std::vector<std::string> listed; // relative to the home
        const char *failure; // nothing listed when set
    };
    using R = OptimizeUserFS::Recursion;
    // Wide holds four entries, two of them at its top: a and b, then a/x and a/y. With a limit of
    // 1 the top folder alone is too large. With 3 the top fits but the tree as a whole does not,
    // which gives the other message. With 4 everything fits, and each folder comes before its
    // contents.
    const Case cases[] = {
        {"Missing/Ancestor/Folder", R::wholeTree, 10, {}, nullptr},
        {"Deep", R::wholeTree, 100, {}, "Maintenance directory nesting exceeds its bounded scope."},
        {"Deep", R::folderOnly, 100, {"Deep/1"}, nullptr},
        {"Wide", R::wholeTree, 1, {}, "Directory entry limit 1 reached; no incomplete tree is removable."},
        {"Wide", R::wholeTree, 3, {}, "Maintenance entry limit exceeded; no broad cleanup was attempted."},
        {"Wide", R::wholeTree, 4, {"Wide/a", "Wide/a/x", "Wide/a/y", "Wide/b"}, nullptr},
        // A link is listed as a link and never entered.
        {"Linked", R::wholeTree, 10, {"Linked/link"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " limit " + std::to_string(c.limit));
        auto listed = fs.entries(home / c.folder, c.recursion, c.limit);
        if (c.failure) {
            ASSERT_FALSE(listed);
            EXPECT_EQ(listed.error().message(), c.failure);
            continue;
        }
        // A missing folder gets here as well: it lists as empty and is not an error.
        ASSERT_TRUE(listed) << listed.error().message();
        std::vector<std::string> expected;
        for (const std::string &relative : c.listed)
            expected.push_back(home / relative);
        EXPECT_EQ(urls(*listed), expected);
    }
    // The metadata describes the link itself and not the folder it points to.
    auto link = fs.metadata(home / "Linked/link");
    ASSERT_TRUE(link && *link);
    EXPECT_TRUE((*link)->metadata.isSymlink());
    auto missing = fs.metadata(home / "Missing/Ancestor/Folder");
    // The outer result tells whether the lookup worked, the inner one whether anything is there. A
    // missing path is a successful lookup that found nothing.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

// Each case lists Prefs/item.plist, then changes the world, then asks for the removal.
TEST(OptimizeUserFS, RemovalAndTrashLeaveAChangedOrSpecialFileInPlace)
{
    struct Case {
        const char *name;
        // Runs before the entry is taken, so the entry already describes the odd file and the
        // refusal must come from its kind or size.
        std::function<void(const test::TemporaryFolder &)> beforeListing;
        // Runs after the entry is taken, so the entry no longer matches the disk.
        std::function<void(const test::TemporaryFolder &)> afterListing;
        bool trash;
        const char *failure;
    };
    const auto item = [](const test::TemporaryFolder &home) { return home / "Prefs/item.plist"; };
    // The second name raises the file's link count to 2, which is enough for a refusal although it
    // is a regular file of this user. The size case writes 8,388,609 bytes before the listing, so
    // it is the size that is refused and not a change.
    const Case cases[] = {
        {"hard link",
            [&](const auto &home) { ASSERT_EQ(::link(item(home).c_str(), (home / "Prefs/other").c_str()), 0); }, {},
            false, "Linked, special or foreign-owned file was preserved: item.plist"},
        {"symbolic link",
            [&](const auto &home) {
                ::unlink(item(home).c_str());
                // The target exists, so the refusal is for the link and not for a dangling name.
                home.writeFile("Prefs/target", "t");
                home.makeSymlink("target", "Prefs/item.plist");
            },
            {}, true, "Linked, special or foreign-owned file was preserved: item.plist"},
        {"fifo",
            [&](const auto &home) {
                ::unlink(item(home).c_str());
                ASSERT_EQ(::mkfifo(item(home).c_str(), 0600), 0);
            },
            {}, false, "Linked, special or foreign-owned file was preserved: item.plist"},
        {"rewritten in place", {}, [&](const auto &home) { home.writeFile("Prefs/item.plist", "changed content"); },
            false, "File changed during inspection: item.plist"},
        {"8 MiB + 1",
            [&](const auto &home) { home.writeFile("Prefs/item.plist", std::string(8 * 1024 * 1024 + 1, 'x')); }, {},
            true, "File exceeds the bounded maintenance read limit."},
        {"parent renamed", {},
            [&](const auto &home) { ASSERT_EQ(::rename((home / "Prefs").c_str(), (home / "Moved").c_str()), 0); },
            false, "Prefs: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder home;
        home.writeFile("Prefs/item.plist", "<plist/>");
        if (c.beforeListing)
            c.beforeListing(home);
        const OptimizeUserFS fs = openHome(home);
        auto entry = fs.metadata(item(home));
        ASSERT_TRUE(entry && *entry);
        struct stat before { };
        ASSERT_EQ(::lstat(item(home).c_str(), &before), 0);
        if (c.afterListing)
            c.afterListing(home);
        // When the parent was renamed, nothing is left at the listed path and the file to check
        // lies below Moved.
        const std::string survivor = test::exists(item(home)) ? item(home) : home / "Moved/item.plist";
        // Read after the last change, so the rewritten file is compared with its new content.
        // Reading the FIFO would block, as nothing writes to it. readFile takes a path relative to
        // the home: with a home of /tmp/h, the first 7 characters are cut from
        // /tmp/h/Prefs/item.plist, leaving Prefs/item.plist.
        const std::string content
            = c.name == std::string("fifo") ? "" : home.readFile(survivor.substr(home.path().size() + 1));
        // Shows whether the operation was called. A refusal has to come before that, since a file
        // handed over may already be gone.
        bool handed = false;
        auto result = c.trash
            ? fs.trash(**entry,
                [&](int, const std::string &, const std::string &, std::stop_token) -> OptimizeUserResult<void> {
                    handed = true;
                    return {};
                })
            : fs.remove(**entry);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.failure);
        EXPECT_FALSE(handed);
        EXPECT_TRUE(test::exists(survivor));
        if (c.name != std::string("fifo")) {
            EXPECT_EQ(home.readFile(survivor.substr(home.path().size() + 1)), content);
        }
    }
}

TEST(OptimizeUserFS, TrashMustTakeTheFileAway)
{
    test::TemporaryFolder home;
    home.writeFile("LaunchAgents/agent.plist", "<plist/>");
    home.writeFile("LaunchAgents/kept.plist", "<plist/>");
    home.writeFile("Prefs/old.plist", "<plist/>");
    const OptimizeUserFS fs = openHome(home);
    // This one entry serves both attempts below. The first leaves the file untouched, so the entry
    // still matches at the second.
    auto agent = fs.metadata(home / "LaunchAgents/agent.plist");
    ASSERT_TRUE(agent && *agent);

    // An operation that reports success but leaves the file.
    auto pretended = fs.trash(**agent,
        [](int, const std::string &, const std::string &, std::stop_token) -> OptimizeUserResult<void> { return {}; });
    // Success reported by the operation is not enough: trash looks for the file afterwards and
    // fails if it is still there.
    ASSERT_FALSE(pretended);
    EXPECT_EQ(pretended.error().message(), "The Trash operation did not move the selected LaunchAgent.");
    EXPECT_TRUE(test::exists(home / "LaunchAgents/agent.plist"));

    // The production Trash of a temporary home.
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    auto moved = fs.trash(**agent, OptimizeUserFS::trashOperation(TrashLocation::production(layout)));
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_FALSE(test::exists(home / "LaunchAgents/agent.plist"));
    EXPECT_EQ(home.readFile(".local/share/Trash/files/agent.plist"), "<plist/>");
    // A freedesktop Trash keeps the file below files and its origin below info, under the same
    // name with .trashinfo added.
    EXPECT_TRUE(test::exists(layout.trashFolder + "/info/agent.plist.trashinfo"));

    auto old = fs.metadata(home / "Prefs/old.plist");
    ASSERT_TRUE(old && *old);
    ASSERT_TRUE(fs.remove(**old));
    EXPECT_FALSE(test::exists(home / "Prefs/old.plist"));
    // The neighbour of the trashed agent must not be touched.
    EXPECT_TRUE(test::exists(home / "LaunchAgents/kept.plist"));
}

// The production Trash operation of home, whose data folder is data.
OptimizeUserFS::TrashOperation productionTrash(const test::TemporaryFolder &home, const test::TemporaryFolder &data)
{
    // Only the data folder is set. The other XDG folders stay unset, as they are not what these
    // tests vary.
    XdgHomes xdg;
    xdg.data = data.path();
    // The last argument is the feature name that the Recover entry and the Activity record are
    // later expected to carry.
    return OptimizeUserFS::recoverableTrashOperation(home.path(), ::getuid(), xdg, "Optimize");
}

// The production clean-up moves into the Trash of the data folder, never a Trash of its own
// making, and Recover lists what it moved: Recover hears of each move before it is made, so a
// run killed right after a move lists it too, and a move whose record cannot be written is
// not made and says why. Activity counts what moved.
TEST(OptimizeUserFS, TheProductionTrashFollowsTheDataHomeAndRecordsForRecover)
{
    enum class Ending { finished, killedAfterTheMove, recordBlocked };
    const Ending endings[] = {Ending::finished, Ending::killedAfterTheMove, Ending::recordBlocked};
    for (const Ending ending : endings) {
        SCOPED_TRACE(static_cast<int>(ending));
        test::TemporaryFolder home;
        test::TemporaryFolder data;
        home.writeFile("Library/LaunchAgents/agent.plist", "<plist/>");
        const OptimizeUserFS fs = openHome(home);
        auto agent = fs.metadata(home / "Library/LaunchAgents/agent.plist");
        ASSERT_TRUE(agent && *agent);
        const std::string journal = data / "Quarnvel/Recovery.json";
        // The recorded paths are compared as text and have their links resolved, so the expected
        // path must be resolved too. Otherwise a temporary folder reached through a link would
        // never match.
        const std::string trash = std::filesystem::canonical(data.path()).string() + "/Trash";
        if (ending == Ending::recordBlocked)
            data.makeFolder("Quarnvel/Recovery.json.lock"); // no lock, so no record

        if (ending == Ending::killedAfterTheMove) {
            // The test goes on after the kill, so this block has to run in a process of its own.
            ASSERT_TRUE(test::killedIn([&] {
                // Built inside the process that dies. SIGKILL cannot be caught, so no destructor
                // runs and only what is already on disk remains for the checks below.
                const auto operation = productionTrash(home, data);
                (void)fs.trash(
                    **agent, [&](int parent, const std::string &name, const std::string &path, std::stop_token stop) {
                        // The real move is finished first. The kill then comes before fs.trash can
                        // make its own check or return.
                        auto moved = operation(parent, name, path, stop);
                        ::raise(SIGKILL); // before the batch's outcome
                        return moved;
                    });
            }));
        } else {
            auto moved = fs.trash(**agent, productionTrash(home, data));
            if (ending == Ending::recordBlocked) {
                ASSERT_FALSE(moved);
                EXPECT_TRUE(moved.error().message().starts_with("Recover couldn't save its record ("))
                    << moved.error().message();
                EXPECT_EQ(home.readFile("Library/LaunchAgents/agent.plist"), "<plist/>");
                // Neither half may stay behind: a lone info file would describe a trashed file
                // that does not exist.
                EXPECT_FALSE(test::exists(trash + "/files/agent.plist"));
                EXPECT_FALSE(test::exists(trash + "/info/agent.plist.trashinfo"));
                // Nothing was moved, so the checks for a trashed and recorded file do not apply.
                continue;
            }
            ASSERT_TRUE(moved) << moved.error().message();
        }
        EXPECT_EQ(data.readFile("Trash/files/agent.plist"), "<plist/>");
        // With the data folder moved, the default Trash below the home must not even be created.
        EXPECT_FALSE(test::exists(home / ".local/share/Trash"));
        const std::vector<RecoveryEntry> listed = RecoveryJournal::current(journal, trash + "/files/");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].feature, "Optimize");
        EXPECT_EQ(listed[0].original, home / "Library/LaunchAgents/agent.plist");
        EXPECT_EQ(listed[0].trashed, trash + "/files/agent.plist");
        // Activity counts the move, once Recover has read the batch, however the run ended.
        const std::vector<ActivityRecord> counted = ActivityLog::all(data / "Quarnvel/Activity.json");
        ASSERT_EQ(counted.size(), 1u);
        EXPECT_EQ(counted[0].feature, "Optimize");
        EXPECT_EQ(counted[0].items, 1);
        // A move to the Trash can be undone, so it is not counted as permanent.
        EXPECT_FALSE(counted[0].permanent);
    }
}

// A stop that comes after the agent was checked still ends its move: the search for a free
// Trash name hears it, so the agent stays, nothing is claimed and Recover hears of nothing.
TEST(OptimizeUserFS, AStopEndsTheProductionMoveAtTheNameSearch)
{
    test::TemporaryFolder home;
    test::TemporaryFolder data;
    home.writeFile("Library/LaunchAgents/agent.plist", "<plist/>");
    // The operation is called directly here, without fs.trash, so that the stop is met by the
    // operation itself. The test therefore has to open the parent folder that the operation works
    // in.
    const UniqueFd parent(::open((home / "Library/LaunchAgents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::stop_source stop;
    stop.request_stop();
    const auto moved = productionTrash(home, data)(
        parent.get(), "agent.plist", home / "Library/LaunchAgents/agent.plist", stop.get_token());
    ASSERT_FALSE(moved);
    // A stop is reported as a cancellation, which callers can tell apart from a failed move.
    EXPECT_TRUE(moved.error().isCancellation()) << moved.error().message();
    EXPECT_EQ(home.readFile("Library/LaunchAgents/agent.plist"), "<plist/>");
    const std::string trash = std::filesystem::canonical(data.path()).string() + "/Trash";
    EXPECT_FALSE(test::exists(trash + "/files/agent.plist"));
    EXPECT_FALSE(test::exists(trash + "/info/agent.plist.trashinfo"));
    EXPECT_TRUE(RecoveryJournal::current(data / "Quarnvel/Recovery.json", trash + "/files/").empty());
}

TEST(OptimizeUserFS, APinnedParentMustStayWhereItWasListed)
{
    test::TemporaryFolder home;
    home.writeFile("Prefs/item.plist", "x");
    const OptimizeUserFS fs = openHome(home);
    const std::string url = home / "Prefs/item.plist";
    // An open descriptor keeps referring to the same folder whatever becomes of its name, so it
    // can be compared with what the path leads to later.
    auto pinned = OptimizeUserFS::openAbsoluteDirectory(home / "Prefs");
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(fs.validateParent(pinned->get(), url));

    ASSERT_EQ(::rename((home / "Prefs").c_str(), (home / "Away").c_str()), 0);
    auto moved = fs.validateParent(pinned->get(), url);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message(), "Maintenance directory moved outside its approved path.");

    // A new folder at the listed path is not the pinned one.
    home.makeFolder("Prefs");
    // The path exists again, so a check for existence alone would pass. Only comparing the two
    // folders shows that this is another one.
    auto again = fs.validateParent(pinned->get(), url);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Maintenance directory moved outside its approved path.");
}

TEST(OptimizeUserFS, ReadsAndAbsoluteFoldersAreBounded)
{
    test::TemporaryFolder home;
    home.writeFile("empty", "");
    // This is 3,145,733 bytes, not a whole number of MiB, so the end of the file falls off any
    // round block boundary.
    home.writeFile("full", std::string(3 * 1024 * 1024 + 5, 'y'));
    home.makeFolder("real/inner");
    home.makeSymlink(home / "real", "link");

    struct Read {
        const char *name;
        std::int64_t limit;
        // Empty when the read is expected to fail.
        std::optional<std::size_t> size;
    };
    // A file exactly as long as the limit is read in full, and an empty file passes even with a
    // limit of 0. With a limit of 3,145,732 the long file is one byte over, and the read fails
    // instead of returning a shortened copy.
    for (const Read &c : {Read {"empty", 0, 0}, Read {"full", 3 * 1024 * 1024 + 5, 3 * 1024 * 1024 + 5},
             Read {"full", 3 * 1024 * 1024 + 4, std::nullopt}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
        const UniqueFd fd(::open((home / c.name).c_str(), O_RDONLY | O_CLOEXEC));
        ::lseek(fd.get(), 7, SEEK_SET); // reads start at 0 whatever the position
        auto data = OptimizeUserFS::data(fd.get(), c.limit);
        ASSERT_EQ(data.has_value(), c.size.has_value());
        if (c.size)
            EXPECT_EQ(data->size(), *c.size);
        else
            EXPECT_EQ(data.error().message(), "File exceeds the bounded maintenance read limit.");
    }

    struct Open {
        std::string path;
        const char *failure;
    };
    // The paths with ".." and "." lead to a folder that exists, so they are refused for their
    // spelling alone. The root has no component to check and still opens.
    for (const Open &c : {Open {home / "real/inner", nullptr}, Open {"/", nullptr},
             Open {home / "real/../real", "Non-canonical directory path."},
             Open {home / "./real", "Non-canonical directory path."}}) {
        SCOPED_TRACE(c.path);
        auto opened = OptimizeUserFS::openAbsoluteDirectory(c.path);
        ASSERT_EQ(opened.has_value(), c.failure == nullptr);
        if (c.failure) {
            EXPECT_EQ(opened.error().message(), c.failure);
        }
    }
    // The folder behind the link opens under its real path above. Here a link in the middle of the
    // path is enough for a refusal.
    auto linked = OptimizeUserFS::openAbsoluteDirectory(home / "link/inner");
    ASSERT_FALSE(linked);
    // Searching from position 0 only makes this a test of the beginning. The message must start
    // with the full path, and the reason after it is left open.
    EXPECT_EQ(linked.error().message().rfind(home / "link/inner: ", 0), 0u) << linked.error().message();
}

TEST(OptimizeUserFS, AHomeOfAnotherAccountIsRefused)
{
    test::TemporaryFolder home;
    // The folder belongs to the current user and can be opened, so only the comparison of owners
    // can refuse it.
    auto fs = OptimizeUserFS::open(home.path(), ::getuid() + 1);
    ASSERT_FALSE(fs);
    EXPECT_EQ(fs.error().message(), "The configured home is not owned by this user.");
}

} // namespace
} // namespace quarnvel
