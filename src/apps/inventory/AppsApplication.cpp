#include "apps/inventory/AppsApplication.h"

#include "apps/inventory/AppsTextFolding.h"
#include "clean/engine/CleanFS.h"

#include <algorithm>
#include <memory>
#include <unicode/coll.h>

namespace quarnvel {

namespace {

// Case-insensitive, digit runs by their numeric value ("App 2" before "App 10").
std::unique_ptr<icu::Collator> nameCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

int compareNames(const icu::Collator *collator, const std::string &a, const std::string &b)
{
    if (collator == nullptr)
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collator->compareUTF8(a, b, status);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

int compareNumbers(std::int64_t a, std::int64_t b)
{
    return a < b ? -1 : (a == b ? 0 : 1);
}

bool matches(const AppsApplication &app, const std::string &folded)
{
    if (foldedForSearch(app.bundleID.value_or(std::string {})).find(folded) != std::string::npos)
        return true;
    return std::any_of(app.searchNames.begin(), app.searchNames.end(),
        [&](const std::string &name) { return foldedForSearch(name).find(folded) != std::string::npos; });
}

} // namespace

bool AppsApplication::allowsRemoval() const
{
    return !restriction && !isRunning && metadataIsComplete && size.state == AppsMeasurementState::complete
        && snapshot.isComplete;
}

std::vector<AppsApplication> AppsInventoryResult::filtered(std::string_view query, AppsSort sort, bool ascending) const
{
    const std::string folded = foldedForSearch(trimmedText(query));
    std::vector<AppsApplication> passing;
    for (const AppsApplication &app : apps) {
        if (folded.empty() || matches(app, folded))
            passing.push_back(app);
    }

    const auto collator = sort == AppsSort::name ? nameCollator() : nullptr;
    const auto dateOf
        = [sort](const AppsApplication &app) { return sort == AppsSort::lastUsed ? app.lastUsed : app.installedAt; };
    std::stable_sort(passing.begin(), passing.end(), [&](const AppsApplication &a, const AppsApplication &b) {
        int order = 0;
        switch (sort) {
        case AppsSort::name:
            order = compareNames(collator.get(), a.displayName, b.displayName);
            break;
        case AppsSort::size:
            order = compareNumbers(a.size.allocatedBytes, b.size.allocatedBytes);
            break;
        case AppsSort::lastUsed:
        case AppsSort::installedAt: {
            const auto da = dateOf(a);
            const auto db = dateOf(b);
            // A dated application comes first in either direction.
            if (da.has_value() != db.has_value())
                return da.has_value();
            if (da && db)
                order = *da < *db ? -1 : (*da == *db ? 0 : 1);
            break;
        }
        }
        if (order != 0)
            return ascending ? order < 0 : order > 0;
        return a.id < b.id;
    });
    return passing;
}

AppsInventoryResult AppsInventoryResult::removing(const std::set<std::string> &appURLs) const
{
    AppsInventoryResult copy = *this;
    copy.id = Uuid::random();
    copy.apps.clear();
    for (const AppsApplication &app : apps) {
        if (!appURLs.contains(CleanFS::standardizedPath(app.url)))
            copy.apps.push_back(app);
    }
    return copy;
}

} // namespace quarnvel
