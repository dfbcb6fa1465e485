/*
 * Checks the file search from its name rule up to whole runs over a temporary tree, with and
 * without an index, and the locate command that can supply such an index. SearchFixture makes each
 * search from the tree's configuration and answers index requests from a member that a test may
 * fill. FakeRunner stands in for the locate process and keeps the commands it was asked to run.
 */
#include "finders/FileSearch.h"
#include "foundation/OptimizeCommandRunning.h"

#include "../analyze/engine/AnalyzeFixture.h"
#include "support/DeepTree.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

TEST(FileSearchTest, NameRuleFoldsCaseAndAccents)
{
    struct Case {
        const char *name;
        const char *query;
        bool matches;
    };
    // Accented letters are spelled as UTF-8 bytes: "\xC3\x96lkarte" is "Ölkarte", which folds to
    // "olkarte" and so matches "ol". The "old-rep" row shows that a match may begin inside the
    // name.
    const Case cases[] = {
        {"Report.TXT", "rep", true},
        {"\xC3\x96lkarte.pdf", "ol", true},
        {"old-rep.txt", "REP", true},
        {"notes.md", "rep", false},
        {"caf\xC3\xA9", "cafe", true},
        {"\xFF\xFE-report", "report", true}, // not UTF-8: the readable part still matches
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileSearch::nameMatches(c.name, c.query), c.matches) << c.name << " / " << c.query;
}

struct SearchFixture {
    AnalyzeFixture fixture;
    // Left empty, this means that there is no index to ask and the search walks the folders. An
    // engaged but empty list would be an answer.
    std::optional<std::vector<std::string>> index;

    FileSearch search(const std::string &query, std::size_t limit = 500)
    {
        // The index function reads the member when the search runs, so the search must not outlive
        // the fixture. The clock stands still, which keeps results independent of the machine's
        // speed.
        return FileSearch {.query = query,
            .configuration = fixture.configuration(),
            .limit = limit,
            .walkBudget = 8,
            .volumeWalkBudget = 4,
            .index = [this](const std::string &, std::stop_token) { return index; },
            .now = [] { return 0.0; }};
    }
};

std::vector<std::string> paths(const FileSearchOutcome &outcome)
{
    // The order of the hits is kept, so comparing these lists checks the ranking too.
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
    // The target doesn't exist and is eight characters long, which is the size expected for the
    // link below.
    f.fixture.makeSymlink("/nowhere", "Users/current/rep-link");
    f.fixture.writeFile("Users/current/other.txt", "o");

    // The blanks around the text are dropped; they would match none of these names.
    const auto outcome = f.search("  rep ").run({});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->source, FileSearchSource::walk);
    // Names that begin with "rep" come first, by size: 10 bytes, 8, 1, then the folder, which has
    // no size. The two names with "rep" further inside follow, 1000 bytes before 1, so size never
    // lifts a hit above a prefix match.
    EXPECT_EQ(paths(*outcome),
        (std::vector<std::string> {home + "/report.txt", home + "/rep-link", home + "/.hidden/rep-hidden",
            home + "/Reports", home + "/old-rep.txt", home + "/Reports/inner-rep.md"}));
    const FileSearchHit &folder = outcome->hits[3];
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.size);
    EXPECT_TRUE(folder.modifiedAt);
    EXPECT_FALSE(outcome->hits[1].isDirectory) << "a dangling link is a file";
    EXPECT_EQ(outcome->hits[1].size, 8) << "with the link's own size";

    EXPECT_TRUE(f.search("r").run({})->hits.empty()) << "one character searches nothing";
    EXPECT_EQ(f.search("rep", 2).run({})->hits.size(), 2u);
    std::stop_source stop;
    // Stopped before it starts, a run gives no outcome at all, which differs from an outcome
    // without hits.
    stop.request_stop();
    EXPECT_FALSE(f.search("rep").run(stop.get_token()));
}

TEST(FileSearchTest, IndexHitsAreFilteredToTheRootsAndCheckedOnDisk)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    f.fixture.writeFile("Users/current/song.mp3", std::string(50, 's'));
    f.fixture.writeFile("Library/songbook.pdf", std::string(20, 'b'));
    // One good path and four to reject: outside the roots, gone from the disk, not matching the
    // text, and one that begins with the home's characters but, lacking the slash, lies beside it.
    f.index = std::vector<std::string> {home + "/song.mp3", "/etc/song.conf", home + "/vanished-song.mp3",
        home + "/not-matching.mp3", home + "song-sibling-prefix"};
    const auto outcome = f.search("song").run({});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->source, FileSearchSource::index);
    // The index lists the home hit once; the walk adds what the index missed.
    EXPECT_EQ(paths(*outcome), (std::vector<std::string> {home + "/song.mp3", f.fixture.root() + "/Library/songbook.pdf"}));
    EXPECT_EQ(outcome->hits[0].size, 50);
}

TEST(FileSearchTest, DeepTreeIsWalkedWithAFixedNumberOfDescriptors)
{
    SearchFixture f;
    const std::string home = f.fixture.home();
    // Each level adds two characters to the path. Level 100 is still easy to look up, while level
    // 49,000 needs some 98,000 characters, far beyond the system's limit.
    const DeepTree deep(home, 50'000, [](int fd, std::size_t level) {
        if (level == 100 || level == 49'000)
            ::close(::openat(fd, "needle", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    });
    const std::size_t before = DeepTree::openDescriptors();
    std::size_t entries = 0;
    std::size_t mostOpen = 0;
    FileSearch search = f.search("needle");
    // The clock doubles as a probe, since the search calls it while walking. Every 5,000th call
    // counts the open descriptors, often enough to notice growth with depth without listing them
    // each time.
    search.now = [&] {
        if (++entries % 5'000 == 0)
            mostOpen = std::max(mostOpen, DeepTree::openDescriptors());
        return 0.0;
    };
    const auto outcome = search.run({});
    ASSERT_TRUE(outcome);
    std::string shallow = home;
    for (int level = 0; level < 100; ++level)
        shallow += "/d";
    // The deeper one is walked past but has no path the system could look up.
    EXPECT_EQ(paths(*outcome), std::vector<std::string> {shallow + "/needle"});
    // Without this many calls the samples would not cover the deep part, and the bound below would
    // prove little. That bound leaves room for a fixed number, not for one descriptor a level.
    EXPECT_GE(entries, 50'000u);
    EXPECT_LT(mostOpen, before + 64);
}

class FakeRunner : public OptimizeCommandRunning {
public:
    // mutable because run is const in the interface but has to record what it was given.
    mutable std::vector<OptimizeCommand> commands;
    std::expected<OptimizeCommandResult, OptimizeCommandError> result;

    std::expected<OptimizeCommandResult, OptimizeCommandError> run(const OptimizeCommand &command, std::stop_token) const override
    {
        commands.push_back(command);
        return result;
    }
};

TEST(FileSearchTest, LocateRunsFixedArgumentsAndSplitsItsOutput)
{
    struct Case {
        const char *name;
        std::expected<OptimizeCommandResult, OptimizeCommandError> result;
        std::optional<std::vector<std::string>> paths;
    };
    OptimizeCommandResult listed;
    const char output[] = "/a/one\0\0/b/two\0/c/bad\xEF\xBF\xBD\0";
    // The length is passed because the text contains zero bytes; a plain pointer would end it
    // after "/a/one". Subtracting one drops only the terminator that the literal adds.
    listed.standardOutput = std::string(output, sizeof output - 1);
    OptimizeCommandResult noDatabase;
    // Exit code 1 is used for both outcomes here. With an error text it means no usable index,
    // without one it means that nothing matched.
    noDatabase.exitCode = 1;
    noDatabase.standardError = "plocate: could not open database";
    OptimizeCommandResult none;
    none.exitCode = 1;
    const Case cases[] = {
        {"paths, without empty or repaired pieces", listed, std::vector<std::string> {"/a/one", "/b/two"}},
        {"a missing database falls back", noDatabase, std::nullopt},
        {"nothing found is an answer", none, std::vector<std::string> {}},
        {"a tool that cannot start falls back", std::unexpected(OptimizeCommandError::launch("no")), std::nullopt},
    };
    for (const Case &c : cases) {
        auto runner = std::make_shared<FakeRunner>();
        runner->result = c.result;
        const FileSearch::Index index = FileSearch::locate(runner, "/usr/bin/plocate");
        // The text starts with a dash and holds a blank, so it would show both being read as
        // options and being split in two.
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
