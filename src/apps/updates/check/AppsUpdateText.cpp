/*
 * Cuts UTF-8 text to a number of user-perceived characters by running ICU's character break
 * iterator over the bytes in place, without converting them to UTF-16 first.
 */
#include "apps/updates/check/AppsUpdateText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace quarnvel {

std::string firstGraphemes(std::string_view text, std::size_t count)
{
    // Every cluster takes at least one byte.
    if (text.size() <= count)
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> source(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return std::string(text.substr(0, count));
    clusters->setText(source.get(), status);
    if (U_FAILURE(status))
        return std::string(text.substr(0, count));
    // The last boundary passed: for "e", a combining accent and "x" with count 1, the first next()
    // returns 3, so the accent stays with its letter.
    std::int32_t end = clusters->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int32_t next = clusters->next();
        // The text ran out before count clusters were taken, so it fits whole.
        if (next == icu::BreakIterator::DONE)
            return std::string(text);
        end = next;
    }
    // Over UTF-8 text the iterator's positions are byte offsets.
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

} // namespace quarnvel
