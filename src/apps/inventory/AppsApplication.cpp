/*
 * Decides whether an application may be removed, builds and recognizes the quit sentence, and
 * derives searched, sorted or reduced lists from an inventory. Filtering folds the query, collects
 * the positions of matching applications, sorts those positions by prepared keys or fields, and
 * only then copies the applications. The inventory itself stays unchanged, since its methods are
 * const and return new values. Keys from listKeys() can be reused across queries as long as the
 * inventory they were made from stays the same.
 */
#include "apps/inventory/AppsApplication.h"

#include "foundation/TextFolding.h"
#include "foundation/NameCollation.h"
#include "platform/PathText.h"

#include <algorithm>
#include <stdexcept>

namespace quarnvel {

namespace {

// Compares rather than subtracts, because the difference of two 64-bit values can overflow.
int compareNumbers(std::int64_t a, std::int64_t b)
{
    return a < b ? -1 : (a == b ? 0 : 1);
}

} // namespace

std::string quitBeforeUninstalling(const std::string &name)
{
    // isQuitSentence() recognizes this sentence by its start and end, so both wordings must change
    // together.
    return "Quit " + name + " before uninstalling it.";
}

bool isQuitSentence(std::string_view text)
{
    return text == quitThisApp || (text.starts_with("Quit ") && text.ends_with(" before uninstalling it."));
}

// Expects a query folded like the search texts; a hit anywhere inside one of them is enough.
bool AppsListKeys::matches(std::string_view foldedQuery) const
{
    return std::ranges::any_of(
        searchTexts, [&](const std::string &text) { return text.find(foldedQuery) != std::string::npos; });
}

bool AppsApplication::allowsRemoval() const
{
    // An incomplete measurement or snapshot refuses removal just as a restriction or a running
    // application does.
    return !restriction && !isRunning && metadataIsComplete && size.state == AppsMeasurementState::complete
        && snapshot.isComplete;
}

// keys[i] belongs to apps[i]; filtered() relies on this order.
std::vector<AppsListKeys> AppsInventoryResult::listKeys() const
{
    const NameCollation collation;
    std::vector<AppsListKeys> keys;
    keys.reserve(apps.size());
    for (const AppsApplication &app : apps) {
        AppsListKeys &prepared = keys.emplace_back();
        prepared.searchTexts.push_back(foldedForSearch(app.bundleID.value_or(std::string {})));
        for (const std::string &name : app.searchNames)
            prepared.searchTexts.push_back(foldedForSearch(name));
        // The collation work is done once per application here, so sorting by name only compares
        // finished keys.
        prepared.nameKey = collation.key(app.displayName);
    }
    return keys;
}

std::vector<AppsApplication> AppsInventoryResult::filtered(std::string_view query, AppsSort sort, bool ascending) const
{
    return filtered(query, sort, ascending, listKeys());
}

std::vector<AppsApplication> AppsInventoryResult::filtered(
    std::string_view query, AppsSort sort, bool ascending, const std::vector<AppsListKeys> &keys) const
{
    // This compares counts only, so the caller has to keep the keys together with their inventory.
    if (keys.size() != apps.size())
        throw std::invalid_argument("list keys of another inventory");
    const std::string folded = foldedForSearch(trimmedText(query));
    // Ordered by position and copied once.
    std::vector<std::size_t> passing;
    passing.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (folded.empty() || keys[i].matches(folded))
            passing.push_back(i);
    }

    const auto dateOf
        = [sort](const AppsApplication &app) { return sort == AppsSort::lastUsed ? app.lastUsed : app.installedAt; };
    std::stable_sort(passing.begin(), passing.end(), [&](std::size_t ia, std::size_t ib) {
        const AppsApplication &a = apps[ia];
        const AppsApplication &b = apps[ib];
        int order = 0;
        switch (sort) {
        case AppsSort::name:
            order = keys[ia].nameKey.compare(keys[ib].nameKey);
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
            // Without a date on either side order stays 0, and the id decides.
            if (da && db)
                order = *da < *db ? -1 : (*da == *db ? 0 : 1);
            break;
        }
        }
        // The direction turns only real differences; ties go by ascending id either way. Sizes
        // a=5, b=5, c=9 give a, b, c ascending and c, a, b descending.
        if (order != 0)
            return ascending ? order < 0 : order > 0;
        return a.id < b.id;
    });
    std::vector<AppsApplication> shown;
    shown.reserve(passing.size());
    for (std::size_t i : passing)
        shown.push_back(apps[i]);
    return shown;
}

AppsInventoryResult AppsInventoryResult::removing(const std::set<std::string> &appURLs) const
{
    AppsInventoryResult copy = *this;
    // The reduced list gets an id of its own, so it can be told from the inventory it was copied
    // from.
    copy.id = Uuid::random();
    copy.apps.clear();
    for (const AppsApplication &app : apps) {
        // Only the application's path is standardized here; the set must already hold standardized
        // paths to match.
        if (!appURLs.contains(path::standardized(app.url)))
            copy.apps.push_back(app);
    }
    return copy;
}

} // namespace quarnvel
