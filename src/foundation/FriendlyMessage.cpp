/*
 * Replaces technical error text with a plain sentence by looking for known phrases in it. text()
 * first lets finished sentences through, then splits the message into lower-case words and tries
 * the rules in table order; the first rule with a matching phrase supplies the sentence for the
 * context. Phrases go through the same splitting as messages, so case and punctuation play no part
 * on either side. Text that matches no rule is returned as it came.
 */
#include "foundation/FriendlyMessage.h"

#include "foundation/RecoveryRecorder.h"
#include "foundation/TrashFailure.h"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <vector>

namespace quarnvel {

namespace {

using Words = std::vector<std::string>;
using Phrases = std::vector<std::string_view>;

// Lower-cased, split at every character that is neither a letter nor a number.
Words words(std::string_view text)
{
    // The root locale keeps lower-casing independent of the user's language; under Turkish rules
    // "I" would become a dotless i and miss its phrase.
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    lowered.toLower(icu::Locale::getRoot());
    Words result;
    std::string current;
    const auto flush = [&] {
        if (!current.empty())
            result.push_back(std::move(current));
        // A moved-from string has no specified content, so it is emptied before the next word is
        // collected.
        current.clear();
    };
    for (int32_t i = 0; i < lowered.length();) {
        const UChar32 c = lowered.char32At(i);
        // Moves by a whole code point, which takes one or two UTF-16 units, so that a surrogate
        // pair is not split.
        i += U16_LENGTH(c);
        // Digits belong to words and punctuation ends them: "0x1F" stays one word, "hard-link"
        // gives "hard" and "link", and "wasn't" gives "wasn" and "t".
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) {
            flush();
            continue;
        }
        icu::UnicodeString(c).toUTF8String(current);
    }
    // The last word has no separator after it to end it.
    flush();
    return result;
}

// Allows a plural in the message, not in the phrase: "link" matches "links" and "process" matches
// "processes", but a phrase word "links" would not match "link".
bool wordMatches(const std::string &phraseWord, const std::string &messageWord)
{
    if (messageWord == phraseWord || messageWord == phraseWord + "s" || messageWord == phraseWord + "es")
        return true;
    // Stems also match every word that begins with them.
    const bool stem = phraseWord == "revalidat" || phraseWord == "0x";
    // "revalidat" thus covers "revalidated" and "revalidation", and "0x" covers any hexadecimal
    // number such as "0x1f".
    return stem && messageWord.compare(0, phraseWord.size(), phraseWord) == 0;
}

// A phrase matches only as a run of neighbouring whole words: "in use" is found in "file in use"
// but not in "in constant use".
bool has(const Words &message, const Phrases &phrases)
{
    for (const std::string_view phrase : phrases) {
        const Words phraseWords = words(phrase);
        // A phrase without words would match at every position, so it is passed over, as is one
        // longer than the message.
        if (phraseWords.empty() || phraseWords.size() > message.size())
            continue;
        for (std::size_t start = 0; start + phraseWords.size() <= message.size(); ++start) {
            bool matches = true;
            for (std::size_t i = 0; i < phraseWords.size() && matches; ++i)
                matches = wordMatches(phraseWords[i], message[start + i]);
            if (matches)
                return true;
        }
    }
    return false;
}

// The views refer to string literals, which live as long as the program; a sentence built at run
// time would need an owner.
struct Rule {
    Phrases phrases;
    std::string_view action;
    std::string_view item;
};

// Phrases of messages that report no change. They contain the word "changed" and would otherwise
// set off the rule for items that did change.
const Phrases noChange = {
    "nothing was changed", "were changed", "was not changed", "were not changed", "weren't changed", "wasn't changed"};

// Order decides when several rules match, so specific causes stand before the broad list of
// technical terms at the end: "Permission denied (errno 13)" gets the permission sentence although
// "errno" is listed too.
const Rule rules[] = {
    {{"authorization was cancelled", "authorization was canceled", "declined", "password was not", "user canceled",
         "user cancelled"},
        "Your password wasn't entered, so nothing was changed.",
        "Your password wasn't entered, so nothing was changed."},
    {{"permission denied", "operation not permitted", "not permitted", "eperm", "eacces", "full disk access",
         "read access"},
        "Quarnvel doesn't have permission for this.",
        "Quarnvel doesn't have permission to read this."},
    {{"is running", "are running", "in use", "busy", "is open", "still open", "quit it", "quit the app"},
        "It's in use. Quit the app that uses it, then try again.",
        "It's in use. Quit the app that uses it, then try again."},
    {{"changed", "no longer matches", "does not match", "differs", "different folder", "replaced", "mismatch"},
        "It changed after the scan. Scan again, then try again.", "It changed during the scan, so it was skipped."},
    {{"system integrity", " sip", "(sip", "protected by macos", "managed by macos", "protected", "root-owned system git"},
        "The system protects this item, so Quarnvel can't change it.", "Protected, so it was skipped."},
    {{"another app", "another process", "another tool", "another controller", "held by another", "already leased",
         "controlled by", "owned by another"},
        "Another app is controlling this. Quit it, then try again.",
        "Another app is controlling this. Quit it, then try again."},
    {{"limit reached", "entry limit", "too many"}, "Too many files to check here, so it was skipped.",
        "Too many files to check here, so it was skipped."},
    {{"symbolic link", "symlink", "linked"}, "It's a link to another location, so it was skipped.",
        "It's a link to another location, so it was skipped."},
    {{"nested filesystem", "cross-device", "another volume", "nested volume"},
        "It's on another disk, so it was skipped.", "It's on another disk, so it was skipped."},
    {{"timed out", "deadline", "did not finish in time"}, "It took too long. Try again.",
        "It took too long. Try again."},
    {{"not supported", "unsupported", "unavailable", "not available", "not reported", "no controllable"},
        "This isn't available on this computer.", "This isn't available on this computer."},
    {{"namespace", "provenance", "manifest", "pinned", "lease", "fixture", "smc", "launchd",
         "service manager", "invalid hardware control", "hardware control format is invalid", "0x", "fingerprint",
         "inode", "allocation", "no-follow", "plist", "awdl", "descriptor", "catalog", "helper", "receipt", "ioctl",
         "errno", "posix", "sqlite", "transport", "snapshot", "revalidat", "authority", "identity", "grant", "consent",
         "broker", "sudoers", "privileged", "nlink", "hard link", "hard-link", "predicate", "rollback", "mutation",
         "unlink", "stderr", "exit code"},
        "Something went wrong. Try again.", "Couldn't be checked, so it was skipped."},
};

// Index in the table above of the rule that begins with "changed". It must be adjusted when a rule
// is added or removed before that one.
constexpr std::size_t changedRule = 3;

// Keeps a second pass from altering a result: "It changed after the scan. Scan again, then try
// again." would otherwise match "changed" and, in the item context, turn into the other sentence
// of its rule.
bool isRuleSentence(std::string_view text)
{
    return std::ranges::any_of(rules, [&](const Rule &rule) { return text == rule.action || text == rule.item; });
}

} // namespace

std::string FriendlyMessage::text(std::optional<std::string_view> raw, Context context)
{
    if (!raw || raw->empty())
        return {};
    // Its reason is what the user needs to mend it; a rule's sentence is already plain.
    if (RecoveryRecorder::isRecordFailure(*raw) || isTrashFailureSentence(*raw) || isRuleSentence(*raw))
        return std::string(*raw);
    const Words message = words(*raw);
    for (std::size_t index = 0; index < std::size(rules); ++index) {
        // Skips the whole rule, its other phrases included, but the later rules are still tried.
        // "Nothing was changed: deadline passed" therefore ends at the time-out rule.
        if (index == changedRule && has(message, noChange))
            continue;
        if (has(message, rules[index].phrases))
            return std::string(context == Context::action ? rules[index].action : rules[index].item);
    }
    return std::string(*raw);
}

std::vector<std::string> FriendlyMessage::sentences()
{
    std::vector<std::string> result;
    for (const Rule &rule : rules) {
        // Both wordings go in even where they are equal, so the list can hold duplicates.
        result.emplace_back(rule.action);
        result.emplace_back(rule.item);
    }
    return result;
}

} // namespace quarnvel
