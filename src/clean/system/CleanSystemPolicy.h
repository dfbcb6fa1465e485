#pragma once

#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemError.h"
#include "clean/system/CleanSystemSnapshot.h"
#include "platform/fs/FileRecord.h"

#include <array>
#include <chrono>
#include <string_view>

namespace quarnvel {

// Which entries of the fixed System Data folders may ever be removed, and how far a
// snapshot of one may be trusted. Pure: the reference time is passed in.
struct CleanSystemPolicy {
    CleanSystemPolicy() = delete;

    // Fragments that make an entry ineligible wherever they occur in "/" + its path.
    static const std::array<std::string_view, 22> protectedFragments;

    // path: the record's relative path as text, which every caller has already spelled.
    [[nodiscard]] static bool eligible(CleanSystemSourceID source, const FileRecord &record, std::string_view path,
        std::chrono::system_clock::time_point now);
    // The structural check of a snapshot against the fixed source table.
    [[nodiscard]] static CleanSystemResult<void> validateSnapshot(
        const CleanSystemSnapshot &snapshot, const CleanSystemConfiguration &configuration);
    // The reviewed snapshot against a fresh one; completeness is asked of the fresh one.
    [[nodiscard]] static CleanSystemResult<void> matchesReviewed(
        const CleanSystemSnapshot &expected, const CleanSystemSnapshot &current);
};

} // namespace quarnvel
