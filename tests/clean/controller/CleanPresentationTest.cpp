/*
 * Pins the wording shown after a cleaning. One function shortens the raw message of a single
 * failure, sentence by sentence; the other two turn a whole removal result into a line of counts.
 * They differ in that removalLine also looks at the messages of skipped items and names a problem
 * with the Trash, while removalSummary goes by the statuses.
 */
#include "clean/controller/CleanPresentation.h"
#include "foundation/TrashFailure.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// The first sentence stays, or is exchanged for a friendlier one, and later sentences stay when
// they tell what became of the item. In the fourth row "The item remains in the Trash." survives
// and "Error 28 at step 3." is dropped.
TEST(CleanPresentation, FailureTextKeepsTheFriendlyFirstSentenceAndTheItemsFate)
{
    struct Case {
        std::string message;
        std::string text;
    };
    // Text with no real sentence, such as " . .. ", comes back untouched. Otherwise a missing full
    // stop is added, stray spaces and tabs go, and TRASH is recognised in capitals. The last two
    // rows are already written for the user and pass through whole, including the advice to free
    // some space.
    const Case cases[] = {
        {"", ""},
        {" . .. ", " . .. "},
        {"Disk is full", "Disk is full."},
        {"Disk is full. The item remains in the Trash. Error 28 at step 3.",
            "Disk is full. The item remains in the Trash."},
        {"Disk is full.  Moved to TRASH folder\t. Some entries were removed.",
            "Disk is full. Moved to TRASH folder. Some entries were removed."},
        {"Disk is full. Removal stopped.", "Disk is full."},
        {"The entry changed after review. It was moved to the trash.",
            "It changed after the scan. Scan again, then try again. It was moved to the trash."},
        {"Operation not permitted",
            "Quarnvel doesn't have permission for this."},
        {trashReadableSentence("~/.local/share/Trash/files"), trashReadableSentence("~/.local/share/Trash/files")},
        {"The disk is full, so nothing was moved. Free some space, then try again.",
            "The disk is full, so nothing was moved. Free some space, then try again."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanPresentation::failureText(c.message).toStdString(), c.text) << c.message;
}

TEST(CleanPresentation, TheLandingLineNamesASharedSkipReason)
{
    using Status = CleanRemovalStatus;
    const auto result = [](std::initializer_list<std::pair<Status, const char *>> items) {
        CleanRemovalResult removal;
        for (const auto &[status, message] : items)
            removal.items.push_back({"id", "/p", status, message, 0, std::nullopt});
        return removal;
    };
    // notPrivate points into this string, which therefore has to stay alive and unchanged while
    // the cases are built.
    const std::string readable = trashReadableSentence("~/.local/share/Trash/files");
    const char *notPrivate = readable.c_str();
    struct Case {
        CleanRemovalResult result;
        std::string text;
    };
    // If the Trash sentence is the reason for every skip, it follows the count after a colon. In
    // the mixed row, 1 removed, 3 skipped and 1 failed come first and the sentence closes the line
    // once, although two items carry it. Other reasons, even an empty one, become "changed or in
    // use".
    const Case cases[] = {
        {result({{Status::skipped, notPrivate}, {Status::skipped, notPrivate}}), "0 items cleaned, 2 skipped: " + readable},
        // What is wrong with the Trash is said once, whatever else was skipped.
        {result({{Status::removed, ""}, {Status::skipped, "It changed."}, {Status::skipped, notPrivate},
             {Status::skipped, notPrivate}, {Status::failed, "Boom."}}),
            "1 item cleaned, 3 skipped, 1 couldn't be cleaned. " + readable},
        {result({{Status::removed, ""}, {Status::skipped, "It changed."}, {Status::skipped, "In use."}}),
            "1 item cleaned, 2 skipped (changed or in use)"},
        {result({{Status::skipped, ""}}), "0 items cleaned, 1 skipped (changed or in use)"},
        {result({{Status::removed, ""}, {Status::failed, "Boom."}}), "1 item cleaned, 1 couldn't be cleaned"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanPresentation::removalLine(c.result).toStdString(), c.text);
    // A missing result reads the same as a removal that cleaned nothing.
    EXPECT_EQ(CleanPresentation::removalLine(std::nullopt), "0 items cleaned");
}

// The cleaned count is always shown, even at 0, while skipped and failed parts appear only when
// they aren't 0. Only a count of 1 takes the singular "item".
TEST(CleanPresentation, RemovalSummaryCountsEachOutcome)
{
    using Status = CleanRemovalStatus;
    const auto result = [](std::initializer_list<Status> statuses) {
        CleanRemovalResult removal;
        for (const Status status : statuses)
            removal.items.push_back({"id", "/p", status, {}, 0, std::nullopt});
        return removal;
    };
    struct Case {
        std::optional<CleanRemovalResult> result;
        const char *text;
    };
    const Case cases[] = {
        {std::nullopt, "0 items cleaned"},
        {result({}), "0 items cleaned"},
        {result({Status::removed}), "1 item cleaned"},
        {result({Status::removed, Status::removed, Status::removed}), "3 items cleaned"},
        {result({Status::removed, Status::skipped, Status::skipped, Status::failed}),
            "1 item cleaned, 2 skipped (changed or in use), 1 couldn't be cleaned"},
        {result({Status::failed}), "0 items cleaned, 1 couldn't be cleaned"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanPresentation::removalSummary(c.result).toStdString(), c.text);
    // Being cancelled doesn't alter the line; it still counts what was removed up to then.
    CleanRemovalResult cancelled = result({Status::removed});
    cancelled.cancelled = true;
    EXPECT_EQ(CleanPresentation::removalSummary(cancelled).toStdString(), "1 item cleaned");
}

} // namespace
} // namespace quarnvel
