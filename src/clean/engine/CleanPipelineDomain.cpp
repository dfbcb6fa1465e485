/*
 * Decides whether system items may take part in a run, and refuses item lists with repeated
 * identities, sizes that cannot be summed or overlapping paths. The functions keep no state and
 * leave the items unchanged. The system configuration also tells the overlap test which items come
 * from separate sources.
 */
#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanPipelineDomain.h"
#include "platform/PathText.h"
#include "platform/fs/NoFollowFS.h"


#include <set>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::int64_t maximumSystemEntries = 1'000'000;
constexpr std::int64_t maximumSystemDepth = 64;

} // namespace

std::optional<CleanSystemConfiguration> CleanPipelineDomain::systemConfiguration(
    const std::string &home, const std::optional<CleanSystemConfiguration> &requested)
{
    // Returned before the account tests, so neither the user nor the home folder is compared for a
    // fixture.
    if (requested && requested->fixtureRoot)
        return requested;
    const uid_t uid = ::getuid();
    const auto current = NoFollowFS::currentHome();
    // Root is refused, and so is a process whose real and effective users differ.
    if (!current || uid == 0 || uid != ::geteuid() || home != *current)
        return std::nullopt;
    CleanSystemConfiguration candidate = requested.value_or(CleanSystemConfiguration {
        uid, std::chrono::system_clock::now(), maximumSystemEntries, maximumSystemDepth, std::nullopt});
    // Only a requested configuration can fail here, as the default one is built with this uid.
    if (candidate.uid != uid)
        return std::nullopt;
    return candidate;
}

CleanResult<void> CleanPipelineDomain::uniqueItems(const std::vector<CleanItem> &items)
{
    std::set<std::string> identities;
    for (const CleanItem &item : items)
        identities.insert(item.id);
    // The set drops repeats: identities a, b, a leave two entries for three items.
    if (identities.size() < items.size())
        return std::unexpected(CleanEngineError::invalidPlan("Duplicate Clean item identity."));
    // Adds up one kind of size over the items. Negative values are refused one by one, or they
    // could hide behind a larger positive sum.
    const auto fits = [&](auto size) {
        std::int64_t sum = 0;
        for (const CleanItem &item : items) {
            const std::int64_t value = size(item);
            if (value < 0 || __builtin_add_overflow(sum, value, &sum))
                return false;
        }
        return true;
    };
    if (!fits([](const CleanItem &i) { return i.allocatedBytes; })
        || !fits([](const CleanItem &i) { return i.reportedBytes.value_or(i.allocatedBytes); })
        || !fits([](const CleanItem &i) { return i.logicalBytes; }))
        return std::unexpected(CleanEngineError::invalidPlan("Combined Clean size exceeds the supported range."));
    return {};
}

bool CleanPipelineDomain::equivalent(const CleanItem &a, const CleanItem &b)
{
    return a == b;
}

CleanResult<void> CleanPipelineDomain::nonoverlapping(
    const std::vector<CleanItem> &items, const std::optional<CleanSystemConfiguration> &system)
{
    // Two different System Data sources never share an entry, even where one folder holds
    // the other's: the log folder's walk leaves out the journal folder inside it.
    const auto distinctSources = [&](const CleanItem &a, const CleanItem &b) {
        // Without a system configuration no item has a source, so every pair goes through the path
        // test.
        const auto first = system ? system->source(a) : std::nullopt;
        const auto second = system ? system->source(b) : std::nullopt;
        return first && second && *first != *second;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (distinctSources(items[i], items[j]))
                continue;
            // Both spellings are compared, so an overlap that shows only after standardising is
            // still caught.
            if (path::overlaps(items[i].url, items[j].url)
                || path::overlaps(
                    path::standardized(items[i].url), path::standardized(items[j].url)))
                return std::unexpected(CleanEngineError::invalidPlan("User and system selections overlap."));
        }
    }
    return {};
}

} // namespace quarnvel
