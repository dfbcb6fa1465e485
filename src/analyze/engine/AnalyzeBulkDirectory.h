#pragma once

#include "analyze/engine/AnalyzeWalkError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// One decoded record of a bulk attribute listing.
struct AnalyzeBulkEntry {
    enum ObjectType : std::uint32_t { regularFile = 1, directory = 2, symbolicLink = 5 };

    std::string name;
    std::optional<std::uint32_t> objectType;
    std::optional<std::uint64_t> fileID;
    std::optional<std::int64_t> modificationSeconds;
    std::optional<std::int64_t> modificationNanoseconds;
    std::int32_t errorCode = 0;
    std::optional<std::uint32_t> linkCount;
    std::optional<std::int64_t> allocatedBytes;
    std::optional<std::int64_t> logicalBytes;

    bool operator==(const AnalyzeBulkEntry &) const = default;
};

struct AnalyzeBulkError {
    [[nodiscard]] static std::string malformed(const std::string &message)
    {
        return "Invalid bulk filesystem metadata: " + message;
    }
    [[nodiscard]] static std::string filesystem(int code);
};

// A batch: the next entries, an empty list at the end of the folder, or nothing when the
// file system offers no bulk reading.
using AnalyzeBulkBatch = std::expected<std::optional<std::vector<AnalyzeBulkEntry>>, AnalyzeWalkError>;
using AnalyzeBulkBatchRead = std::function<AnalyzeBulkBatch(int fd)>;

// Lists folders in batches of packed attribute records. Linux has no bulk attribute call, so
// readBatch answers "not offered" and the walk lists folders its other way; parse is the
// checked decoder for such a buffer wherever one is produced.
class AnalyzeBulkDirectory {
public:
    static constexpr std::size_t bufferSize = 262'144;
    static constexpr std::uint32_t maximumRecords = 10'922;

    [[nodiscard]] AnalyzeBulkBatch readBatch(int fd, std::stop_token stop) const;

    // Decodes recordCount records; a record that breaks any rule fails the whole batch.
    [[nodiscard]] static std::expected<std::vector<AnalyzeBulkEntry>, AnalyzeWalkError> parse(
        std::span<const std::byte> buffer, std::uint32_t recordCount, std::stop_token stop = {});
};

} // namespace quarnvel
