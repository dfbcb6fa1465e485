/*
 * Checks that scans which read file contents leave the files' access and modification times alone.
 * OldFiles writes files into a fixture's home, gives them fixed past times and remembers their
 * paths. Each case runs one scan on a fresh fixture and checks its result, which shows that the
 * scan did its work. The loop then compares the times of the remembered paths. A probe comes first
 * and skips the test where the mount does not record reads, because unchanged times would prove
 * nothing there.
 */
#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolFixture.h"
#include "apps/inventory/AppsAppImageFiles.h"
#include "apps/inventory/AppsLinuxFixture.h"
#include "clean/engine/CleanSupplementalCatalog.h"
#include "finders/engine/DuplicateFinder.h"
#include "finders/engine/OldFileFinder.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "optimize/engine/TuneUpSkipList.h"
#include "platform/Sys.h"
#include "ui/QuickLookContent.h"

#include <gtest/gtest.h>

#include <QString>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quarnvel {
namespace {

// Whole seconds are enough: the times set are years in the past, and a recorded read would move
// the access time to the present.
struct Times {
    std::int64_t accessed = 0;
    std::int64_t modified = 0;
    bool operator==(const Times &) const = default;
};

// Reads the times with lstat, which looks at metadata only and so does not disturb the access time
// it reports. A link is not followed, matching how the times are set.
Times timesOf(const std::string &path)
{
    // Zeroed, so a failed lstat returns times that cannot equal the expected ones.
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_atim.tv_sec, info.st_mtim.tv_sec};
}

// A file read a year ago and changed since: relatime moves an access time older than the
// modification time on the next read, so every read of it shows.
class OldFiles {
public:
    // Keeps only a reference, so the fixture must outlive this object.
    explicit OldFiles(const test::AppsLinuxFixture &fixture)
        : m_fixture(fixture)
    {
    }

    std::string add(const std::string &relative, const std::string &contents) const
    {
        // The fixture takes "home/notes.txt" where home() gives the absolute folder. Both
        // spellings must lead to the same file, or utimensat below fails and reports the path.
        m_fixture.writeFile("home/" + relative, contents, 0644);
        const std::string path = m_fixture.home() + "/" + relative;
        // utimensat takes the access time first and the modification time second. This must follow
        // the write, which would set the modification time to now.
        const timespec times[2] = {{1'600'000'000, 0}, {1'650'000'000, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
        m_paths.push_back(path);
        return path;
    }

    [[nodiscard]] const std::vector<std::string> &paths() const { return m_paths; }

private:
    const test::AppsLinuxFixture &m_fixture;
    // Mutable because the cases receive a const OldFiles and still add files through it.
    mutable std::vector<std::string> m_paths;
};

// Ties the engine to the fixture's home and root, with the test's own user as owner. The limits
// lie far above the single 3-byte chat that the case writes.
AIToolConfiguration aiConfiguration(const test::AppsLinuxFixture &fixture)
{
    AIToolConfiguration configuration;
    configuration.home = fixture.home();
    configuration.uid = ::getuid();
    configuration.fixtureRoot = fixture.root();
    configuration.maximumEntries = 1000;
    configuration.maximumTotalEntries = 10'000;
    configuration.maximumMetadataBytes = 1 << 20;
    return configuration;
}

// Every scan that reads a file's contents leaves the file's access time as it was: Old Files
// takes that time for the file's last opening.
TEST(ScansKeepAccessTimeTest, NoScanMovesTheAccessTimeOfWhatItReads)
{
    {
        // The probe has its own scope, so its folder is gone before the cases start.
        test::AppsLinuxFixture probe;
        const OldFiles files(probe);
        const std::string path = files.add("probe", "bytes");
        const auto fd = sys::openat(AT_FDCWD, path, O_RDONLY);
        char byte = 0;
        ASSERT_TRUE(fd && ::read(fd->get(), &byte, 1) == 1);
        // A plain read left the old time in place, so this mount would hide a scan that moves it.
        if (timesOf(path).accessed == 1'600'000'000)
            GTEST_SKIP() << "the temporary folder's mount keeps no access times";
    }

    struct Case {
        const char *scan;
        std::function<void(const test::AppsLinuxFixture &, const OldFiles &)> run;
    };
    const Case cases[] = {
        {"Apps' discovery of AppImages",
            [](const test::AppsLinuxFixture &fixture, const OldFiles &files) {
                // The viewer has no .AppImage ending, so its name does not give it away. One
                // candidate from three files means the disk image and the notes were turned down.
                files.add("Downloads/viewer", test::AppsLinuxFixture::appImage({}, 100));
                files.add("Downloads/debian.iso", std::string(4096, 'i'));
                files.add("Applications/notes.txt", "notes");
                const auto found = discoverAppImageFiles(fixture.linuxConfiguration(), {}, {});
                EXPECT_EQ(found.candidates.size(), 1u);
            }},
        {"Duplicates",
            [](const test::AppsLinuxFixture &fixture, const OldFiles &files) {
                // Same size and same bytes, so size cannot separate the two files and the single
                // group has to rest on their contents.
                files.add("Documents/a.bin", std::string(200'000, 'd'));
                files.add("Pictures/b.bin", std::string(200'000, 'd'));
                const DuplicateFinder finder({fixture.home()}, 1, 1000, fixture.home(), ::getuid());
                const auto result = finder.scan([](const auto &...) {}, {});
                // A failed assertion here returns from the lambda only. The loop still goes on to
                // compare the times.
                ASSERT_TRUE(result);
                EXPECT_EQ(result->groups.size(), 1u);
            }},
        {"Old Files",
            [](const test::AppsLinuxFixture &fixture, const OldFiles &files) {
                files.add("Downloads/tool.deb", std::string(2'000'000, 'p'));
                // The text does not parse as a property list, and the scan must still give a
                // result.
                files.add("Library/Application Support/MobileSync/Backup/phone/Info.plist", "not a property list");
                OldFileFinder finder;
                finder.home = fixture.home();
                finder.trashOwner = ::getuid();
                finder.downloads = fixture.home() + "/Downloads";
                // Uses the running machine's mount table, because the fixture's files lie on a
                // real mount.
                finder.lastOpened = accessTimeLastUsed("/proc/self/mountinfo");
                ASSERT_TRUE(finder.scan([](std::int64_t) {}, {}));
            }},
        {"AI Tidy-Up",
            [](const test::AppsLinuxFixture &fixture, const OldFiles &files) {
                const std::string chat = files.add(".codex/sessions/chat.jsonl", "{}\n");
                // A SHA-256 digest depends on the contents, so asking for one makes the snapshot
                // read the file.
                const auto snapshot = AIToolFS::snapshot(chat, aiConfiguration(fixture), AIToolDigest::sha256);
                EXPECT_TRUE(snapshot) << snapshot.error().sentence;
            }},
        {"Clean's container metadata",
            [](const test::AppsLinuxFixture &fixture, const OldFiles &files) {
                files.add("Library/Containers/org.example/.com.apple.containermanagerd.metadata.plist", "plist");
                const auto folder = sys::openat(
                    AT_FDCWD, fixture.home() + "/Library/Containers/org.example", O_RDONLY | O_DIRECTORY);
                ASSERT_TRUE(folder);
                // The call gets the folder's descriptor and no file name, so it finds the metadata
                // file itself. Getting the written text back proves that it was read.
                EXPECT_EQ(CleanSupplementalCatalog::readMetadata(folder->get(), ::getuid(), 4096, {}), "plist");
            }},
        {"Analyze's Quick Look",
            [](const test::AppsLinuxFixture &, const OldFiles &files) {
                const auto content = QuickLookContent::load(QString::fromStdString(files.add("notes.txt", "notes\n")));
                EXPECT_EQ(content.kind, QuickLookContent::Kind::text);
            }},
        {"Optimize's file checks",
            [](const test::AppsLinuxFixture &fixture, const OldFiles &files) {
                const std::string saved = files.add(".local/state/app/state.bin", "state");
                const auto fs = OptimizeUserFS::open(fixture.home(), ::getuid());
                ASSERT_TRUE(fs);
                const auto entry = fs->metadata(saved);
                // Two layers are checked before the entry is used: the lookup's result, then the
                // value inside it.
                ASSERT_TRUE(entry && *entry);
                const auto checked = fs->checkedFile(**entry, OptimizeUserFS::FileAccess::readOnly);
                ASSERT_TRUE(checked);
                // The limit of 100 is above the 5 bytes written, so the whole content is expected.
                EXPECT_EQ(OptimizeUserFS::data(checked->file.get(), 100), "state");
            }},
        {"Optimize's skip list",
            [](const test::AppsLinuxFixture &, const OldFiles &files) {
                EXPECT_EQ(TuneUpSkipList::read(files.add(".config/skip", "a\n")), "a\n");
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scan);
        // Fresh for each case, so one scan never meets another's files, and declared before the
        // OldFiles that refers to it.
        const test::AppsLinuxFixture fixture;
        const OldFiles files(fixture);
        c.run(fixture, files);
        // Each case adds at least one file, so this loop is not empty. The parentheses around
        // Times stop the preprocessor from splitting the macro's arguments at the comma in the
        // braces.
        for (const std::string &path : files.paths())
            EXPECT_EQ(timesOf(path), (Times {1'600'000'000, 1'650'000'000})) << path;
    }
}

} // namespace
} // namespace quarnvel
