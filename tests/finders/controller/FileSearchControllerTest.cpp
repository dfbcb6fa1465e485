/*
 * Drives the file search controller through its injected hooks (configuration, index, pause) and
 * checks what it publishes right after a change of text and again once the search has ended. The
 * first test follows texts through the pause to hits, selection and clearing, with a list model
 * and its tester attached throughout. Its index hook records each query and gives no answer, so
 * the hits come from a walk of the fixture's home. The second test asks only which texts are long
 * enough to be searched.
 */
#include "finders/controller/FileSearchController.h"
#include "finders/controller/FileSearchListModel.h"

#include "../../analyze/engine/AnalyzeFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

TEST(FileSearchControllerTest, PublishesHitsOfTheLastTextOnly)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/report.txt", "r");
    fixture.writeFile("Users/current/photo.jpg", "p");
    // Captured by reference in the index hook, like the fixture in the configuration hook, so both
    // are declared before the controller and outlive it.
    std::vector<std::string> queries;
    FileSearchController search({.configuration = [&fixture] { return fixture.configuration(); },
        .index =
            [&queries](const std::string &query, std::stop_token) {
                queries.push_back(query);
                // An empty optional means the index had no answer, unlike a present but empty
                // list; that is why source() ends as walk below.
                return std::optional<std::vector<std::string>>();
            },
        .pause = std::chrono::milliseconds(0),
        .now = {}});
    FileSearchListModel model(search);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    search.setQuery(QStringLiteral("r"));
    EXPECT_FALSE(search.searching()) << "one character publishes the empty state at once";
    EXPECT_FALSE(search.showsResults());
    search.setQuery(QStringLiteral("re"));
    // No event loop runs between these two calls, so even a pause of 0 ms cannot let "re" through;
    // the blanks around "rep" are trimmed before the index sees it.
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
    // A hit's ID is its full path; a path that is not among the hits selects nothing.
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
    // Gives anything still queued for "photo" the chance to arrive before the hits are looked at
    // again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(search.hits().empty());
}

TEST(FileSearchControllerTest, TheMinimumCountsCharactersAsTheUserSeesThem)
{
    struct Case {
        const char *text;
        bool searched;
    };
    // Neither code points nor UTF-16 units are counted: the single flag is two code points and
    // four units, yet one character and below the minimum of two. Blanks at the ends do not count
    // either.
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
        // With a pause of an hour no search starts, so the empty hooks are not needed; searching()
        // is already true while the pause runs.
        FileSearchController search({.configuration = {}, .index = {}, .pause = std::chrono::hours(1), .now = {}});
        search.setQuery(QString::fromUtf8(c.text));
        EXPECT_EQ(search.showsResults(), c.searched) << c.text;
        EXPECT_EQ(search.searching(), c.searched) << c.text;
    }
}

} // namespace
} // namespace quarnvel::test
