/*
 * Turns names into ICU sort keys, whose byte order is the collation order, so that plain string
 * comparison sorts them. If the constructor gets no collator, key() falls back to the name itself.
 */
#include "foundation/NameCollation.h"

#include <algorithm>
#include <unicode/coll.h>

namespace quarnvel {

struct NameCollation::Collator {
    std::unique_ptr<icu::Collator> collator;
};

NameCollation::NameCollation()
    : m_collator(std::make_unique<Collator>())
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return;
    // Secondary strength ignores case but not accents: "a" and "A" share a key, "a" and "á" do
    // not.
    collator->setStrength(icu::Collator::SECONDARY);
    // Digit runs compare as numbers, so "file2" sorts before "file10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    m_collator->collator = std::move(collator);
}

NameCollation::~NameCollation() = default;

std::string NameCollation::key(const std::string &name) const
{
    const icu::Collator *collator = m_collator->collator.get();
    if (collator == nullptr)
        return name;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    std::string key(64, '\0');
    for (;;) {
        const int32_t length = collator->getSortKey(
            text, reinterpret_cast<std::uint8_t *>(key.data()), static_cast<int32_t>(key.size()));
        // ICU returns the full length even when the buffer is too small: a key of 100 bytes misses
        // the first 64, and the second round fits.
        if (length <= static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(std::max(length - 1, 0))); // without its closing zero
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

} // namespace quarnvel
