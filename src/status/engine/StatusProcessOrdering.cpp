/*
 * Sorts process groups by name, by a figure or by pid, in either direction. Names go through an
 * ICU collator made once per sort; figures and pids are compared directly. Each comparison first
 * yields a negative, zero or positive order, and the direction is applied to its sign, so equal
 * items never both claim to come first.
 */
#include "status/engine/StatusProcessOrdering.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unicode/coll.h>

namespace quarnvel {

namespace {

// The user's locale, letter case ignored (secondary strength keeps accents apart).
std::unique_ptr<icu::Collator> nameCollator()
{
    // The C locale's collation orders every capital before every small letter.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX")
        locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator the names are still sorted, byte by byte.
    if (U_FAILURE(status))
        return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

int compareNames(const icu::Collator *collator, const std::string &a, const std::string &b)
{
    if (collator == nullptr)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collator->compareUTF8(a, b, status);
    return U_FAILURE(status) ? a.compare(b) : static_cast<int>(result);
}

// Gives -1, 0 or 1, so figures and names can share the same sign test.
template <typename T> int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::vector<StatusProcessGroup> StatusProcessOrdering::sorted(
    std::vector<StatusProcessGroup> groups, StatusProcessSort key, bool ascending)
{
    // Loading a collator is wasted work for the other keys, which leave it null.
    const auto collator = key == StatusProcessSort::name ? nameCollator() : nullptr;
    const auto byPID = [ascending](const StatusProcessGroup &a, const StatusProcessGroup &b) {
        return ascending ? a.leaderPID < b.leaderPID : a.leaderPID > b.leaderPID;
    };
    // Figures: ties keep the lower pid first in both directions.
    const auto byFigure = [ascending](int order, const StatusProcessGroup &a, const StatusProcessGroup &b) {
        // With equal CPU, pid 10 stands before pid 20 whether ascending or descending.
        if (order == 0)
            return a.leaderPID < b.leaderPID;
        return ascending ? order < 0 : order > 0;
    };
    std::ranges::stable_sort(groups, [&](const StatusProcessGroup &a, const StatusProcessGroup &b) {
        switch (key) {
        case StatusProcessSort::name: {
            const int order = compareNames(collator.get(), a.name, b.name);
            // Names that differ only in letter case tie here, and unlike figures their pids follow
            // the chosen direction.
            if (order == 0)
                return byPID(a, b);
            return ascending ? order < 0 : order > 0;
        }
        case StatusProcessSort::memory:
            return byFigure(compareValues(a.memoryBytes, b.memoryBytes), a, b);
        case StatusProcessSort::cpu:
            return byFigure(compareValues(a.cpuPercent, b.cpuPercent), a, b);
        case StatusProcessSort::power:
            return byFigure(compareValues(a.powerWatts, b.powerWatts), a, b);
        case StatusProcessSort::pid:
            return byPID(a, b);
        }
        // Reached only by a key outside the enum; all groups then tie and the stable sort keeps
        // their order.
        return false;
    });
    return groups;
}

} // namespace quarnvel
