/*
 * Runs inspection and removal of old system logs against a temporary folder tree and checks both
 * the receipt and the files left on disk. A test writes aged files, takes a snapshot through
 * reviewed(), may change something, and then hands that snapshot to the removal, which compares it
 * with the current state before it deletes. The snapshot therefore has to be taken before the
 * change under test. The last test covers which configurations and transports may delete at all.
 */
#include "CleanSystemFixture.h"
#include "clean/system/CleanSystemAdaptiveTransport.h"
#include "clean/system/CleanSystemFilesystem.h"
#include "clean/system/CleanSystemLocalTransport.h"
#include "clean/system/CleanSystemRootFilesystemTransport.h"
#include "platform/Sys.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Source = CleanSystemSourceID;
using test::old;
// One message stands for every kind of change, so the test needs no separate text per case.
constexpr const char *changedAfterReview = "System files or source eligibility changed after review; scan again.";

// Scans the fixture as it is now and uses the result as the state the removal must find again.
// Whatever a test alters after this call counts as changed since the review.
CleanSystemRemovalRequest reviewed(const test::CleanSystemFixture &fixture, Source source = Source::systemLogs)
{
    return {source, fixture.inspect(source)};
}

TEST(CleanSystemRemoval, RemovesExactlyTheReviewedEntriesAndKeepsTheFolder)
{
    test::CleanSystemFixture fixture;
    fixture.writeAged("var/log/syslog.log.1", std::string(5000, 's'), old);
    fixture.writeAged("var/log/apt/history.log.1", "apt", old);
    fixture.writeAged("var/log/fresh.log.1", "new", 60);
    fixture.writeAged("var/log/syslog", "live", old);
    fixture.writeAged("var/log/journal/system.journal", "journal", old);
    // A second name for the same file, also inside the log folder. Both names count as removed
    // entries, but the space is freed only once.
    ASSERT_EQ(::link((fixture / "var/log/syslog.log.1").c_str(), (fixture / "var/log/apt/same.log.1").c_str()), 0);
    fixture.writeAged("var/log/shared.log.1", "shared", old);
    // The other name lies outside the log folder, so deleting the inner one frees no space and
    // adds nothing to the byte count.
    ASSERT_EQ(::link((fixture / "var/log/shared.log.1").c_str(), (fixture.folder / "outside-name").c_str()), 0);
    fixture.setAge("var/log/shared.log.1", old); // the link moved the change time only

    const CleanSystemRemovalRequest request = reviewed(fixture);
    // The four are apt/history.log.1, apt/same.log.1, shared.log.1 and syslog.log.1, in that
    // order, which is why index 0 is the history log and index 3 the syslog one. The 60-second-old
    // file, the live syslog and the journal are left out.
    ASSERT_EQ(request.expected.eligibleRecords.size(), 4u);
    const std::int64_t syslogBytes = request.expected.eligibleRecords[3].allocatedBytes;
    const std::int64_t historyBytes = request.expected.eligibleRecords[0].allocatedBytes;
    auto receipt = CleanSystemFilesystem(fixture.configuration).removeFixture(request);
    ASSERT_TRUE(receipt) << receipt.error().message();
    EXPECT_EQ(receipt->status, CleanRemovalStatus::removed);
    EXPECT_EQ(receipt->message,
        "Deleted 4 old logs permanently: apt/history.log.1, apt/same.log.1, shared.log.1, syslog.log.1.");
    EXPECT_EQ(receipt->removedEntries, 4) << "both names of the hard-linked log";
    EXPECT_EQ(receipt->removedAllocatedBytes, syslogBytes + historyBytes)
        << "the hard-linked log once; nothing for a file with a name elsewhere";
    for (const char *gone : {"syslog.log.1", "apt/history.log.1", "apt/same.log.1", "shared.log.1"})
        EXPECT_FALSE(test::exists(fixture / (std::string("var/log/") + gone))) << gone;
    for (const char *kept : {"fresh.log.1", "syslog", "journal/system.journal", "apt"})
        EXPECT_TRUE(test::exists(fixture / (std::string("var/log/") + kept))) << kept;
    EXPECT_TRUE(test::exists(fixture.folder / "outside-name"));

    // Needs a fresh review, since the first one no longer matches the folder. Finding nothing to
    // delete is a skipped receipt and not an error.
    auto again = CleanSystemFilesystem(fixture.configuration).removeFixture(reviewed(fixture));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again,
        (CleanSystemMutationReceipt {CleanRemovalStatus::skipped, 0, 0, "No eligible system entries were removed."}));
}

// A Debian /var/log: services and logrotate own the live names, however quiet; only what
// was rotated out long enough ago goes, and the receipt names it.
TEST(CleanSystemRemoval, ADebianLogFolderLosesOnlyOldRotatedLogs)
{
    // A path below var/log, its age in seconds, and whether the removal should take it.
    struct Case {
        const char *path;
        std::int64_t age;
        bool deleted;
    };
    // Two conditions must both hold. The name must show a rotation, by a number, a date or .old,
    // with or without a compression suffix, and the file must be old enough. So dpkg.log stays at
    // any age, syslog.1 stays at 3600 seconds and dpkg.log.2.gz at 86,400, while dpkg.log.1 goes.
    const Case cases[] = {
        {"dpkg.log", old, false},
        {"apt/history.log", old, false},
        {"apt/term.log", old, false},
        {"alternatives.log", old, false},
        {"Xorg.0.log", old, false},
        {"postgresql/postgresql-15-main.log", old, false},
        {"syslog", old, false},
        {"wtmp", old, false},
        {"syslog.1", 3600, false},
        {"dpkg.log.2.gz", 86'400, false},
        {"dpkg.log.1", old, true},
        {"apt/history.log.1.gz", old, true},
        {"syslog.2.xz", old, true},
        {"kern.log.3.zst", old, true},
        {"messages-20241101", old, true},
        {"messages-20241108.bz2", old, true},
        {"Xorg.0.log.old", old, true},
        {"postgresql/postgresql-15-main.log.1", old, true},
    };
    test::CleanSystemFixture fixture;
    std::vector<std::string> taken;
    for (const Case &c : cases) {
        fixture.writeAged(std::string("var/log/") + c.path, c.path, c.age);
        if (c.deleted)
            taken.push_back(c.path);
    }
    // Both lists are sorted before they are compared, so the check is about which files are chosen
    // and not about the order of the scan.
    std::ranges::sort(taken);

    const CleanSystemRemovalRequest request = reviewed(fixture);
    std::vector<std::string> reviewedPaths;
    for (const FileRecord &record : request.expected.eligibleRecords)
        reviewedPaths.push_back(record.relativePath());
    std::ranges::sort(reviewedPaths);
    // The choice is already made in the review, so what the user is shown is what the removal
    // takes.
    EXPECT_EQ(reviewedPaths, taken);

    auto receipt = CleanSystemFilesystem(fixture.configuration).removeFixture(request);
    ASSERT_TRUE(receipt) << receipt.error().message();
    EXPECT_EQ(receipt->status, CleanRemovalStatus::removed);
    EXPECT_EQ(receipt->removedEntries, 8);
    // Names the first five in byte order, where the capital X sorts before lower case, and counts
    // the rest: 8 - 5 = 3.
    EXPECT_EQ(receipt->message,
        "Deleted 8 old logs permanently: Xorg.0.log.old, apt/history.log.1.gz, dpkg.log.1, kern.log.3.zst, "
        "messages-20241101 and 3 more.");
    for (const Case &c : cases)
        EXPECT_EQ(test::exists(fixture / (std::string("var/log/") + c.path)), !c.deleted) << c.path;
}

TEST(CleanSystemRemoval, ALogAProcessStillHoldsOpenStays)
{
    struct Case {
        const char *name;
        // Makes a process appear to hold kern.log.1 open. A descriptor that must stay open through
        // the removal is handed back in the vector.
        void (*holdOpen)(const test::CleanSystemFixture &, std::vector<UniqueFd> &);
    };
    const Case cases[] = {
        {"a descriptor in the process table",
            [](const test::CleanSystemFixture &f, std::vector<UniqueFd> &) {
                // Builds a process 4242 in the fixture's own table. Descriptor 7 points to the log
                // that must stay, and descriptor 8 to a file that does not exist, which must not
                // disturb the search. The folder whose name is no process number has to be passed
                // over too.
                f.write("proc/4242/fd/0", "");
                ASSERT_EQ(::symlink((f / "var/log/kern.log.1").c_str(), (f / "proc/4242/fd/7").c_str()), 0);
                ASSERT_EQ(::symlink((f / "var/log/gone.log.1").c_str(), (f / "proc/4242/fd/8").c_str()), 0);
                f.write("proc/self-not-a-pid/fd/x", "");
            }},
        {"held by this very process",
            [](const test::CleanSystemFixture &f, std::vector<UniqueFd> &held) {
                // Replaces the fixture's empty process table with a link to the real one, so the
                // search has to find this test's own descriptor.
                ASSERT_EQ(::rmdir((f / "proc").c_str()), 0);
                ASSERT_EQ(::symlink("/proc", (f / "proc").c_str()), 0);
                auto opened = sys::openat(AT_FDCWD, f / "var/log/kern.log.1", O_RDONLY);
                ASSERT_TRUE(opened);
                // Without the move the descriptor would close at the end of this function, and the
                // log would then be deleted.
                held.push_back(std::move(*opened));
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::CleanSystemFixture fixture;
        fixture.writeAged("var/log/kern.log.1", "kernel", old);
        fixture.writeAged("var/log/mail.log.1", "mail", old);
        std::vector<UniqueFd> held;
        c.holdOpen(fixture, held);
        const CleanSystemRemovalRequest request = reviewed(fixture);
        // An open log is still listed as eligible. It is the removal that leaves it out.
        ASSERT_EQ(request.expected.eligibleRecords.size(), 2u);
        auto receipt = CleanSystemFilesystem(fixture.configuration).removeFixture(request);
        ASSERT_TRUE(receipt) << receipt.error().message();
        EXPECT_EQ(receipt->status, CleanRemovalStatus::removed);
        EXPECT_EQ(receipt->removedEntries, 1);
        // One open file does not spoil the rest: the status is still removed, and the receipt
        // counts what was kept.
        EXPECT_EQ(receipt->message,
            "Deleted 1 old log permanently: mail.log.1. Kept 1 file that a running process still has open.");
        EXPECT_TRUE(test::exists(fixture / "var/log/kern.log.1"));
        EXPECT_FALSE(test::exists(fixture / "var/log/mail.log.1"));
    }
}

TEST(CleanSystemRemoval, WithoutAProcessTableEveryLogStaysAndTheReceiptSaysWhy)
{
    test::CleanSystemFixture fixture;
    fixture.writeAged("var/log/kern.log.1", "kernel", old);
    fixture.writeAged("var/log/mail.log.1", "mail", old);
    // rmdir works only on an empty folder, so this relies on the fixture putting nothing into its
    // process table.
    ASSERT_EQ(::rmdir((fixture / "proc").c_str()), 0);
    const CleanSystemRemovalRequest request = reviewed(fixture);
    // When the table cannot be read, every eligible log is treated as open, since a log that is in
    // use could not be told from one that is not.
    EXPECT_EQ(request.expected.heldOpenPaths, (std::vector<std::string> {"kern.log.1", "mail.log.1"}))
        << "the review counts on removing none of them";
    auto receipt = CleanSystemFilesystem(fixture.configuration).removeFixture(request);
    ASSERT_TRUE(receipt) << receipt.error().message();
    // Keeping everything is a skipped removal and not a failed one, and the message gives the
    // reason.
    EXPECT_EQ(receipt->status, CleanRemovalStatus::skipped);
    EXPECT_EQ(receipt->removedEntries, 0);
    EXPECT_EQ(receipt->message,
        "No eligible system entries were removed. Kept 2 files: the running processes couldn't be listed, so it "
        "isn't known which logs are still open.");
    EXPECT_TRUE(test::exists(fixture / "var/log/kern.log.1"));
    EXPECT_TRUE(test::exists(fixture / "var/log/mail.log.1"));
}

TEST(CleanSystemRemoval, AnythingChangedSinceReviewIsRefusedBeforeAnyUnlink)
{
    struct Case {
        const char *name;
        // Alters the tree between the review and the removal.
        void (*change)(const test::CleanSystemFixture &);
    };
    const Case cases[] = {
        {"replaced",
            [](const test::CleanSystemFixture &f) {
                // The new file has the same name, contents and age, so a comparison by those alone
                // would miss the replacement.
                ASSERT_EQ(::unlink((f / "var/log/b.log.1").c_str()), 0);
                f.writeAged("var/log/b.log.1", "b", old);
            }},
        {"grown",
            [](const test::CleanSystemFixture &f) {
                std::ofstream(f / "var/log/b.log.1", std::ios::app) << "more";
                // Appending made the file recent. Setting the age back keeps it eligible, so the
                // refusal cannot come from its age.
                f.setAge("var/log/b.log.1", old);
            }},
        {"renamed",
            [](const test::CleanSystemFixture &f) {
                // The new name is just as eligible as the old one and the count stays at 2, so the
                // names have to be compared as well.
                ASSERT_EQ(::rename((f / "var/log/b.log.1").c_str(), (f / "var/log/c.log.1").c_str()), 0);
            }},
        {"swapped for a link",
            [](const test::CleanSystemFixture &f) {
                // The original file still exists behind the link, so following the link would lead
                // to the reviewed contents.
                ASSERT_EQ(::rename((f / "var/log/b.log.1").c_str(), (f.folder / "moved").c_str()), 0);
                ASSERT_EQ(::symlink((f.folder / "moved").c_str(), (f / "var/log/b.log.1").c_str()), 0);
            }},
        {"an older file aged in", [](const test::CleanSystemFixture &f) { f.setAge("var/log/young.log.1", old); }},
        {"the folder replaced",
            [](const test::CleanSystemFixture &f) {
                // The copy has the same names inside, but the folder and its files are new ones.
                ASSERT_EQ(::rename((f / "var/log").c_str(), (f / "var/log-old").c_str()), 0);
                std::filesystem::copy(f / "var/log-old", f / "var/log", std::filesystem::copy_options::recursive);
            }},
    };
    for (const Case &c : cases) {
        test::CleanSystemFixture fixture;
        fixture.writeAged("var/log/a.log.1", "a", old);
        fixture.writeAged("var/log/b.log.1", "b", old);
        // Too young to be eligible at the review, hence the 2 below. One case ages it afterwards,
        // which would make a third file eligible that nobody has reviewed.
        fixture.writeAged("var/log/young.log.1", "y", 60);
        const CleanSystemRemovalRequest request = reviewed(fixture);
        ASSERT_EQ(request.expected.eligibleRecords.size(), 2u) << c.name;
        c.change(fixture);
        auto receipt = CleanSystemFilesystem(fixture.configuration).removeFixture(request);
        ASSERT_FALSE(receipt) << c.name;
        EXPECT_EQ(receipt.error().message(), changedAfterReview) << c.name;
        // This file is untouched in the cases about b.log.1, so its survival shows that the whole
        // review is checked before the first deletion.
        EXPECT_TRUE(test::exists(fixture / "var/log/a.log.1")) << c.name << ": nothing is removed";
    }
}

TEST(CleanSystemRemoval, AnInterruptedRemovalReportsWhatItAlreadyRemoved)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root unlinks in read-only folders";
    // Removal goes deepest first, then in descending name order: c, b, a.
    const std::vector<std::string> order {"c", "b", "a"};
    // Takes each position in the order as the point of failure, from nothing removed yet to all
    // but the last.
    for (std::size_t stop = 0; stop < order.size(); ++stop) {
        test::CleanSystemFixture fixture;
        for (const std::string &name : order)
            fixture.writeAged("var/log/" + name + "/x.log.1", name, old);
        const CleanSystemRemovalRequest request = reviewed(fixture);
        // Deleting a file needs write permission on its folder, so 0555 makes just this deletion
        // fail. It is set after the review, and the altered mode does not count as a change since
        // then.
        ASSERT_EQ(::chmod((fixture / ("var/log/" + order[stop])).c_str(), 0555), 0);
        auto receipt = CleanSystemFilesystem(fixture.configuration).removeFixture(request);
        // A removal that breaks off still returns a receipt and not an error, because the caller
        // has to learn what is already gone.
        ASSERT_TRUE(receipt) << receipt.error().message();
        EXPECT_EQ(receipt->status, CleanRemovalStatus::failed);
        EXPECT_EQ(receipt->removedEntries, static_cast<std::int64_t>(stop));
        // What went is named, since nothing can be put back.
        const std::string deleted[] = {"", " Deleted 1 old log permanently: c/x.log.1.",
            " Deleted 2 old logs permanently: b/x.log.1, c/x.log.1."};
        // With stop at 1, c/x.log.1 is gone, b/x.log.1 fails and a/x.log.1 is not deleted. The
        // message then joins the error, the note that nothing can be rolled back and deleted[1].
        // With stop at 0 only the error remains.
        EXPECT_EQ(receipt->message,
            std::string("x.log.1: Permission denied")
                + (stop > 0 ? " Some entries were already removed; no rollback is available." : "") + deleted[stop]);
        for (std::size_t index = 0; index < order.size(); ++index)
            EXPECT_EQ(test::exists(fixture / ("var/log/" + order[index] + "/x.log.1")), index >= stop)
                << "interrupted at " << stop << ", entry " << order[index];
    }
}

TEST(CleanSystemRemoval, OnlyAFixtureTransportBuiltForItRemoves)
{
    test::CleanSystemFixture fixture;
    fixture.writeAged("var/log/a.log.1", "a", old);
    const CleanSystemRemovalRequest request = reviewed(fixture);
    const std::string notConfigured = "Administrator Clean transport is not configured; no system files were removed.";

    // Built without the removal permission, so it refuses even though its configuration is a
    // fixture.
    CleanSystemLocalTransport plain(fixture.configuration);
    auto refused = plain.remove(request, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CleanSystemError::unavailable(notConfigured));
    CleanSystemConfiguration production = fixture.configuration;
    // Without a fixture root the configuration counts as production, and the permission given
    // below does not change that.
    production.fixtureRoot.reset();
    CleanSystemLocalTransport permittedButProduction(production, CleanSystemLocalTransport::FixtureRemoval::permitted);
    EXPECT_EQ(permittedButProduction.remove(request, {}).error().message(), notConfigured);
    EXPECT_EQ(CleanSystemFilesystem(production).removeFixture(request).error().message(),
        "Fixture mutation is not a production transport.");
    // The opposite mix-up: a fixture configuration is refused by the removal meant for the real
    // system.
    EXPECT_EQ(CleanSystemFilesystem(fixture.configuration).removeFixedSystem(request).error().message(),
        "Production system removal requires the fixed-root authenticated helper.");
    EXPECT_EQ(CleanSystemFilesystem(fixture.configuration)
                  .removeFixture({Source::unifiedLogs, fixture.inspect(Source::unifiedLogs)})
                  .error(),
        CleanSystemError::unavailable(
            "Unified logs require the fixed native log erase command transport, not directory removal."));
    // The token is stopped before the call, so the removal has to end as a cancellation before it
    // deletes anything.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_TRUE(CleanSystemFilesystem(fixture.configuration)
                    .removeFixture(request, cancelled.get_token())
                    .error()
                    .isCancellation());
    // Checked after all the refusals above, so none of them may have removed the file.
    EXPECT_TRUE(test::exists(fixture / "var/log/a.log.1"));

    // Skipped for root, since the refusal depends on the process not having root's rights.
    if (::geteuid() != 0) {
        EXPECT_EQ(CleanSystemRootFilesystemTransport::create(fixture.now).error().message(),
            "System filesystem transport requires the authenticated root helper.");
    }

    // Without a helper the application's transport inspects with the user's rights and never removes.
    CleanSystemAdaptiveTransport adaptive(fixture.configuration);
    EXPECT_FALSE(adaptive.administratorAvailable());
    auto inspected = adaptive.inspect(Source::systemLogs, {});
    ASSERT_TRUE(inspected);
    // The adaptive transport must see exactly what the direct scan saw, so a review made through
    // it can be used for a removal.
    EXPECT_EQ(*inspected, request.expected);
    EXPECT_EQ(adaptive.remove(request, {}).error(), CleanSystemError::unavailable(notConfigured));
    EXPECT_TRUE(test::exists(fixture / "var/log/a.log.1"));

    // Both conditions are met here, a fixture root and the permission. The request from the start
    // still matches because the refused attempts left the files alone.
    CleanSystemLocalTransport permitted(fixture.configuration, CleanSystemLocalTransport::FixtureRemoval::permitted);
    auto removed = permitted.remove(request, {});
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(removed->removedEntries, 1);
    EXPECT_FALSE(test::exists(fixture / "var/log/a.log.1"));
}

} // namespace
} // namespace quarnvel
