#pragma once

#include "aitools/engine/AIToolEnums.h"

#include <map>

namespace quarnvel {

// Per tool, the age in days after which its saved chats are offered; a tool without an
// entry has none offered.
struct AIToolRetention {
    static constexpr int minimumDays = 1;
    static constexpr int maximumDays = 36500;

    std::map<AIToolID, int> daysByTool;

    AIToolRetention() = default;
    // Values outside 1...36500 are dropped.
    explicit AIToolRetention(const std::map<AIToolID, int> &days);

    bool operator==(const AIToolRetention &) const = default;
};

} // namespace quarnvel
