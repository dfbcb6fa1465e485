#include "analyze/controller/FileSearchController.h"

#include "../../analyze/engine/AnalyzeFixture.h"
#include "RootGate.h"
#include "analyze/controller/FileSearchListModel.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quarnvel::test {
namespace {

TEST(FileSearchControllerTest, PublishesHitsOfTheLastTextOnly)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/report.txt", "r");
    fixture.writeFile("Users/current/photo.jpg", "p");
    std::vector<std::string> queries;
    FileSearchController search({.configuration = [&fixture] { return fixture.configuration(); },
        .index =
            [&queries](const std::string &query, std::stop_token) {
                queries.push_back(query);
                return std::optional<std::vector<std::string>>();
            },
        .pause = std::chrono::milliseconds(0)});
    FileSearchListModel model(search);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    search.setQuery(QStringLiteral("r"));
    EXPECT_FALSE(search.searching()) << "one character publishes the empty state at once";
    EXPECT_FALSE(search.showsResults());
    search.setQuery(QStringLiteral("re"));
    search.setQuery(QStringLiteral(" rep "));
    EXPECT_TRUE(search.searching());
    EXPECT_TRUE(search.showsResults());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20'000));
    EXPECT_EQ(queries, std::vector<std::string> {"rep"}) << "only the text after the pause is searched";
    EXPECT_EQ(search.searchedFor(), QStringLiteral("rep"));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("report.txt"));
    EXPECT_EQ(search.source(), FileSearchSource::walk);

    EXPECT_FALSE(search.selectedHit());
    search.setSelectedID(fixture.home() + "/report.txt");
    ASSERT_TRUE(search.selectedHit());
    search.setSelectedID("/elsewhere");
    EXPECT_FALSE(search.selectedHit());

    // Clearing the field while a search waits publishes the empty state, and the waiting
    // search never publishes.
    search.setQuery(QStringLiteral("photo"));
    search.setQuery(QString());
    EXPECT_FALSE(search.searching());
    EXPECT_TRUE(search.hits().empty());
    EXPECT_TRUE(search.searchedFor().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(search.hits().empty());
}

// An index that answers only when the search is stopped, so the search is still running
// whenever the test presses Stop.
std::optional<std::vector<std::string>> untilStopped(const std::string &, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
    return std::nullopt;
}

// Stop ends the search and publishes it as stopped, with every root it did not finish;
// its "nothing" is never the finished search's "nothing found". Stopping while the
// search still waits out its pause does the same.
TEST(FileSearchControllerTest, StopPublishesAStoppedSearchWithWhatItDidNotSearch)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/report.txt", "r");
    const AnalyzeScanConfiguration configuration = fixture.configuration();
    const std::vector<FileUrl> roots
        = FileSearch {.query = "x", .configuration = configuration, .limit = 500, .index = {}, .progress = {}}.roots();
    for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(std::chrono::hours(1))}) {
        FileSearchController search(
            {.configuration = [configuration] { return configuration; }, .index = untilStopped, .pause = pause});
        search.setQuery(QStringLiteral("report"));
        if (pause.count() == 0)
            QCoreApplication::processEvents(); // the search starts and waits in the index
        ASSERT_TRUE(search.searching());
        search.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20'000));
        EXPECT_TRUE(search.stopped()) << pause.count();
        EXPECT_TRUE(search.hits().empty());
        EXPECT_EQ(search.unsearched(), roots);
        EXPECT_EQ(search.searchedFor(), QStringLiteral("report"));
    }
}

// A new text starts its own count: the previous search's folders are never shown as the
// new one's, neither while it waits out its pause nor once it is stopped at once.
TEST(FileSearchControllerTest, ANewSearchCountsItsOwnFolders)
{
    AnalyzeFixture fixture;
    fixture.makeFolder("Users/current/a/b");
    const AnalyzeScanConfiguration configuration = fixture.configuration();
    const std::vector<FileUrl> roots
        = FileSearch {.query = "x", .configuration = configuration, .limit = 500, .index = {}, .progress = {}}.roots();
    // The second search's index answers only once the search is stopped, so its walk never
    // starts, however fast the machine.
    FileSearchController search({.configuration = [configuration] { return configuration; },
        .index =
            [](const std::string &query, std::stop_token stop) {
                if (query == "vvqqnone4") {
                    std::mutex mutex;
                    std::condition_variable_any stopped;
                    std::unique_lock lock(mutex);
                    stopped.wait(lock, stop, [] { return false; });
                }
                return std::optional<std::vector<std::string>>();
            },
        .pause = std::chrono::milliseconds(0)});
    search.setQuery(QStringLiteral("wwqqnone3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20'000));
    ASSERT_GT(search.foldersSearched(), 0);

    std::vector<std::int64_t> told;
    QObject::connect(
        &search, &FileSearchController::progressChanged, [&] { told.push_back(search.foldersSearched()); });
    search.setQuery(QStringLiteral("vvqqnone4"));
    ASSERT_TRUE(search.searching());
    EXPECT_EQ(search.foldersSearched(), 0);
    ASSERT_FALSE(told.empty()) << "the page is told the count went back";
    EXPECT_EQ(told.back(), 0);
    search.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20'000));
    EXPECT_EQ(search.foldersSearched(), 0);
    EXPECT_TRUE(search.stopped());
    EXPECT_TRUE(search.hits().empty());
    EXPECT_EQ(search.unsearched(), roots);
    EXPECT_EQ(search.searchedFor(), QStringLiteral("vvqqnone4"));
}

// Hits are shown while a later root is still walked: a root's hits once the walk has left
// it, the index's at once. A new text cancels the held search, whose hits never appear.
TEST(FileSearchControllerTest, ShowsHitsWhileALaterRootIsStillWalked)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/report.txt", "r");
    fixture.writeFile("Users/current/photo.jpg", "p");
    fixture.writeFile("Library/report.log", "l");
    const AnalyzeScanConfiguration configuration = fixture.configuration();
    const std::string home = fixture.home();
    const std::string library = fixture.root() + "/Library";
    struct Case {
        const char *name;
        std::string heldRoot;
        std::optional<std::vector<std::string>> index;
        std::string shown;
    };
    const Case cases[] = {
        {"the home's hit while the library is walked", library, std::nullopt, home + "/report.txt"},
        {"the index's hit while the home is walked", home, std::vector<std::string> {library + "/report.log"},
            library + "/report.log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<RootGate>();
        gate->root = c.heldRoot;
        FileSearchController search({.configuration = [configuration] { return configuration; },
            .index = [index = c.index](const std::string &, std::stop_token) { return index; },
            .pause = std::chrono::milliseconds(0),
            .listed = [gate](const FileSearchProgress &progress) { gate->pass(progress); }});
        const auto releaseOnExit = qScopeGuard([gate] { gate->release(); });
        search.setQuery(QStringLiteral("report"));
        // The walk waits in the held root from here on, so what is shown meanwhile was found before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->wasReached(); }, 20'000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !search.hits().empty() && search.hits().front().url.path == c.shown; }, 20'000));
        EXPECT_TRUE(search.searching()) << "the held root is still walked";
        EXPECT_EQ(search.hits().size(), 1u);
        EXPECT_EQ(search.searchedFor(), QStringLiteral("report"));
        search.setSelectedID(c.shown);

        // A new text stops the held walk; once let go, only the new text's hits are shown.
        search.setQuery(QStringLiteral("photo"));
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !search.searching(); }, 20'000));
        ASSERT_EQ(search.hits().size(), 1u);
        EXPECT_EQ(search.hits().front().url.path, home + "/photo.jpg");
        EXPECT_EQ(search.searchedFor(), QStringLiteral("photo"));
        EXPECT_FALSE(search.stopped());
        EXPECT_FALSE(search.selectedHit()) << "the old text's pick is gone with its hits";
        QCoreApplication::processEvents();
        EXPECT_EQ(search.hits().size(), 1u);
    }
}

TEST(FileSearchControllerTest, TheMinimumCountsCharactersAsTheUserSeesThem)
{
    struct Case {
        const char *text;
        bool searched;
    };
    const Case cases[] = {
        {"e\u0301", false}, // "e" and a combining accent: one character
        {"\U0001F44D\U0001F3FD", false}, // a thumb with its skin tone
        {"\U0001F1E9\U0001F1EA", false}, // a flag of two regional indicators
        {" \u00e9 ", false},
        {"e\u0301e\u0301", true},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", true},
        {"ab", true},
    };
    for (const Case &c : cases) {
        FileSearchController search({.configuration = {}, .index = {}, .pause = std::chrono::hours(1)});
        search.setQuery(QString::fromUtf8(c.text));
        EXPECT_EQ(search.showsResults(), c.searched) << c.text;
        EXPECT_EQ(search.searching(), c.searched) << c.text;
    }
}

} // namespace
} // namespace quarnvel::test
