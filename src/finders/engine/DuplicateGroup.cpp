/*
 * Suggests which copy of a group to keep and sums the bytes that removing the others would free.
 * The lowest rank wins, then the earliest date, then the shortest path as a reader sees it. Paths
 * are raw bytes, so they are made valid UTF-8 before ICU gets them.
 */
#include "finders/engine/DuplicateGroup.h"

#include "finders/engine/DuplicateScanResult.h"
#include "foundation/Utf8.h"
#include "platform/PathNames.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace quarnvel {

namespace {

std::string stem(const std::string &path)
{
    std::string name = fileName(path);
    const auto dot = name.rfind('.');
    // A leading dot starts no extension: .profile stays whole, while a.tar.gz gives a.tar.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// Judges the name without its extension: "a copy.pdf", "a (2).pdf" and "a copy 3.pdf" match,
// "copy.pdf" does not for want of a space before the word.
bool copyLike(const std::string &path)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(withValidUtf8(stem(path))).toLower("");
    if (text.endsWith(icu::UnicodeString(u" copy")))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    // Compiled once: patterns are immutable and shareable across threads.
    static const std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(uR"((\s|-)?\(\d+\)$|\scopy\s\d+$)"), 0, status));
    if (!pattern)
        return false;
    status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

// Counts grapheme clusters, so e with a combining accent is 1; if ICU gives no iterator, code
// points are counted and it is 2.
std::int64_t perceivedLength(const std::string &path)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(withValidUtf8(path));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return text.countChar32();
    characters->setText(text);
    std::int64_t count = 0;
    for (characters->first(); characters->next() != icu::BreakIterator::DONE;)
        ++count;
    return count;
}

Date keeperDate(const DuplicateCopy &copy)
{
    // Without dates a copy sorts last among those of its rank.
    return copy.file.createdAt.value_or(copy.file.modifiedAt.value_or(Date::max()));
}

} // namespace

std::string fileName(const std::string &path)
{
    return lastPathComponent(path);
}

// A copy-like name outside Downloads scores 1 and so beats a plain name inside it, at 2.
int DuplicateGroup::rank(const DuplicateCopy &copy)
{
    const std::string path = copy.path();
    int rank = 0;
    if (asciiLowercase(path).find("/downloads/") != std::string::npos)
        rank += 2;
    if (copyLike(path))
        rank += 1;
    return rank;
}

// Needs at least one file; on a full tie the earlier one stays.
const DuplicateCopy &DuplicateGroup::suggestedKeep() const
{
    const DuplicateCopy *best = &files.front();
    int bestRank = rank(*best);
    for (std::size_t i = 1; i < files.size(); ++i) {
        const DuplicateCopy &file = files[i];
        const int fileRank = rank(file);
        bool better = fileRank < bestRank;
        if (fileRank == bestRank) {
            const Date date = keeperDate(file);
            const Date bestDate = keeperDate(*best);
            better
                = date < bestDate || (date == bestDate && perceivedLength(file.path()) < perceivedLength(best->path()));
        }
        if (better) {
            best = &file;
            bestRank = fileRank;
        }
    }
    return *best;
}

std::int64_t DuplicateScanResult::reclaimableBytes() const
{
    std::int64_t total = 0;
    // Three copies of 10 bytes count 20; the signed cast makes an empty group -1, which max raises
    // to 0.
    for (const DuplicateGroup &group : groups)
        total += group.size * std::max<std::int64_t>(static_cast<std::int64_t>(group.files.size()) - 1, 0);
    return total;
}

} // namespace quarnvel
