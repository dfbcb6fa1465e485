/*
 * Checks the gate that operations pass before they run. A successful begin returns a token, and
 * the operation counts as running until end receives that token. Exclusive requests shut each
 * other out but run beside shared ones, and a refusal leaves a conflict notice naming the
 * operation in the way. The later tests cover the signals, the quiescing state in which nothing
 * new is admitted, and the journal lines written for admissions and releases.
 */
#include "foundation/qt/AppOperationCoordinator.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using Kind = AppOperationKind;
using enum AppOperationAccess;

// Builds the expected conflict message. The phrase is that of the running operation, not of the
// refused one: "cleaning" gives "Wait for cleaning to finish, then try again."
std::string waitFor(const char *phrase)
{
    return std::string("Wait for ") + phrase + " to finish, then try again.";
}

TEST(AppOperationKind, PhrasesRoundTripExactly)
{
    struct Case {
        Kind kind;
        const char *phrase;
    };
    // The same phrases appear in the conflict messages and in the journal entries, so a changed
    // phrase changes those texts too.
    const Case cases[] = {
        {Kind::cleanScan, "the Clean scan"},
        {Kind::cleanRemoval, "cleaning"},
        {Kind::optimize, "the Optimize run"},
        {Kind::appsScan, "the app scan"},
        {Kind::appsRemoval, "the uninstall"},
        {Kind::updatesCheck, "the update check"},
        {Kind::updatesInstall, "the update"},
        {Kind::startupScan, "the startup scan"},
        {Kind::startupChange, "the startup change"},
        {Kind::analyzeScan, "the Analyze scan"},
        {Kind::trashFromAnalyze, "the move to Trash"},
        {Kind::aiScan, "the AI Tidy-Up scan"},
        {Kind::aiRemoval, "AI Tidy-Up"},
        {Kind::duplicatesScan, "the duplicates scan"},
        {Kind::duplicatesRemoval, "moving duplicates to the Trash"},
        {Kind::findFiles, "the file search"},
        {Kind::oldFilesScan, "the old files scan"},
        {Kind::oldFilesRemoval, "moving old files to the Trash"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toString(c.kind), c.phrase);
        EXPECT_EQ(appOperationKindFromString(c.phrase), c.kind);
    }
    // Parsing is exact: another letter case, a trailing space, an empty text and the enumerator's
    // own name all give nothing.
    for (const char *other : {"The Clean scan", "cleaning ", "", "cleanScan"})
        EXPECT_FALSE(appOperationKindFromString(other)) << other;
}

TEST(AppOperationCoordinator, ExclusiveRequestsExcludeEachOtherButNotShared)
{
    struct Case {
        std::optional<Kind> runningExclusive;
        std::optional<Kind> runningShared;
        Kind requested;
        AppOperationAccess access;
        bool admitted;
        std::string conflict; // empty: none published
    };
    // The first three rows show that an exclusive operation blocks any other exclusive one, even
    // of its own kind. The rest show that shared requests pass beside an exclusive one, and an
    // exclusive request beside a shared one.
    const Case cases[] = {
        {Kind::cleanRemoval, {}, Kind::cleanScan, exclusive, false, waitFor("cleaning")},
        {Kind::cleanScan, {}, Kind::cleanScan, exclusive, false, waitFor("the Clean scan")},
        {Kind::optimize, {}, Kind::appsRemoval, exclusive, false, waitFor("the Optimize run")},
        {Kind::optimize, {}, Kind::analyzeScan, shared, true, ""},
        {Kind::optimize, Kind::appsScan, Kind::appsScan, shared, true, ""},
        {{}, Kind::analyzeScan, Kind::trashFromAnalyze, exclusive, true, ""},
        {{}, Kind::duplicatesScan, Kind::duplicatesScan, shared, true, ""},
        {{}, {}, Kind::updatesInstall, exclusive, true, ""},
    };
    for (const Case &c : cases) {
        AppOperationCoordinator coordinator;
        if (c.runningExclusive) {
            // The token is dropped here, yet the operation stays admitted: only a call to end
            // releases it, not the end of the token's life.
            ASSERT_TRUE(coordinator.begin(*c.runningExclusive, exclusive));
        }
        if (c.runningShared) {
            ASSERT_TRUE(coordinator.begin(*c.runningShared, shared));
        }
        const auto token = coordinator.begin(c.requested, c.access);
        const std::string label = std::string(toString(c.requested));
        EXPECT_EQ(token.has_value(), c.admitted) << label;
        EXPECT_EQ(coordinator.conflict() ? coordinator.conflict()->message : "", c.conflict) << label;
        // An exclusive operation comes first, whether it was running or has just been admitted: a
        // shared analyzeScan joined by an exclusive trashFromAnalyze gives trashFromAnalyze.
        // Without an exclusive one, the shared operation already running stays ahead of the new
        // request.
        const auto expectedActive = c.runningExclusive ? c.runningExclusive
            : c.admitted && c.access == exclusive      ? std::optional(c.requested)
            : c.runningShared                          ? c.runningShared
                                                       : std::optional(c.requested);
        EXPECT_EQ(coordinator.active(), expectedActive) << label;
    }
}

TEST(AppOperationCoordinator, ActiveFollowsAdmissionsAndReleases)
{
    AppOperationCoordinator coordinator;
    int activeSignals = 0, exclusiveSignals = 0;
    QObject::connect(&coordinator, &AppOperationCoordinator::activeChanged, [&] { ++activeSignals; });
    QObject::connect(&coordinator, &AppOperationCoordinator::exclusiveChanged, [&] { ++exclusiveSignals; });

    const auto scan = coordinator.begin(Kind::analyzeScan, shared);
    EXPECT_EQ(coordinator.active(), Kind::analyzeScan);
    const auto removal = coordinator.begin(Kind::aiRemoval, exclusive);
    EXPECT_EQ(coordinator.active(), Kind::aiRemoval);
    EXPECT_EQ(coordinator.exclusive(), Kind::aiRemoval);
    const auto other = coordinator.begin(Kind::oldFilesScan, shared);
    coordinator.end(*other);
    EXPECT_EQ(coordinator.active(), Kind::aiRemoval); // shared ones come and go beneath it
    // Three admissions and one release make four signals.
    EXPECT_EQ(activeSignals, 4); // republished even when unchanged

    coordinator.end(*removal);
    EXPECT_EQ(coordinator.active(), Kind::analyzeScan);
    EXPECT_FALSE(coordinator.exclusive());
    coordinator.end(*removal); // already released
    coordinator.end(Uuid::random()); // never issued
    // Only the release of the removal added a signal, from 4 to 5; the two calls with tokens that
    // are not held added none.
    EXPECT_EQ(activeSignals, 5);
    // One signal for the removal's admission and one for its release; shared operations do not
    // count here.
    EXPECT_EQ(exclusiveSignals, 2);
    coordinator.end(*scan);
    EXPECT_FALSE(coordinator.active());
}

TEST(AppOperationCoordinator, QuiescingAdmitsNothingButStillReleases)
{
    AppOperationCoordinator coordinator;
    const auto running = coordinator.begin(Kind::cleanRemoval, exclusive);
    EXPECT_FALSE(coordinator.begin(Kind::cleanScan, exclusive));
    // A copy, kept to compare with what the coordinator holds later.
    const auto notice = coordinator.conflict();
    ASSERT_TRUE(notice);

    coordinator.setQuiescing(true);
    // Outside this state a shared request would pass beside the running removal.
    EXPECT_FALSE(coordinator.begin(Kind::appsScan, shared));
    EXPECT_FALSE(coordinator.begin(Kind::optimize, exclusive));
    EXPECT_EQ(coordinator.conflict(), notice); // a refusal while quitting publishes nothing
    // Releases must work in this state too, or running work could never be seen to end.
    coordinator.end(*running);
    EXPECT_FALSE(coordinator.exclusive());

    coordinator.setQuiescing(false);
    EXPECT_TRUE(coordinator.begin(Kind::optimize, exclusive));
    EXPECT_EQ(coordinator.conflict(), notice); // an admission does not clear the notice

    // The admission just above still holds, though its token was dropped, so the same request is
    // now refused.
    EXPECT_FALSE(coordinator.begin(Kind::optimize, exclusive));
    EXPECT_NE(coordinator.conflict()->id, notice->id); // a new notice each time
    coordinator.setConflict(std::nullopt);
    EXPECT_FALSE(coordinator.conflict());
}

TEST(AppOperationCoordinator, JournalsEveryAdmissionAndRelease)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the journal refuses to write for root";
    test::TemporaryFolder home;
    // Shared with the coordinator, so that the test can read back what the coordinator wrote.
    auto journal = std::make_shared<AppOperationJournal>(HomeLayout::forHome(home.path(), ::getuid()));
    const Date now = *parseIso8601("2026-03-01T09:30:00Z");
    // The fixed clock gives all entries one time, so that whole entries can be compared.
    AppOperationCoordinator coordinator(journal, [&] { return now; });

    const auto clean = coordinator.begin(Kind::cleanRemoval, exclusive);
    EXPECT_FALSE(coordinator.begin(Kind::cleanScan, exclusive)); // refused: no line
    const auto scan = coordinator.begin(Kind::appsScan, shared);
    coordinator.end(*clean);
    coordinator.end(*clean); // not held: no line
    coordinator.end(*scan);
    coordinator.setQuiescing(true);
    EXPECT_FALSE(coordinator.begin(Kind::optimize, exclusive)); // quitting: no line

    // The snapshot arrives through a future; get waits for it.
    const auto snapshot = journal->snapshot().get();
    // Entries follow the order of the calls, so overlapping operations interleave: the app scan
    // starts before cleaning ends.
    const std::vector<AppOperationJournal::Entry> expected = {
        {now, "cleaning", "started"},
        {now, "the app scan", "started"},
        {now, "cleaning", "ended"},
        {now, "the app scan", "ended"},
    };
    EXPECT_EQ(snapshot.entries, expected);
    EXPECT_FALSE(snapshot.issue);
}

} // namespace
} // namespace quarnvel
