#pragma once

#include "optimize/engine/OptimizeUserError.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Another application's preferences. Values travel as binary property-list bytes, so a
// store never interprets them.
class OptimizePreferenceAccess {
public:
    virtual ~OptimizePreferenceAccess() = default;

    // Nothing when the key has no value.
    [[nodiscard]] virtual OptimizeUserResult<std::optional<std::string>> read(
        std::string_view domain, std::string_view key) const = 0;
    // Stores the property list in value under key, or removes the key for nothing, and
    // makes the change durable before returning.
    [[nodiscard]] virtual OptimizeUserResult<void> write(
        const std::optional<std::string> &value, std::string_view domain, std::string_view key) const = 0;
};

} // namespace quarnvel
