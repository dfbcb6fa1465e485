/*
 * Creates the private folder in which an update is unpacked and checks when the installer deletes
 * it again. Unpacked builds such a folder with marker, download, mount point and extracted tree,
 * then takes a snapshot of the tree. Each table row changes one thing and calls removeArtifactRoot
 * with that snapshot. The call reports success even where it keeps the folder, so the test looks
 * at the disk to see what happened.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsFixture.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// Asks about the name itself and does not follow links, so a link with a missing target still
// counts as existing.
bool exists(const std::string &path)
{
    return fs::exists(fs::symlink_status(path));
}

// An artefact folder as an unpacked ZIP installation leaves it.
struct Unpacked {
    // Has to stay the first member, since configuration and temporary are initialized from it.
    AppsFixture fixture;
    AppsConfiguration configuration = fixture.configuration();
    std::string temporary = fixture / "tmp";
    std::string root;
    std::optional<AppsSnapshot> snapshot;

    Unpacked()
    {
        fixture.makeFolder("tmp", 0700);
        root = AppsUpdateInstaller::makeArtifactRoot(temporary).value();
        // The fixture's helpers take paths relative to its root. The extra 1 drops the slash: with
        // root /r, /r/tmp/a becomes tmp/a.
        const std::string inside = root.substr(fixture.root().size() + 1);
        fixture.makeFolder(inside + "/mount", 0700);
        fixture.writeFile(inside + "/artifact.zip", "zip", 0600);
        fixture.makeFolder(inside + "/extracted", 0700);
        fixture.makeBundle(inside + "/extracted/Viewer.app", "com.example.viewer");
        // A link inside the tree, so that the unchanged case also covers removing one.
        fixture.makeSymlink("Contents", inside + "/extracted/Viewer.app/link");
        // Comes last, because whatever changes in the extracted tree afterwards no longer matches
        // the snapshot.
        snapshot = measure();
    }
    AppsSnapshot measure() const { return AppsFS::measure(root + "/extracted", configuration).value().snapshot; }
    std::string relative(const std::string &path) const { return root.substr(fixture.root().size() + 1) + path; }
};

TEST(AppsUpdateArtifactFolderTest, MakesAPrivateMarkedFolder)
{
    AppsFixture fixture;
    fixture.makeFolder("tmp", 0700);
    const std::string root = AppsUpdateInstaller::makeArtifactRoot(fixture / "tmp").value();
    const std::string name = root.substr(root.rfind('/') + 1);
    ASSERT_TRUE(name.starts_with("QuarnvelUpdateArtifact-"));
    // The prefix "QuarnvelUpdateArtifact-" has 23 characters, and the rest of the name is the
    // UUID.
    const std::string uuid = name.substr(23);
    // Parsing and printing must give the same text back, so the name uses the canonical spelling.
    // The lower-case row in the next test relies on that difference.
    EXPECT_EQ(Uuid::fromString(uuid)->toString(), uuid);
    struct stat status { };
    ASSERT_EQ(::lstat(root.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    const auto marker = AppsFS::readData(root + "/.update-owner", 100, ::getuid()).value();
    // A UUID as text has 36 characters: 32 hex digits and 4 hyphens. The marker must not repeat
    // the one in the folder's name.
    EXPECT_EQ(marker.size(), 36u);
    EXPECT_NE(marker, uuid);
    EXPECT_NE(AppsUpdateInstaller::makeArtifactRoot(fixture / "tmp").value(), root);
    EXPECT_FALSE(AppsUpdateInstaller::makeArtifactRoot(fixture / "none"));
}

// Removal needs a proper name directly inside the temporary folder, a valid marker, a tree that
// matches a complete snapshot, and files without a second link. Each row that breaks one of these
// lists paths that must survive.
TEST(AppsUpdateArtifactFolderTest, RemovesOnlyWhatItCanProveItMade)
{
    struct Case {
        std::string name;
        std::function<void(Unpacked &)> change;
        std::vector<std::string> kept; // relative to the artefact folder; empty: the folder is gone
    };
    const Case cases[] = {
        {"as unpacked", [](Unpacked &) {}, {}},
        {"an empty unpacked tree",
            [](Unpacked &u) {
                fs::remove_all(u.root + "/extracted");
                u.fixture.makeFolder(u.relative("/extracted"), 0700);
                // Measured again, so that the snapshot describes the empty tree and not the bundle
                // removed above.
                u.snapshot = u.measure();
            },
            {}},
        {"no unpacked tree and no snapshot",
            [](Unpacked &u) {
                fs::remove_all(u.root + "/extracted");
                // With neither tree nor snapshot there is nothing to prove, and the folder may go.
                // A tree without a snapshot keeps it.
                u.snapshot.reset();
            },
            {}},
        {"a tree but no snapshot", [](Unpacked &u) { u.snapshot.reset(); },
            {"/extracted/Viewer.app/Contents/Info.plist", "/artifact.zip", "/mount"}},
        {"an incomplete snapshot", [](Unpacked &u) { u.snapshot->isComplete = false; },
            {"/extracted/Viewer.app/Contents/MacOS/main", "/artifact.zip", "/.update-owner"}},
        {"a file added after unpacking",
            [](Unpacked &u) { u.fixture.writeFile(u.relative("/extracted/Viewer.app/Contents/added"), "x"); },
            {"/extracted/Viewer.app/Contents/added", "/artifact.zip", "/mount"}},
        {"a file changed after unpacking",
            [](Unpacked &u) {
                const std::string path = u.root + "/extracted/Viewer.app/Contents/Info.plist";
                // Leaves the access time alone and sets the modification time to one second after
                // the epoch. The content stays the same, so the changed times alone must be enough
                // to keep the file.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
                // An ASSERT inside the lambda returns only from the lambda. The row's checks still
                // run afterwards.
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
            },
            {"/extracted/Viewer.app/Contents/Info.plist", "/artifact.zip"}},
        {"a folder replaced after unpacking",
            [](Unpacked &u) {
                // The old folder lives on under another name while a new one takes its place, so a
                // matching path is not enough. Both have to survive.
                fs::rename(u.root + "/extracted/Viewer.app/Contents", u.root + "/extracted/Moved");
                u.fixture.makeFolder(u.relative("/extracted/Viewer.app/Contents"));
            },
            {"/extracted/Moved/MacOS/main", "/extracted/Moved/Info.plist", "/extracted/Viewer.app/Contents",
                "/artifact.zip"}},
        {"a download's partial file left behind",
            [](Unpacked &u) { u.fixture.writeFile(u.relative("/.artifact-partial-41-0"), "half", 0600); }, {}},
        {"a partial file with a second link",
            [](Unpacked &u) {
                u.fixture.writeFile(u.relative("/.artifact-partial-41-0"), "half", 0600);
                // The second name raises the link count to 2. The same partial file with one link
                // is removed in the row before.
                ASSERT_EQ(::link((u.root + "/.artifact-partial-41-0").c_str(), (u.root + "/y").c_str()), 0);
            },
            {"/.artifact-partial-41-0", "/y"}},
        {"a second link to the download",
            [](Unpacked &u) { ASSERT_EQ(::link((u.root + "/artifact.zip").c_str(), (u.root + "/x").c_str()), 0); },
            {"/artifact.zip", "/x"}},
        {"a 101-byte marker",
            [](Unpacked &u) { u.fixture.writeFile(u.relative("/.update-owner"), std::string(101, 'm')); },
            {"/extracted/Viewer.app", "/artifact.zip", "/mount", "/.update-owner"}},
        {"a linked marker",
            [](Unpacked &u) {
                // The marker's name exists again, but as a link to a regular file in the same
                // folder, which must not be accepted as the marker.
                fs::remove(u.root + "/.update-owner");
                u.fixture.makeSymlink("artifact.zip", u.relative("/.update-owner"));
            },
            {"/extracted/Viewer.app", "/artifact.zip", "/mount", "/.update-owner"}},
        {"a name that is no UUID",
            [](Unpacked &u) {
                fs::rename(u.root, u.temporary + "/QuarnvelUpdateArtifact-none");
                // The check below uses root, so it has to follow the rename.
                u.root = u.temporary + "/QuarnvelUpdateArtifact-none";
            },
            {"/extracted/Viewer.app", "/artifact.zip", "/mount", "/.update-owner"}},
        {"a lower-case UUID",
            [](Unpacked &u) {
                std::string name = u.root.substr(u.root.rfind('/') + 1);
                // Skips the 23 characters of the prefix, so only the UUID changes its case.
                std::ranges::transform(name.begin() + 23, name.end(), name.begin() + 23, ::tolower);
                fs::rename(u.root, u.temporary + "/" + name);
                u.root = u.temporary + "/" + name;
            },
            {"/extracted/Viewer.app", "/artifact.zip", "/mount", "/.update-owner"}},
        {"outside the temporary folder",
            [](Unpacked &u) {
                u.fixture.makeFolder("tmp/inner", 0700);
                // The part taken from the last slash on still includes that slash, which joins it
                // to "/inner". The folder then lies one level too deep.
                const std::string moved = u.temporary + "/inner" + u.root.substr(u.root.rfind('/'));
                fs::rename(u.root, moved);
                u.root = moved;
            },
            {"/extracted/Viewer.app", "/artifact.zip", "/mount", "/.update-owner"}},
    };
    for (const Case &c : cases) {
        Unpacked unpacked;
        c.change(unpacked);
        // Keeping a doubtful folder is not an error, so success is expected in every row.
        EXPECT_TRUE(
            AppsUpdateInstaller::removeArtifactRoot(unpacked.root, unpacked.snapshot, unpacked.temporary, ::getuid()))
            << c.name;
        // The folder must be gone exactly when the row lists nothing to keep.
        EXPECT_EQ(exists(unpacked.root), !c.kept.empty()) << c.name;
        for (const std::string &kept : c.kept)
            EXPECT_TRUE(exists(unpacked.root + kept)) << c.name << ": " << kept;
    }
}

} // namespace
} // namespace quarnvel::test
