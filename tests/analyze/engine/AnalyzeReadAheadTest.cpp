#include "analyze/engine/AnalyzeReadAhead.h"

#include "AnalyzeFixture.h"
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeModelJson.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "support/DeepTree.h"
#include "support/HomeShapedTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

void touch(const std::string &path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::string content(bytes, 'q');
    ASSERT_EQ(::write(fd, content.data(), bytes), static_cast<ssize_t>(bytes));
    ::close(fd);
}

// Folders of folders with files of many sizes, hard links inside and across folders, names out
// of order, a chain deeper than the depth budgets and, when asked, a folder wider than 20,000.
void makeTree(const AnalyzeFixture &fixture, bool wide)
{
    const std::string tree = fixture.home() + "/tree";
    std::size_t file = 0;
    for (int top = 0; top < 12; ++top) {
        for (int sub = 0; sub < 6; ++sub) {
            const std::string folder = tree + "/d" + std::to_string(11 - top) + "/s" + std::to_string(sub);
            fixture.makeFolder("Users/current/tree/d" + std::to_string(11 - top) + "/s" + std::to_string(sub));
            for (const char *name : {"z", "a\xCC\x81", "\xC3\xA1", "a\xFF", "m", "B", "k", "c"})
                touch(folder + "/" + name, (file++ * 977) % 9000);
            ASSERT_EQ(::link((folder + "/m").c_str(), (folder + "/m-again").c_str()), 0);
        }
        ASSERT_EQ(::link((tree + "/d" + std::to_string(11 - top) + "/s0/k").c_str(),
                      (tree + "/d" + std::to_string(11 - top) + "/shared-k").c_str()),
            0);
    }
    std::string chain = "Users/current/chain";
    for (int level = 0; level < 9; ++level, chain += "/c") {
        fixture.makeFolder(chain);
        touch(fixture / (chain + "/level-file"), 100 + level);
    }
    if (!wide)
        return;
    fixture.makeFolder("Users/current/wide");
    for (int i = 0; i < 20'050; ++i)
        touch(fixture.home() + "/wide/e" + std::to_string(i), i % 13 == 0 ? 300 : 0);
}

// The result without its identifier, date and volume, and the largest files; as bytes, since
// names need not be UTF-8, and as text for the failure message.
struct Walked {
    std::vector<std::uint8_t> result;
    std::vector<std::uint8_t> largest;
    std::string text;
    std::int64_t foldersReadAhead = 0;
};

Walked walkWith(
    const AnalyzeScanConfiguration &configuration, const std::string &home, int largestLimit, unsigned workers)
{
    // A new file's blocks are allocated at writeback: settle them, so both walks count alike.
    const int folder = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_TRUE(folder >= 0 && ::syncfs(folder) == 0);
    ::close(folder);
    AnalyzeWalk walk(configuration, {}, largestLimit, {}, {{}, {}, workers}, {});
    const auto scanned = walk.scan(AnalyzeLocation::folder(FileUrl::directory(home)));
    EXPECT_TRUE(scanned.has_value());
    if (!scanned)
        return {};
    nlohmann::json result = toJson(*scanned);
    for (const char *varying : {"id", "scannedAt", "volume"})
        result.erase(varying);
    nlohmann::json largest = nlohmann::json::array();
    for (const AnalyzeEntry &entry : AnalyzeFS::sorted(walk.largestHeap().heap()))
        largest.push_back(toJson(entry));
    return {nlohmann::json::to_cbor(result), nlohmann::json::to_cbor(largest),
        result.dump(1, ' ', false, nlohmann::json::error_handler_t::replace), walk.foldersReadAhead()};
}

TEST(AnalyzeReadAheadTest, ReadAheadGivesTheSequentialResult)
{
    AnalyzeFixture fixture;
    makeTree(fixture, true);
    struct Case {
        const char *name;
        AnalyzeScanLimits limits;
        int largestLimit;
        double clockStep;
    };
    const Case cases[] = {
        {"everything, the wide folder cut at 20,000", {}, 0, 0},
        {"entry budget inside a small folder", {37, 128, 60, 20'000}, 0, 0},
        {"entry budget inside a deeper folder", {530, 128, 60, 20'000}, 0, 0},
        {"entry budget inside the wide folder", {12'345, 128, 60, 20'000}, 0, 0},
        {"depth 5", {2'000'000, 5, 60, 20'000}, 0, 0},
        {"direct children 5", {2'000'000, 128, 60, 5}, 0, 0},
        {"biggest files", {}, 25, 0},
        {"a clock that advances at each read", {2'000'000, 128, 9, 20'000}, 0, 0.001},
    };
    // An injected clock takes every name one by one; the real one lets whole folders be applied.
    enum class Clock { injected, real };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto walked = [&](unsigned workers, Clock kind) {
            FakeClock clock {.step = c.clockStep};
            const auto configuration = fixture.configuration(
                c.limits, kind == Clock::real ? AnalyzeScanConfiguration::productionClock() : clock.clock());
            return walkWith(configuration, fixture.home(), c.largestLimit, workers);
        };
        const Walked sequential = walked(0, Clock::injected);
        ASSERT_FALSE(sequential.result.empty());
        for (const Clock kind : {Clock::injected, Clock::real}) {
            if (kind == Clock::real && c.clockStep != 0)
                continue;
            for (const unsigned workers : {0u, 2u, 7u}) {
                SCOPED_TRACE(testing::Message()
                    << workers << " workers, " << (kind == Clock::real ? "real" : "injected") << " clock");
                const Walked ahead = walked(workers, kind);
                EXPECT_EQ(ahead.result, sequential.result) << ahead.text << "\n" << sequential.text;
                EXPECT_EQ(ahead.largest, sequential.largest);
            }
        }
    }
}

// A home's skewed fan-out gives the walk one or two subfolders at a time, so reads must run
// ahead of it through whole subtrees: a large share of the folders must come from the workers
// (about all of them on an idle machine; on a crowded one the walk reads more itself while a
// woken worker waits for a processor), and every result must be the sequential walk's.
TEST(AnalyzeReadAheadTest, HomeShapedTreeIsReadAheadWithTheSequentialResult)
{
    AnalyzeFixture fixture;
    const auto facts = makeHomeShapedTree(fixture.home() + "/home", 400, 5);
    ASSERT_TRUE(facts.has_value()) << facts.error();
    ASSERT_GE(facts->deepest, 5) << facts->text();
    ASSERT_GT(facts->symlinks, 0) << facts->text();

    struct Case {
        const char *name;
        AnalyzeScanLimits limits;
        int largestLimit;
    };
    const Case cases[] = {
        {"everything", {}, 0},
        {"entry budget inside the tree", {1'777, 128, 60, 20'000}, 0},
        {"depth 4", {2'000'000, 4, 60, 20'000}, 0},
        {"biggest files", {}, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        const Walked sequential
            = walkWith(fixture.configuration(c.limits, clock.clock()), fixture.home(), c.largestLimit, 0);
        ASSERT_FALSE(sequential.result.empty());
        for (const unsigned workers : {3u, 7u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            const Walked ahead = walkWith(fixture.configuration(c.limits), fixture.home(), c.largestLimit, workers);
            EXPECT_EQ(ahead.result, sequential.result) << ahead.text << "\n" << sequential.text;
            EXPECT_EQ(ahead.largest, sequential.largest);
            if (c.limits == AnalyzeScanLimits {} && c.largestLimit == 0) {
                EXPECT_GE(ahead.foldersReadAhead * 4, facts->folders) << facts->text();
            }
        }
    }
}

// Workers measure whole subtrees and the walk takes itself only the folders where something
// is not a plain case; both must join to the sequential walk's bytes wherever a budget or an
// unreadable folder falls, also through a chain deeper than the descriptors the workers hold.
TEST(AnalyzeReadAheadTest, WorkersMeasuringSubtreesGiveTheSequentialResult)
{
    AnalyzeFixture fixture;
    makeTree(fixture, false);
    const auto facts = makeHomeShapedTree(fixture.home() + "/home", 300, 9);
    ASSERT_TRUE(facts.has_value()) << facts.error();
    ASSERT_GT(facts->sparseFiles + facts->hardLinks + facts->symlinks, 0) << facts->text();
    fixture.makeFolder("Users/current/many");
    for (int i = 0; i < 2'500; ++i) // looked up in several pieces
        touch(fixture.home() + "/many/f" + std::to_string(i), i % 11 == 0 ? 700 : 0);
    const DeepTree chain(fixture.home(), 300, [](int fd, std::size_t level) {
        if (level % 50 == 0)
            DeepTree::folderWithFile(fd, "side", "file", std::string(level, 'q'));
    });
    const std::string closed = fixture.home() + "/tree/d4/s3";
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    struct Reopen {
        std::string path;
        ~Reopen() { ::chmod(path.c_str(), 0755); }
    } reopen {closed};

    struct Case {
        const char *name;
        AnalyzeScanLimits limits;
        bool reachesClosed;
    };
    const Case cases[] = {
        {"everything, the chain cut at depth 128", {}, true},
        {"the whole chain", {2'000'000, 400, 60, 20'000}, true},
        {"entry budget inside the home-shaped tree", {1'900, 400, 60, 20'000}, false},
        {"entry budget inside the chain", {4'150, 400, 60, 20'000}, false},
        {"depth 5", {2'000'000, 5, 60, 20'000}, true},
        {"direct children 1,000", {2'000'000, 400, 60, 1'000}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        const Walked sequential = walkWith(fixture.configuration(c.limits, clock.clock()), fixture.home(), 0, 0);
        EXPECT_EQ(sequential.text.find("Permission denied") != std::string::npos, c.reachesClosed) << sequential.text;
        for (const unsigned workers : {1u, 2u, 7u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            const Walked measured = walkWith(fixture.configuration(c.limits), fixture.home(), 0, workers);
            EXPECT_EQ(measured.result, sequential.result) << measured.text << "\n" << sequential.text;
            EXPECT_GT(measured.foldersReadAhead, 0);
        }
    }
}

TEST(AnalyzeReadAheadTest, LowDescriptorLimitGivesTheSequentialResult)
{
    AnalyzeFixture fixture;
    makeTree(fixture, false);
    const AnalyzeScanLimits limits {2'000'000, 16, 60, 20'000};
    const Walked sequential = walkWith(fixture.configuration(limits), fixture.home(), 0, 0);
    ASSERT_NE(sequential.text.find("\"issues\": []"), std::string::npos) << sequential.text;

    rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // Room for the walk's own levels and a handful of reads ahead; far fewer than the folders.
    rlimit low = original;
    low.rlim_cur = AnalyzeReadAhead::openDescriptors() + 16 + 32 + 12;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore {original};

    for (const unsigned workers : {2u, 7u}) {
        SCOPED_TRACE(workers);
        const Walked ahead = walkWith(fixture.configuration(limits), fixture.home(), 0, workers);
        EXPECT_EQ(ahead.result, sequential.result) << ahead.text;
    }
}

// A pool stopped while its workers go to sleep must not keep one asleep: the stop and the last
// look at the queue race, and a lost wake hangs the walk's end.
TEST(AnalyzeReadAheadTest, StoppingRightAfterStartingNeverHangs)
{
    AnalyzeFixture fixture;
    const auto configuration = fixture.configuration(AnalyzeScanLimits {100, 4, 60, 100});
    for (int round = 0; round < 2'000; ++round) {
        AnalyzeReadAhead pool(configuration, 4, 64);
        if (round % 2 == 0) {
            EXPECT_EQ(pool.post<int>([] { return 1; }, 0)->take(), 1);
        }
    }
}

} // namespace
} // namespace quarnvel::test
