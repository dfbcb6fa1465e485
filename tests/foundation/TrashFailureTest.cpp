/*
 * Checks which failed calls, given as a call name and an errno value, get a sentence of their own,
 * and that this sentence reaches the user unchanged. What trashFailureSentence returns must be
 * recognised by isTrashFailureSentence and come back word for word from FriendlyMessage::text in
 * both contexts. The sentence that names a folder is built separately but must pass the same two
 * checks.
 */
#include "foundation/TrashFailure.h"

#include "foundation/FriendlyMessage.h"
#include "platform/TrashLocation.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// Each failure a user can mend has one sentence, and the pages that reword raw texts show it
// as it is.
TEST(TrashFailure, MendableFailuresReadAsWhatHappenedAndWhatToDo)
{
    const std::string notFolder = "Your Trash folder is a link or a file instead of a folder, so nothing was moved "
                                  "into it. Put a folder in its place, then try again.";
    // The call name matters as well as the errno: EEXIST from "trash name" has a sentence, EEXIST
    // from "mkdirat" has none, which nullopt stands for.
    const struct {
        SysError error;
        std::optional<std::string> sentence;
    } cases[] = {
        {{TrashLocation::notPrivateCall, EPERM},
            "Other users can change your Trash folder, so nothing was moved into it. Make it writable by you alone, "
            "then try again."},
        {{"openat", ENOTDIR}, notFolder},
        {{"openat", ELOOP}, notFolder},
        {{"write", ENOSPC}, "The disk is full, so nothing was moved. Free some space, then try again."},
        {{"mkdirat", EDQUOT}, "The disk is full, so nothing was moved. Free some space, then try again."},
        {{"trash name", EEXIST},
            "The Trash already holds too many items of this name. Empty the Trash, then try again."},
        {{"renameat2", EROFS}, std::nullopt},
        {{"mkdirat", EEXIST}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.message());
        EXPECT_EQ(trashFailureSentence(c.error), c.sentence);
        // Without a sentence there is nothing to recognise, and dereferencing the empty optional
        // below would be undefined.
        if (!c.sentence)
            continue;
        EXPECT_TRUE(isTrashFailureSentence(*c.sentence));
        for (const auto context : {FriendlyMessage::Context::action, FriendlyMessage::Context::item})
            EXPECT_EQ(FriendlyMessage::text(*c.sentence, context), *c.sentence);
    }
    EXPECT_FALSE(isTrashFailureSentence("write: No space left on device"));
}

// A Trash others can read names the folder to make private, and is shown as it is too.
TEST(TrashFailure, AReadableTrashNamesItsFolder)
{
    const std::string sentence = trashReadableSentence("~/.local/share/Trash/files");
    EXPECT_EQ(sentence,
        "Your Trash folder (~/.local/share/Trash/files) can be read by other accounts, so nothing was moved. Make it "
        "private (chmod 700) and try again.");
    EXPECT_TRUE(isTrashFailureSentence(sentence));
    for (const auto context : {FriendlyMessage::Context::action, FriendlyMessage::Context::item})
        EXPECT_EQ(FriendlyMessage::text(sentence, context), sentence);
    // The folder varies, so one fixed text cannot be compared; a sentence built with an empty
    // folder is still refused.
    EXPECT_FALSE(isTrashFailureSentence(trashReadableSentence("")));
    // A genuine sentence with words added after it no longer counts, so matching its beginning is
    // not enough.
    EXPECT_FALSE(isTrashFailureSentence(sentence + " Again."));
}

} // namespace
} // namespace quarnvel
