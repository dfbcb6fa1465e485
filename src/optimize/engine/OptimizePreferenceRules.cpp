/*
 * Implements two preference repairs: removing override keys that are switched on, and dropping
 * search rules whose application is not found. Both check access, read, decide, and stop at a
 * count when only checking; otherwise they read again and compare bytes before writing, so a value
 * changed in between is left alone. The overrides are removed key by key, so a failure can leave
 * part of the work done and is reported with its count. The rules are replaced in a single write.
 */
#include "foundation/Utf8.h"
#include "optimize/engine/OptimizeUserMaintenance.h"
#include "platform/PropertyList.h"
#include "platform/SysError.h"

#include <algorithm>
#include <array>

namespace quarnvel {

namespace {

struct OverrideKey {
    std::string_view domain;
    std::string_view key;
};

constexpr std::array<OverrideKey, 4> legacyOverrideKeys {{
    {"NSGlobalDomain", "NSAppSleepDisabled"},
    {"com.apple.frameworks.diskimages", "skip-verify"},
    {"com.apple.frameworks.diskimages", "skip-verify-locked"},
    {"com.apple.frameworks.diskimages", "skip-verify-remote"},
}};

constexpr std::string_view spotlightDomain = "com.apple.spotlight";
constexpr std::string_view spotlightKey = "EnabledPreferenceRules";

OptimizeUserResult<PlistValue> parsedValue(const std::string &bytes)
{
    auto value = parsePropertyList(bytes);
    if (!value)
        return std::unexpected(OptimizeUserError::refused("A preference value is not a readable property list."));
    return std::move(*value);
}

// Numbers are on when not zero, but text is on only as 1, true or yes in any letter case: the
// integer 2 is on, the text "2" is off. Other types count as off.
bool turnedOn(const PlistValue &value)
{
    if (const bool *flag = value.get<bool>())
        return *flag;
    if (const std::int64_t *number = value.get<std::int64_t>())
        return *number != 0;
    if (const double *number = value.get<double>())
        return *number != 0;
    if (const std::string *text = value.get<std::string>()) {
        const std::string lower = asciiLowercase(*text);
        return lower == "1" || lower == "true" || lower == "yes";
    }
    return false;
}

} // namespace

OptimizeUserResult<OptimizeTaskOutcome> OptimizeUserMaintenance::legacyOverrides(
    TuneUpTask id, std::stop_token stop) const
{
    if (auto allowed = requirePreferences(); !allowed)
        return std::unexpected(allowed.error());
    struct Recorded {
        OverrideKey row;
        std::string bytes;
    };
    // Every key is read before the first one is removed, so an unreadable value in the fourth row
    // ends the task with the first three untouched.
    std::vector<Recorded> recorded;
    for (const OverrideKey &row : legacyOverrideKeys) {
        if (stop.stop_requested())
            return std::unexpected(OptimizeUserError::cancelled());
        std::optional<std::string> bytes = QV_TRY(environment.preferences->read(row.domain, row.key));
        if (!bytes)
            continue;
        const PlistValue value = QV_TRY(parsedValue(*bytes));
        if (turnedOn(value))
            recorded.push_back({row, std::move(*bytes)});
    }
    if (checkingOnly())
        return checkOnlyOutcome(id, static_cast<std::int64_t>(recorded.size()));

    std::int64_t changed = 0;
    for (const Recorded &item : recorded) {
        // The lambda catches the early returns of its steps, so an error or a stop request ends
        // only this removal and can still be reported together with the count so far.
        auto removed = [&]() -> OptimizeUserResult<void> {
            if (stop.stop_requested())
                return std::unexpected(OptimizeUserError::cancelled());
            const std::optional<std::string> now = QV_TRY(environment.preferences->read(item.row.domain, item.row.key));
            // A key that has vanished since the first read also differs from the recorded bytes
            // and is refused.
            if (now != item.bytes)
                return std::unexpected(OptimizeUserError::refused("Preferences changed during maintenance."));
            return environment.preferences->write(std::nullopt, item.row.domain, item.row.key);
        }();
        // Returned as an outcome, not as an error, to keep the count: if the second of three
        // removals fails, changed is 1.
        if (!removed)
            return OptimizeTaskOutcome {id, OptimizeTaskStatus::failed,
                removed.error().message() + " Completed preference changes are not rolled back.", changed};
        ++changed;
    }
    // Zero here means that no key was recorded, since a failed removal has already returned.
    if (changed == 0)
        return nothingToFixOutcome(id);
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::completed, std::nullopt, changed};
}

OptimizeUserResult<OptimizeTaskOutcome> OptimizeUserMaintenance::spotlightRules(
    TuneUpTask id, std::stop_token stop) const
{
    if (auto allowed = requirePreferences(); !allowed)
        return std::unexpected(allowed.error());
    const std::optional<std::string> bytes = QV_TRY(environment.preferences->read(spotlightDomain, spotlightKey));
    if (!bytes)
        return checkingOnly() ? checkOnlyOutcome(id, 0) : nothingToFixOutcome(id);
    const PlistValue value = QV_TRY(parsedValue(*bytes));
    const auto *list = value.get<PlistValue::Array>();
    // One entry that is not text refuses the whole list, and the loop below relies on this when it
    // dereferences each string. An empty list passes and ends as nothing to fix.
    const bool allTexts
        = list && std::ranges::all_of(*list, [](const PlistValue &rule) { return rule.get<std::string>(); });
    if (!allTexts)
        return std::unexpected(
            OptimizeUserError::refused("Search index rules have an unexpected value type; preserved unchanged."));

    PlistValue::Array kept;
    std::int64_t stale = 0;
    for (const PlistValue &entry : *list) {
        const std::string &rule = *entry.get<std::string>();
        // Only text shaped like a bundle identifier can be stale. "Notes" has no dot and is kept,
        // while "org.example.Gone" fails every text test and stays only if the application exists.
        // The lookup comes last, so it is made just for rules the text tests do not settle.
        const bool keep = rule.starts_with("System.") || rule.starts_with("com.apple.")
            || rule.find('.') == std::string::npos || rule.find(' ') != std::string::npos || rule.starts_with('.')
            || environment.applicationExists(rule);
        if (keep)
            kept.push_back(entry);
        else
            ++stale;
    }
    if (checkingOnly())
        return checkOnlyOutcome(id, stale);
    if (stale == 0)
        return nothingToFixOutcome(id);
    if (stop.stop_requested())
        return std::unexpected(OptimizeUserError::cancelled());
    const std::optional<std::string> again = QV_TRY(environment.preferences->read(spotlightDomain, spotlightKey));
    // The replacement is built from the first read, so writing it over a newer list would lose the
    // changes made since.
    if (again != bytes)
        return std::unexpected(OptimizeUserError::refused("Search index rules changed during maintenance."));
    // With nothing kept, the replacement stays empty and the write removes the key instead of
    // storing an empty list. Of five rules with two stale, three are stored and the outcome
    // reports 2.
    std::optional<std::string> replacement;
    if (!kept.empty())
        replacement = serializePropertyList(PlistValue(std::move(kept)), PropertyListFormat::binary);
    if (auto written = environment.preferences->write(replacement, spotlightDomain, spotlightKey); !written)
        return std::unexpected(written.error());
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::completed, std::nullopt, stale};
}

} // namespace quarnvel
