/*
 * Pins down which paths a scan configuration measures, excludes, lets the user trash or reads only
 * under a reviewed grant, and how it sorts mounted volumes into external and local ones. The path
 * tests build a small Linux account with accountAt and run tables of paths through its query
 * methods, with many pairs that differ by one path component or a mere name prefix. The later
 * tests write real folders or a mount table into a temporary folder and check what is accepted,
 * refused or skipped. Each test builds its own configuration, so none depends on another having
 * run.
 */
#include "analyze/engine/AnalyzeScanConfiguration.h"

#include "AnalyzeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel::test {
namespace {

// Builds the account under test from plain strings, with fixed application and library folders, so
// that a test names only what matters to it: the home, the granted roots and the external volumes.
AnalyzeScanConfiguration accountAt(
    const std::string &home, std::set<FileUrl> granted = {}, std::vector<FileUrl> volumes = {})
{
    AnalyzeScanConfiguration::Fields fields;
    fields.home = FileUrl::directory(home);
    // Only a home directly below /home gets a users container and a shared folder. "/home/test"
    // has the parent "/home", so both are set; "/run/service" has the parent "/run", so both stay
    // unset and the home has to serve as a root itself.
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
    // The users container stands in for the home, which is not listed beside it. The order counts:
    // container, applications, library, then the external volumes.
    EXPECT_EQ(roots, (std::vector<std::string> {"/home", "/usr", "/var", "/media/test/Disk"}));
    struct Case {
        const char *path;
        bool contained;
    };
    // Every other top-level folder of the disk belongs to the whole disk; the users folder holds only this account.
    const Case cases[] = {{"/home", true}, {"/home/other", false}, {"/home/test2", false}, {"/home/test/x", true},
        {"/home/Shared/y", true}, {"/usr/bin", true}, {"/media/test/Disk/a", true}, {"/etc", true},
        {"/opt/tool/bin", true}, {"/root", true}, {"/homework", true}, {"/", false}};
    // "/homework" and "/home/test2" guard against comparing bare prefixes. The first is a
    // top-level folder of its own and is contained; the second is a neighbour of the home inside
    // the users container and is not.
    for (const Case &c : cases)
        EXPECT_EQ(configuration.containsPath(c.path), c.contained) << c.path;

    struct Root {
        const char *path;
        const char *root;
    };
    // A root is reported even for a path that containsPath rejects: "/home/other" still maps to
    // "/home". A path below no configured root maps to its top-level folder, so "/etc/ssh/config"
    // gives "/etc".
    const Root rootCases[] = {{"/home/test/x", "/home"}, {"/usr/lib/x", "/usr"}, {"/etc/ssh/config", "/etc"},
        {"/srv", "/srv"}, {"/media/test/Disk/a", "/media/test/Disk"}, {"/home/other", "/home"}, {"/", ""}};
    for (const Root &c : rootCases)
        EXPECT_EQ(configuration.rootOf(c.path).value_or(FileUrl::directory("")).path, c.root) << c.path;

    std::vector<std::string> whole;
    // The names go in unsorted, and the configured folders must come out first, here with /home
    // after /usr and /var, unlike in roots(). The remaining names keep the order they were given
    // in. proc, sys, dev, run and media are dropped, although an external volume lies below
    // /media.
    for (const FileUrl &child : configuration.wholeDiskChildren(
             {"etc", "home", "usr", "var", "opt", "proc", "sys", "dev", "run", "media", "tmp", "root"}))
        whole.push_back(child.path);
    EXPECT_EQ(whole, (std::vector<std::string> {"/usr", "/var", "/home", "/etc", "/opt", "/tmp", "/root"}));
}

TEST(AnalyzeScanConfigurationTest, ExcludedBeforeLookup)
{
    const auto configuration = accountAt(
        "/home/test", {FileUrl::directory("/home/test/Documents/Project")}, {FileUrl::directory("/media/test/Disk")});
    struct Case {
        const char *path;
        bool excluded;
    };
    // No folder of a Linux home is privacy-protected: all of them are measured.
    const Case cases[] = {
        {"/home/test", false},
        {"/home/test/Documents", false},
        {"/home/test/Desktop", false},
        {"/home/test/Downloads/setup.deb", false},
        {"/home/test/Library/Mail", false},
        {"/home/test/Library/Caches/com.apple.Safari", false},
        {"/home/test/Library/Developer/CoreSimulator/Devices/0A1B2C3D-0000-4000-8000-00000000ABCD/data", false},
        {"/home/test/Pictures/Photos Library.photoslibrary", false},
        {"/home/Shared/Photos Library.PhotosLibrary", false},
        {"/home/other", true},
        {"/var/Application Support/com.apple.TCC/TCC.db", true},
        {"/proc/self", true},
        {"/media/test/Disk/.Spotlight-V100", true},
        {"/media/test/Disk/deep/.Trashes", true},
        {"/media/test/Disk/Pictures.photoslibrary", false},
        {"/media/other/Disk", true},
    };
    // On an external volume, metadata folders are excluded at any depth, as "deep/.Trashes" shows.
    // "/media/other/Disk" is excluded because it is not among the configured volumes, and
    // "/home/other" because it belongs to another account.
    for (const Case &c : cases)
        EXPECT_EQ(configuration.excludedBeforeLookup(FileUrl::file(c.path)), c.excluded) << c.path;
}

// Where nothing below a folder is excluded, no child path may be; and the ordinary folders
// must take that shortcut.
TEST(AnalyzeScanConfigurationTest, NothingExcludedOnlyWhereNoScopeLiesBelow)
{
    // One volume lies inside the home on purpose: it makes "/home/test/mnt" a folder of the
    // account that may not take the shortcut, while its neighbour "/home/test/src" may.
    const auto configuration = accountAt(
        "/home/test", {}, {FileUrl::directory("/home/test/mnt/Disk"), FileUrl::directory("/media/test/Disk")});
    const char *const folders[] = {"/", "/home", "/home/test", "/home/test/src", "/home/test/src/deep",
        "/home/test/Documents", "/home/test/Library", "/home/test/mnt", "/home/test/mnt/Disk",
        "/home/test/mnt/Disk/deep", "/home/Shared", "/home/Shared/x", "/media", "/media/test/Disk", "/var",
        "/var/Application Support", "/var/Application Support/com.apple.TCC", "/var/log", "/usr/lib", "/run",
        "/proc", "/etc", "/opt", "/home/other", "/home/test2"};
    const char *const names[] = {"file", "Documents", "Downloads", "Desktop", "Photos Library.photoslibrary",
        "Library", "com.apple.TCC", "Disk", "mnt", ".Trashes", ".Spotlight-V100", "self", "test", "other", "Shared",
        "Application Support", "test"};
    for (const char *folder : folders) {
        // Only a positive answer is a promise, so only that is checked against the children. A
        // needless false costs the shortcut; a wrong true would let excluded paths into the scan.
        if (!configuration.nothingExcludedBelow(folder))
            continue;
        for (const char *name : names)
            EXPECT_FALSE(configuration.excludedPathBeforeLookup(std::string(folder) + "/" + name)) << folder << name;
    }
    // Without this list, a method that returned false for every folder would pass the loop above.
    for (const char *ordinary : {"/home/test/src", "/home/test/src/deep", "/home/test/Documents",
             "/home/test/Library", "/usr/lib", "/var/log", "/home/Shared/x", "/etc", "/opt"})
        EXPECT_TRUE(configuration.nothingExcludedBelow(ordinary)) << ordinary;
    // Each of these has something excluded below it or is itself outside the scan.
    // "/home/test/mnt/Disk/deep" looks ordinary, but a volume's metadata names are excluded at
    // every depth, so no folder on a volume qualifies.
    for (const char *near : {"/", "/home", "/home/test/mnt", "/var", "/var/Application Support",
             "/home/test/mnt/Disk/deep", "/media", "/proc", "/home/test2"})
        EXPECT_FALSE(configuration.nothingExcludedBelow(near)) << near;
}

TEST(AnalyzeScanConfigurationTest, HomeInsideASystemScopeIsExcludedUnlessFixture)
{
    const auto configuration = accountAt("/run/service");
    EXPECT_FALSE(configuration.usersContainer().has_value());
    EXPECT_EQ(configuration.roots().front().path, "/run/service");
    // Being the configuration's first root does not lift the exclusion: a home below /run is
    // refused together with everything in it.
    EXPECT_TRUE(configuration.excludedBeforeLookup(FileUrl::directory("/run/service")));
    EXPECT_TRUE(configuration.excludedBeforeLookup(FileUrl::file("/run/service/file")));
}

TEST(AnalyzeScanConfigurationTest, TrashAndMetadataScopes)
{
    const auto configuration = accountAt("/home/test");
    // The home and a root may not be trashed themselves, but what lies inside them may. The home
    // is refused although roots() lists only its container.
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
    // The users container is split into the home and the shared folder, so a metadata query never
    // covers another account's home. The whole disk gets the same two, followed by applications
    // and library.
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
    // Setting reviewed grants also fills the granted roots, which accountAt left empty here. The
    // two identities differ so that a mix-up between the folders would show.
    const auto reviewed = accountAt("/home/test").replacingReadGrants({{project, {1, 2}}, {other, {1, 3}}});
    EXPECT_EQ(reviewed.grantedRoots().size(), 2u);
    EXPECT_TRUE(reviewed.requiresReviewedRead(FileUrl::file("/home/test/Documents/Project/a")));
    // "Projects" merely begins with the granted name "Project" and must not count as lying inside
    // it.
    EXPECT_FALSE(reviewed.requiresReviewedRead(FileUrl::file("/home/test/Documents/Projects")));

    // Granting the same folder again must overwrite its identity, {1, 2} becoming {1, 9}, without
    // listing the root twice.
    const auto replaced = reviewed.replacingReadGrants({{project, {1, 9}}});
    EXPECT_EQ(replaced.reviewedReadGrants().at(project), (AnalyzeReadGrantIdentity {1, 9}));
    EXPECT_EQ(replaced.grantedRoots().count(project), 1u);

    // Starts again from the first configuration, which the call above left unchanged. Replacing
    // only the roots keeps the reviewed identity of a root that stays and discards that of one
    // that goes, so the project no longer asks for a reviewed read.
    const auto dropped = reviewed.replacingGrantedRoots({other});
    EXPECT_EQ(dropped.reviewedReadGrants().size(), 1u);
    EXPECT_TRUE(dropped.reviewedReadGrants().contains(other));
    EXPECT_FALSE(dropped.requiresReviewedRead(FileUrl::file("/home/test/Documents/Project/a")));
}

TEST(AnalyzeScanConfigurationTest, ExtendingTheWorkBudget)
{
    struct Case {
        double duration;
        double extended;
    };
    // Finite durations are held between 180 and 300 seconds: 60 rises to 180, 250 stays and 900
    // falls to 300. NAN and positive infinity must give 30 rather than the upper bound, while
    // negative infinity gives the lower one. The other three limits go in as 5 and come out at the
    // fixed values below.
    const Case cases[] = {{60, 180}, {250, 250}, {900, 300}, {NAN, 30}, {INFINITY, 30}, {-INFINITY, 180}};
    for (const Case &c : cases) {
        const auto limits = AnalyzeScanLimits {5, 5, c.duration, 5}.extendingWorkBudget();
        EXPECT_EQ(limits, (AnalyzeScanLimits {2'000'000, 256, c.extended, 100'000})) << c.duration;
    }
}

TEST(AnalyzeScanConfigurationTest, FixtureRefusals)
{
    // Each folder breaks one condition and meets the others, so a refusal can be traced to its
    // cause: a name without a UUID, a mode open to others, an owner file with a second hard link,
    // and no owner file at all.
    TemporaryFolder folder;
    folder.makeFolder("QuarnvelAnalyzeFixture-not-a-uuid", 0700);
    folder.writeFile("QuarnvelAnalyzeFixture-not-a-uuid/.fixture-owner", "");
    const std::string open = "QuarnvelAnalyzeFixture-" + Uuid::random().toString();
    folder.makeFolder(open, 0755);
    folder.writeFile(open + "/.fixture-owner", "");
    const std::string linked = "QuarnvelAnalyzeFixture-" + Uuid::random().toString();
    folder.makeFolder(linked, 0700);
    folder.writeFile(linked + "/.fixture-owner", "");
    // Asserted, because without the second link this folder would be a valid fixture and the
    // refusal below would fail for a misleading reason.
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
    // The counterpart to the refusals: a properly made fixture is accepted.
    AnalyzeFixture good;
    EXPECT_TRUE(good.configuration().isFixture());
}

TEST(AnalyzeScanConfigurationTest, ExternalVolumesFromTheMountTable)
{
    TemporaryFolder folder;
    // The doubled backslash writes a literal \040, the mount table's escape for a space, which the
    // parser has to decode. The Backup row carries the optional field "shared:1", so the file
    // system type can't be read from a fixed column, only after the lone dash. The malformed row
    // must be skipped without spoiling the rest, and the result is ordered by path, not by row.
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
    // A folder can be opened but not read as a file, so a failed read has to be noticed as well as
    // a failed open.
    EXPECT_EQ(AnalyzeScanConfiguration::mountedExternalVolumes(folder.path()), std::nullopt);
}

TEST(AnalyzeScanConfigurationTest, LocalVolumesAreWholeDiskFileSystemsFromTheMountTable)
{
    TemporaryFolder folder;
    // The source alone does not decide. The squashfs and fuse rows name a /dev source and are
    // dropped, while ecryptfs names a folder and is kept. The two btrfs rows share device 0:40 and
    // mount something other than "/", yet both are kept since they are different subvolumes; the
    // ext4 row with "/projects" is dropped.
    folder.writeFile("mountinfo",
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 8:2 / /home/alice rw - ext4 /dev/sda2 rw\n"
        "31 22 0:40 /@data /srv/data rw - btrfs /dev/sda3 rw\n"
        "32 22 0:40 /@other /srv/other rw - btrfs /dev/sda3 rw\n"
        "33 22 8:4 / /srv/xfs rw shared:7 - xfs /dev/mapper/vg-xfs rw\n"
        "34 22 8:6 / /srv/with\\040space rw - ext4 /dev/sda6 rw\n"
        "35 30 0:52 / /home/alice/Private rw - ecryptfs /home/alice/.Private rw\n"
        "40 22 0:25 / /tmp rw - tmpfs tmpfs rw\n"
        "41 22 0:5 / /proc rw - proc proc rw\n"
        "42 22 0:6 / /sys rw - sysfs sysfs rw\n"
        "43 22 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n"
        "44 30 0:51 / /home/alice/remote rw - fuse.sshfs alice@host: rw\n"
        "45 22 0:53 / /mnt/stick rw - fuse /dev/fuse rw\n"
        "46 22 8:2 /projects /srv/projects rw - ext4 /dev/sda2 rw\n"
        "47 22 8:1 / /mnt/again rw - ext4 /dev/sda1 rw\n"
        "48 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "malformed line\n");
    const auto volumes = AnalyzeScanConfiguration::mountedLocalVolumes(folder / "mountinfo");
    ASSERT_TRUE(volumes);
    std::vector<std::string> paths;
    for (const FileUrl &volume : *volumes)
        paths.push_back(volume.path);
    // Bind mounts of a folder (/srv/projects) or of a file system already shown (/mnt/again) are left out.
    EXPECT_EQ(paths,
        (std::vector<std::string> {"/", "/home/alice", "/home/alice/Private", "/srv/data", "/srv/other",
            "/srv/with space", "/srv/xfs"}));
    EXPECT_EQ(AnalyzeScanConfiguration::mountedLocalVolumes(folder / "missing"), std::nullopt);
}

TEST(AnalyzeScanConfigurationTest, LocalVolumesInsideTheRootsAreMeasuredFromTheirOwnTop)
{
    AnalyzeFixture fixture;
    AnalyzeScanConfiguration::Fields fields = fixture.configuration().fields();
    const std::string home = fixture.home();
    // Given out of order, and with a nested pair, so that sorting and nesting are both exercised.
    // Music appears here and among the external volumes, where the external entry wins.
    fields.localVolumes = {FileUrl::directory(home + "/Projects/disk"), FileUrl::directory(home),
        FileUrl::directory(home + "/Projects/disk/inner"), FileUrl::directory(fixture.root()),
        FileUrl::directory(fixture / "Users/other"), FileUrl::directory(home + "/Music")};
    fields.externalVolumes = {FileUrl::directory(home + "/Music")};
    const AnalyzeScanConfiguration configuration(std::move(fields));

    std::vector<std::string> kept;
    for (const FileUrl &volume : configuration.localVolumes())
        kept.push_back(volume.path);
    // The system root, a folder outside the configuration and an external volume are no local volumes.
    EXPECT_EQ(kept, (std::vector<std::string> {home, home + "/Projects/disk", home + "/Projects/disk/inner"}));

    struct Case {
        std::string path;
        std::optional<std::string> volume;
    };
    const Case owners[] = {
        {home, home},
        {home + "/Projects", home},
        {home + "/Projects/disk", home + "/Projects/disk"},
        {home + "/Projects/diskette", home},
        {home + "/Projects/disk/inner/x", home + "/Projects/disk/inner"},
        {fixture / "Users/Shared", std::nullopt},
    };
    // The deepest volume holding the path owns it, compared by whole components: "disk/inner/x"
    // belongs to inner, while "diskette" falls back to the home. Users/Shared has no owner because
    // the system root was left out above.
    for (const Case &c : owners) {
        const auto volume = configuration.localVolumeOf(c.path);
        EXPECT_EQ(volume ? std::optional(volume->path) : std::nullopt, c.volume) << c.path;
    }

    const auto below = [&](const std::string &folder) {
        std::vector<std::string> paths;
        for (const FileUrl &volume : configuration.localVolumesBelow(folder))
            paths.push_back(volume.path);
        return paths;
    };
    // Each volume once: the one inside another is measured from that one.
    EXPECT_EQ(below(fixture / "Users"), (std::vector<std::string> {home}));
    // Strictly below: the home is a volume itself but is not listed under its own path.
    EXPECT_EQ(below(home), (std::vector<std::string> {home + "/Projects/disk"}));
    EXPECT_EQ(below(home + "/Projects/disk"), (std::vector<std::string> {home + "/Projects/disk/inner"}));
    EXPECT_EQ(below(home + "/Projects/disk/inner"), (std::vector<std::string> {}));
}

} // namespace
} // namespace quarnvel::test
