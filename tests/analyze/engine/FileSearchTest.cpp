/*
 * Tests searching for files by name, from the rule that matches one name up to whole runs over
 * folders on disk, and the reading of a locate tool's output. The tests that run a search put
 * files in a SearchFixture, take a FileSearch from it, set callbacks or a stop, and call run;
 * paths() then reduces the outcome to a list whose order counts. The index is a canned answer held
 * by the fixture and read when the search asks for it, so it has to be set before run. Progress
 * callbacks act as the tests' clock: they request a stop at a chosen folder, or note what had been
 * told or opened by then.
 */
#include "analyze/engine/FileSearch.h"

#include "analyze/engine/AnalyzeFixture.h"
#include "analyze/engine/FileSearchNameRule.h"
#include "foundation/ChildProcessRunning.h"
#include "support/DeepTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The text may stand anywhere in the name, and case and accents are ignored: "ol" is found in
// "Ölkarte.pdf" because the Ö folds to a plain o. A name that is not valid UTF-8 is not rejected
// as a whole.
TEST(FileSearchTest, NameRuleFoldsCaseAndAccents)
{
    struct Case {
        const char *name;
        const char *query;
        bool matches;
    };
    const Case cases[] = {
        {"Report.TXT", "rep", true}, {"\xC3\x96lkarte.pdf", "ol", true}, {"old-rep.txt", "REP", true},
        {"notes.md", "rep", false}, {"caf\xC3\xA9", "cafe", true},
        {"\xFF\xFE-report", "report", true}, // not UTF-8: the readable part still matches
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileSearch::nameMatches(c.name, c.query), c.matches) << c.name << " / " << c.query;
}

// Names and texts both ASCII are compared a byte at a time; every other pair goes through ICU.
// Over a table of names and texts, the quick answer is always the full rule's.
TEST(FileSearchTest, TheAsciiNameRuleAgreesWithFolding)
{
    // The names mix plain ASCII with what can upset folding: a precomposed and a combining accent,
    // a ligature, the Kelvin sign, a sharp s, bytes that are not UTF-8, and the empty name. The
    // literal with the sharp s is in two pieces because a hex escape takes in every hex digit
    // after it, and the "e" that follows would be read as one.
    const char *const names[] = {"Report.TXT", "REPORT", "rEpOrT-final", "notes.md", "a_b-c.d", "~$tmp [1]", "x",
        "caf\xC3\xA9", "\xC3\x96lkarte.pdf", "\xFF\xFE-report", "re\xCC\x81port", "\xEF\xAC\x81le.txt",
        "Kelvin\xE2\x84\xAA", "Stra\xC3\x9F" "e", "\xC0\xAF-rep", ""};
    const char *const texts[] = {"rep", "REPORT", "port.t", "fi", "k", "ss", "e", "ol", "-R", "a_B", "~$", "[1]",
        "caf\xC3\xA9", "\xC3\xB6l", "stra\xC3\x9F"};
    // These two counts guard the table itself. Were it edited until hardly any pair was ASCII on
    // both sides, the comparison below would still pass but would say little about the quick path.
    std::size_t quick = 0;
    std::size_t quickMatches = 0;
    for (const char *text : texts) {
        const FileSearchNameRule rule(text);
        for (const char *name : names) {
            const bool matches = rule.matches(name);
            EXPECT_EQ(matches, rule.matchesFolded(name)) << name << " / " << text;
            const bool ascii = std::ranges::all_of(
                std::string_view(name), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            // Adds one for a pair that is ASCII on both sides. The empty name counts as ASCII, so
            // 8 names and 12 texts give 96 such pairs, well above the 50 asked for below.
            quick += ascii && std::ranges::all_of(std::string_view(text), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            });
            quickMatches += ascii && matches;
        }
    }
    EXPECT_GT(quick, 50u) << "the table reaches the quick comparison";
    // Agreement on misses alone would prove little, so some quick pairs have to match: "rep" and
    // "REPORT" are each found in three ASCII names, which already makes six.
    EXPECT_GT(quickMatches, 5u);

    struct Case {
        const char *name;
        const char *text;
        bool matches;
        bool begins; // the ranking's prefix
    };
    // Matching and beginning are separate answers, and the second is not simply a match at the
    // front. The ligature name matches "fi" once folded, yet does not count as beginning with it,
    // while "Été" does begin with "ét", so case is ignored there beyond ASCII too.
    const Case cases[] = {
        {"Report.TXT", "rEP", true, true}, {"old-REPORT", "report", true, false}, {"notes", "rep", false, false},
        {"\xEF\xAC\x81le.txt", "fi", true, false}, // a ligature folds to two ASCII letters
        {"Kelvin\xE2\x84\xAA", "nk", true, false}, {"\xFF\xFE-report", "report", true, false},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t", true, true},
    };
    for (const Case &c : cases) {
        const FileSearchNameRule rule(c.text);
        EXPECT_EQ(rule.matches(c.name), c.matches) << c.name << " / " << c.text;
        EXPECT_EQ(rule.begins(c.name), c.begins) << c.name << " / " << c.text;
    }
}

// Ties a folder tree to an index whose answer the test chooses. No value means the index cannot
// answer, and the outcome then names the walk as its source; an empty list would be an answer with
// no hits.
struct SearchFixture {
    AnalyzeFixture fixture;
    std::optional<std::vector<std::string>> index;

    FileSearch search(const std::string &query, std::size_t limit = 500)
    {
        // The index callback holds a pointer to this fixture and copies the member when called, so
        // the fixture must outlive the search, and a change to the member before run still takes
        // effect.
        return FileSearch {.query = query,
            .configuration = fixture.configuration(),
            .limit = limit,
            .index = [this](const std::string &, std::stop_token) { return index; },
            .progress = {}};
    }
};

// Keeps the outcome's order, so comparing with an expected list checks the ranking as well as the
// set of hits.
std::vector<std::string> paths(const FileSearchOutcome &outcome)
{
    std::vector<std::string> list;
    for (const FileSearchHit &hit : outcome.hits)
        list.push_back(hit.url.path);
    return list;
}

TEST(FileSearchTest, WalkFindsPrefixHitsFirstThenLargerThenByPath)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    f.fixture.writeFile("Users/current/report.txt", std::string(10, 'r'));
    f.fixture.makeFolder("Users/current/Reports");
    f.fixture.writeFile("Users/current/Reports/inner-rep.md", "x"); // found inside a matching folder
    f.fixture.writeFile("Users/current/old-rep.txt", std::string(1000, 'o'));
    f.fixture.writeFile("Users/current/.hidden/rep-hidden", "h");
    f.fixture.makeSymlink("/nowhere", "Users/current/rep-link");
    f.fixture.writeFile("Users/current/other.txt", "o");

    // The spaces around the text are not part of what is searched for; with them kept, none of
    // these names would match.
    const auto outcome = f.search("  rep ").run({});
    EXPECT_EQ(outcome.source, FileSearchSource::walk);
    EXPECT_FALSE(outcome.stopped);
    // The four names that begin with "rep" come first, by size: 10 bytes, the link's 8, then 1,
    // then the folder, which has no size. The file of 1000 bytes is the largest of all but only
    // contains the text, so it follows them.
    EXPECT_EQ(paths(outcome),
        (std::vector<std::string> {home + "/report.txt", home + "/rep-link", home + "/.hidden/rep-hidden",
            home + "/Reports", home + "/old-rep.txt", home + "/Reports/inner-rep.md"}));
    const FileSearchHit &folder = outcome.hits[3];
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.size);
    EXPECT_TRUE(folder.modifiedAt);
    EXPECT_FALSE(outcome.hits[1].isDirectory) << "a dangling link is a file";
    // A link's own size is the length of its target text, and "/nowhere" has 8 characters.
    // Following the link would find nothing to measure.
    EXPECT_EQ(outcome.hits[1].size, 8) << "with the link's own size";

    EXPECT_TRUE(f.search("r").run({}).hits.empty()) << "one character searches nothing";
    EXPECT_EQ(f.search("rep", 2).run({}).hits.size(), 2u);
}

// A stop ends the walk where it stands: what was found stays, and every root not walked
// to its end is named, so a stopped search never reads as one that found nothing.
TEST(FileSearchTest, AStoppedSearchKeepsItsHitsAndNamesWhatItDidNotSearch)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    f.fixture.writeFile("Users/current/a/report.txt", "r");
    f.fixture.makeFolder("Users/current/b");
    f.fixture.writeFile("Users/Shared/notes.txt", "n");
    f.fixture.writeFile("Library/report.log", "l");
    const std::vector<FileUrl> allRoots = f.search("report").roots();
    ASSERT_EQ(allRoots.size(), 4u);

    // Hits are expected in ranked order, not in the order found. In the last case both files begin
    // with the text and hold one byte, so the path decides, and the one in the library comes first
    // although its root is walked after the home.
    struct Case {
        const char *name;
        std::int64_t stopAtFolder; // 0: before the walk; -1: never
        bool stopped;
        std::vector<std::string> hits;
        std::size_t unsearchedFrom; // index into the roots
    };
    // The roots come back in a fixed order, so one index describes what is left: everything from
    // it to the end. An index of 4 is the end of the four roots and gives an empty list. A root in
    // which the stop falls counts as unsearched, which is why the second case starts at 1 and not
    // at 2.
    const Case cases[] = {
        {"stopped before the walk", 0, true, {}, 0},
        {"stopped in the second root", 4, true, {home + "/a/report.txt"}, 1}, // home, a and b, then Shared
        {"not stopped", -1, false, {f.fixture.root() + "/Library/report.log", home + "/a/report.txt"}, 4},
    };
    for (const Case &c : cases) {
        std::stop_source stop;
        if (c.stopAtFolder == 0)
            stop.request_stop();
        FileSearch search = f.search("report");
        FileSearchProgress last;
        // The stop is requested from inside the search's own callback, which makes the moment
        // exact without timing or a second thread.
        search.progress = [&](const FileSearchProgress &progress) {
            last = progress;
            if (progress.folders == c.stopAtFolder)
                stop.request_stop();
        };
        const FileSearchOutcome outcome = search.run(stop.get_token());
        EXPECT_EQ(outcome.stopped, c.stopped) << c.name;
        EXPECT_EQ(paths(outcome), c.hits) << c.name;
        EXPECT_EQ(outcome.unsearched,
            std::vector<FileUrl>(allRoots.begin() + static_cast<std::ptrdiff_t>(c.unsearchedFrom), allRoots.end()))
            << c.name;
        // Only a stop during the walk has a last folder to compare; the other two cases stop
        // before any folder or not at all.
        if (c.stopAtFolder > 0) {
            EXPECT_EQ(last.folders, c.stopAtFolder) << c.name << ": no folder is listed after the stop";
            EXPECT_EQ(last.root, allRoots[c.unsearchedFrom]) << c.name;
        }
    }
}

// Hits are told as they are found: the index's before the walk lists a folder, a root's
// before the next root is listed, and the last telling is the outcome's, at most the limit.
TEST(FileSearchTest, HitsAreToldAsTheyAreFound)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    f.fixture.writeFile("Users/current/a/report.txt", "r");
    f.fixture.writeFile("Users/Shared/report.md", "s");
    f.fixture.writeFile("Library/report.log", "l");
    f.fixture.writeFile("Library/report-2.log", "l");
    const std::string library = f.fixture.root() + "/Library";
    struct Case {
        const char *name;
        std::optional<std::vector<std::string>> index;
        std::size_t limit;
        std::vector<std::string> toldBeforeTheFirstFolder;
        std::vector<std::string> toldBeforeTheLibrary;
    };
    // In the second case the library's report.log is known from the index before the walk reaches
    // it. The walk meets it again later, and the total of 4 hits checked below shows that it is
    // not listed twice.
    const Case cases[] = {
        {"walk only", std::nullopt, 500, {}, {home + "/a/report.txt", f.fixture.root() + "/Users/Shared/report.md"}},
        {"the index answers at once", std::vector<std::string> {library + "/report.log"}, 500,
            {library + "/report.log"},
            {library + "/report.log", home + "/a/report.txt", f.fixture.root() + "/Users/Shared/report.md"}},
    };
    for (const Case &c : cases) {
        f.index = c.index;
        FileSearch search = f.search("report", c.limit);
        std::vector<std::string> told;
        std::optional<std::vector<std::string>> atFirstFolder;
        std::optional<std::vector<std::string>> atLibrary;
        // Each telling carries the whole list so far, not just the new hits, so the old copy is
        // dropped first. The callbacks change plain locals without a lock, so the test needs them
        // called one at a time and finished when run returns.
        search.found = [&](const std::vector<FileSearchHit> &hits) {
            told.clear();
            for (const FileSearchHit &hit : hits)
                told.push_back(hit.url.path);
        };
        // Takes a copy of what has been told at two moments: the first folder of the walk and the
        // first one in the library. Later calls must not overwrite these, hence the checks for a
        // copy already taken.
        search.progress = [&](const FileSearchProgress &progress) {
            if (!atFirstFolder)
                atFirstFolder = told;
            if (progress.root.path == library && !atLibrary)
                atLibrary = told;
        };
        const FileSearchOutcome outcome = search.run({});
        ASSERT_TRUE(atFirstFolder && atLibrary) << c.name;
        // Which hits are known by then is the point here, not their order, so both lists are
        // sorted before comparing.
        std::ranges::sort(*atLibrary);
        std::vector<std::string> expected = c.toldBeforeTheLibrary;
        std::ranges::sort(expected);
        EXPECT_EQ(*atFirstFolder, c.toldBeforeTheFirstFolder) << c.name;
        EXPECT_EQ(*atLibrary, expected) << c.name;
        EXPECT_EQ(told, paths(outcome)) << c.name << ": the last telling is the outcome";
        EXPECT_EQ(outcome.hits.size(), 4u) << c.name;
    }

    // The limit holds for what is told, too.
    f.index = std::nullopt;
    FileSearch limited = f.search("report", 2);
    std::size_t most = 0;
    // Keeps the longest list ever told. Four files match, so a telling that went out before the
    // cut would show up as 3 or 4.
    limited.found = [&](const std::vector<FileSearchHit> &hits) { most = std::max(most, hits.size()); };
    EXPECT_EQ(limited.run({}).hits.size(), 2u);
    EXPECT_EQ(most, 2u);
}

// A root that is not there, or is no folder, has nothing left to search: a stopped search
// never names it, while every root that is there and was not finished is still named.
TEST(FileSearchTest, AStoppedSearchNamesOnlyRootsThatAreThere)
{
    struct Case {
        const char *name;
        bool sharedIsFile; // else Shared is missing
        std::int64_t stopAtFolder; // 0: before the walk
    };
    const Case cases[] = {
        {"missing, stopped before the walk", false, 0},
        {"missing, stopped in the home", false, 1},
        {"a file, stopped before the walk", true, 0},
    };
    for (const Case &c : cases) {
        SearchFixture f;
        // Removes the fixture's own empty folder; rmdir fails on one that is missing or not empty,
        // so the assertion also confirms the starting state.
        ASSERT_EQ(::rmdir((f.fixture / "Users/Shared").c_str()), 0) << c.name;
        if (c.sharedIsFile)
            f.fixture.writeFile("Users/Shared", "s");
        f.fixture.makeFolder("Users/current/a");
        FileSearch search = f.search("report");
        // Still gives four roots with Shared gone or turned into a file, so the missing one is
        // dropped from the unsearched list by the run, not here. Shared is the root at index 1,
        // the one absent from the expected list.
        const std::vector<FileUrl> roots = search.roots();
        ASSERT_EQ(roots.size(), 4u) << c.name;
        std::stop_source stop;
        if (c.stopAtFolder == 0)
            stop.request_stop();
        search.progress = [&](const FileSearchProgress &progress) {
            if (progress.folders == c.stopAtFolder)
                stop.request_stop();
        };
        const FileSearchOutcome outcome = search.run(stop.get_token());
        EXPECT_TRUE(outcome.stopped) << c.name;
        EXPECT_EQ(outcome.unsearched, (std::vector<FileUrl> {roots[0], roots[2], roots[3]})) << c.name;
    }
}

// The Trash's info folder describes trashed items; its files are no results, from the walk
// or from the index, in the home Trash or in a volume's own. The trashed items themselves are.
TEST(FileSearchTest, TheTrashInfoFolderIsLeftOut)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    const std::string volumeTrash = "Volumes/Disk/.Trash-" + std::to_string(::getuid());
    // Every level is named, parents first, so that each folder gets its mode set and not just the
    // last of a path. Setting it with chmod makes it exactly 0700, whatever the umask.
    for (const std::string &folder : std::vector<std::string> {"Users/current/.local", "Users/current/.local/share",
             "Users/current/.local/share/Trash", "Users/current/.local/share/Trash/files",
             "Users/current/.local/share/Trash/info", "Volumes", "Volumes/Disk", volumeTrash, volumeTrash + "/files",
             volumeTrash + "/info"}) {
        f.fixture.makeFolder(folder);
        ::chmod((f.fixture / folder).c_str(), 0700);
    }
    f.fixture.writeFile("Users/current/.local/share/Trash/files/report.txt", "r");
    f.fixture.writeFile("Users/current/.local/share/Trash/info/report.txt.trashinfo", "[Trash Info]\n");
    f.fixture.writeFile(volumeTrash + "/files/report.txt", "r");
    f.fixture.writeFile(volumeTrash + "/info/report.txt.trashinfo", "[Trash Info]\n");
    f.fixture.writeFile(volumeTrash + "/info/.Trashes", "t"); // a name passed over unlooked at on a volume
    f.fixture.writeFile("Users/current/info-report.md", "i");
    const std::string info = home + "/.local/share/Trash/info";
    const std::string volumeInfo = f.fixture / volumeTrash + "/info";
    // The fields are copied, changed and made into a new configuration, which each case below puts
    // in place of the one the fixture's search brings along.
    AnalyzeScanConfiguration::Fields fields = f.fixture.configuration().fields();
    fields.externalVolumes = {FileUrl::directory(f.fixture / "Volumes/Disk")};
    const AnalyzeScanConfiguration withVolume(fields);

    struct Case {
        const char *query;
        std::optional<std::vector<std::string>> index;
        std::vector<std::string> hits;
    };
    // The paths given by the index exist on disk and match the text, so only the rule about the
    // info folder can remove them. The third case shows that the folder itself is no result
    // either, while info-report.md outside the Trash stays: it is the place that counts, not the
    // word.
    const Case cases[] = {
        {"report", std::nullopt,
            {home + "/.local/share/Trash/files/report.txt", f.fixture / volumeTrash + "/files/report.txt",
                home + "/info-report.md"}},
        {"trashinfo", std::vector<std::string> {info + "/report.txt.trashinfo", volumeInfo + "/report.txt.trashinfo"},
            {}},
        {"info", std::vector<std::string> {info, volumeInfo}, {home + "/info-report.md"}},
        {"trashes", std::vector<std::string> {volumeInfo + "/.Trashes"}, {}},
    };
    for (const Case &c : cases) {
        f.index = c.index;
        FileSearch search = f.search(c.query);
        search.configuration = withVolume;
        EXPECT_EQ(paths(search.run({})), c.hits) << c.query;
    }
}

TEST(FileSearchTest, IndexHitsAreFilteredToTheRootsAndCheckedOnDisk)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    f.fixture.writeFile("Users/current/song.mp3", std::string(50, 's'));
    f.fixture.writeFile("Library/songbook.pdf", std::string(20, 'b'));
    // Only the first entry can stay. The others lie outside the roots, are not on disk, or do not
    // match the text; the last has no slash after the home's path, so it names something beside
    // the home that merely starts with the same characters.
    f.index = std::vector<std::string> {home + "/song.mp3", "/etc/song.conf", home + "/vanished-song.mp3",
        home + "/not-matching.mp3", home + "song-sibling-prefix"};
    const auto outcome = f.search("song").run({});
    EXPECT_EQ(outcome.source, FileSearchSource::index);
    // The index lists the home hit once; the walk adds what the index missed.
    EXPECT_EQ(
        paths(outcome), (std::vector<std::string> {home + "/song.mp3", f.fixture.root() + "/Library/songbook.pdf"}));
    EXPECT_EQ(outcome.hits[0].size, 50);
}

TEST(FileSearchTest, DeepTreeIsWalkedWithAFixedNumberOfDescriptors)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    // The file is created relative to the open folder, since 49,000 levels of "/d" make a path of
    // some 98,000 bytes, far more than a system call accepts. It is closed at once, so it does not
    // add to the count of descriptors.
    const DeepTree deep(home, 50'000, [](int fd, std::size_t level) {
        if (level == 100 || level == 49'000)
            ::close(::openat(fd, "needle", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    });
    // Counted once the tree is built, so that whatever is open by now is not charged to the
    // search.
    const std::size_t before = DeepTree::openDescriptors();
    std::int64_t folders = 0;
    std::size_t mostOpen = 0;
    FileSearch search = f.search("needle");
    search.progress = [&](const FileSearchProgress &progress) {
        folders = progress.folders;
        // Counting at every 5,000th folder keeps the check cheap and still catches growth: a walk
        // that held one descriptor per level would be thousands over the bound at the first count.
        if (folders % 5'000 == 0)
            mostOpen = std::max(mostOpen, DeepTree::openDescriptors());
    };
    const auto outcome = search.run({});
    std::string shallow = home;
    for (int level = 0; level < 100; ++level)
        shallow += "/d";
    std::string deeper = shallow;
    // Both needles are empty files that begin with the text, so the path decides. After the first
    // 100 levels one path goes on with "/d" and the other with "/needle", which puts the deeper
    // one first.
    for (int level = 100; level < 49'000; ++level)
        deeper += "/d";
    // The deeper one has no path the system could look up, but is looked up beside its folder.
    EXPECT_EQ(paths(outcome), (std::vector<std::string> {deeper + "/needle", shallow + "/needle"}));
    EXPECT_FALSE(outcome.stopped);
    EXPECT_GE(folders, 50'000);
    EXPECT_LT(mostOpen, before + 64);
}

// Stands in for running a real tool: it notes each command and returns the result set beforehand.
// The list is mutable because run is const in the interface.
class FakeRunner : public ChildProcessRunning {
public:
    mutable std::vector<ChildCommand> commands;
    std::expected<ChildCommandResult, ChildCommandError> result;

    std::expected<ChildCommandResult, ChildCommandError> run(
        const ChildCommand &command, std::stop_token) const override
    {
        commands.push_back(command);
        return result;
    }
};

TEST(FileSearchTest, LocateRunsFixedArgumentsAndSplitsItsOutput)
{
    struct Case {
        const char *name;
        std::expected<ChildCommandResult, ChildCommandError> result;
        std::optional<std::vector<std::string>> paths;
    };
    ChildCommandResult listed;
    // Pieces end in a zero byte, and a doubled one makes an empty piece. The last path holds
    // U+FFFD, the mark left where unreadable bytes were replaced, so it no longer names the file
    // on disk and is dropped.
    const char output[] = "/a/one\0\0/b/two\0/c/bad\xEF\xBF\xBD\0";
    // The size is passed because a string built from the pointer alone would end at the first zero
    // byte. Taking off one removes only the terminator the compiler adds, and the zero written at
    // the end stays.
    listed.standardOutput = std::string(output, sizeof output - 1);
    ChildCommandResult noDatabase;
    noDatabase.exitCode = 1;
    noDatabase.standardError = "plocate: could not open database";
    // Also exits with 1, like the missing database, but writes nothing to standard error. That
    // difference separates "nothing found", an empty list, from "no answer", which has no value.
    ChildCommandResult none;
    none.exitCode = 1;
    const Case cases[] = {
        {"paths, without empty or repaired pieces", listed, std::vector<std::string> {"/a/one", "/b/two"}},
        {"a missing database falls back", noDatabase, std::nullopt},
        {"nothing found is an answer", none, std::vector<std::string> {}},
        {"a tool that cannot start falls back", std::unexpected(ChildCommandError::launch("no")), std::nullopt},
    };
    for (const Case &c : cases) {
        auto runner = std::make_shared<FakeRunner>();
        runner->result = c.result;
        const FileSearch::Index index = FileSearch::locate(runner, "/usr/bin/plocate");
        // The text starts with a dash and holds a space, so it would be taken for options or split
        // if it were not passed as one argument after the "--".
        EXPECT_EQ(index("-rf x", {}), c.paths) << c.name;
        ASSERT_EQ(runner->commands.size(), 1u);
        EXPECT_EQ(runner->commands[0].executable, "/usr/bin/plocate");
        EXPECT_EQ(runner->commands[0].arguments,
            (std::vector<std::string> {"--null", "--ignore-case", "--basename", "--limit", "20000", "--", "-rf x"}))
            << "the text always comes after --";
    }
}

} // namespace
} // namespace quarnvel::test
