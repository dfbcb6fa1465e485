#pragma once

#include "aitools/engine/AIToolEnums.h"

#include <map>

namespace quarnvel {

class PropertyListStore;

// The per-tool chat ages kept in the application's preferences, a dictionary from the
// tool's text value to a whole number of days.
struct AIToolRetentionSetting {
    AIToolRetentionSetting() = delete;

    // Only whole numbers of days in 1...36500 under a known tool survive; anything else
    // (text, Booleans, fractions, other ranges, unknown keys) is dropped, never trusted.
    [[nodiscard]] static std::map<AIToolID, int> load(const PropertyListStore &store);
    // Writes the whole dictionary, an empty one too: the key is never removed.
    static void save(PropertyListStore &store, const std::map<AIToolID, int> &days);
};

} // namespace quarnvel
