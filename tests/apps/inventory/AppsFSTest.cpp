/*
 * Runs the filesystem layer of the inventory against real files in temporary fixtures, from path
 * rules and link-free opening up to bounded reads, bundle metadata and tree measurement. Failures
 * are compared as whole AppsError values, so both message and errno are part of what these tests
 * fix. Two kinds of trouble are kept apart: a call that cannot give a result returns an error,
 * while metadata and measure also return partial results carrying a list of issues. Some checks
 * depend on permissions and differ or are skipped when run as root.
 */
#include "apps/inventory/AppsFS.h"

#include "AppsFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

TEST(AppsFSTest, PathRules)
{
    struct Identifier {
        std::optional<std::string> text;
        std::optional<std::string> valid;
    };
    // Surrounding white space is trimmed first. What remains needs at least two parts split by
    // dots, each nonempty, made of ASCII letters, digits and hyphens, and not starting with a
    // hyphen; a leading digit is fine.
    const Identifier identifiers[] = {
        {" com.example.App\n", "com.example.App"},
        {"com.example", "com.example"},
        {"7zip.app", "7zip.app"},
        {"com.my-app.x", "com.my-app.x"},
        {"com", std::nullopt},
        {"com..x", std::nullopt},
        {".com.x", std::nullopt},
        {"com.x.", std::nullopt},
        {"com.ex_ample", std::nullopt},
        {"com.-x", std::nullopt},
        {"com.ex ample", std::nullopt},
        {"com.exämple", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Identifier &c : identifiers)
        EXPECT_EQ(AppsFS::validBundleID(c.text), c.valid) << c.text.value_or("(none)");
}

TEST(AppsFSTest, ApprovedApplicationsFollowRootsDepthsAndUtilities)
{
    AppsConfiguration configuration;
    configuration.roots = AppsConfiguration::builtInRoots("/Users/ann");
    // This root is listed in the configuration and still refused below, because being configured
    // is not enough for an external source.
    configuration.roots.push_back({"/Volumes/External", AppsSource::external, 2, true});
    struct Case {
        const char *path;
        bool approved;
    };
    // Up to two folders may lie between a root and the bundle: A/B/X.app passes and A/B/C/X.app
    // does not. Utilities directly under a root restarts the count, so Utilities/A/B/X.app passes
    // with three folders. Hidden names, bundles inside bundles, and unnormalized paths are
    // refused, and a root matches whole path components, so /Applications2 is not under
    // /Applications.
    const Case cases[] = {
        {"/Applications/X.app", true},
        {"/Applications/A/B/X.app", true},
        {"/Applications/Utilities/A/B/X.app", true},
        {"/Applications/Utilities/Tools/Sub/X.app", true},
        {"/opt/homebrew/Caskroom/token/1.0/X.app", true},
        {"/Users/ann/Applications/X.app", true},
        {"/Applications/A/B/C/X.app", false},
        {"/Applications/Tools/Sub/Deep/X.app", false},
        {"/Applications/A.app/Contents/X.app", false},
        {"/Applications/.hidden/X.app", false},
        {"/Applications/.X.app", false},
        {"/Applications/X.bundle", false},
        {"/Applications", false},
        {"/Applications2/X.app", false},
        {"/Volumes/External/X.app", false},
        {"/System/Applications/X.app", false},
        {"/Applications/../X.app", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsFS::approvedApplication(c.path, configuration), c.approved) << c.path;
}

TEST(AppsFSTest, OpeningNeverFollowsLinks)
{
    AppsFixture fixture;
    fixture.makeFolder("real/inner");
    fixture.makeSymlink(fixture / "real", "link");
    fixture.writeFile("file", "x");

    EXPECT_TRUE(AppsFS::openDirectory(fixture / "real/inner").has_value());
    struct Case {
        std::string path;
        AppsError error;
    };
    // The first two fail in the middle of the path, which shows that each component is opened
    // without following links, not just the last. The other two are refused by their form alone,
    // before the filesystem matters.
    const Case cases[] = {
        // Linux reports a link opened as a directory without following it as ENOTDIR.
        {fixture / "link/inner",
            AppsError::filesystem("Cannot open a directory without following links: " + (fixture / "link/inner"), ENOTDIR)},
        {fixture / "file/x",
            AppsError::filesystem("Cannot open a directory without following links: " + (fixture / "file/x"), ENOTDIR)},
        {"relative/path", AppsError::refused("A directory path is not a normalized absolute file URL.")},
        {fixture / "real/../real", AppsError::refused("A directory path is not a normalized absolute file URL.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsFS::openDirectory(c.path).error(), c.error) << c.path;
    // Root ignores permission bits, so the mode 0 folder would not stop it. The missing child x
    // still reports EACCES, since looking it up needs search permission on its parent.
    if (::geteuid() != 0) {
        fixture.makeFolder("closed", 0);
        EXPECT_EQ(AppsFS::openDirectory(fixture / "closed/x").error(),
            AppsError::filesystem("Quarnvel has no permission to read " + (fixture / "closed/x") + ".", EACCES));
    }
    EXPECT_EQ(AppsFS::openParent("/").error(), AppsError::refused("The filesystem root cannot be selected."));
    // The result pairs the opened parent with the last path component, so a caller can act on the
    // entry relative to that folder. The root has no parent and is refused above.
    const auto parent = AppsFS::openParent(fixture / "real/inner");
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(parent->name, "inner");
}

TEST(AppsFSTest, NamesAcceptExactlyTheLimit)
{
    AppsFixture fixture;
    // Written as b then a, so the expected order below shows that the names come back sorted.
    fixture.writeFile("two/b", "");
    fixture.writeFile("two/a", "");
    fixture.writeFile("three/a", "");
    fixture.writeFile("three/b", "");
    fixture.writeFile("three/c", "");
    const auto two = AppsFS::openDirectory(fixture / "two");
    const auto three = AppsFS::openDirectory(fixture / "three");
    ASSERT_TRUE(two && three);
    EXPECT_EQ(*AppsFS::names(two->get(), 2), (std::vector<std::string> {"a", "b"}));
    // Three entries against a limit of 2 give an error, not the first two names, so a caller
    // cannot mistake a cut list for a whole one.
    EXPECT_EQ(AppsFS::names(three->get(), 2).error(),
        AppsError::refused("The directory entry limit was reached; this result is incomplete."));
    std::stop_source stop;
    // The stop is requested before the call and the folder is within its limit, so cancellation is
    // the only reason left to fail.
    stop.request_stop();
    EXPECT_TRUE(AppsFS::names(two->get(), 2, stop.get_token()).error().isCancelled());
}

TEST(AppsFSTest, BoundedReadsRefuseLinkedOversizedForeignAndChangingFiles)
{
    AppsFixture fixture;
    // Exactly as long as the limit passed to readData below, so 100 bytes pass and the 101 of over
    // do not.
    const std::string limitText(100, 'a');
    fixture.writeFile("ok", limitText);
    fixture.writeFile("over", limitText + "b");
    fixture.writeFile("linked", "x");
    // A second hard link raises the link count to 2, and a file reachable under another name is
    // refused.
    ASSERT_EQ(::link((fixture / "linked").c_str(), (fixture / "second").c_str()), 0);
    fixture.makeFolder("folder");
    fixture.makeSymlink(fixture / "ok", "symlink");
    fixture.writeFile("empty", "");

    const std::string refusal = "Metadata is oversized, linked, nonregular, or not owned by the expected account.";
    struct Case {
        const char *name;
        // Without a uid the owner is not checked; with one it must match the file's owner, so uid
        // + 1 is refused for the very file that passes twice above.
        std::optional<std::uint32_t> uid;
        std::optional<AppsError> error;
    };
    const Case cases[] = {
        {"ok", std::nullopt, std::nullopt},
        {"ok", ::getuid(), std::nullopt},
        {"empty", std::nullopt, std::nullopt},
        {"ok", ::getuid() + 1, AppsError::refused(refusal)},
        {"over", std::nullopt, AppsError::refused(refusal)},
        {"linked", std::nullopt, AppsError::refused(refusal)},
        {"folder", std::nullopt, AppsError::refused(refusal)},
        {"symlink", std::nullopt, AppsError::filesystem("Cannot read metadata at " + (fixture / "symlink") + ".", ELOOP)},
        {"missing", std::nullopt, AppsError::filesystem("Cannot read metadata at " + (fixture / "missing") + ".", ENOENT)},
    };
    for (const Case &c : cases) {
        const auto read = AppsFS::readData(fixture / c.name, 100, c.uid);
        if (c.error)
            EXPECT_EQ(read.error(), *c.error) << c.name;
        else
            EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error().message();
    }
    EXPECT_EQ(*AppsFS::readData(fixture / "ok", 100, std::nullopt), limitText);

    // A file grown or changed after its first chunk is caught by the identity check;
    // one cut short ends the read early (EIO).
    const std::string big(200'000, 'z');
    struct Change {
        const char *what;
        void (*change)(const std::string &path);
        AppsError error;
    };
    // The error depends on what the reader meets first. Growth and a mode change let it read all
    // the expected bytes and fail the later comparison, so they are refusals; truncation to 10
    // bytes makes the data run out early, which is a filesystem error with EIO.
    const Change changes[] = {
        {"grows", [](const std::string &p) { ::truncate(p.c_str(), 300'000); },
            AppsError::refused("Metadata changed while reading.")},
        // File times are coarse, so a same-size rewrite may keep them; a mode change never does.
        {"permissions changed", [](const std::string &p) { ::chmod(p.c_str(), 0600); },
            AppsError::refused("Metadata changed while reading.")},
        {"shrinks", [](const std::string &p) { ::truncate(p.c_str(), 10); },
            AppsError::filesystem("Metadata changed while reading.", EIO)},
    };
    for (const Change &c : changes) {
        // Written anew for each case, since the previous one left the file with another size or
        // mode.
        fixture.writeFile("changing", big);
        const std::string path = fixture / "changing";
        bool changed = false;
        // The limit of 1,000,000 leaves room for growth to 300,000 bytes, so the refusal comes
        // from the change and not from the size. The callback runs during the read.
        const auto read = AppsFS::readData(path, 1'000'000, std::nullopt, {}, [&](std::int64_t) {
            // exchange returns the old flag, so the change is applied on the first callback only,
            // even if more chunks follow.
            if (!std::exchange(changed, true))
                c.change(path);
        });
        EXPECT_EQ(read.error(), c.error) << c.what;
    }
}

TEST(AppsFSTest, FixturesAndContextsStayInTheirNamespace)
{
    AppsFixture fixture;
    // Root is turned away before the fixture is looked at, so that refusal is the one result worth
    // checking here and the rest is skipped.
    if (::getuid() == 0) {
        EXPECT_EQ(AppsFS::validateContext(fixture.configuration()).error(),
            AppsError::refused("Apps operations require the current unprivileged account."));
        GTEST_SKIP() << "the remaining checks need an unprivileged account";
    }
    EXPECT_TRUE(AppsFS::validateContext(fixture.configuration()).has_value());

    AppsConfiguration escaped = fixture.configuration();
    escaped.roots.push_back({"/Applications", AppsSource::applications, 2, true});
    // The new home still lies inside the fixture root, yet it is refused: the home has to be the
    // fixture's own and not merely somewhere within it.
    AppsConfiguration otherHome = fixture.configuration();
    otherHome.home = fixture / "home2";
    AppsConfiguration otherUser = fixture.configuration();
    otherUser.uid += 1;
    const std::string escape = "The fixture configuration escaped its namespace.";
    EXPECT_EQ(AppsFS::validateContext(escaped).error(), AppsError::refused(escape));
    EXPECT_EQ(AppsFS::validateContext(otherHome).error(), AppsError::refused(escape));
    EXPECT_EQ(AppsFS::validateContext(otherUser).error(),
        AppsError::refused("Apps operations require the current unprivileged account."));

    struct Case {
        const char *what;
        void (*spoil)(const AppsFixture &);
        std::string refusal;
    };
    // Each case spoils a fresh fixture in one way. The root folder must be closed to group and
    // others, and the marker must be a nonempty regular file with a single link. A missing marker
    // has its own message, while the last three cases share one.
    const Case cases[] = {
        {"group-readable", [](const AppsFixture &f) { ::chmod(f.root().c_str(), 0750); },
            "The fixture namespace is not privately owned."},
        {"no marker", [](const AppsFixture &f) { ::unlink((f / ".fixture-owner").c_str()); },
            "The fixture ownership marker is missing."},
        {"empty marker", [](const AppsFixture &f) { f.writeFile(".fixture-owner", "", 0600); },
            "The fixture ownership marker is invalid."},
        {"linked marker",
            [](const AppsFixture &f) { ::link((f / ".fixture-owner").c_str(), (f / "second-marker").c_str()); },
            "The fixture ownership marker is invalid."},
        {"folder marker",
            [](const AppsFixture &f) {
                ::unlink((f / ".fixture-owner").c_str());
                f.makeFolder(".fixture-owner");
            },
            "The fixture ownership marker is invalid."},
    };
    for (const Case &c : cases) {
        AppsFixture spoiled;
        c.spoil(spoiled);
        EXPECT_EQ(AppsFS::validateFixture(spoiled.root()).error(), AppsError::refused(c.refusal)) << c.what;
    }
    // The folder exists and is private to the fixture, but its name carries no UUID, and the name
    // is checked as well.
    EXPECT_EQ(AppsFS::validateFixture(fixture / "home").error(),
        AppsError::refused("The fixture namespace needs its own UUID."));
    // The marker is intact here; the missing home folder alone makes validation fail, with the
    // plain ENOENT of the lookup.
    AppsFixture homeless;
    ::rmdir((homeless / "home").c_str());
    EXPECT_EQ(AppsFS::validateFixture(homeless.root()).error().code, ENOENT);
}

TEST(AppsFSTest, ContainerGrantsAndRunningApplications)
{
    AppsFixture fixture;
    AppsConfiguration configuration = fixture.configuration();
    const std::string containers = fixture.home() + "/Library/Containers";
    // A grant covers the named folder and what lies below it. The second one is outside the home's
    // Library/Containers and has no effect, although it is listed.
    configuration.environment.grantedContainerRoots = {containers + "/com.a", fixture / "elsewhere"};
    EXPECT_TRUE(AppsFS::hasContainerGrant(containers + "/com.a", configuration));
    EXPECT_TRUE(AppsFS::hasContainerGrant(containers + "/com.a/Data", configuration));
    EXPECT_FALSE(AppsFS::hasContainerGrant(containers + "/com.b", configuration));
    EXPECT_FALSE(AppsFS::hasContainerGrant(fixture / "elsewhere/x", configuration));
    EXPECT_FALSE(AppsFS::hasContainerGrant(containers + "/com.a", fixture.configuration()));

    // The configuration was copied before this call, so the running list must be looked up when
    // isRunning asks. An entry matches by normalized path, where /./ drops out, or by bundle
    // identifier.
    fixture.setRunning({{fixture / "Applications/./A.app", std::nullopt, 10}, {std::nullopt, "com.b.B", 11}});
    EXPECT_TRUE(AppsFS::isRunning(fixture / "Applications/A.app", std::nullopt, configuration));
    EXPECT_TRUE(AppsFS::isRunning(fixture / "Applications/B.app", "com.b.B", configuration));
    // Identifiers are compared with case, so com.b.b is not com.b.B. Without an identifier the
    // entry that has no path cannot match at all.
    EXPECT_FALSE(AppsFS::isRunning(fixture / "Applications/B.app", "com.b.b", configuration));
    EXPECT_FALSE(AppsFS::isRunning(fixture / "Applications/B.app", std::nullopt, configuration));
}

TEST(AppsFSTest, MetadataReadsInfoPlistsOrExplainsWhyNot)
{
    AppsFixture fixture;
    // Covers the fallbacks at once: the blank display name is skipped, the identifier is trimmed,
    // and with no short version string CFBundleVersion supplies the version.
    fixture.makeBundle("A.app", {{"CFBundleIdentifier", " com.a.A "}, {"CFBundleDisplayName", "   "},
                                    {"CFBundleName", "Notes"}, {"CFBundleVersion", "42"}},
        PropertyListFormat::binary);
    // A wrapped bundle keeps its Info.plist under WrappedBundle and not Contents. Both versions
    // are present, and the short one, 2.0, wins over 200.
    fixture.writeFile("W.app/WrappedBundle/Info.plist",
        serializePropertyList(PlistValue(PlistValue::Dictionary {{"CFBundleIdentifier", "com.w.W"},
                                  {"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "200"}}),
            PropertyListFormat::xml));
    // The property list is a link, so the read refuses it even though its target is an ordinary
    // file in the same fixture.
    fixture.makeFolder("L.app/Contents");
    fixture.writeFile("real.plist", "<plist/>");
    fixture.makeSymlink(fixture / "real.plist", "L.app/Contents/Info.plist");
    fixture.writeFile("N.app/Contents/Info.plist", serializePropertyList(PlistValue(PlistValue::Array {}), PropertyListFormat::xml));
    fixture.makeBundle("I.app", {{"CFBundleIdentifier", "bad_id"}});
    fixture.writeFile("G.app/Contents/Info.plist", "not a property list");

    const AppsConfiguration configuration = fixture.configuration();
    const auto a = AppsFS::metadata(fixture / "A.app", configuration);
    ASSERT_TRUE(a.has_value());
    // The folder name is the display name at this stage; the name from Info.plist is kept only as
    // a further search term.
    EXPECT_EQ(a->displayName, "A");
    EXPECT_EQ(a->searchNames, std::vector<std::string> {"Notes"});
    EXPECT_EQ(a->bundleID, "com.a.A");
    EXPECT_EQ(a->version, "42");
    // SHA-256 gives 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(a->sha256->size(), 64u);
    EXPECT_TRUE(a->isComplete);
    EXPECT_TRUE(a->issues.empty());

    const auto w = AppsFS::metadata(fixture / "W.app", configuration);
    EXPECT_EQ(w->bundleID, "com.w.W");
    EXPECT_EQ(w->version, "2.0");

    struct Case {
        const char *bundle;
        std::string messageStart;
    };
    const Case failing[] = {
        {"L.app", "Cannot read metadata at "},
        {"N.app", "The application metadata is not a dictionary."},
        {"I.app", "The application identifier is missing or does not meet the native association identifier rules."},
        {"G.app", "The application metadata could not be read"},
    };
    for (const Case &c : failing) {
        const auto m = AppsFS::metadata(fixture / c.bundle, configuration);
        // Bad metadata is not an error: the call succeeds, marks the result incomplete and adds
        // one issue, so the application can still be listed. The issue names the bundle, not the
        // property list inside it.
        ASSERT_TRUE(m.has_value());
        EXPECT_FALSE(m->isComplete) << c.bundle;
        ASSERT_EQ(m->issues.size(), 1u) << c.bundle;
        EXPECT_EQ(m->issues[0].path, fixture / c.bundle);
        EXPECT_TRUE(m->issues[0].message.starts_with(c.messageStart)) << m->issues[0].message;
    }
    std::stop_source stop;
    stop.request_stop();
    // Cancellation is the exception and comes back as an error, so a stopped read is not taken for
    // a bundle with poor metadata.
    EXPECT_TRUE(AppsFS::metadata(fixture / "A.app", configuration, stop.get_token()).error().isCancelled());
}

TEST(AppsFSTest, SystemApplicationLinksPointIntoSystem)
{
    AppsFixture fixture;
    fixture.makeFolder("Applications");
    fixture.makeSymlink("/System/Applications/Safari.app", "Applications/Safari.app");
    // Relative targets are resolved against the folder path passed in. The .. steps climb to the
    // filesystem root, where further ones change nothing, so this ends at
    // /System/Applications/Mail.app.
    fixture.makeSymlink("../../../../../../../../../../System/Applications/Mail.app", "Applications/Mail.app");
    fixture.makeSymlink(fixture / "Other.app", "Applications/Other.app");
    fixture.makeSymlink("/System/Library/file", "Applications/NotApp.app");
    fixture.makeFolder("Applications/Real.app");
    const auto folder = AppsFS::openDirectory(fixture / "Applications");
    ASSERT_TRUE(folder.has_value());
    struct Case {
        const char *name;
        bool system;
    };
    // The link's text decides, so Safari.app and Mail.app count without their targets existing.
    // NotApp.app points into /System but not to an application there. Real.app is a folder and
    // Missing.app does not exist, and both give false rather than an error.
    const Case cases[] = {{"Safari.app", true}, {"Mail.app", true}, {"Other.app", false}, {"NotApp.app", false},
        {"Real.app", false}, {"Missing.app", false}};
    for (const Case &c : cases)
        EXPECT_EQ(AppsFS::isSystemApplicationLink(folder->get(), c.name, fixture / "Applications"), c.system) << c.name;
}

TEST(AppsFSTest, MeasureRecordsEveryEntryAndCountsBytesOnce)
{
    AppsFixture fixture;
    fixture.writeFile("single", std::string(5000, 's'));
    fixture.writeFile("tree/file", std::string(8192, 'f'));
    // Both names refer to the same inode, so the 8192 bytes are met twice in the walk but take up
    // space once.
    ASSERT_EQ(::link((fixture / "tree/file").c_str(), (fixture / "tree/hard").c_str()), 0);
    fixture.makeSymlink("/etc", "tree/link");
    // A pipe is recorded and counted but cannot be measured like a file, so it leaves an issue and
    // makes the result partial.
    ASSERT_EQ(::mkfifo((fixture / "tree/pipe").c_str(), 0600), 0);
    for (const char *name : {"a", "b", "c", "d", "e"})
        fixture.writeFile(std::string("five/") + name, "x");
    fixture.writeFile("deep/1/2/3/file", "x");

    AppsConfiguration configuration = fixture.configuration();
    const auto single = AppsFS::measure(fixture / "single", configuration);
    ASSERT_TRUE(single.has_value());
    ASSERT_EQ(single->snapshot.records.size(), 1u);
    // The measured item itself has the empty relative path, whether it is a file or a folder; this
    // is the record that AppsSnapshot::root() finds.
    EXPECT_EQ(single->snapshot.records[0].relativePath, "");
    EXPECT_EQ(single->size.fileCount, 1);
    EXPECT_EQ(single->size.folderCount, 0);
    EXPECT_EQ(single->size.logicalBytes, 5000);
    EXPECT_EQ(single->size.state, AppsMeasurementState::complete);
    EXPECT_TRUE(single->snapshot.isComplete);

    const auto tree = AppsFS::measure(fixture / "tree", configuration);
    ASSERT_TRUE(tree.has_value());
    std::vector<std::string> paths;
    for (const AppsFileRecord &record : tree->snapshot.records)
        paths.push_back(record.relativePath);
    // The folder comes first and its entries follow in sorted order, whatever order the system
    // lists them in.
    EXPECT_EQ(paths, (std::vector<std::string> {"", "file", "hard", "link", "pipe"}));
    // Hard links, symbolic links and pipes each count as a file: file, hard, link and pipe make 4,
    // although the bytes are shared.
    EXPECT_EQ(tree->size.fileCount, 4);
    EXPECT_EQ(tree->size.folderCount, 1);
    // The hard link's bytes count once; the link itself counts its own length.
    EXPECT_EQ(tree->size.logicalBytes, 8192 + static_cast<std::int64_t>(tree->snapshot.records[0].logicalBytes) + 4);
    ASSERT_EQ(tree->issues.size(), 1u);
    EXPECT_EQ(tree->issues[0], (AppsIssue {fixture / "tree/pipe", "An unsupported special file was not traversed."}));
    EXPECT_EQ(tree->size.state, AppsMeasurementState::partial);
    EXPECT_FALSE(tree->snapshot.isComplete);

    configuration.maximumEntriesPerItem = 3;
    const auto five = AppsFS::measure(fixture / "five", configuration);
    ASSERT_TRUE(five.has_value());
    // The folder holds five entries against a limit of 3, so its listing is refused as a whole and
    // only the record of the folder itself remains, not the first few children.
    EXPECT_EQ(five->snapshot.records.size(), 1u);
    EXPECT_EQ(five->issues, (std::vector<AppsIssue> {{fixture / "five",
                                "The directory entry limit was reached; this result is incomplete."}}));

    // Restores the entry limit, so that the depth limit alone cuts the next walk short.
    configuration = fixture.configuration();
    configuration.maximumTreeDepth = 2;
    const auto deep = AppsFS::measure(fixture / "deep", configuration);
    // The item is depth 0, 1 is depth 1 and 1/2 is depth 2, which makes three records. The folder
    // at the limit is still recorded but not opened, and the issue names it.
    EXPECT_EQ(deep->snapshot.records.size(), 3u);
    EXPECT_EQ(deep->issues, (std::vector<AppsIssue> {{fixture / "deep/1/2", "The directory depth limit was reached."}}));

    // Here the item itself cannot be inspected, so there is nothing partial to return and the call
    // fails outright.
    EXPECT_EQ(AppsFS::measure(fixture / "missing", configuration).error(),
        AppsError::filesystem("Cannot inspect " + (fixture / "missing") + ".", ENOENT));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(AppsFS::measure(fixture / "tree", configuration, stop.get_token()).error().isCancelled());
}

} // namespace
} // namespace quarnvel::test
