#pragma once

#include "analyze/engine/AnalyzeModel.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

struct HomeLayout;

// The last measured result of each place and view on disk, one small JSON file per key,
// so a restart can show the saved map while the fresh scan runs. Every failure is silent:
// a result that cannot be saved is not cached, a foreign file reads as nothing. Pruning
// removes only the cache's own file names, and a linked cache folder is never used.
struct AnalyzeResultCache {
    std::string directory;
    int maximumFiles = 60;
    std::int64_t maximumEntries = 5'000;

    // "AnalyzeCache" in the account's data folder; nothing when the account has no home.
    [[nodiscard]] static std::optional<AnalyzeResultCache> production();
    [[nodiscard]] static AnalyzeResultCache inDataFolder(const HomeLayout &layout);

    // Results of more than maximumEntries entries are not written.
    void save(const AnalyzeScanResult &result, std::string_view mode) const;
    void save(const AnalyzeLargestFilesResult &result, std::string_view mode) const;
    // Only a version 1 file of exactly this mode and location.
    [[nodiscard]] std::optional<AnalyzeScanResult> loadFolderResult(
        const AnalyzeLocation &location, std::string_view mode) const;
    [[nodiscard]] std::optional<AnalyzeLargestFilesResult> loadLargestResult(
        const AnalyzeLocation &location, std::string_view mode) const;

    // The SHA-256 of the mode, a zero byte and the standardised location, in hex, ".json".
    [[nodiscard]] std::string file(const AnalyzeLocation &location, std::string_view mode) const;

private:
    enum class Creating { no, yes };

    [[nodiscard]] SysResult<UniqueFd> openFolder(Creating creating) const;
    template <typename Result> void saveResult(const Result &result, std::string_view mode) const;
    template <typename Result>
    [[nodiscard]] std::optional<Result> load(const AnalyzeLocation &location, std::string_view mode) const;
    void prune(int folder) const;
};

} // namespace quarnvel
