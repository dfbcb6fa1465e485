#pragma once

#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "platform/RawStat.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

class AnalyzeReadAhead;
class AnalyzeReadTicket;
using SharedFd = std::shared_ptr<const UniqueFd>;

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

// Everything the walk asks the file system about one directory before it measures the
// directory's names: the descriptor and its status, the names in directory order, each name's
// no-follow status and the bulk reader's descriptor.
// Taken ahead of the walk on worker threads; the walk then consumes it in its own order.
struct AnalyzeDirectoryRead {
    int openError = 0; // errno of opening the directory below its parent
    SharedFd fd;
    SysResult<RawStat> stat = sysFailure("statx", EBADF);
    int listingError = 0; // errno of reading the listing
    std::vector<std::string> names; // directory order, one more than the limit at most
    // Strings of an earlier read, kept for long names: a worker's allocation freed on the walk's
    // thread costs more than the name's own work.
    std::vector<std::string> spareNames;
    // Per name; absent for a name that is excluded before any lookup.
    std::vector<std::optional<SysResult<RawStat>>> stats;
    // Indices of names in the listing order, when every name was kept; else empty.
    std::vector<std::uint32_t> order;
    std::optional<AnalyzeDirectorySummary> summary;
    // Reads of the summary's subdirectories already asked for, by the summary's index; the
    // walk enters them from the last, so these are the last few.
    std::vector<std::unique_ptr<AnalyzeReadTicket>> subdirectoryReads;
    // "." opened again for the bulk reader, and that descriptor's status.
    int bulkOpenError = 0;
    SysResult<RawStat> bulkStat = sysFailure("statx", EBADF);
    UniqueFd bulkFd;
};

struct AnalyzeDirectoryRequest {
    SharedFd parent;
    std::string name;
    FileUrl url;
    std::int64_t listingLimit = 0; // names kept: this many, and one more to tell truncation
    bool opensBulk = false; // only when a bulk reader will read batches from it
    bool summarizes = false;
    RawStat volume; // device and mount of the measured top-level child
    std::int64_t depth = 0;
    std::int64_t maximumDepth = 0; // subdirectories deeper than this are never read ahead
    std::string order; // where the walk reaches it, see AnalyzeReadAhead::orderBelow
    bool readsAhead = true; // asks for its subdirectories' reads as soon as they are known
};

// Opens the directory below its parent without following a link, then reads it. The names of
// a large directory are looked up together with the helpers, when given.
[[nodiscard]] AnalyzeDirectoryRead openAndReadDirectory(
    const AnalyzeDirectoryRequest &request, const AnalyzeScanConfiguration &configuration, AnalyzeReadAhead *helpers);
// Reads a directory that is already open.
[[nodiscard]] AnalyzeDirectoryRead readDirectory(SharedFd fd, const AnalyzeDirectoryRequest &request,
    const AnalyzeScanConfiguration &configuration, AnalyzeReadAhead *helpers);

} // namespace quarnvel
