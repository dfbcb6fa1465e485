/*
 * Measures paths with root's rights and checks what is recorded, counted and refused. The first
 * test lays a tmpfs and a bind mount inside a bundle and compares records, issues and totals with
 * what lies on the bundle's own mount. The second gives one file to another account and passes
 * differing expected owners to the reader and the hasher. Root could open that file regardless, so
 * a refusal there comes from the owner comparison and not from the kernel.
 */
#include "apps/inventory/AppsAssociationRules.h"
#include "apps/inventory/AppsFS.h"

#include "../AppsFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Mounts live in a private mount namespace of this test process, so the host never sees them.
TEST(AppsMeasureMountTest, MountsInsideABundleAreRecordedButNotEntered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);

    AppsFixture fixture;
    fixture.makeBundle("Applications/X.app", "com.example.x");
    fixture.writeFile("Applications/X.app/Contents/Resources/big", std::string(4096, 'b'));
    ASSERT_EQ(::link((fixture / "Applications/X.app/Contents/Resources/big").c_str(),
                  (fixture / "Applications/X.app/Contents/Resources/big-link").c_str()),
        0);
    fixture.makeFolder("Applications/X.app/Contents/Volume");
    fixture.makeFolder("Applications/X.app/Contents/Bound");
    const std::string contents = fixture / "Applications/X.app/Contents";
    ASSERT_EQ(::mount("tmpfs", (contents + "/Volume").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    ASSERT_EQ(::mount((contents + "/Resources").c_str(), (contents + "/Bound").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    // Written after the mount, so the 50,000 bytes land in the tmpfs. Had the walk gone in, the
    // path and the size would both show it.
    fixture.writeFile("Applications/X.app/Contents/Volume/hidden", std::string(50'000, 'h'));

    const auto measured = AppsFS::measure(fixture / "Applications/X.app", fixture.configuration());
    ASSERT_TRUE(measured.has_value()) << measured.error().message();
    std::vector<std::string> paths;
    for (const AppsFileRecord &record : measured->snapshot.records)
        paths.push_back(record.relativePath);
    // The empty path is the bundle itself. Both mount points keep a record of their own, but
    // neither Contents/Volume/hidden nor a second big under Contents/Bound appears.
    EXPECT_EQ(paths, (std::vector<std::string> {"", "Contents", "Contents/Bound", "Contents/Info.plist",
                         "Contents/MacOS", "Contents/MacOS/main", "Contents/Resources", "Contents/Resources/big",
                         "Contents/Resources/big-link", "Contents/Volume"}));
    // The bind mount shares the device; only its mount id tells it apart.
    const std::string boundary = "A filesystem boundary was not traversed.";
    EXPECT_EQ(measured->issues,
        (std::vector<AppsIssue> {{contents + "/Bound", boundary}, {contents + "/Volume", boundary}}));
    EXPECT_EQ(measured->size.state, AppsMeasurementState::partial);
    // Info.plist, main, big and big-link: the hard link counts as a file although its bytes are
    // not added again.
    EXPECT_EQ(measured->size.fileCount, 4);
    // The hard link and the bind mount's root (the same inode as Resources) count once.
    std::int64_t logical = 0;
    // Folder records go into the sum too; just the two named paths are left out.
    for (const AppsFileRecord &record : measured->snapshot.records) {
        if (record.relativePath != "Contents/Resources/big-link" && record.relativePath != "Contents/Bound")
            logical += record.logicalBytes;
    }
    EXPECT_EQ(measured->size.logicalBytes, logical);

    ::umount2((contents + "/Bound").c_str(), MNT_DETACH);
    ::umount2((contents + "/Volume").c_str(), MNT_DETACH);
}

TEST(AppsMeasureMountTest, FilesOfAnotherAccountAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing an owner needs root";
    AppsFixture fixture;
    fixture.writeFile("foreign", "data", 0600);
    const std::string path = fixture / "foreign";
    ASSERT_EQ(::chown(path.c_str(), 54321, 54321), 0);

    EXPECT_TRUE(AppsFS::readData(path, 100, std::nullopt).has_value());
    // The four bytes are within the limit of 100 and the file is regular with one link, so of the
    // reasons in this message only the owner is left.
    EXPECT_EQ(AppsFS::readData(path, 100, 0).error(),
        AppsError::refused("Metadata is oversized, linked, nonregular, or not owned by the expected account."));
    const auto record = AppsFS::measure(path, fixture.configuration())->snapshot.records[0];
    // Nothing has touched the file since it was measured; an expected owner of 0 instead of 54321
    // is enough for this refusal. The same record hashes once the owner agrees.
    EXPECT_EQ(AppsAssociationRules::regularFileHash(path, record, 0).error(),
        AppsError::refused("The associated file changed before hashing."));
    EXPECT_TRUE(AppsAssociationRules::regularFileHash(path, record, 54321).has_value());
}

} // namespace
} // namespace quarnvel::test
