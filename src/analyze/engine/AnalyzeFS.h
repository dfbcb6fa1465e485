#pragma once

#include "analyze/engine/AnalyzeError.h"
#include "analyze/engine/AnalyzeModel.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "analyze/engine/AnalyzeWalkError.h"
#include "platform/RawStat.h"
#include "platform/UniqueFd.h"
#include "platform/fs/FileRecord.h"

#include <cstdint>
#include <expected>
#include <fcntl.h>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The only way Analyze reaches the disk by path: component by component from "/", never
// following a link, opening directories only.
namespace quarnvel::AnalyzeFS {

// Read-only, non-blocking, no-follow, directory-only, close-on-exec.
inline constexpr int directoryOpenFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// A file URL with an absolute path, no NUL byte and no "." or ".." component.
[[nodiscard]] bool hasValidAncestry(const FileUrl &url);

[[nodiscard]] std::expected<void, AnalyzeError> validate(
    const FileUrl &url, const AnalyzeScanConfiguration &configuration);
[[nodiscard]] std::expected<UniqueFd, AnalyzeError> openPhysical(const FileUrl &url);
[[nodiscard]] std::expected<UniqueFd, AnalyzeError> openScopedDirectory(
    const FileUrl &url, const AnalyzeScanConfiguration &configuration);
[[nodiscard]] std::expected<FileRecord, AnalyzeError> record(const RawStat &stat, std::string relative);
// The sizes of the stat fit a record: record() fails exactly when this is false.
[[nodiscard]] bool sizesInRange(const RawStat &stat);

struct Listing {
    std::vector<std::string> names; // standard string order
    bool truncated = false;
};
using Cooperate = std::function<std::expected<void, AnalyzeWalkError>()>;

// The names of one directory, at most maximum of them; cooperate runs every 256 names.
[[nodiscard]] std::expected<Listing, AnalyzeWalkError> names(
    int fd, std::int64_t maximum, const Cooperate &cooperate, std::stop_token stop);

// The order of a listing's names: standard string order, then bytes for equivalent spellings.
[[nodiscard]] bool listingOrder(const std::string &a, const std::string &b);
// The same order of a walk's names, as a sort of indices (see WalkNameOrder): keys are made once.
void listingSort(std::span<const std::string_view> names, std::span<std::uint32_t> order);

// The display order: display bytes descending, then id ascending; stable.
[[nodiscard]] std::vector<AnalyzeEntry> sorted(std::vector<AnalyzeEntry> entries);

} // namespace quarnvel::AnalyzeFS
