/*
 * Exercises the scan engine from the outside: folder scans, the biggest-files search that merges
 * index candidates with a filesystem walk, the metadata index, and the policy that decides which
 * query commands may run. The tests build a temporary directory tree with AnalyzeFixture and hand
 * the engine fakes for the clock, the index and the child process. A fake index moves the same
 * clock the scanner reads, which is how time spent in the index shows up in the walk's budget.
 * Index tests go one layer down and feed raw query output to the parser, then check which paths
 * survive and how the coverage counters add up.
 */
#include "analyze/engine/AnalyzeScanner.h"

#include "AnalyzeFixture.h"
#include "platform/Sys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>

namespace quarnvel::test {
namespace {

// Both hooks answer with nothing. They matter for being set at all, since a non-empty
// std::function is what the refusal looks for, and a scan inside the fixture must still succeed
// with them.
const AnalyzeBulkBatchRead anyBulk = [](int) -> AnalyzeBulkBatch { return std::nullopt; };
const AnalyzeVolumeUsageRead anyVolume = [](const FileUrl &) { return std::optional<AnalyzeVolumeUsage>(); };

TEST(AnalyzeScannerTest, HooksNeedAFixture)
{
    AnalyzeFixture fixture;
    const auto production = AnalyzeScanConfiguration::production(AnalyzeScanLimits::production());
    struct Case {
        bool fixtureConfiguration;
        bool bulk;
        bool volume;
        std::optional<std::string> refusal;
    };
    // The first row sets both hooks and expects the bulk message, so the bulk check comes before
    // the volume check. The second row drops the bulk hook to reach the volume message. The last
    // row shows that the same hooks pass once the configuration comes from the fixture.
    const Case cases[] = {
        {false, true, true, "Bulk metadata overrides require a contained Analyze fixture."},
        {false, false, true, "Volume metadata overrides require a contained Analyze fixture."},
        {true, true, true, std::nullopt},
    };
    const auto location = AnalyzeLocation::folder(FileUrl::directory(fixture.home()));
    for (const Case &c : cases) {
        // An empty std::function stands for "no override", so the unset hook must be passed as a
        // default-constructed reader and not as a lambda that returns nothing.
        AnalyzeScanner scanner {c.fixtureConfiguration ? fixture.configuration() : production, nullptr,
            c.bulk ? anyBulk : AnalyzeBulkBatchRead {}, c.volume ? anyVolume : AnalyzeVolumeUsageRead {}};
        // Construction itself reports no error; the refusal comes back from the calls, so both
        // entry points are checked for the same one.
        const auto scanned = scanner.scan(location, {});
        const auto biggest = scanner.biggestFiles(location, 5, {});
        if (c.refusal) {
            EXPECT_EQ(scanned.error(), AnalyzeError::refused(*c.refusal));
            EXPECT_EQ(biggest.error(), AnalyzeError::refused(*c.refusal));
        } else {
            EXPECT_TRUE(scanned.has_value() && biggest.has_value());
        }
    }
}

// An index that proposes fixed candidates and spends clock time.
class FakeIndex : public AnalyzeMetadataIndexProviding {
public:
    // The clock is taken by value, and the budget test below depends on this copy still driving
    // the time that the configuration's clock reports.
    FakeIndex(FakeClock clock, double spends, std::vector<AnalyzeEntry> entries)
        : m_clock(std::move(clock))
        , m_spends(spends)
        , m_entries(std::move(entries))
    {
    }

    std::expected<AnalyzeMetadataIndexResult, AnalyzeError> files(
        const AnalyzeLocation &, const AnalyzeScanConfiguration &, int, std::stop_token) const override
    {
        // Time moves before the result is returned, so the scanner sees the cost as already spent
        // when it works out what is left for the walk.
        m_clock.advance(m_spends);
        AnalyzeMetadataIndexResult result;
        result.entries = m_entries;
        // The coverage is fixed and does not follow m_entries; it reports one accepted file even
        // when the list is empty.
        result.coverage = {AnalyzeIndexAvailability::available, 1, 1, 1, 0};
        return result;
    }

private:
    FakeClock m_clock;
    double m_spends;
    std::vector<AnalyzeEntry> m_entries;
};

TEST(AnalyzeScannerTest, BiggestFilesMeetsTheIndexAndTheWalk)
{
    AnalyzeFixture fixture;
    // Sizes run from 100 to 104 bytes, all different, so the order of the results is unambiguous.
    for (int i = 0; i < 5; ++i)
        fixture.writeFile("Users/current/f" + std::to_string(i), std::string(100 + i, 'x'));
    // This candidate is never written to disk. Its 999 displayed bytes beat the largest real file,
    // 104, so it must lead the merged list, and both exact sizes stay unset because the figure is
    // an estimate.
    AnalyzeEntry candidate;
    candidate.id = fixture.home() + "/indexed-only";
    candidate.url = FileUrl::file(candidate.id);
    candidate.measurement
        = {std::nullopt, std::nullopt, 999, AnalyzeSizeBasis::metadataPhysical, AnalyzeSizeStatus::estimated, false};
    FakeClock clock;
    // The third limit is the duration in seconds. The index uses 4 of the 60, which leaves the
    // walk ample time to finish.
    auto configuration = fixture.configuration({1000, 128, 60, 100}, clock.clock());
    AnalyzeScanner scanner {configuration, std::make_shared<FakeIndex>(clock, 4, std::vector {candidate}), {}, {}};
    const auto location = AnalyzeLocation::folder(FileUrl::directory(fixture.home()));

    // A limit of 0 is raised to 1, so the caller still gets the single largest entry.
    const auto one = scanner.biggestFiles(location, 0, {});
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->entries.size(), 1u);
    EXPECT_EQ(one->entries[0].id, candidate.id); // the walk never reaches it, it stays
    EXPECT_EQ(one->indexCoverage->availability, AnalyzeIndexAvailability::available);

    // With room for everything, the five files and the index candidate make 6. Entry 0 is the
    // 999-byte candidate and entry 1 is the largest written file, 100 + 4 = 104.
    const auto all = scanner.biggestFiles(location, 10'000, {});
    EXPECT_EQ(all->entries.size(), 6u);
    EXPECT_EQ(all->entries[1].measurement.displayBytes, 104);

    // The walk gets what the index left of the duration budget, and at least a millisecond.
    FakeClock ticking {.step = 0.01};
    // The index spends 6 seconds of a 5-second budget. The remainder would be -1, so the floor
    // applies and the walk runs with 0.001 seconds, the figure the message below quotes.
    const auto spent = AnalyzeScanner {fixture.configuration({1000, 128, 5, 100}, ticking.clock()),
        std::make_shared<FakeIndex>(ticking, 6, std::vector<AnalyzeEntry> {}), {},
        {}}.biggestFiles(location, 3, {});
    // Running out of time is not an error: the call succeeds and carries the limit as an issue
    // next to whatever was found.
    ASSERT_TRUE(spent.has_value());
    ASSERT_FALSE(spent->issues.empty());
    EXPECT_EQ(spent->issues[0].message,
        "Scan duration limit reached (overall 0.001 seconds). Result is a partial lower bound.");
}

TEST(AnalyzeScannerTest, ScanKeepsNoLargestFiles)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/file", "x");
    std::vector<AnalyzeScanProgress> reports;
    AnalyzeScanner scanner {fixture.configuration(), nullptr, {}, {}};
    const auto result = scanner.scan(AnalyzeLocation::folder(FileUrl::directory(fixture.home())),
        [&](const AnalyzeScanProgress &progress) { reports.push_back(progress); });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(reports.empty());
    // Tracking the largest file belongs to biggestFiles; a plain scan leaves the field empty even
    // in its last report, although it did measure a file.
    EXPECT_FALSE(reports.back().largestSoFar.has_value());
    std::stop_source source;
    // The stop is requested before the call starts, so the search has to return the cancelled
    // error and not an empty or partial success.
    source.request_stop();
    EXPECT_EQ(scanner.biggestFiles(AnalyzeLocation::wholeDisk(), 1, {}, source.get_token()).error().kind,
        AnalyzeError::Kind::cancelled);
}

TEST(AnalyzeMetadataIndexTest, LinuxHasNoIndexToQuery)
{
    AnalyzeFixture fixture;
    const auto configuration = fixture.configuration();
    const auto index = AnalyzeMetadataIndex::production();
    // A missing index is a normal outcome: the call succeeds with no entries and zero counters,
    // plus one issue per root, so the caller can go on with the walk.
    const auto result = index->files(AnalyzeLocation::wholeDisk(), configuration, 10, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->entries.empty());
    EXPECT_EQ(result->coverage, (AnalyzeMetadataIndexCoverage {AnalyzeIndexAvailability::unavailable, 0, 0, 0, 0}));
    ASSERT_EQ(result->issues.size(), 4u); // home, shared, applications, library
    EXPECT_EQ(result->issues[0].message, "The search index query unavailable; filesystem fallback remains active.");

    // A location outside the configured roots is an error, unlike an unavailable index, because
    // falling back to the filesystem must not widen the scope.
    const auto outside = index->files(AnalyzeLocation::folder(FileUrl::directory("/etc")), configuration, 10, {});
    EXPECT_EQ(outside.error(), AnalyzeError::refused("Path is outside the supported Analyze roots."));
}

ChildCommandResult exited(std::int32_t status, std::string output)
{
    ChildCommandResult result;
    result.exitCode = status;
    result.standardOutput = std::move(output);
    return result;
}

// Answers the size query with a fixed output per scope.
class FakeQueryRunner : public ChildProcessRunning {
public:
    std::map<std::string, ChildCommandResult> answers;
    // When set, this wins over answers and simulates a command that could not be run.
    std::optional<ChildCommandError> failure;
    // Mutable because run() is const in the interface, yet the tests need to inspect the commands
    // afterwards.
    mutable std::vector<ChildCommand> commands;

    std::expected<ChildCommandResult, ChildCommandError> run(
        const ChildCommand &command, std::stop_token) const override
    {
        // Recorded before the failure check, so refused commands are kept too.
        commands.push_back(command);
        if (failure)
            return std::unexpected(*failure);
        // Argument 2 is the scope, after "-0" and "-onlyin". Using at() makes a command with fewer
        // arguments throw instead of reading past the end.
        const auto found = answers.find(command.arguments.at(2));
        return found == answers.end() ? ChildCommandResult {} : found->second;
    }
};

TEST(AnalyzeMetadataIndexTest, ReturnedPathsAreVerifiedBeforeUse)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/big.bin", std::string(100, 'b'));
    fixture.writeFile("Users/current/plain.bin", std::string(70, 'p'));
    fixture.writeFile("Users/Shared/shared.bin", std::string(10, 's'));
    fixture.makeSymlink(fixture.home() + "/big.bin", "Users/current/link");
    const std::string home = fixture.home();
    const std::string shared = fixture / "Users/Shared";
    auto runner = std::make_shared<FakeQueryRunner>();
    // Paths are joined with explicit NUL characters because a NUL inside one string literal would
    // cut it short on conversion to std::string. The output holds six terminated paths and a
    // seventh, "/cut", with no terminator.
    const std::string homeOutput = home + "/big.bin" + '\0' + home + "/link" + '\0' + home + "2/x" + '\0' + home
        + "/sub/" + '\0' + home + "/plain.bin" + '\0' + shared + "/shared.bin" + '\0' + home + "/cut";
    runner->answers[home] = exited(0, homeOutput);
    runner->answers[shared] = exited(0, shared + "/shared.bin" + '\0');
    // Metadata gives big.bin a logical size of 150,000,000 although the file holds 100 bytes, so
    // the test can tell which source was used. The other paths get an empty size and must fall
    // back to measuring the file.
    const AnalyzeMetadataIndex index(runner, [&](const FileUrl &url) {
        return url.path == home + "/big.bin" ? AnalyzeMetadataSize {std::nullopt, 150'000'000} : AnalyzeMetadataSize {};
    });
    // The Users folder is not queried as one scope: it splits into the home and the shared folder,
    // hence two commands.
    const auto result
        = index.files(AnalyzeLocation::folder(FileUrl::directory(fixture / "Users")), fixture.configuration(), 10, {});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(runner->commands.size(), 2u);
    EXPECT_EQ(runner->commands[0].arguments,
        (std::vector<std::string> {"-0", "-onlyin", home, "kMDItemFSSize >= 100000000"}));
    EXPECT_EQ(runner->commands[0].outputLimit, 1'048'576);
    ASSERT_EQ(result->entries.size(), 3u);
    EXPECT_EQ(result->entries[0].id, home + "/big.bin");
    EXPECT_EQ(result->entries[0].measurement.displayBytes, 150'000'000);
    EXPECT_EQ(result->entries[0].measurement.basis, AnalyzeSizeBasis::metadataLogical);
    EXPECT_EQ(result->entries[0].measurement.status, AnalyzeSizeStatus::estimated);
    // The allocated size depends on the filesystem, so it is read at run time. Block counts are in
    // units of 512 bytes, whatever the filesystem's own block size.
    const auto plain = sys::statAt(AT_FDCWD, home + "/plain.bin");
    const auto plainAllocated = static_cast<std::int64_t>(plain->blocks * 512);
    EXPECT_EQ(result->entries[1].measurement,
        (AnalyzeMeasurement {70, plainAllocated, 70, AnalyzeSizeBasis::logical, AnalyzeSizeStatus::sized, false}));
    EXPECT_EQ(result->entries[2].id, shared + "/shared.bin");
    // The link, the sibling-prefix path, the trailing slash and the home scope's answer from
    // another scope are rejected; the unterminated last path is dropped.
    EXPECT_EQ(result->coverage, (AnalyzeMetadataIndexCoverage {AnalyzeIndexAvailability::partial, 2, 7, 3, 4}));

    // The limit trims the returned list, with 0 again meaning 1, but not the counters: three files
    // were still accepted.
    const auto one
        = index.files(AnalyzeLocation::folder(FileUrl::directory(fixture / "Users")), fixture.configuration(), 0, {});
    EXPECT_EQ(one->entries.size(), 1u);
    EXPECT_EQ(one->coverage.acceptedFiles, 3);
}

TEST(AnalyzeMetadataIndexTest, QueriesThatFailLowerTheCoverage)
{
    AnalyzeFixture fixture;
    const auto applications = AnalyzeLocation::folder(FileUrl::directory(fixture / "Applications"));
    struct Case {
        const char *name;
        std::optional<ChildCommandError> failure;
        ChildCommandResult answer;
        AnalyzeMetadataIndexCoverage coverage;
        const char *message;
    };
    // A non-zero exit counts as one query made, while a refused command counts as none because it
    // never ran. The undecodable answer contains the UTF-8 replacement character; it makes the
    // coverage partial and is not counted as a returned or rejected path.
    const Case cases[] = {
        {"exit status", std::nullopt, exited(1, ""), {AnalyzeIndexAvailability::unavailable, 1, 0, 0, 0},
            "The search index query did not finish; filesystem fallback remains active."},
        {"refused", ChildCommandError::refused("no"), exited(0, ""),
            {AnalyzeIndexAvailability::unavailable, 0, 0, 0, 0},
            "The search index query unavailable; filesystem fallback remains active."},
        {"undecodable", std::nullopt, exited(0, "/x\xEF\xBF\xBD"), {AnalyzeIndexAvailability::partial, 1, 0, 0, 0},
            "The search index returned an undecodable filename; it was not opened."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<FakeQueryRunner>();
        runner->failure = c.failure;
        runner->answers[fixture / "Applications"] = c.answer;
        // Failure of the query stays inside the result as an issue and lower coverage, so the
        // caller keeps a usable value.
        const auto result = AnalyzeMetadataIndex(runner).files(applications, fixture.configuration(), 5, {});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->coverage, c.coverage);
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(result->issues[0].message, c.message);
    }
}

TEST(AnalyzeMetadataCommandPolicyTest, AdmitsOnlyTheSizeQuery)
{
    AnalyzeScanConfiguration::Fields fields;
    fields.home = FileUrl::directory("/home/test");
    fields.usersContainer = FileUrl::directory("/home");
    fields.shared = FileUrl::directory("/home/Shared");
    fields.applications = FileUrl::directory("/usr");
    fields.library = FileUrl::directory("/var");
    fields.uid = 1000;
    const AnalyzeScanConfiguration configuration(fields);
    // Builds the accepted form of the command, with a timeout of 2 and a 1,048,576-byte output
    // limit; the variants below change one field each, so a refusal can be traced to that field.
    const auto query = [](std::string scope) {
        return ChildCommand {"/usr/bin/mdfind", {"-0", "-onlyin", std::move(scope), "kMDItemFSSize >= 100000000"}, 2,
            1'048'576, std::nullopt};
    };
    struct Case {
        const char *name;
        ChildCommand command;
        bool allowed;
    };
    auto slow = query("/home/test/Movies");
    slow.timeout = 5.5;
    auto loud = query("/home/test/Movies");
    loud.outputLimit = 2 * 1'048'576;
    auto fed = query("/home/test/Movies");
    // An empty string still makes the optional hold a value, so supplying input is refused even
    // when there is nothing in it.
    fed.standardInput = "";
    auto other = query("/home/test/Movies");
    other.executable = "/usr/bin/find";
    // The roots are /home/test, /home/Shared, /usr and /var, so /var/cache passes as library and
    // /etc fails. Paths must also be in plain form: "/home/test/" and "/home/test/../other" are
    // refused although both begin with the home path.
    const Case cases[] = {
        {"home", query("/home/test/Movies"), true},
        {"shared", query("/home/Shared"), true},
        {"library", query("/var/cache"), true},
        {"slow", slow, false},
        {"loud", loud, false},
        {"standard input", fed, false},
        {"another tool", other, false},
        {"root", query("/"), false},
        {"dot dot", query("/home/test/../other"), false},
        {"trailing slash", query("/home/test/"), false},
        {"outside", query("/etc"), false},
        {"documents", query("/home/test/Documents"), true},
        {"excluded", query("/var/Application Support/com.apple.TCC"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnalyzeMetadataCommandPolicy::recognizesQuery(c.command, configuration), c.allowed) << c.name;
    // The same query passed above with uid 1000; running as root alone is enough to refuse it.
    fields.uid = 0;
    EXPECT_FALSE(
        AnalyzeMetadataCommandPolicy::recognizesQuery(query("/home/test/Movies"), AnalyzeScanConfiguration(fields)));
    // The query tool does not exist here, so the runner's rule admits nothing.
    EXPECT_FALSE(AnalyzeMetadataCommandPolicy::recognizes(query("/home/test/Movies")));
}

} // namespace
} // namespace quarnvel::test
