/*
 * Checks how system cleaning treats mount points and unprotected folders, using real mounts in a
 * private namespace; without root the tests are skipped. Two tests work on a fixture tree: one
 * inspects a log folder that already contains a mount, the other adds a mount between inspection
 * and removal. The last test runs the root transport on the real /var/log path, covered by a
 * tmpfs, and changes that folder's mode between calls on the same transport.
 */
#include "clean/system/CleanSystemFilesystem.h"
#include "clean/system/CleanSystemFixture.h"
#include "clean/system/CleanSystemRootFilesystemTransport.h"
#include "support/FileChecks.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Source = CleanSystemSourceID;
using test::old;
constexpr const char *nested = "Nested filesystem is outside this system snapshot.";

TEST(CleanSystemMounts, AMountInsideASourceIsNeverEntered)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    // Both kinds are needed: a tmpfs has a device number of its own, while a bind mount of a
    // folder from the same file system keeps the device number, so comparing device numbers alone
    // would miss it.
    for (const bool bind : {false, true}) {
        test::CleanSystemFixture fixture;
        fixture.writeAged("var/log/a.log.1", "a", old);
        // The mount made below hides this 50,000-byte file, so the total size in the snapshot has
        // to stay under that figure.
        fixture.writeAged("var/log/mounted/inside.log.1", std::string(50'000, 'm'), old);
        fixture.writeAged("elsewhere/other.log.1", "other", old);
        if (bind)
            ASSERT_EQ(::mount((fixture / "elsewhere").c_str(), (fixture / "var/log/mounted").c_str(), nullptr, MS_BIND,
                          nullptr),
                0);
        else
            ASSERT_EQ(::mount("none", (fixture / "var/log/mounted").c_str(), "tmpfs", 0, "size=1m"), 0);
        const CleanSystemSnapshot snapshot = fixture.inspect(Source::systemLogs);
        ASSERT_EQ(snapshot.issues.size(), 1u) << (bind ? "bind" : "tmpfs");
        EXPECT_EQ(snapshot.issues[0].message, nested);
        // What lies under the mount was left out, so the snapshot must admit that its total is not
        // the whole.
        EXPECT_FALSE(snapshot.wholeRootSizeIsComplete);
        EXPECT_LT(snapshot.wholeRootLogicalBytes, 50'000);
        (void)::umount2((fixture / "var/log/mounted").c_str(), MNT_DETACH); // the namespace ends with the process
    }
}

TEST(CleanSystemMounts, AFolderMadeAMountPointAfterReviewIsRefused)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    test::CleanSystemFixture fixture;
    fixture.writeAged("var/log/a.log.1", "a", old);
    fixture.writeAged("var/log/apt/history.log.1", "history", old);
    // The snapshot is taken before the mount exists and lists both logs, so the request stands for
    // what was reviewed.
    const CleanSystemRemovalRequest request {Source::systemLogs, fixture.inspect(Source::systemLogs)};
    ASSERT_EQ(request.expected.eligibleRecords.size(), 2u);
    // Binding the folder over itself leaves its path, files, inode and device number unchanged.
    // The one difference is that it is now a mount point, which the removal has to detect.
    ASSERT_EQ(
        ::mount((fixture / "var/log/apt").c_str(), (fixture / "var/log/apt").c_str(), nullptr, MS_BIND, nullptr), 0);
    auto receipt = CleanSystemFilesystem(fixture.configuration).removeFixture(request);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error().message(), "System files or source eligibility changed after review; scan again.");
    // This file lies outside the mount and did not change, yet it stays too: the request is
    // refused as a whole, before the first deletion.
    EXPECT_TRUE(test::exists(fixture / "var/log/a.log.1"));
    EXPECT_TRUE(test::exists(fixture / "var/log/apt/history.log.1"));
    (void)::umount2((fixture / "var/log/apt").c_str(), MNT_DETACH);
}

// The helper's own transport over the production folders, with a private file system
// mounted on /var/log in this process's namespace only.
TEST(CleanSystemMounts, TheRootTransportCleansTheProductionFoldersOnlyWhenTheyAreProtected)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    struct stat var { };
    // 0022 covers write permission for group and others. The test mounts over /var/log but leaves
    // /var as it finds it, so a machine where /var is unprotected skips the test.
    if (::stat("/var", &var) != 0 || var.st_uid != 0 || (var.st_mode & 0022) != 0)
        GTEST_SKIP() << "/var is not a protected root-owned folder here";
    ASSERT_EQ(::mount("none", "/var/log", "tmpfs", 0, "size=4m,mode=0755"), 0);
    // One instant dates the files and is handed to the transport, so the ages do not drift with
    // the test's running time.
    const auto now = std::chrono::system_clock::now();
    const auto write = [&](const std::string &path, std::int64_t age) {
        FILE *file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fputs("log", file);
        std::fclose(file);
        const timespec times[2] = {
            {std::chrono::system_clock::to_time_t(now) - age, 0}, {std::chrono::system_clock::to_time_t(now) - age, 0}};
        // The times are set after fclose because writing out the buffered text would renew the
        // modification time.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    ASSERT_EQ(::mkdir("/var/log/journal", 0755), 0);
    write("/var/log/old.log.1", old);
    write("/var/log/new.log.1", 60);
    write("/var/log/journal/system.journal", old);

    auto transport = CleanSystemRootFilesystemTransport::create(now);
    ASSERT_TRUE(transport) << transport.error().message();
    auto snapshot = transport->inspect(Source::systemLogs, {});
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    ASSERT_TRUE(snapshot->issues.empty()) << snapshot->issues.front().message;
    ASSERT_EQ(snapshot->eligibleRecords.size(), 1u);
    EXPECT_EQ(snapshot->eligibleRecords[0].relativePath(), "old.log.1");

    // 0775 adds nothing but group write. The transport was created while the folder was still
    // protected, so this shows that protection is checked on each call.
    ASSERT_EQ(::chmod("/var/log", 0775), 0);
    auto shared = transport->inspect(Source::systemLogs, {});
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->issues.size(), 1u);
    EXPECT_EQ(shared->issues[0].message, "System source ancestry is not a protected root-owned directory.");
    EXPECT_FALSE(shared->rootRecord);
    // The snapshot was valid when taken and the files are unchanged, so only the folder's mode can
    // cause this refusal.
    auto refused = transport->remove({Source::systemLogs, *snapshot}, {});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(test::exists("/var/log/old.log.1"));

    ASSERT_EQ(::chmod("/var/log", 0755), 0);
    // The same snapshot is accepted once the mode is back, although both chmod calls moved the
    // folder's change time.
    auto receipt = transport->remove({Source::systemLogs, *snapshot}, {});
    ASSERT_TRUE(receipt) << receipt.error().message();
    EXPECT_EQ(receipt->status, CleanRemovalStatus::removed);
    EXPECT_EQ(receipt->removedEntries, 1);
    EXPECT_FALSE(test::exists("/var/log/old.log.1"));
    EXPECT_TRUE(test::exists("/var/log/new.log.1"));
    EXPECT_TRUE(test::exists("/var/log/journal/system.journal"));
    (void)::umount2("/var/log", MNT_DETACH);
}

} // namespace
} // namespace quarnvel
