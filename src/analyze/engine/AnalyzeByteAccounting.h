#pragma once

#include "analyze/engine/AnalyzeWalkError.h"

#include <cstdint>
#include <expected>
#include <unordered_set>

namespace quarnvel {

// The byte sums of one top-level child; a file that several hard links name is counted once.
struct AnalyzeByteAccounting {
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity &) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity &identity) const noexcept
        {
            return std::hash<std::uint64_t>()(identity.device * 0x9e3779b97f4a7c15ULL ^ identity.inode);
        }
    };

    std::unordered_set<Identity, IdentityHash> seen;
    std::int64_t allocated = 0;
    std::int64_t logical = 0;

    // Adds the file's bytes the first time it is met; sums never wrap. Only a file with several
    // links can be met twice, so only such files are remembered.
    [[nodiscard]] std::expected<void, AnalyzeWalkError> addFile(
        Identity identity, std::uint64_t links, std::int64_t allocatedBytes, std::int64_t logicalBytes);
};

} // namespace quarnvel
