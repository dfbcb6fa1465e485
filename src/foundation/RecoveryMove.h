#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// One move a feature made; only moves into the user's Trash are recorded.
struct RecoveryMove {
    std::string original;
    std::string trashed;
    std::optional<std::int64_t> bytes;
};

} // namespace quarnvel
