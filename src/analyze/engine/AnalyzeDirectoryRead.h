#pragma once

#include "platform/RawStat.h"
#include "platform/SysError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// What a directory's names add up to when every name is a plain case: looked up without error,
// on the measured volume, sizes in range, sums within range. The walk applies it at once where
// no budget can fall inside the directory, instead of taking the names one by one.
struct AnalyzeDirectorySummary {
    struct LinkedFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t allocated = 0;
        std::int64_t logical = 0;
    };
    // Regular files with one link, which no other name can count again.
    std::int64_t allocated = 0;
    std::int64_t logical = 0;
    std::vector<LinkedFile> linkedFiles; // regular files with several links, in listing order
    std::vector<std::uint32_t> directories; // indices of the subdirectories, in listing order
};

// One directory's names as the walk listed them, in its order, and each name's no-follow
// status, absent for a name excluded before any look-up.
struct AnalyzeDirectoryRead {
    // One per stat; past those, strings kept from earlier listings for their buffers.
    std::vector<std::string> names;
    std::vector<std::optional<SysResult<RawStat>>> stats;
    std::vector<std::uint32_t> order; // indices of the names in the listing order
    std::optional<AnalyzeDirectorySummary> summary;
};

// The summary of names that are all plain cases on the volume (device and mount) of the
// measured child; nothing when one is not.
[[nodiscard]] std::optional<AnalyzeDirectorySummary> summarizeNames(
    const AnalyzeDirectoryRead &read, const RawStat &volume);

} // namespace quarnvel
