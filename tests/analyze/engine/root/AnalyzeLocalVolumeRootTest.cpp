/*
 * Puts an unprivileged account's home on a 16 MiB ext4 image and checks what the production
 * configuration then finds there. The test enters a private mount namespace, formats and mounts
 * the image, fills the home and hands its contents to the account. Only then does it scan as that
 * account, so permissions count as they would for a real user. The scan's findings come back as
 * one line of text, which a single comparison checks.
 */
#include "analyze/engine/AnalyzeWalk.h"
#include "support/AccountRun.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// What the production configuration of the account measures, read as the account.
std::string measuredAs(const TestAccount &account)
{
    return textAs(account, [&] {
        const AnalyzeScanConfiguration configuration
            = AnalyzeScanConfiguration::production(AnalyzeScanLimits::production());
        const auto &volumes = configuration.localVolumes();
        // The home counts as a volume only if the configuration lists exactly its folder URL; a
        // listed parent would read "no volume".
        std::string text
            = std::ranges::find(volumes, FileUrl::directory(account.home)) != volumes.end() ? "volume" : "no volume";
        // The order of the two scans fixes the order of the parts in the expected text: Projects
        // first, then the folder that holds the home.
        for (const std::string &folder : {account.home + "/Projects", FileUrl::directory(account.home).parent().path}) {
            AnalyzeWalk walk(configuration, {}, 0, {}, {}, {});
            const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(folder)));
            // A failed scan leaves its message in the text, so the final comparison fails with the
            // reason in view.
            if (!result) {
                text += " | " + result.error().message();
                continue;
            }
            for (const AnalyzeEntry &entry : result->entries) {
                // The home's parent may hold other accounts, so just the two known paths are
                // reported. A missing size prints as -1 and a lower bound gets a "+", so neither
                // can pass for an exact size.
                if (entry.url.path == account.home || entry.url.path == account.home + "/Projects/build")
                    text += " | " + entry.name + " " + std::to_string(entry.measurement.logicalBytes.value_or(-1))
                        + (entry.measurement.isLowerBound ? "+" : "");
            }
        }
        return text;
    });
}

// The account's home on a disk of its own: an ext4 image mounted over it in this process's
// private mount namespace, so the host's home is never touched.
TEST(AnalyzeLocalVolumeRootTest, AHomeOnItsOwnDiskIsMeasuredThroughTheProductionConfiguration)
{
    const auto account = accountWithHome();
    if (!account)
        GTEST_SKIP() << "no unprivileged account with a home folder";
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    const TemporaryFolder folder;
    const std::string image = folder / "home.ext4";
    folder.writeFile("home.ext4", "");
    // Extends the empty file to 16,777,216 bytes without writing data, which gives mkfs its size.
    ASSERT_EQ(::truncate(image.c_str(), 16 << 20), 0);
    const std::string owner = std::to_string(account->uid) + ":" + std::to_string(account->gid);
    // The image is a plain file and not a block device, hence -F. root_owner gives the new top
    // folder to the account, which must be able to read its own home after the mount.
    const AccountRun made = runAs(0, 0, {"/usr/sbin/mkfs.ext4", "-q", "-F", "-E", "root_owner=" + owner, image});
    ASSERT_EQ(made.exitCode, 0) << made.error;
    const AccountRun mounted = runAs(0, 0, {"/usr/bin/mount", "-o", "loop", image, account->home});
    if (mounted.exitCode != 0)
        GTEST_SKIP() << "no loop device: " << mounted.error;
    const std::string &home = account->home;
    // A new ext4 file system comes with lost+found; without it the home holds just what the test
    // writes.
    ASSERT_EQ(::rmdir((home + "/lost+found").c_str()), 0) << std::strerror(errno);
    // The parent comes first because mkdir makes one level at a time. Root creates the folders
    // with mode 0700, so without the chown the account could not enter them.
    for (const std::string &made : {home + "/Projects", home + "/Projects/build"}) {
        ASSERT_EQ(::mkdir(made.c_str(), 0700), 0) << std::strerror(errno);
        ASSERT_EQ(::chown(made.c_str(), account->uid, account->gid), 0);
    }
    const auto write = [&](const std::string &path, std::size_t bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before chown runs.
        std::ofstream(path) << std::string(bytes, 'x');
        ASSERT_EQ(::chown(path.c_str(), account->uid, account->gid), 0) << path;
    };
    // The build folder alone is 300,000 bytes; with the 20,000 of notes the home comes to 320,000.
    write(home + "/Projects/build/output", 300'000);
    write(home + "/notes", 20'000);

    const std::string measured = measuredAs(*account);
    const std::string name = FileUrl::directory(account->home).lastComponent();
    // Inside the home its folders open; from above, the home carries its whole size.
    EXPECT_EQ(measured, "volume | build 300000 | " + name + " 320000");
    ::umount2(account->home.c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel::test
