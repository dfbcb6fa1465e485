/*
 * Checks the sentence analyzeSkippedReason builds for a skipped place, comparing it with exact
 * English text. A table gives the kind, budget reason, limit, share folder and raw message of an
 * issue; the loop packs a row into an AnalyzeScanIssue and reads back the sentence. The sentences
 * hold formatted numbers, so the default locale is pinned first and put back at the end.
 */
#include "analyze/ui/AnalyzeSkippedReason.h"

#include "analyze/engine/AnalyzeModel.h"

#include <QLocale>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// Each limit is named with the number the walk met, and a share of a whole-disk scan's with
// the folder it was for; a folder with too many entries of its own is not the walk's limit.
TEST(AnalyzeSkippedReason, NamesTheLimitTheWalkMet)
{
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault replaces it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    using Reason = AnalyzeBudgetReason;
    struct Case {
        AnalyzeIssueKind kind;
        std::optional<Reason> reason;
        double limit;
        std::string shareOf;
        std::string message;
        QString said;
    };
    // Three rows share this message yet expect 2,000,000, 95,238 and 1, so the number in the
    // sentence must come from the limit field and not from this text.
    const std::string entries = "Entry limit reached (overall 2000000, current root share 95238). Result is a "
                                "partial lower bound.";
    // The rows also fix the wording around the number: 1 gives "file" in the singular, and 27.5
    // keeps its fraction while 60 shows none.
    const Case cases[] = {
        {AnalyzeIssueKind::budget, Reason::entries, 2'000'000, "", entries,
            "The scan stopped here: it reached its limit of 2,000,000 files."},
        {AnalyzeIssueKind::budget, Reason::entries, 95'238, "/usr", entries,
            "The scan stopped here: it reached its limit of 95,238 files for /usr."},
        {AnalyzeIssueKind::budget, Reason::entries, 1, "", entries,
            "The scan stopped here: it reached its limit of 1 file."},
        {AnalyzeIssueKind::budget, Reason::directChildren, 20'000, "",
            "Current folder entry list exceeds the 20000-entry limit.",
            "This folder holds more than 20,000 items, so only 20,000 of them were counted."},
        {AnalyzeIssueKind::budget, Reason::duration, 60, "",
            "Scan duration limit reached (overall 60.0 seconds). Result is a partial lower bound.",
            "The scan stopped here: it reached its time limit of 60 seconds."},
        {AnalyzeIssueKind::budget, Reason::duration, 27.5, "/usr",
            "Scan duration limit reached (overall 60.0 seconds). Result is a partial lower bound.",
            "The scan stopped here: it reached its time limit of 27.5 seconds for /usr."},
        {AnalyzeIssueKind::budget, Reason::depth, 128, "", "Directory depth limit 128 reached.",
            "The scan went no deeper here: it reached its limit of 128 folders deep."},
        {AnalyzeIssueKind::unreadable, std::nullopt, 0, "", "Operation not permitted",
            "Quarnvel doesn't have permission to read this."},
    };
    for (const Case &c : cases) {
        const AnalyzeScanIssue issue {"/usr/lib/python3/__pycache__", c.kind, c.message, c.reason, c.limit, c.shareOf};
        EXPECT_EQ(analyzeSkippedReason(issue), c.said) << c.message;
    }
}

} // namespace
} // namespace quarnvel
