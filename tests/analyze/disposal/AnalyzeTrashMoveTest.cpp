/*
 * Checks what AnalyzeTrashService does with a plan once it is issued, on real files in a fixture
 * home. The usual path is to write an item, fingerprint it, get a plan, disturb something, call
 * moveToTrash, then look at both the returned outcome and the disk. Plans are single use and tied
 * to the service that issued them, so a test keeps one service from plan to move. Items outside
 * the Trash are moved into it with a listing; items already inside it are deleted for good, which
 * the AnalyzePermanentTrash tests cover together with the manifest such a deletion depends on.
 */
#include "AnalyzeDisposalFixture.h"
#include "analyze/disposal/AnalyzePermanentTrash.h"
#include "platform/TrashMove.h"
#include "support/LongNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// The same sentence answers a plan already used, one altered after issue and one dropped, so tests
// comparing it show that the plan was refused, not the item.
constexpr const char *consumed = "Trash plan was not issued by this service, changed, or was already consumed.";

// Asks for a plan from a scan result that holds just this entry. A refusal is recorded as a test
// failure with its message, and an empty plan is returned because ASSERT can't be used in a
// function that returns a value.
AnalyzeTrashPlan planFor(AnalyzeTrashService &service, const AnalyzeEntry &entry)
{
    auto plan = service.makePlan(entry.id, resultOf({entry}));
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().message());
    return plan ? *plan : AnalyzeTrashPlan {};
}

TEST(AnalyzeTrashMove, MovesOnceWithTheDesktopsListingAndAnnouncesOnlyTheNameItTakes)
{
    DisposalFixture home;
    home.write("report.pdf", "first");
    home.write("later/report.pdf", "second");
    AnalyzeTrashService service = home.service();

    const AnalyzeTrashPlan first = planFor(service, reviewedEntry(home.inHome("report.pdf")));
    const auto moved = service.moveToTrash(first);
    // The streamed text is evaluated only when the check fails, so error() isn't read on a
    // success.
    ASSERT_TRUE(moved.has_value()) << moved.error().message();
    EXPECT_EQ(moved->status, AnalyzeTrashReceipt::Status::trashed);
    EXPECT_EQ(moved->destination, FileUrl::file(home.trash() + "/report.pdf"));
    EXPECT_FALSE(fs::exists(home.inHome("report.pdf")));
    std::ifstream info(home.inHome(".local/share/Trash/info/report.pdf.trashinfo"));
    std::string listing((std::istreambuf_iterator<char>(info)), {});
    EXPECT_NE(listing.find("Path="), std::string::npos);
    struct stat trashStat { };
    ASSERT_EQ(::stat(home.trash().c_str(), &trashStat), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: the Trash must be
    // open to its owner alone.
    EXPECT_EQ(trashStat.st_mode & 0777, 0700u);

    const auto twice = service.moveToTrash(first);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message(), consumed);

    // The Trash holds "report.pdf" already: Recover hears only of the name the move takes.
    const AnalyzeTrashPlan second = planFor(service, reviewedEntry(home.inHome("later/report.pdf")));
    // A move that announced "report.pdf" before finding it taken would leave two names here, and
    // the comparison below would fail.
    std::vector<std::string> announced;
    const auto collided = service.moveToTrash(second, {}, [&](const std::string &, const std::string &trashed) {
        announced.push_back(trashed);
        return std::expected<void, std::string> {};
    });
    ASSERT_TRUE(collided.has_value()) << collided.error().message();
    // The number follows the whole name, extension included, and the listing takes the same one:
    // report.pdf.2 and report.pdf.2.trashinfo.
    EXPECT_EQ(collided->destination, FileUrl::file(home.trash() + "/report.pdf.2"));
    EXPECT_EQ(announced, std::vector<std::string> {home.trash() + "/report.pdf.2"});
    EXPECT_TRUE(fs::exists(home.trash() + "/report.pdf.2"));
    EXPECT_TRUE(fs::exists(home.inHome(".local/share/Trash/info/report.pdf.2.trashinfo")));
}

// A name that leaves no room for ".trashinfo" moves under a shortened free name, the only
// one Recover hears of, listed with the whole original path.
TEST(AnalyzeTrashMove, LongNamesMoveUnderAShortenedFreeName)
{
    for (const LongName &c : longNames()) {
        SCOPED_TRACE(c.label);
        DisposalFixture home;
        home.write(c.name);
        AnalyzeTrashService service = home.service();
        std::vector<std::string> announced;
        const auto moved = service.moveToTrash(planFor(service, reviewedEntry(home.inHome(c.name))), {},
            [&](const std::string &, const std::string &trashed) {
                announced.push_back(trashed);
                return std::expected<void, std::string> {};
            });
        ASSERT_TRUE(moved.has_value()) << moved.error().message();
        EXPECT_EQ(moved->status, AnalyzeTrashReceipt::Status::trashed) << moved->message;
        // The Trash holds nothing yet, so the name to expect is the candidate for number 1, worked
        // out by the helper rather than written out here.
        const std::string name = trashCandidate(c.name, 1, ".");
        EXPECT_EQ(moved->destination, FileUrl::file(home.trash() + "/" + name));
        EXPECT_EQ(announced, std::vector<std::string> {home.trash() + "/" + name});
        std::ifstream info(home.inHome(".local/share/Trash/info/" + name + ".trashinfo"));
        const std::string listing((std::istreambuf_iterator<char>(info)), {});
        // The line feeds at both ends make this match a whole line, so a cut or extended path
        // fails.
        EXPECT_NE(listing.find("\nPath=" + TrashLocation::infoPath(home.inHome(c.name)) + "\n"), std::string::npos);
    }
}

TEST(AnalyzeTrashMove, UsesTheTrashXdgDataHomeNames)
{
    DisposalFixture home;
    home.write("report.pdf", "first");
    AnalyzeScanConfiguration::Fields fields = home.configuration.fields();
    fields.trashFolder = home.inHome("data/Trash");
    home.configuration = AnalyzeScanConfiguration(fields);
    AnalyzeTrashService service = home.service();
    const auto moved = service.moveToTrash(planFor(service, reviewedEntry(home.inHome("report.pdf"))));
    ASSERT_TRUE(moved.has_value()) << moved.error().message();
    const FileUrl trashed = FileUrl::file(home.inHome("data/Trash/files/report.pdf"));
    EXPECT_EQ(moved->destination, trashed);
    EXPECT_TRUE(fs::exists(home.inHome("data/Trash/info/report.pdf.trashinfo")));
    // What is in it is offered for deletion, never moved again; the default folder is no Trash now.
    EXPECT_TRUE(AnalyzeTrashService::isInsideTrash(trashed, home.configuration));
    EXPECT_FALSE(AnalyzeTrashService::isInsideTrash(
        FileUrl::file(home.inHome(".local/share/Trash/files/report.pdf")), home.configuration));

    // Production takes it from the environment by HomeLayout's rule.
    const char *saved = std::getenv("XDG_DATA_HOME");
    // Copied because the text getenv points to may change at the setenv below. The optional keeps
    // an unset variable apart from an empty one, so each is restored as it was.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_DATA_HOME", "/nonexistent-fixture-data", 1);
    const auto production = AnalyzeScanConfiguration::production(AnalyzeScanLimits::production());
    if (previous)
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    // The variable is already back to its old value, so this passes only if production() read it
    // when the configuration was made.
    EXPECT_EQ(AnalyzeTrashService::trashPath(production), "/nonexistent-fixture-data/Trash/files");
}

TEST(AnalyzeTrashMove, ConsumesThePlanBeforeComparingIt)
{
    DisposalFixture home;
    home.write("a.txt");
    AnalyzeTrashService service = home.service();
    const AnalyzeTrashPlan plan = planFor(service, reviewedEntry(home.inHome("a.txt")));
    AnalyzeTrashPlan altered = plan;
    altered.scanID = Uuid::random();
    // Order matters. The altered copy goes first and is refused for its scanID, but the issued
    // plan is used up by that attempt, so the untouched original fails after it. Comparing before
    // consuming would let the original through.
    for (const AnalyzeTrashPlan *attempt : std::vector<const AnalyzeTrashPlan *> {&altered, &plan}) {
        const auto outcome = service.moveToTrash(*attempt);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().message(), consumed);
    }
    const AnalyzeTrashPlan discarded = planFor(service, reviewedEntry(home.inHome("a.txt")));
    service.discard(discarded);
    EXPECT_FALSE(service.moveToTrash(discarded).has_value());

    std::stop_source stop;
    stop.request_stop();
    const AnalyzeTrashPlan kept = planFor(service, reviewedEntry(home.inHome("a.txt")));
    EXPECT_EQ(service.moveToTrash(kept, stop.get_token()).error().kind, AnalyzeError::Kind::cancelled);
    EXPECT_TRUE(service.moveToTrash(kept).has_value()); // a cancelled call leaves the plan issued
    EXPECT_TRUE(fs::exists(home.trash() + "/a.txt"));
}

TEST(AnalyzeTrashMove, DropsEveryEarlierPlanWhenTooManyAreIssued)
{
    DisposalFixture home;
    home.write("a.txt");
    AnalyzeTrashService service = home.service();
    const AnalyzeEntry entry = reviewedEntry(home.inHome("a.txt"));
    const AnalyzeTrashPlan oldest = planFor(service, entry);
    // Starts at 1 because oldest already counts: 63 more plans bring the total to the limit of 64.
    for (std::size_t index = 1; index < AnalyzeTrashService::maximumIssuedPlans; ++index)
        (void)planFor(service, entry);
    const AnalyzeTrashPlan newest = planFor(service, entry); // the 65th
    // The plan over the limit is the one that pushes the earlier ones out, and it must still be
    // usable itself. oldest is tried first; its refusal leaves a.txt in place for newest.
    EXPECT_EQ(service.moveToTrash(oldest).error().message(), consumed);
    EXPECT_TRUE(service.moveToTrash(newest).has_value());
}

// Each case changes the disk between the plan and the move, then checks that the move is refused
// and the item stayed where the change left it.
TEST(AnalyzeTrashMove, RefusesAnythingChangedSinceReviewAndMovesNothing)
{
    struct Case {
        const char *name;
        std::function<void(const DisposalFixture &)> change;
    };
    const Case cases[] = {
        {"replaced",
            [](const DisposalFixture &h) {
                // The name, size and contents are the same afterwards, so the refusal must come
                // from something else the fingerprint holds.
                fs::remove(h.inHome("box/item.txt"));
                h.write("box/item.txt", "data");
            }},
        {"grown", [](const DisposalFixture &h) { std::ofstream(h.inHome("box/item.txt"), std::ios::app) << "more"; }},
        {"renamed", [](const DisposalFixture &h) { fs::rename(h.inHome("box/item.txt"), h.inHome("box/other.txt")); }},
        {"parent swapped",
            [](const DisposalFixture &h) {
                fs::rename(h.inHome("box"), h.inHome("box-old"));
                fs::create_directory(h.inHome("box"));
                fs::create_hard_link(h.inHome("box-old/item.txt"), h.inHome("box/item.txt"));
            }},
        {"parent moved out of the home, a link left at its name",
            [](const DisposalFixture &h) {
                const std::string outside = h.home() + "-outside"; // beside the home
                fs::create_directories(outside);
                fs::rename(h.inHome("box"), outside + "/box");
                // The old path still leads to the item through this link, so a check by path alone
                // would find nothing wrong.
                fs::create_directory_symlink(outside + "/box", h.inHome("box"));
            }},
        {"Trash replaced by a link",
            [](const DisposalFixture &h) {
                fs::create_directories(h.inHome("elsewhere"));
                fs::remove_all(h.trash());
                fs::create_directory_symlink(h.inHome("elsewhere"), h.trash());
            }},
        {"made world-writable", [](const DisposalFixture &h) { ::chmod(h.inHome("box/item.txt").c_str(), 0666); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisposalFixture home;
        home.write("box/item.txt", "data");
        // The Trash is made in advance with private modes so that it is acceptable before the
        // change, and so that the link case has a folder to replace.
        home.folder(".local/share/Trash/files");
        home.folder(".local/share/Trash/info");
        fs::permissions(home.inHome(".local/share/Trash"), fs::perms::owner_all);
        fs::permissions(home.trash(), fs::perms::owner_all);
        fs::permissions(home.inHome(".local/share/Trash/info"), fs::perms::owner_all);
        AnalyzeTrashService service = home.service();
        const AnalyzeTrashPlan plan = planFor(service, reviewedEntry(home.inHome("box/item.txt")));
        c.change(home);
        const auto outcome = service.moveToTrash(plan);
        EXPECT_FALSE(outcome.has_value());
        // The second name serves the rename case. In the others the item's path still resolves,
        // through a new file, a hard link or a folder link.
        EXPECT_TRUE(fs::exists(home.inHome("box/item.txt")) || fs::exists(home.inHome("box/other.txt")));
        EXPECT_FALSE(fs::exists(home.trash() + "/item.txt"));
        EXPECT_FALSE(fs::exists(home.inHome("elsewhere/item.txt")));
        EXPECT_FALSE(fs::exists(home.trash() + "/box"));
    }
}

TEST(AnalyzeTrashMove, PutsBackWhateverTookTheNameBeforeTheRename)
{
    struct Case {
        const char *name;
        std::function<void(const DisposalFixture &)> replace;
    };
    const Case cases[] = {
        {"a new version saved in its place", [](const DisposalFixture &h) { h.write("box/item.txt", "data"); }},
        {"a symbolic link",
            [](const DisposalFixture &h) { fs::create_symlink(h.inHome("box/aside.txt"), h.inHome("box/item.txt")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisposalFixture home;
        home.write("box/item.txt", "data");
        // Handed to the service as a hook that runs during moveToTrash, after the plan is issued.
        // The reviewed item goes aside first, which frees its name for the replacement.
        const auto swap = [&]() -> std::expected<void, AnalyzeError> {
            fs::rename(home.inHome("box/item.txt"), home.inHome("box/aside.txt"));
            c.replace(home);
            return {};
        };
        AnalyzeTrashService service(
            home.configuration, [] { return std::vector<FileUrl> {}; }, std::nullopt, {}, swap);
        const AnalyzeTrashPlan plan = planFor(service, reviewedEntry(home.inHome("box/item.txt")));
        const auto outcome = service.moveToTrash(plan);
        // The call itself succeeds: a swap found this late gives a receipt with status failed and
        // no destination, not an error.
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
        EXPECT_EQ(outcome->status, AnalyzeTrashReceipt::Status::failed);
        EXPECT_EQ(outcome->destination, std::nullopt);
        // symlink_status looks at the name itself, not at what a link points to, so the link case
        // proves that the link came back.
        EXPECT_TRUE(fs::exists(fs::symlink_status(home.inHome("box/item.txt")))) << "the replacement is back";
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.trash() + "/item.txt")));
        EXPECT_FALSE(fs::exists(home.inHome(".local/share/Trash/info/item.txt.trashinfo")));
        std::ifstream aside(home.inHome("box/aside.txt"));
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside)), {}), "data") << "the reviewed item";
    }
}

TEST(AnalyzeTrashMove, RefusesATrashOthersMayRead)
{
    DisposalFixture home;
    home.write("a.txt");
    home.folder(".local/share/Trash/files");
    home.folder(".local/share/Trash/info");
    // Reading is enough to refuse: these bits make 0755, which lets nobody else write.
    fs::permissions(home.trash(),
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    AnalyzeTrashService service = home.service();
    const auto outcome = service.moveToTrash(planFor(service, reviewedEntry(home.inHome("a.txt"))));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(),
        "Trash must be an owned private directory on the same volume as the unchanged reviewed item.");
    EXPECT_TRUE(fs::exists(home.inHome("a.txt")));
}

// A Trash the user can mend is named with what to do, as on every page.
TEST(AnalyzeTrashMove, ABrokenTrashSaysWhatHappenedAndWhatToDo)
{
    const struct {
        const char *name;
        std::function<void(const DisposalFixture &)> breakTrash;
        std::string sentence;
    } cases[] = {
        {"replaced by a link",
            [](const DisposalFixture &h) {
                // The link leads to a folder that has its own files folder, so a move that
                // followed it could find a place to put the item.
                fs::create_directories(h.inHome("elsewhere/files"));
                fs::create_directory_symlink(h.inHome("elsewhere"), h.inHome(".local/share/Trash"));
            },
            "Your Trash folder is a link or a file instead of a folder, so nothing was moved into it. Put a folder in "
            "its place, then try again."},
        {"of mode 0777",
            [](const DisposalFixture &h) {
                h.folder(".local/share/Trash/files");
                // Just the outer Trash folder is opened up, so the service must check it and not
                // merely the files folder inside.
                fs::permissions(h.inHome(".local/share/Trash"), fs::perms::all);
            },
            "Other users can change your Trash folder, so nothing was moved into it. Make it writable by you alone, "
            "then try again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DisposalFixture home;
        home.write("a.txt");
        home.folder(".local/share");
        c.breakTrash(home);
        AnalyzeTrashService service = home.service();
        const auto outcome = service.moveToTrash(planFor(service, reviewedEntry(home.inHome("a.txt"))));
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().message(), c.sentence);
        EXPECT_TRUE(fs::exists(home.inHome("a.txt")));
    }
}

// Permanent deletion works only for an ordinary account, which is who runs the suite.
bool ordinaryAccount()
{
    // The real user must not be root, and the effective user must be the same one, so a run with
    // switched identity doesn't count either.
    return ::getuid() != 0 && ::geteuid() == ::getuid();
}

TEST(AnalyzePermanentTrash, DeletesAReviewedTreeInsideTheTrash)
{
    if (!ordinaryAccount())
        GTEST_SKIP() << "permanent deletion refuses the administrator account";
    DisposalFixture home;
    home.write(".local/share/Trash/files/old/a.txt", "aaaa");
    home.write(".local/share/Trash/files/old/sub/b.txt", "bb");
    home.write(".local/share/Trash/info/old.trashinfo", "[Trash Info]\nPath=/somewhere/old\n");
    fs::permissions(home.inHome(".local/share/Trash"), fs::perms::owner_all);
    fs::permissions(home.trash(), fs::perms::owner_all);
    AnalyzeTrashService service = home.service();
    const AnalyzeTrashPlan plan = planFor(service, reviewedEntry(home.trash() + "/old"));
    // The entry lies inside the Trash, and that turns the plan from a move into a deletion; the
    // same moveToTrash call carries out both.
    EXPECT_EQ(plan.disposition, AnalyzeTrashDisposition::permanentlyDelete);
    // The four records are old itself, old/a.txt, old/sub and old/sub/b.txt.
    EXPECT_EQ(plan.permanentManifest.size(), 4u);
    ASSERT_EQ(plan.permanentAncestors.size(), 5u); // home, .local, share, Trash, files
    EXPECT_EQ(plan.permanentAncestors.back().url.path, home.trash());

    const auto deleted = service.moveToTrash(plan);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
    EXPECT_EQ(deleted->status, AnalyzeTrashReceipt::Status::deleted) << deleted->message;
    EXPECT_FALSE(fs::exists(home.trash() + "/old"));
    // The listing goes with the item; left behind, it would describe something that no longer
    // exists.
    EXPECT_FALSE(fs::exists(home.inHome(".local/share/Trash/info/old.trashinfo")));
}

TEST(AnalyzePermanentTrash, RefusesATrashItemWhoseAncestorsOrTreeChanged)
{
    if (!ordinaryAccount())
        GTEST_SKIP() << "permanent deletion refuses the administrator account";
    struct Case {
        const char *name;
        std::function<void(const DisposalFixture &)> change;
    };
    const Case cases[] = {
        {"folder above swapped",
            [](const DisposalFixture &h) {
                fs::rename(h.trash() + "/outer", h.trash() + "/outer-old");
                // The planned path exists again, but as an empty folder under another outer, while
                // the reviewed tree lives on in outer-old.
                fs::create_directories(h.trash() + "/outer/old");
            }},
        {"file added to the tree", [](const DisposalFixture &h) { h.write(".local/share/Trash/files/outer/old/new"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisposalFixture home;
        home.write(".local/share/Trash/files/outer/old/a.txt", "aaaa");
        fs::permissions(home.inHome(".local/share/Trash"), fs::perms::owner_all);
        fs::permissions(home.trash(), fs::perms::owner_all);
        AnalyzeTrashService service = home.service();
        const AnalyzeTrashPlan plan = planFor(service, reviewedEntry(home.trash() + "/outer/old"));
        c.change(home);
        const auto outcome = service.moveToTrash(plan);
        // A refusal may come as an error or as a receipt with another status, so both count as not
        // removed.
        const bool removed = outcome && outcome->status == AnalyzeTrashReceipt::Status::deleted;
        EXPECT_FALSE(removed);
        EXPECT_TRUE(fs::exists(home.trash() + "/outer-old/old/a.txt") || fs::exists(home.trash() + "/outer/old/a.txt"));
    }
}

// Judges manifests made up in memory. Records such as f1 have no file on disk, so the 5,000 that
// are accepted are accepted on the records alone.
TEST(AnalyzePermanentTrash, AcceptsOnlyASmallOwnedPlainManifest)
{
    DisposalFixture home;
    home.write("tree/file.txt");
    const AnalyzeEntry entry = reviewedEntry(home.inHome("tree"));
    const FileRecord root = *entry.fingerprint;
    FileRecord file = reviewedEntry(home.inHome("tree/file.txt")).fingerprint.value();
    // Paths in a manifest are relative to the reviewed root, so the one recorded with the
    // fingerprint is replaced.
    file.path = "file.txt";
    const auto withPath = [&](std::string relative) {
        FileRecord record = file;
        record.path = std::move(relative);
        return record;
    };
    const auto many = [&](std::size_t count) {
        std::vector<FileRecord> records {root};
        // Starts at 1 because the root is one of the count: many(5'000) is the root and f1 to
        // f4999.
        for (std::size_t index = 1; index < count; ++index)
            records.push_back(withPath("f" + std::to_string(index)));
        return records;
    };
    std::string deep32 = "d";
    // Adds 31 components to the first, which gives the 32 that are still accepted.
    for (int level = 1; level < 32; ++level)
        deep32 += "/d";
    struct Case {
        const char *name;
        std::vector<FileRecord> records;
        bool accepted;
    };
    // Each of the four records below differs from the accepted file in one property, so a refusal
    // can be laid to that property.
    FileRecord shared = file;
    shared.linkCount = 2;
    FileRecord writable = file;
    writable.mode |= S_IWOTH;
    FileRecord foreign = file;
    foreign.ownerUID = *file.ownerUID + 1;
    FileRecord nestedVolume = file;
    nestedVolume.device += 1;
    // Limits are tested on both sides: 5,000 records pass and 5,001 don't, 32 path components pass
    // and 33 don't. The last case holds a good file record but not the record of the reviewed
    // entry itself.
    const Case cases[] = {
        {"root and one file", {root, file}, true},
        {"5,000 records", many(5'000), true},
        {"5,001 records", many(5'001), false},
        {"none", {}, false},
        {"32 components", {root, withPath(deep32)}, true},
        {"33 components", {root, withPath(deep32 + "/d")}, false},
        {"line feed in a name", {root, withPath("a\nb")}, false},
        {"dot-dot", {root, withPath("a/../b")}, false},
        {"duplicate path", {root, file, file}, false},
        {"hard-linked file", {root, shared}, false},
        {"world-writable file", {root, writable}, false},
        {"foreign file", {root, foreign}, false},
        {"other volume", {root, nestedVolume}, false},
        {"without the reviewed root", {file}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = AnalyzePermanentTrash::validateManifest(c.records, entry, home.configuration.uid());
        EXPECT_EQ(checked.has_value(), c.accepted);
        if (!checked) {
            EXPECT_EQ(checked.error().message(),
                "Permanent deletion requires a complete owned regular-file/directory "
                "manifest without shared links or nested volumes.");
        }
    }
}

} // namespace
} // namespace quarnvel::test
