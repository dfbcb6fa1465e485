/*
 * Checks how raw error texts become sentences a user can read. The same raw text can give
 * different sentences in the two contexts: an action's sentence may tell the user what to do next,
 * while an item's often says why it was skipped. A text that no rule matches comes back unchanged.
 * The later tests guard that: finished sentences and messages holding outside names must pass
 * through without being rewritten.
 */
#include "foundation/FriendlyMessage.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Context = FriendlyMessage::Context;

// The expected sentences are compared whole, so a change to a rule's wording or to the order of
// the rules shows up here.
TEST(FriendlyMessage, ChoosesTheFirstMatchingRuleInItsContext)
{
    struct Case {
        // A missing text and an empty one are separate inputs, and both give an empty sentence.
        std::optional<std::string_view> raw;
        Context context;
        std::string expected;
    };
    // Several rows hold words that could suit more than one rule, so they pin which one wins.
    // "EXDEV: cross-device link" is about another disk and "Hard-link count differs" about a
    // change, though both contain "link", while "Symlinks are not followed" is about a link.
    // "Nothing was changed" stays as it is, but with ": it is protected" added it becomes the
    // protected sentence. "PERMISSION DENIED" matches in capitals and right after a dash that is
    // not ASCII, yet the same phrase inside a Recover message leaves that message whole.
    const Case cases[] = {
        {std::nullopt, Context::action, ""},
        {"", Context::item, ""},
        {"Operation not permitted", Context::action,
            "Quarnvel doesn't have permission for this."},
        {"Operation not permitted (EPERM)", Context::item,
            "Quarnvel doesn't have permission to read this."},
        {"The user cancelled authorization", Context::item, "Your password wasn't entered, so nothing was changed."},
        {"Nothing was changed", Context::action, "Nothing was changed"},
        {"Item changed after review", Context::action, "It changed after the scan. Scan again, then try again."},
        {"Item changed after review", Context::item, "It changed during the scan, so it was skipped."},
        {"Nothing was changed: it is protected", Context::item, "Protected, so it was skipped."},
        {"The file is busy", Context::action, "It's in use. Quit the app that uses it, then try again."},
        {"Files are protected by SIP", Context::action, "The system protects this item, so Quarnvel can't change it."},
        {"Blocked by SIP", Context::item, "Protected, so it was skipped."},
        {"Revalidation failed", Context::action, "Something went wrong. Try again."},
        {"Unexpected value 0x1F", Context::action, "Something went wrong. Try again."},
        {"Unexpected value 0x1F", Context::item, "Couldn't be checked, so it was skipped."},
        {"Symlinks are not followed", Context::action, "It's a link to another location, so it was skipped."},
        {"Fan held by another controller", Context::action,
            "Another app is controlling this. Quit it, then try again."},
        {"Directory entry limit reached", Context::item, "Too many files to check here, so it was skipped."},
        {"EXDEV: cross-device link", Context::item, "It's on another disk, so it was skipped."},
        {"Nested volume skipped", Context::item, "It's on another disk, so it was skipped."},
        {"The request timed out", Context::action, "It took too long. Try again."},
        {"SMC key not available", Context::action, "This isn't available on this computer."},
        {"Hard-link count differs", Context::action, "It changed after the scan. Scan again, then try again."},
        {"bad nlink", Context::action, "Something went wrong. Try again."},
        {"Disk is full!", Context::action, "Disk is full!"},
        {"did not finish", Context::action, "did not finish"}, // three-word phrase against a shorter text
        // A text no rule knows is shown as it is.
        {"This folder is too large to check. To remove it, drag it to the Trash in the file manager.", Context::action,
            "This folder is too large to check. To remove it, drag it to the Trash in the file manager."},
        {"The search index scope is not a physical folder in the Analyze roots.", Context::item,
            "The search index scope is not a physical folder in the Analyze roots."},
        {"ÉCHEC—PERMISSION DENIED", Context::action,
            "Quarnvel doesn't have permission for this."},
        // A record Recover could not save keeps its reason, also behind a task's own words.
        {"Recover couldn't save its record (Permission denied), so nothing more was moved.", Context::action,
            "Recover couldn't save its record (Permission denied), so nothing more was moved."},
        {"Recover couldn't save its record (No space left on device), so nothing more was moved. Completed repairs "
         "are not rolled back.",
            Context::action,
            "Recover couldn't save its record (No space left on device), so nothing more was moved. Completed repairs "
            "are not rolled back."},
        {"Recover lists at most 2,000 items, so nothing was moved. Choose fewer at a time.", Context::action,
            "Recover lists at most 2,000 items, so nothing was moved. Choose fewer at a time."},
    };
    // A missing text has nothing to print, so a failure shows "(none)" in its place.
    for (const Case &c : cases)
        EXPECT_EQ(FriendlyMessage::text(c.raw, c.context), c.expected) << c.raw.value_or("(none)");
}

// A sentence already made plain, as a page passes it on, is not read again as a system's
// text: each rule's sentence stays itself in either context, though some hold another rule's
// key words ("quit it", "protected", "changed").
TEST(FriendlyMessage, ARulesOwnSentenceStaysAsItIs)
{
    // The list comes from the rules themselves, so a sentence it gains is tested without an edit
    // here.
    const std::vector<std::string> sentences = FriendlyMessage::sentences();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(sentences.empty());
    for (const std::string &sentence : sentences) {
        // Both contexts are tried because a sentence written for one may be passed on in the
        // other, where different rules could match it.
        for (const Context context : {Context::action, Context::item})
            EXPECT_EQ(FriendlyMessage::text(sentence, context), sentence);
    }
}

// A file name or another program's words inside a message reach the user exactly, whatever
// they say: nothing rewrites them into this system's words.
TEST(FriendlyMessage, OutsideTextInAMessageIsShownExactly)
{
    // The last message holds "Permission denied" inside its brackets, a phrase that is rewritten
    // when it stands in a plain system error. Here it follows a folder name and has to stay,
    // together with the rest of the sentence.
    const std::string_view messages[] = {
        "Cannot inspect /home/ann/Mac Projects/Spotlight.app.",
        "Could not read ~/Documents/Finder notes \u2318K.txt.",
        "Recover couldn't save its record (/home/ann/Get Info in macOS: Permission denied), so nothing more was moved.",
    };
    // Neither context may alter a message, so each expected value is the input itself.
    for (const std::string_view message : messages) {
        for (const Context context : {Context::action, Context::item})
            EXPECT_EQ(FriendlyMessage::text(message, context), message);
    }
}

} // namespace
} // namespace quarnvel
