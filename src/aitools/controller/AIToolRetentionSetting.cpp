/*
 * Translates the ages between the controller's map and one dictionary in the preferences. Loading
 * judges each entry by itself, so a bad one does not cost the others. Saving replaces the
 * dictionary as a whole.
 */
#include "aitools/controller/AIToolRetentionSetting.h"

#include "aitools/engine/AIToolRetention.h"
#include "foundation/PreferenceKeys.h"
#include "platform/PropertyListStore.h"

#include <cmath>
#include <optional>

namespace quarnvel {

namespace {

// Accepts 30 and 30.0 alike, while 30.5 fails the trunc test. The range is checked on the double,
// before the cast, because casting a value too large for int is undefined.
std::optional<int> days(const PlistValue &value)
{
    std::optional<double> number;
    if (const std::int64_t *whole = value.get<std::int64_t>())
        number = static_cast<double>(*whole);
    else if (const double *real = value.get<double>(); real && std::isfinite(*real) && std::trunc(*real) == *real)
        number = *real;
    if (!number || *number < AIToolRetention::minimumDays || *number > AIToolRetention::maximumDays)
        return std::nullopt;
    return static_cast<int>(*number);
}

} // namespace

std::map<AIToolID, int> AIToolRetentionSetting::load(const PropertyListStore &store)
{
    std::map<AIToolID, int> kept;
    const std::optional<PlistValue> stored = store.value(preferenceKeys::aiRetentionDays);
    // Points into stored, which must live until the loop ends. A missing key or another type
    // yields an empty map.
    const PlistValue::Dictionary *dictionary = stored ? stored->get<PlistValue::Dictionary>() : nullptr;
    if (!dictionary)
        return kept;
    for (const auto &[key, value] : *dictionary) {
        const std::optional<AIToolID> tool = fromString<AIToolID>(key);
        const std::optional<int> count = days(value);
        if (tool && count)
            kept[*tool] = *count;
    }
    return kept;
}

void AIToolRetentionSetting::save(PropertyListStore &store, const std::map<AIToolID, int> &days)
{
    PlistValue::Dictionary dictionary;
    // Written as 64-bit integers, the type days() tries first when loading.
    for (const auto &[tool, count] : days)
        dictionary[std::string(toString(tool))] = PlistValue(std::int64_t {count});
    // A failed write leaves the old setting for the next launch; this session keeps its own.
    (void)store.setValue(preferenceKeys::aiRetentionDays, std::move(dictionary));
}

} // namespace quarnvel
