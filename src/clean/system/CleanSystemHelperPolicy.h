#pragma once

#include "clean/engine/CleanSystemError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnvel {

// What the root-owned policy file binds the helper to: one account and the exact bytes of
// one build of this program.
struct CleanSystemHelperPolicy {
    std::int64_t version = 1;
    std::uint32_t uid = 0;
    std::string username;
    std::string binarySHA256; // 64 lower-case hexadecimal digits
    std::string bundleIdentifier;

    // Compact JSON with sorted keys: the same policy always gives the same bytes.
    [[nodiscard]] std::string data() const;
    // All five keys are required.
    [[nodiscard]] static CleanSystemResult<CleanSystemHelperPolicy> fromData(std::string_view bytes);
    [[nodiscard]] CleanSystemResult<void> validate() const;

    bool operator==(const CleanSystemHelperPolicy &) const = default;
};

} // namespace quarnvel
