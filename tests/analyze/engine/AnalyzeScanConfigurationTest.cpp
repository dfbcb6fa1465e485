#include "analyze/engine/AnalyzeScanConfiguration.h"

#include "AnalyzeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel::test {
namespace {

AnalyzeScanConfiguration accountAt(
    const std::string &home, std::set<FileUrl> granted = {}, std::vector<FileUrl> volumes = {})
{
    AnalyzeScanConfiguration::Fields fields;
    fields.home = FileUrl::directory(home);
    if (FileUrl::directory(home).parent().path == "/home") {
        fields.usersContainer = FileUrl::directory("/home");
        fields.shared = FileUrl::directory("/home/Shared");
    }
    fields.applications = FileUrl::directory("/usr");
    fields.library = FileUrl::directory("/var");
    fields.grantedRoots = std::move(granted);
    fields.uid = 1000;
    fields.externalVolumes = std::move(volumes);
    return AnalyzeScanConfiguration(std::move(fields));
}

TEST(AnalyzeScanConfigurationTest, RootsAndContainment)
{
    const auto configuration = accountAt("/home/test", {}, {FileUrl::directory("/media/test/Disk")});
    std::vector<std::string> roots;
    for (const FileUrl &root : configuration.roots())
        roots.push_back(root.path);
    EXPECT_EQ(roots, (std::vector<std::string> {"/home", "/usr", "/var", "/media/test/Disk"}));
    struct Case {
        const char *path;
        bool contained;
    };
    const Case cases[] = {{"/home", true}, {"/home/other", false}, {"/home/test2", false}, {"/home/test/x", true},
        {"/home/Shared/y", true}, {"/usr/bin", true}, {"/media/test/Disk/a", true}, {"/media/test/Other", false},
        {"/etc", false}};
    for (const Case &c : cases)
        EXPECT_EQ(configuration.containsPath(c.path), c.contained) << c.path;
}

TEST(AnalyzeScanConfigurationTest, ExcludedBeforeLookup)
{
    const auto configuration = accountAt(
        "/home/test", {FileUrl::directory("/home/test/Documents/Project")}, {FileUrl::directory("/media/test/Disk")});
    struct Case {
        const char *path;
        bool excluded;
    };
    const Case cases[] = {
        {"/home/test", false},
        {"/home/test/Documents", true},
        {"/home/test/Documents/Project/file", false},
        {"/home/test/Library/Caches/com.apple.Safari", true},
        {"/home/test/Library/Caches/group.com.apple.notes/x", true},
        {"/home/test/Library/Caches/org.mozilla", false},
        {"/home/test/Library/Caches/CloudKit", true},
        {"/home/test/Library/Developer/CoreSimulator/Devices/0A1B2C3D-0000-4000-8000-00000000ABCD/data", true},
        {"/home/test/Library/Developer/CoreSimulator/Devices/0a1b2c3d-0000-4000-8000-00000000abcd/data/x", true},
        {"/home/test/Library/Developer/CoreSimulator/Devices/0A1B2C3D-0000-4000-8000-00000000ABCD/device.plist", false},
        {"/home/test/Library/Developer/CoreSimulator/Devices/not-a-uuid/data", false},
        {"/home/Shared/Photos Library.PhotosLibrary", true},
        {"/var/Application Support/com.apple.TCC/TCC.db", true},
        {"/proc/self", true},
        {"/media/test/Disk/.Spotlight-V100", true},
        {"/media/test/Disk/deep/.Trashes", true},
        {"/media/test/Disk/Pictures.photoslibrary", false},
        {"/media/other/Disk", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(configuration.excludedBeforeLookup(FileUrl::file(c.path)), c.excluded) << c.path;
}

// Where names alone decide, no whole path may be excluded that its name does not flag; and the
// ordinary folders must take that shortcut.
TEST(AnalyzeScanConfigurationTest, NamesDecideOnlyWhereNoScopeLiesBelow)
{
    const auto configuration = accountAt("/home/test",
        {FileUrl::directory("/home/test/Pictures/Photos Library.photoslibrary/keep")},
        {FileUrl::directory("/home/test/mnt/Disk"), FileUrl::directory("/media/test/Disk")});
    const char *const folders[] = {"/", "/home", "/home/test", "/home/test/src", "/home/test/src/deep",
        "/home/test/Documents", "/home/test/Pictures", "/home/test/Pictures/Photos Library.photoslibrary",
        "/home/test/Library", "/home/test/Library/Caches", "/home/test/Library/Developer/CoreSimulator/Devices",
        "/home/test/mnt", "/home/test/mnt/Disk", "/home/test/mnt/Disk/deep", "/home/Shared", "/home/Shared/x",
        "/media/test/Disk", "/var", "/var/Application Support", "/var/Application Support/com.apple.TCC",
        "/var/log", "/usr/lib", "/run", "/proc", "/etc", "/home/other", "/home/test2"};
    const char *const names[] = {"file", "Documents", "Downloads", "Desktop", "Photos Library.photoslibrary",
        "x.PhotosLibrary", "Pictures", "Library", "Caches", "com.apple.Safari", "com.apple.TCC", "Disk", "mnt",
        ".Trashes", ".Spotlight-V100", "data", "0A1B2C3D-0000-4000-8000-00000000ABCD", "keep", "self", "test",
        "Shared", "Application Support", ".photoslibrary"};
    for (const char *folder : folders) {
        if (!configuration.namesDecideExclusionBelow(folder))
            continue;
        for (const char *name : names) {
            const std::string path = std::string(folder) + "/" + name;
            if (configuration.excludedPathBeforeLookup(path)) {
                EXPECT_TRUE(AnalyzeScanConfiguration::isProtectedName(name)) << path;
            }
        }
    }
    for (const char *ordinary : {"/home/test/src", "/home/test/src/deep", "/home/test/Pictures/2024", "/usr/lib",
             "/var/log", "/home/Shared/x"})
        EXPECT_TRUE(configuration.namesDecideExclusionBelow(ordinary)) << ordinary;
    for (const char *near : {"/home/test", "/home/test/Pictures", "/home/test/mnt", "/home/test/Library/x",
             "/var/Application Support", "/home/test/mnt/Disk/deep", "/etc", "/home/test2"})
        EXPECT_FALSE(configuration.namesDecideExclusionBelow(near)) << near;

    struct Case {
        const char *name;
        bool isProtected;
    };
    const Case cases[] = {{"Photos Library.photoslibrary", true}, {"x.PhotosLIBRARY", true}, {".photoslibrary", false},
        {"photoslibrary", false}, {"x.photoslibraryx", false}, {"x.photolibrary", false}};
    for (const Case &c : cases)
        EXPECT_EQ(AnalyzeScanConfiguration::isProtectedName(c.name), c.isProtected) << c.name;
}

TEST(AnalyzeScanConfigurationTest, HomeInsideASystemScopeIsExcludedUnlessFixture)
{
    const auto configuration = accountAt("/run/service");
    EXPECT_FALSE(configuration.usersContainer().has_value());
    EXPECT_EQ(configuration.roots().front().path, "/run/service");
    EXPECT_TRUE(configuration.excludedBeforeLookup(FileUrl::directory("/run/service")));
    EXPECT_TRUE(configuration.excludedBeforeLookup(FileUrl::file("/run/service/file")));
}

TEST(AnalyzeScanConfigurationTest, TrashAndMetadataScopes)
{
    const auto configuration = accountAt("/home/test");
    EXPECT_FALSE(configuration.mayMoveToTrash(FileUrl::directory("/home/test")));
    EXPECT_FALSE(configuration.mayMoveToTrash(FileUrl::directory("/usr")));
    EXPECT_TRUE(configuration.mayMoveToTrash(FileUrl::directory("/usr/Some.app")));
    EXPECT_TRUE(configuration.mayMoveToTrash(FileUrl::file("/home/test/file")));
    const auto paths = [](const std::vector<FileUrl> &urls) {
        std::vector<std::string> out;
        for (const FileUrl &url : urls)
            out.push_back(url.path);
        return out;
    };
    EXPECT_EQ(paths(configuration.metadataScopes(AnalyzeLocation::folder(FileUrl::directory("/home")))),
        (std::vector<std::string> {"/home/test", "/home/Shared"}));
    EXPECT_EQ(paths(configuration.metadataScopes(AnalyzeLocation::folder(FileUrl::directory("/usr")))),
        (std::vector<std::string> {"/usr"}));
    EXPECT_EQ(paths(configuration.metadataScopes(AnalyzeLocation::wholeDisk())),
        (std::vector<std::string> {"/home/test", "/home/Shared", "/usr", "/var"}));
}

TEST(AnalyzeScanConfigurationTest, ReplacingGrants)
{
    const FileUrl project = FileUrl::directory("/home/test/Documents/Project");
    const FileUrl other = FileUrl::directory("/home/test/Desktop/Other");
    const auto reviewed = accountAt("/home/test").replacingReadGrants({{project, {1, 2}}, {other, {1, 3}}});
    EXPECT_EQ(reviewed.grantedRoots().size(), 2u);
    EXPECT_TRUE(reviewed.requiresReviewedRead(FileUrl::file("/home/test/Documents/Project/a")));
    EXPECT_FALSE(reviewed.requiresReviewedRead(FileUrl::file("/home/test/Documents/Projects")));

    const auto replaced = reviewed.replacingReadGrants({{project, {1, 9}}});
    EXPECT_EQ(replaced.reviewedReadGrants().at(project), (AnalyzeReadGrantIdentity {1, 9}));
    EXPECT_EQ(replaced.grantedRoots().count(project), 1u);

    const auto dropped = reviewed.replacingGrantedRoots({other});
    EXPECT_EQ(dropped.reviewedReadGrants().size(), 1u);
    EXPECT_TRUE(dropped.reviewedReadGrants().contains(other));
    EXPECT_TRUE(dropped.excludedBeforeLookup(FileUrl::file("/home/test/Documents/Project/a")));
}

TEST(AnalyzeScanConfigurationTest, ExtendingTheWorkBudget)
{
    struct Case {
        double duration;
        double extended;
    };
    const Case cases[] = {{60, 180}, {250, 250}, {900, 300}, {NAN, 30}, {INFINITY, 30}, {-INFINITY, 180}};
    for (const Case &c : cases) {
        const auto limits = AnalyzeScanLimits {5, 5, c.duration, 5}.extendingWorkBudget();
        EXPECT_EQ(limits, (AnalyzeScanLimits {2'000'000, 256, c.extended, 100'000})) << c.duration;
    }
}

TEST(AnalyzeScanConfigurationTest, FixtureRefusals)
{
    TemporaryFolder folder;
    folder.makeFolder("QuarnvelAnalyzeFixture-not-a-uuid", 0700);
    folder.writeFile("QuarnvelAnalyzeFixture-not-a-uuid/.fixture-owner", "");
    const std::string open = "QuarnvelAnalyzeFixture-" + Uuid::random().toString();
    folder.makeFolder(open, 0755);
    folder.writeFile(open + "/.fixture-owner", "");
    const std::string linked = "QuarnvelAnalyzeFixture-" + Uuid::random().toString();
    folder.makeFolder(linked, 0700);
    folder.writeFile(linked + "/.fixture-owner", "");
    ASSERT_EQ(::link((folder / (linked + "/.fixture-owner")).c_str(), (folder / (linked + "/second")).c_str()), 0);
    const std::string unmarked = "QuarnvelAnalyzeFixture-" + Uuid::random().toString();
    folder.makeFolder(unmarked, 0700);

    struct Case {
        std::string root;
        const char *message;
    };
    const Case cases[] = {
        {"QuarnvelAnalyzeFixture-not-a-uuid", "A dedicated Analyze UUID fixture is required."},
        {open, "Analyze fixture ownership is invalid."},
        {linked, "Analyze fixture ownership is invalid."},
        {unmarked, "Analyze fixture ownership is invalid."},
    };
    for (const Case &c : cases) {
        const auto made = AnalyzeScanConfiguration::fixture(folder / c.root, {});
        ASSERT_FALSE(made.has_value()) << c.root;
        EXPECT_EQ(made.error(), AnalyzeError::refused(c.message));
    }
    AnalyzeFixture good;
    EXPECT_TRUE(good.configuration().isFixture());
}

TEST(AnalyzeScanConfigurationTest, ExternalVolumesFromTheMountTable)
{
    TemporaryFolder folder;
    folder.writeFile("mountinfo",
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /run/media/test/USB\\040Stick rw,nosuid - vfat /dev/sdb1 rw\n"
        "41 22 8:33 / /media/test/Backup rw shared:1 - ext4 /dev/sdc1 rw\n"
        "42 22 0:50 / /proc rw - proc proc rw\n"
        "malformed line\n");
    std::vector<std::string> paths;
    const auto volumes = AnalyzeScanConfiguration::mountedExternalVolumes(folder / "mountinfo");
    ASSERT_TRUE(volumes);
    for (const FileUrl &volume : *volumes)
        paths.push_back(volume.path);
    EXPECT_EQ(paths, (std::vector<std::string> {"/media/test/Backup", "/run/media/test/USB Stick"}));
    // A table that cannot be read is no listing at all, not an empty one.
    folder.writeFile("empty", "");
    EXPECT_EQ(AnalyzeScanConfiguration::mountedExternalVolumes(folder / "empty"), std::vector<FileUrl> {});
    EXPECT_EQ(AnalyzeScanConfiguration::mountedExternalVolumes(folder / "missing"), std::nullopt);
    EXPECT_EQ(AnalyzeScanConfiguration::mountedExternalVolumes(folder.path()), std::nullopt);
}

} // namespace
} // namespace quarnvel::test
