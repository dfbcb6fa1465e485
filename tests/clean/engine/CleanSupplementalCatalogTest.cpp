/*
 * Runs the supplemental discovery and its later checks against a throwaway home folder, with a
 * fixed clock and with answers about installed and running applications that a test can set. The
 * fixture's tests lay out folders, manifests and container metadata, adjust the configuration and
 * environment, then discover and compare candidates, issues and notes in exact order. Some also
 * hand single places to the validating calls, to show that a place is judged the same way there as
 * in discovery. The last two tests need no home: they pin the identifier rules and the installed
 * lookup on which the container results rest.
 */
#include "clean/engine/CleanSupplementalCatalog.h"

#include "CleanTestClock.h"
#include "platform/ApplicationIdentity.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Kind = CleanSupplementalKind;
using Catalog = CleanSupplementalCatalog;
using test::now;
using test::day;
// A folder named by a UUID says nothing about its owner, so the metadata inside decides:
// OrphanContainers expects this one to be offered for com.other.Gone, and the next one to be left
// out because its metadata names com.apple.Foo. One is upper case and one lower, which covers both
// spellings.
const std::string uuidOne = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const std::string uuidTwo = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The identifier goes into the XML unescaped, so it must not contain characters such as & or <.
// Apart from the identifier the text is constant, so the file grows by one byte for each byte of
// the identifier; OrphanContainers uses that to set its size bound.
std::string containerMetadata(const std::string &identifier)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>MCMMetadataIdentifier</key><string>"
        + identifier + "</string></dict></plist>\n";
}

// Holds the temporary home and the environment that the catalogue asks about time, user and
// applications. The environment's functions capture this fixture rather than copies of its maps,
// so a test may fill installed and running after SetUp and the next discovery sees them.
class SupplementalFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        configuration.home = home.path();
        environment.uid = ::getuid();
        environment.now = [] { return now; };
        // The answer has three values. An identifier that is not in the map is reported as not
        // installed, true means installed, and an entry holding nullopt means that the lookup
        // could not tell, which must keep a container from being offered.
        environment.applicationIsInstalled = [this](const std::string &identifier) -> std::optional<bool> {
            if (const auto found = installed.find(identifier); found != installed.end())
                return found->second;
            return false;
        };
        environment.activeBundleIDs = [this] { return running; };
    }

    // Makes a folder whose age is measured from the fixed test clock, not from the real one. With
    // 7 * day + 1 the age is 604,801 seconds, so the time written is 1,699,395,199. Anything
    // created inside the folder afterwards changes its modification time again, so the age has to
    // be set last.
    void folder(const std::string &relative, std::int64_t ageSeconds = 30 * day) const
    {
        home.makeFolder(relative);
        const std::int64_t when
            = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - ageSeconds;
        const timespec times[2] = {{when, 0}, {when, 0}};
        // A fatal assertion in a helper leaves only the helper: the test is marked as failed but
        // goes on running after the call.
        ASSERT_EQ(::utimensat(AT_FDCWD, (home / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    void container(const std::string &name, const std::string &contents) const
    {
        home.writeFile("Library/Containers/" + name + "/.com.apple.containermanagerd.metadata.plist", contents);
    }
    // A project is recognised by two things together, a Package.swift file and a .build folder
    // beside it. ProjectBuildFolders leaves out or spoils the manifest on purpose by building
    // those cases without this helper or by changing what it made.
    void project(const std::string &relative) const
    {
        home.makeFolder(relative + "/.build");
        home.writeFile(relative + "/Package.swift", "// swift-tools-version:5.9\n");
    }

    // A failed discovery is recorded as a test failure and replaced by an empty one, so callers
    // can read the result without checking it. Tests that expect an error or want to watch the
    // progress calls use Catalog::discover directly.
    Catalog::Discovery discover() const
    {
        auto discovery = Catalog::discover(configuration, environment, [](const std::string &) {});
        EXPECT_TRUE(discovery) << discovery.error().message();
        return discovery ? *discovery : Catalog::Discovery {};
    }
    // Keeps the order of the candidates, so comparing the result with a list also checks the order
    // in which they are offered. The cut assumes that each path lies below the temporary home; the
    // extra one drops the slash.
    std::vector<std::string> found(const Catalog::Discovery &discovery) const
    {
        std::vector<std::string> relative;
        for (const auto &candidate : discovery.candidates)
            relative.push_back(candidate.url.substr(home.path().size() + 1));
        return relative;
    }
    // A path outside the home is left whole, because a rejected search root such as
    // /elsewhere/Code is reported as it was given and has no home prefix to cut.
    std::vector<std::pair<std::string, std::string>> issues(const Catalog::Discovery &discovery) const
    {
        std::vector<std::pair<std::string, std::string>> result;
        for (const auto &issue : discovery.issues)
            result.emplace_back(
                issue.path.starts_with(home.path() + "/") ? issue.path.substr(home.path().size() + 1) : issue.path,
                issue.message);
        return result;
    }

    test::TemporaryFolder home;
    CleanScanConfiguration configuration;
    Catalog::Environment environment;
    // A nullopt value stands for a lookup that failed, which is different from an identifier that
    // is absent from the map.
    std::map<std::string, std::optional<bool>> installed;
    std::set<std::string> running;
};

// The note appears because no project search roots are set. ProjectBuildFolders sets them and
// expects no note. An existing but empty containers folder must not raise an issue either.
TEST_F(SupplementalFixture, NothingToFindGivesTheCoverageNoteOnly)
{
    home.makeFolder("Library/Containers");
    const auto discovery = discover();
    EXPECT_TRUE(discovery.candidates.empty());
    EXPECT_TRUE(discovery.issues.empty());
    EXPECT_EQ(discovery.coverageNotes,
        std::vector<std::string> {"Choose a development folder to include project build caches."});
}

TEST_F(SupplementalFixture, CodexAndFixedSources)
{
    // Pins the age rule from both sides: seven days and one second is old enough, nine days is
    // too, and six days is not.
    folder(".codex/.tmp/old", 7 * day + 1);
    folder(".codex/.tmp/older", 9 * day);
    folder(".codex/.tmp/young", 6 * day);
    // These are 30 days old, so age cannot be what keeps them out. The two marketplace names and a
    // name ending in .lock are left out although they are folders, and the entry called file is
    // left out because it is not one.
    folder(".codex/.tmp/marketplaces");
    folder(".codex/.tmp/bundled-marketplaces");
    folder(".codex/.tmp/session.lock");
    home.writeFile(".codex/.tmp/file", "");
    folder(".codex/.tmp/older/nested");
    for (const char *path : {".cache/pnpm", ".npm/_npx", ".npm/_logs", "Library/Developer/Xcode/DeviceLogs",
             "Library/Developer/Xcode/iOS Device Logs"})
        folder(path);
    // A link in place of a source folder is never offered: PnpmAndNpmAreReadWhereThisHomeKeepsThem.
    // Touching the nested folder moved its parent's time: set it back.
    folder(".codex/.tmp/older", 9 * day);

    const auto discovery = discover();
    EXPECT_EQ(found(discovery),
        (std::vector<std::string> {".cache/pnpm", ".codex/.tmp/old", ".codex/.tmp/older", ".npm/_logs", ".npm/_npx",
            "Library/Developer/Xcode/DeviceLogs", "Library/Developer/Xcode/iOS Device Logs"}));
    // The streamed text is evaluated only when the expectation fails, that is when there is at
    // least one issue, so front() is not reached on an empty list.
    EXPECT_TRUE(discovery.issues.empty()) << issues(discovery).front().second;

    // Indexing the map with a path that was not offered creates a default root, so a missing
    // candidate shows up below as a wrong field value and does not stop the test.
    std::map<std::string, CleanScanRoot> roots;
    for (const auto &candidate : discovery.candidates)
        roots[candidate.url.substr(home.path().size() + 1)] = candidate.root();
    EXPECT_EQ(roots[".codex/.tmp/old"].displayName, "Codex Temp");
    EXPECT_EQ(roots[".codex/.tmp/old"].category, CleanCategory::aiTools);
    EXPECT_EQ(roots[".codex/.tmp/old"].safety, CleanSafety::recommended);
    EXPECT_EQ(roots[".npm/_npx"].displayName, "npm npx Cache");
    EXPECT_EQ(roots[".npm/_npx"].safety, CleanSafety::review);
    EXPECT_EQ(roots[".npm/_logs"].displayName, "npm Logs");
    EXPECT_EQ(roots[".npm/_logs"].safety, CleanSafety::recommended);
    EXPECT_EQ(roots["Library/Developer/Xcode/DeviceLogs"].displayName, "iOS Device Logs");
    EXPECT_EQ(roots["Library/Developer/Xcode/iOS Device Logs"].displayName, "iOS Device Logs");
    const CleanScanRoot &pnpm = roots[".cache/pnpm"];
    EXPECT_EQ(pnpm.supplementalKind, Kind::pnpmCache);
    EXPECT_EQ(pnpm.ownerPolicy, CleanOwnerPolicy::declaredOnly);
    EXPECT_EQ(pnpm.linkPolicy, CleanLinkPolicy::unlinkEntries);
    EXPECT_FALSE(pnpm.enumerateChildren);

    // Without the age rule a young Codex folder is accepted.
    EXPECT_TRUE(Catalog::validateCandidate(home / ".codex/.tmp/young", CleanCategory::aiTools, Kind::codexTemp,
        configuration, environment, Catalog::AgeCheck::skipped));
    struct Case {
        std::string relative;
        CleanCategory category;
        Kind kind;
        std::string message; // empty: ineligible, dropped silently
    };
    // Each row breaks one rule. A right place with the wrong kind is merely ineligible, while a
    // right place and kind with the wrong category is a real error with its own message. The
    // nested folder fails because only direct children of .codex/.tmp count, and the young one
    // fails here although the same call with the age check skipped has just accepted it.
    const Case refused[] = {
        {".cache/pnpm", CleanCategory::developerTools, Kind::npmLogs, ""},
        {".cache/pnpm", CleanCategory::aiTools, Kind::pnpmCache,
            "Supplemental category does not match its source."},
        {".codex/.tmp/older/nested", CleanCategory::aiTools, Kind::codexTemp, ""},
        {".codex/.tmp/young", CleanCategory::aiTools, Kind::codexTemp, ""},
        {".codex/.tmp/session.lock", CleanCategory::aiTools, Kind::codexTemp, ""},
    };
    for (const Case &c : refused) {
        auto result = Catalog::validateCandidate(
            home / c.relative, c.category, c.kind, configuration, environment, Catalog::AgeCheck::required);
        ASSERT_FALSE(result) << c.relative;
        EXPECT_EQ(result.error().message(), c.message) << c.relative;
        // Ineligible and an empty message go together: such a place is simply not a candidate,
        // whereas a mismatch has to be told.
        EXPECT_EQ(result.error().isIneligible(), c.message.empty()) << c.relative;
    }
}

// pnpm keeps its cache in the XDG cache folder on Linux; npm keeps ~/.npm whatever the XDG
// folders say. The removal's own check takes the same places.
TEST_F(SupplementalFixture, PnpmAndNpmAreReadWhereThisHomeKeepsThem)
{
    // The cache outside the home really exists and holds a pnpm folder, so when it is not offered
    // the reason is its place and not its absence.
    const test::TemporaryFolder outside;
    outside.makeFolder("cache/pnpm");
    enum class Cache { unset, inHome, outsideHome };
    struct Case {
        const char *name;
        Cache cache; // inHome: XDG_CACHE_HOME is the home's "xdg/cache"
        std::vector<std::string> folders;
        std::string link; // below the home, to its "elsewhere/pnpm"
        std::vector<std::pair<std::string, std::string>> found; // place, display name
        std::vector<std::string> refused;
    };
    // In "moved" the pnpm cache follows XDG_CACHE_HOME and the folder at .cache/pnpm is no longer
    // a source, while npm stays at .npm and a copy below xdg/cache is ignored. In "link" the
    // target is a real folder, yet nothing is offered because the source itself is a link. In
    // "outside" pnpm is dropped altogether, with no return to .cache/pnpm, and the npm logs are
    // still found.
    const Case cases[] = {
        {"default", Cache::unset, {".cache/pnpm", "Library/Caches/pnpm", ".npm/_npx", ".npm/_logs"}, "",
            {{".cache/pnpm", "pnpm Cache"}, {".npm/_logs", "npm Logs"}, {".npm/_npx", "npm npx Cache"}},
            {"Library/Caches/pnpm"}},
        {"moved", Cache::inHome, {"xdg/cache/pnpm", ".cache/pnpm", ".npm/_npx", "xdg/cache/.npm/_logs"}, "",
            {{".npm/_npx", "npm npx Cache"}, {"xdg/cache/pnpm", "pnpm Cache"}},
            {".cache/pnpm", "Library/Caches/pnpm", "xdg/cache/.npm/_logs"}},
        {"link", Cache::inHome, {"elsewhere/pnpm", "xdg/cache"}, "xdg/cache/pnpm", {}, {}},
        {"outside", Cache::outsideHome, {".cache/pnpm", ".npm/_logs"}, "", {{".npm/_logs", "npm Logs"}},
            {".cache/pnpm"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a home of its own below the temporary one, so folders made for one case
        // cannot be found by the next. Folder helpers still count from the temporary home and need
        // this prefix, while the link's target is given as an absolute path.
        const std::string base = std::string("homes/") + c.name;
        configuration.home = home / base;
        configuration.xdg.cache = c.cache == Cache::inHome ? configuration.home + "/xdg/cache"
            : c.cache == Cache::outsideHome                ? outside / "cache"
                                                           : "";
        for (const std::string &relative : c.folders)
            home.makeFolder(base + "/" + relative);
        if (!c.link.empty())
            home.makeSymlink(configuration.home + "/elsewhere/pnpm", base + "/" + c.link);

        const auto discovery = discover();
        // This list hides the fixture's helper of the same name, which cuts paths at the temporary
        // home and would leave the homes/ prefix of the case on them.
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto &candidate : discovery.candidates)
            found.emplace_back(candidate.url.substr(configuration.home.size() + 1), candidate.displayName);
        EXPECT_EQ(found, c.found);
        EXPECT_TRUE(discovery.issues.empty());

        for (const auto &[place, name] : c.found) {
            // The table holds only display names, so the kind to ask for is worked out from them.
            // The age check is required here although no folder was given an age, which shows that
            // these sources are accepted without being old.
            const Kind kind = name == "pnpm Cache" ? Kind::pnpmCache : name == "npm Logs" ? Kind::npmLogs : Kind::npmNpxCache;
            EXPECT_TRUE(Catalog::validateCandidate(configuration.home + "/" + place, CleanCategory::developerTools,
                kind, configuration, environment, Catalog::AgeCheck::required))
                << place;
        }
        for (const std::string &place : c.refused) {
            const Kind kind = place.ends_with("pnpm") ? Kind::pnpmCache : Kind::npmLogs;
            // The kind asked for is the one that belongs to the name, so the refusal can only come
            // from the place. Checking the result before its error matters, since an accepted
            // place has no error to read.
            const auto refused = Catalog::validateCandidate(configuration.home + "/" + place,
                CleanCategory::developerTools, kind, configuration, environment, Catalog::AgeCheck::required);
            EXPECT_TRUE(!refused && refused.error().isIneligible()) << place;
        }
    }
}

// Shows which folders below the chosen roots count as projects, how deep the search goes and which
// roots are taken at all. Whatever is passed over inside a root is passed over silently; only the
// root outside the home becomes an issue.
TEST_F(SupplementalFixture, ProjectBuildFolders)
{
    project("Code/Pkg");
    project("Code/Pkg/Sub"); // a package inside a package is its own project
    // Each of these has a proper manifest and build folder, so it is the surrounding folder that
    // rules it out: node_modules, Pods, an .app or .framework bundle, a hidden folder, or the
    // inside of another project's .build.
    project("Code/node_modules/dep");
    project("Code/Pods/dep");
    project("Code/Tool.app/inner");
    project("Code/Kit.framework");
    project("Code/.hidden/P");
    project("Code/Pkg/.build/inner");
    home.makeFolder("Code/NoManifest/.build");
    // The manifest must be a plain file of its own. Here it is a link to a real file, and in
    // TwoLinks below it is a regular file with a second hard link, which raises its link count to
    // two; neither project is offered.
    home.makeFolder("Code/LinkManifest/.build");
    home.writeFile("manifest", "");
    home.makeSymlink(home / "manifest", "Code/LinkManifest/Package.swift");
    project("Code/TwoLinks");
    ASSERT_EQ(::link((home / "Code/TwoLinks/Package.swift").c_str(), (home / "second").c_str()), 0);
    // Eight levels below the root is the deepest project found, and the one at nine is not. Being
    // inside another package is not the reason, because Code/Pkg/Sub is found inside Code/Pkg.
    project("Code/1/2/3/4/5/6/7/8");
    project("Code/1/2/3/4/5/6/7/8/9");
    project("Library/Dev/P");
    project(".config/P");
    // The second root lies inside the first, yet its projects appear only once in the result. The
    // roots in Library and in a hidden folder yield nothing and raise no issue, and the last one
    // is rejected for lying outside the home.
    environment.projectSearchRoots = std::vector<std::string> {
        home / "Code", home / "Code/Pkg", home / "Library/Dev", home / ".config", "/elsewhere/Code"};

    const auto discovery = discover();
    EXPECT_EQ(found(discovery),
        (std::vector<std::string> {"Code/1/2/3/4/5/6/7/8/.build", "Code/Pkg/.build", "Code/Pkg/Sub/.build"}));
    EXPECT_EQ(issues(discovery),
        (std::vector<std::pair<std::string, std::string>> {
            {"/elsewhere/Code", "Path is outside the configured home: /elsewhere/Code"}}));
    EXPECT_TRUE(discovery.coverageNotes.empty());
    const auto pkg = std::ranges::find(discovery.candidates, home / "Code/Pkg/.build", &Catalog::Candidate::url);
    // Stops the test before the iterator is read, since the end iterator must not be dereferenced.
    ASSERT_NE(pkg, discovery.candidates.end());
    EXPECT_EQ(pkg->displayName, "~/Code/Pkg/.build");
    EXPECT_EQ(pkg->metadataURL, home / "Code/Pkg/Package.swift");
    EXPECT_EQ(pkg->root().category, CleanCategory::developerTools);
    EXPECT_EQ(pkg->root().safety, CleanSafety::review);
}

// Lays out one container for each reason to offer, drop or report, then runs a single discovery
// over all of them. A container is offered when its identity is readable and its owner is neither
// protected, running nor installed. Cases that simply do not qualify vanish silently; an issue is
// raised when the identity file is unusable or the installed lookup gives no answer.
TEST_F(SupplementalFixture, OrphanContainers)
{
    container("com.example.Gone", containerMetadata("com.example.Gone"));
    container(uuidOne, containerMetadata("com.other.Gone"));
    container(uuidTwo, containerMetadata("com.apple.Foo"));
    // Unlike a UUID, a folder name that is itself an identifier has to agree with the metadata;
    // this one does not and is dropped without an issue.
    container("com.example.Mismatch", containerMetadata("com.other.App"));
    // With com.example.App active, an identifier below it counts as in use, so this one is kept
    // out. The shorter com.example on the next line is not below it and is offered.
    container("com.example.App.Widget", containerMetadata("com.example.App.Widget"));
    container("com.example", containerMetadata("com.example"));
    container("com.example.Running", containerMetadata("com.example.Running"));
    container("com.example.Installed", containerMetadata("com.example.Installed"));
    container("com.example.Unknown", containerMetadata("com.example.Unknown"));
    container("COM.APPLE.Mail", containerMetadata("COM.APPLE.Mail"));
    container("group.com.example.shared", containerMetadata("group.com.example.shared"));
    container("com.apple.Safari", containerMetadata("com.apple.Safari"));
    container("bad_name.App", containerMetadata("bad_name.App"));
    container("com.example.Empty", "");
    // The trailing spaces leave the property list valid, so size is the only thing wrong with it:
    // 1,998 bytes over the bound set below.
    container("com.example.Big", containerMetadata("com.example.Big") + std::string(2000, ' '));
    container("com.example.Exact", containerMetadata("com.example.Exact"));
    container("com.example.Garbled", "<plist><dict>");
    // This is a readable property list without the identity key. It is dropped silently, whereas
    // the garbled one before it is reported.
    container("com.example.NoKey", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    home.makeFolder("Library/Containers/com.example.NoMetadata");
    home.makeFolder("elsewhere");
    home.writeFile("elsewhere/.com.apple.containermanagerd.metadata.plist", containerMetadata("com.example.Linked"));
    // Here the container folder is a link, and in the next case only the metadata file is. Neither
    // is followed, although the target holds well-formed metadata, and neither is reported.
    home.makeSymlink(home / "elsewhere", "Library/Containers/com.example.Linked");
    home.makeFolder("Library/Containers/com.example.LinkedFile");
    home.makeSymlink(home / "elsewhere/.com.apple.containermanagerd.metadata.plist",
        "Library/Containers/com.example.LinkedFile/.com.apple.containermanagerd.metadata.plist");
    // The bound is inclusive: a file of exactly this size is still read. The metadata of
    // com.example.Unknown is two bytes longer, yet the expected issue for it speaks of the failed
    // lookup and not of the size.
    environment.maximumMetadataBytes
        = static_cast<std::int64_t>(containerMetadata("com.example.Exact").size()); // exactly at the bound
    // Running applications come from two places, the configuration and the environment's function,
    // and both must be respected. The lower-case spelling in the next line shows that case is
    // ignored when they are matched.
    configuration.activeBundleIDs = {"com.example.App"};
    running = {"com.example.running"};
    installed = {{"com.example.Installed", true}, {"com.example.Unknown", std::nullopt}};

    const auto discovery = discover();
    // The order is by bytes, so the upper-case E of the UUID sorts before the lower-case names.
    // The reads of back() and front() below depend on this order.
    EXPECT_EQ(found(discovery),
        (std::vector<std::string> {"Library/Containers/" + uuidOne, "Library/Containers/com.example",
            "Library/Containers/com.example.Exact", "Library/Containers/com.example.Gone"}));
    const auto &gone = discovery.candidates.back();
    EXPECT_EQ(gone.displayName, "com.example.Gone");
    EXPECT_EQ(gone.ownerBundleID, "com.example.Gone");
    EXPECT_EQ(
        gone.metadataURL, home / "Library/Containers/com.example.Gone/.com.apple.containermanagerd.metadata.plist");
    EXPECT_EQ(gone.root().category, CleanCategory::uninstalledAppLeftovers);
    EXPECT_EQ(gone.root().safety, CleanSafety::review);
    EXPECT_EQ(gone.root().ownerBundleIDs, std::set<std::string> {"com.example.Gone"});
    // The owner is taken from the metadata, because the folder's own name is only a UUID.
    EXPECT_EQ(discovery.candidates.front().ownerBundleID, "com.other.Gone");

    const std::string bounded = "Container identity metadata is not a bounded owned regular file.";
    EXPECT_EQ(issues(discovery),
        (std::vector<std::pair<std::string, std::string>> {
            {"Library/Containers/com.example.Big", bounded},
            {"Library/Containers/com.example.Empty", bounded},
            {"Library/Containers/com.example.Garbled", "Container identity metadata is not a readable property list."},
            {"Library/Containers/com.example.Unknown",
                "Installed application presence could not be confirmed; container is retained."},
        }));
}

// Covers the check made for a single container with a known owner. It has to ask again whether the
// owner is installed or running, so an answer from an earlier discovery is not enough.
TEST_F(SupplementalFixture, OrphanAttachmentIsCheckedAfresh)
{
    container("com.example.Gone", containerMetadata("com.example.Gone"));
    container(uuidOne, containerMetadata("com.other.Gone"));
    // This call takes no environment argument; it reads the one stored in the configuration, so
    // the fixture's environment has to be put there first.
    configuration.supplementalEnvironment = environment;
    const std::string refusedMessage = "Container owner is installed, running, or could not be freshly checked.";
    auto check = [&](const std::string &relative, const std::string &owner, Catalog::FolderCheck folderCheck) {
        return Catalog::validateOrphanAttachment(home / relative, owner, configuration, folderCheck);
    };
    EXPECT_TRUE(check("Library/Containers/com.example.Gone", "com.example.Gone", Catalog::FolderCheck::container));
    EXPECT_TRUE(check("Library/Containers/" + uuidOne, "com.other.Gone", Catalog::FolderCheck::container));
    // With only the containers folder checked, a container that is not there is still accepted.
    // The same path under the full check fails with ENOENT, and that error is kept apart from the
    // refusal message used below.
    EXPECT_TRUE(
        check("Library/Containers/com.example.Moved", "com.example.Moved", Catalog::FolderCheck::containersFolderOnly));
    auto missing = check("Library/Containers/com.example.Moved", "com.example.Moved", Catalog::FolderCheck::container);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isPosix(ENOENT));

    struct Case {
        std::string relative;
        std::string owner;
        std::function<void(CleanSupplementalEnvironment &, CleanScanConfiguration &)> change;
    };
    // The first four rows change only the path or the owner: an owner that the metadata does not
    // name, a protected one, a path below the container, and a path outside the containers folder.
    // The others leave both right and change what is known about applications. An empty function
    // means no change.
    const Case cases[] = {
        {"Library/Containers/com.example.Gone", "com.other.App", {}},
        {"Library/Containers/com.example.Gone", "com.apple.Gone", {}},
        {"Library/Containers/com.example.Gone/Data", "com.example.Gone", {}},
        {"Library/Caches/com.example.Gone", "com.example.Gone", {}},
        {"Library/Containers/com.example.Gone", "com.example.Gone",
            [](auto &, auto &configuration) { configuration.activeBundleIDs = {"com.example.Gone"}; }},
        {"Library/Containers/com.example.Gone", "com.example.Gone",
            [](auto &environment, auto &) {
                // The active identifier is a parent of com.example.Gone in another case, so the
                // container counts as belonging to a running application.
                environment.activeBundleIDs = [] { return std::set<std::string> {"com.Example"}; };
            }},
        {"Library/Containers/com.example.Gone", "com.example.Gone",
            [](auto &environment, auto &) {
                environment.applicationIsInstalled = [](const std::string &) { return true; };
            }},
        {"Library/Containers/com.example.Gone", "com.example.Gone",
            [](auto &environment, auto &) {
                // An unknown answer is refused in the same way as a definite yes.
                environment.applicationIsInstalled = [](const std::string &) { return std::optional<bool> {}; };
            }},
    };
    for (const Case &c : cases) {
        // Both are copied for each row so that one change does not leak into the next. The
        // environment goes into the configuration only after the change has been applied, because
        // the configuration would otherwise carry the old one.
        CleanScanConfiguration changed = configuration;
        CleanSupplementalEnvironment changedEnvironment = environment;
        if (c.change)
            c.change(changedEnvironment, changed);
        changed.supplementalEnvironment = changedEnvironment;
        auto result
            = Catalog::validateOrphanAttachment(home / c.relative, c.owner, changed, Catalog::FolderCheck::container);
        ASSERT_FALSE(result) << c.relative << " " << c.owner;
        EXPECT_EQ(result.error().message(), refusedMessage) << c.relative << " " << c.owner;
    }
}

// The entry limit is shared by all sources and not granted to each. Twelve Codex folders use up
// the ten entries, so neither the project nor the container is looked for, although both would
// qualify. The npm logs are still offered, being a fixed place.
TEST_F(SupplementalFixture, OneBudgetForTheWholeDiscovery)
{
    // Adding ten gives names from s10 to s21, all with two digits, so sorting them as text is the
    // same as sorting by number.
    for (int i = 0; i < 12; ++i)
        folder(".codex/.tmp/s" + std::to_string(i + 10), 10 * day);
    folder(".npm/_logs");
    project("Code/Pkg");
    container("com.example.Gone", containerMetadata("com.example.Gone"));
    environment.projectSearchRoots = std::vector<std::string> {home / "Code"};
    environment.maximumEntries = 10;
    std::vector<std::string> reported;
    auto discovery
        = Catalog::discover(configuration, environment, [&](const std::string &url) { reported.push_back(url); });
    ASSERT_TRUE(discovery);
    EXPECT_EQ(discovery->candidates.size(), 11u) << "ten Codex folders and the npm logs";
    // One issue is raised, at the source where the limit was reached, and it speaks for the
    // sources after it as well.
    EXPECT_EQ(issues(*discovery),
        (std::vector<std::pair<std::string, std::string>> {
            {".codex/.tmp", "Supplemental discovery entry limit reached; remaining sources were not inspected."}}));
    EXPECT_EQ(std::ranges::count(reported, home / "Code"), 0) << "no project folder is listed";
    EXPECT_EQ(reported.front(), home.path());
}

// The stop is requested from inside the first progress call, while discovery is already under way.
// The npm logs would have been a candidate, but a cancelled run returns an error and no partial
// list.
TEST_F(SupplementalFixture, CancellationReturnsNothing)
{
    folder(".npm/_logs");
    std::stop_source stop;
    auto discovery = Catalog::discover(
        configuration, environment, [&](const std::string &) { stop.request_stop(); }, stop.get_token());
    ASSERT_FALSE(discovery);
    EXPECT_TRUE(discovery.error().isCancellation());
}

TEST(CleanSupplementalCatalog, IdentifierRules)
{
    struct Case {
        std::string identifier;
        bool valid;
        bool protectedOwner;
    };
    // Validity and protection are separate answers: com.apple is well formed and still protected.
    // Prefixes end at a dot, so com.applex and groupware are ordinary. The last two rows sit on
    // the length limit: 251 letters plus ".abc" make 255 characters and pass, while 252 make 256
    // and fail.
    const Case cases[] = {
        {"com.example.App", true, false},
        {"com.example-app.App2", true, false},
        {"com.apple", true, true},
        {"COM.APPLE.Mail", true, true},
        {"com.applex.App", true, false},
        {"group.com.example", true, true},
        {"GROUP.x", true, true},
        {"groupware.App", true, false},
        {"com_example.App", false, false},
        {"com..example", false, false},
        {".com.example", false, false},
        {"com.example.", false, false},
        {"comexample", false, false},
        {"com.exam ple", false, false},
        {"com.ex\xC3\xA4mple", false, false},
        {std::string(251, 'a') + ".abc", true, false},
        {std::string(252, 'a') + ".abc", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Catalog::validBundleID(c.identifier), c.valid) << c.identifier;
        EXPECT_EQ(Catalog::isProtectedOwnerIdentifier(c.identifier), c.protectedOwner) << c.identifier;
    }
    // An identifier is covered by an active one when it is equal to it or continues it after a
    // dot, ignoring case. AppX continues it without a dot, and com.example is a parent and not a
    // child, so neither is covered.
    const std::set<std::string> active {"com.example.App"};
    EXPECT_TRUE(Catalog::hasActiveOwner("com.example.App", active));
    EXPECT_TRUE(Catalog::hasActiveOwner("COM.example.app.Widget", active));
    EXPECT_FALSE(Catalog::hasActiveOwner("com.example", active));
    EXPECT_FALSE(Catalog::hasActiveOwner("com.example.AppX", active));
}

// A helper such as com.example.App.Widget may have no entry of its own, so the lookup drops
// trailing parts until something installed matches. It works only in that direction: an installed
// com.example.App does not make com.example installed.
TEST(CleanSupplementalCatalog, InstalledTestFallsBackToShorterIdentifiers)
{
    test::TemporaryFolder root;
    // The two sources give the identifier differently: a desktop entry by its file name, a bundle
    // by the CFBundleIdentifier in its Info.plist. The folder names differ only in case, so the
    // file system has to tell them apart.
    root.writeFile("applications/com.example.App.desktop", "[Desktop Entry]\n");
    root.writeFile("Applications/Tool.app/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<string>org.example.Tool</string></dict></plist>");
    const InstalledApplications installed({root / "Applications"}, {root / "applications"});
    struct Case {
        std::string identifier;
        bool installed;
    };
    const Case cases[] = {
        {"com.example.App", true},
        {"com.example.App.Widget", true},
        {"com.example", false},
        {"com.example.Other", false},
        {"org.example.Tool.Helper", true},
        {"org.example", false},
        {"com", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Catalog::applicationIsInstalled(installed, c.identifier), c.installed) << c.identifier;
}

} // namespace
} // namespace quarnvel
