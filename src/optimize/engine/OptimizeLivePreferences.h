#pragma once

#include "optimize/engine/OptimizePreferenceAccess.h"

namespace quarnvel {

// The preference domains of one account's applications, through the one typed store:
// Library/Preferences/<domain>.plist below the home, ".GlobalPreferences" for
// "NSGlobalDomain".
class OptimizeLivePreferences final : public OptimizePreferenceAccess {
public:
    explicit OptimizeLivePreferences(std::string home);
    // The current account, its home from the password database.
    [[nodiscard]] static OptimizeLivePreferences production();

    [[nodiscard]] OptimizeUserResult<std::optional<std::string>> read(
        std::string_view domain, std::string_view key) const override;
    // A value that is not a property list, or a domain file that exists but does not
    // parse, is refused and left as it is.
    [[nodiscard]] OptimizeUserResult<void> write(
        const std::optional<std::string> &value, std::string_view domain, std::string_view key) const override;

private:
    std::string m_home;
};

} // namespace quarnvel
