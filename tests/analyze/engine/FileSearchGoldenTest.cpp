#include "analyze/engine/FileSearch.h"

#include "analyze/engine/AnalyzeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// A fixture whose results under a limit or a stop do not hang on the order a file system lists
// names in: the limits below cut between roots or inside a chain of single folders.
struct GoldenTree {
    AnalyzeFixture fixture;
    std::string home = fixture.home();
    std::string library = fixture.root() + "/Library";
    std::string chain1 = library + "/report-chain";
    std::string chain2 = chain1 + "/report-chain-2";
    std::string chain3 = chain2 + "/report-chain-3";
    std::string locked = home + "/locked";

    GoldenTree()
    {
        fixture.writeFile("Users/current/report.txt", std::string(10, 'r'));
        fixture.makeFolder("Users/current/Reports");
        fixture.writeFile("Users/current/Reports/inner-report.md", "i");
        fixture.makeFolder("Users/current/docs");
        fixture.writeFile("Users/current/docs/REPORT-final.PDF", "fffff");
        fixture.makeFolder("Users/current/docs/old");
        fixture.writeFile("Users/current/docs/old/weekly-report.txt", "www");
        fixture.writeFile("Users/current/caf\xC3\xA9-r\xC3\xA9port", "cc");
        fixture.writeFile("Users/current/\xFF\xFE-report", "bbbb");
        fixture.writeFile("Users/current/.hidden/report-hidden", "h");
        fixture.writeFile("Users/current/notes.txt", "n");
        fixture.writeFile("elsewhere/report-inside.txt", "e"); // below no root, reached only by the link
        fixture.makeSymlink("../../elsewhere", "Users/current/linked");
        fixture.writeFile("Users/current/locked/report-locked.txt", "l");
        fixture.writeFile("Users/Shared/shared-report.md", "sssssss");
        fixture.makeFolder("Library/report-chain");
        fixture.makeFolder("Library/report-chain/report-chain-2");
        fixture.makeFolder("Library/report-chain/report-chain-2/report-chain-3");
        fixture.writeFile("Library/Application Support/com.apple.TCC/report-tcc.db", "t"); // excluded
        ::chmod(locked.c_str(), 0);
    }
    ~GoldenTree() { ::chmod(locked.c_str(), 0700); }

    // Every hit, in the order the rules give: names beginning with the text, then larger, then by path.
    [[nodiscard]] std::vector<std::string> all() const
    {
        std::vector<std::string> hits {home + "/report.txt", home + "/docs/REPORT-final.PDF",
            home + "/.hidden/report-hidden", chain1, chain2, chain3, home + "/Reports",
            fixture.root() + "/Users/Shared/shared-report.md", home + "/\xFF\xFE-report",
            home + "/docs/old/weekly-report.txt", home + "/caf\xC3\xA9-r\xC3\xA9port",
            home + "/Reports/inner-report.md"};
        if (::geteuid() == 0) // the locked folder is read all the same
            hits.insert(hits.begin() + 3, locked + "/report-locked.txt");
        return hits;
    }
    [[nodiscard]] std::vector<std::string> without(const std::vector<std::string> &left) const
    {
        std::vector<std::string> hits = all();
        std::erase_if(hits, [&](const std::string &hit) { return std::ranges::find(left, hit) != left.end(); });
        return hits;
    }
};

// The search's results, as a whole and in their order, under a limit, with the index's own
// hits, and stopped as it reaches the library: unreadable folders are passed over, links are
// not followed and what the configuration excludes is not entered; on one thread or on several.
TEST(FileSearchGoldenTest, ResultsUnderALimitAStopAndUnreadableFolders)
{
    const GoldenTree tree;
    const std::size_t locked = ::geteuid() == 0 ? 1 : 0;
    struct Case {
        const char *name;
        std::size_t limit;
        std::optional<std::vector<std::string>> index;
        bool stopAtLibrary;
        std::vector<std::string> hits;
        bool stopped;
    };
    const Case cases[] = {
        {"everything", 500, std::nullopt, false, tree.all(), false},
        {"cut inside the library's chain", 11 + locked, std::nullopt, false, tree.without({tree.chain3}), false},
        {"the index's hit counts first", 11 + locked, std::vector<std::string> {tree.chain3}, false,
            tree.without({tree.chain2}), false},
        {"cut before the library", 9 + locked, std::nullopt, false,
            tree.without({tree.chain1, tree.chain2, tree.chain3}), false},
        {"stopped at the library", 500, std::nullopt, true, tree.without({tree.chain1, tree.chain2, tree.chain3}),
            true},
    };
    for (const unsigned workers : {1u, 4u}) {
        for (const Case &c : cases) {
            std::stop_source stop;
            FileSearch search {.query = "Report",
                .configuration = tree.fixture.configuration(),
                .limit = c.limit,
                .index = [&](const std::string &, std::stop_token) { return c.index; },
                .progress = {},
                .workers = workers};
            search.progress = [&](const FileSearchProgress &progress) {
                if (c.stopAtLibrary && progress.root.path == tree.library)
                    stop.request_stop();
            };
            std::vector<FileSearchHit> told;
            search.found = [&](const std::vector<FileSearchHit> &hits) { told = hits; };
            const FileSearchOutcome outcome = search.run(stop.get_token());
            std::vector<std::string> hits;
            for (const FileSearchHit &hit : outcome.hits)
                hits.push_back(hit.url.path);
            EXPECT_EQ(hits, c.hits) << c.name << " on " << workers;
            EXPECT_EQ(told, outcome.hits) << c.name << " on " << workers << ": the last telling is the outcome";
            EXPECT_EQ(outcome.stopped, c.stopped) << c.name << " on " << workers;
            EXPECT_EQ(outcome.unsearched,
                c.stopped ? std::vector<FileUrl> {FileUrl::directory(tree.library)} : std::vector<FileUrl> {})
                << c.name << " on " << workers;
        }
    }
}

// Under any limit the workers keep the hits the walk on one thread meets first, however the
// file system orders names: a wide tree, with hits at every level and a chain below it.
TEST(FileSearchGoldenTest, ManyWorkersFindWhatOneThreadFinds)
{
    AnalyzeFixture fixture;
    std::string chain = "Users/current/chain";
    for (int level = 0; level < 30; ++level) {
        fixture.writeFile(chain + "/Hit-" + std::to_string(level), "c");
        chain += "/d";
    }
    for (int top = 0; top < 6; ++top) {
        for (int middle = 0; middle < 5; ++middle) {
            const std::string folder
                = "Users/current/t" + std::to_string(top) + (middle % 2 ? "/HIT-" : "/m") + std::to_string(middle);
            for (int file = 0; file < 8; ++file)
                fixture.writeFile(folder + "/f" + std::to_string(file) + (file % 3 ? ".txt" : "-hit.txt"),
                    std::string(static_cast<std::size_t>(file % 4), 'x'));
        }
    }
    fixture.writeFile("Library/hit-in-library", "l");
    const auto run = [&](std::size_t limit, unsigned workers) {
        FileSearch search {.query = "hit",
            .configuration = fixture.configuration(),
            .limit = limit,
            .index = {},
            .progress = {},
            .workers = workers};
        const FileSearchOutcome outcome = search.run({});
        EXPECT_FALSE(outcome.stopped);
        std::vector<std::string> hits;
        for (const FileSearchHit &hit : outcome.hits)
            hits.push_back(hit.url.path);
        return hits;
    };
    EXPECT_EQ(run(500, 1).size(), 30u + 6 * 2 + 6 * 5 * 3 + 1);
    for (const std::size_t limit : {1, 2, 7, 31, 60, 133, 500}) {
        const std::vector<std::string> one = run(limit, 1);
        EXPECT_EQ(one.size(), std::min<std::size_t>(limit, 133)) << limit;
        for (const unsigned workers : {2u, 8u})
            EXPECT_EQ(run(limit, workers), one) << limit << " on " << workers;
    }
}

} // namespace
} // namespace quarnvel::test
