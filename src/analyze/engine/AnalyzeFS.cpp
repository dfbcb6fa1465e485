/*
 * Guards and reads the file system for the scan: a path is first checked as text, then opened
 * through NoFollowFS, and later steps work on the open descriptor. openScopedDirectory chains
 * validate and openPhysical, then compares the folder's file system with that of its root. names
 * lists an open folder in listingOrder, while listingSort orders indices for callers that hold the
 * names as views. record refuses a status whose sizes do not fit before it builds a FileRecord.
 */
#include "analyze/engine/AnalyzeFS.h"

#include "foundation/StandardStringOrder.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace quarnvel::AnalyzeFS {

namespace {

// In 512-byte blocks 2^54 makes 2^63 bytes, one past the largest signed 64-bit value, so a block
// count must stay strictly below it.
constexpr std::uint64_t maximumBlocks = std::uint64_t {1} << 54;

bool sameFileSystem(const RawStat &a, const RawStat &b)
{
    // The device alone is not enough: a bind mount shows the same device under another mount ID.
    return a.device == b.device && a.mountId == b.mountId;
}

} // namespace

bool hasValidAncestry(const FileUrl &url)
{
    // A system call would end the path at a NUL and so open something other than the text that was
    // checked.
    if (!url.path.starts_with('/') || url.path.find('\0') != std::string::npos)
        return false;
    const auto pieces = pathComponents(url.path);
    // "/home/a/../b" is refused, because ".." can lead out of the folder the text seems to lie in.
    return std::none_of(pieces.begin(), pieces.end(), [](std::string_view p) { return p == "." || p == ".."; });
}

std::expected<void, AnalyzeError> validate(const FileUrl &url, const AnalyzeScanConfiguration &configuration)
{
    if (!hasValidAncestry(url) || !configuration.containsPath(url.path))
        return std::unexpected(AnalyzeError::refused("Path is outside the supported Analyze roots."));
    if (configuration.isFixture())
        return {};
    // Root is refused, and so is a process whose effective user differs from its real one, as
    // under setuid.
    if (configuration.uid() == 0 || configuration.uid() != ::getuid() || ::geteuid() != ::getuid())
        return std::unexpected(AnalyzeError::refused("Analyze requires the current ordinary account."));
    return {};
}

std::expected<UniqueFd, AnalyzeError> openPhysical(const FileUrl &url)
{
    if (!hasValidAncestry(url))
        return std::unexpected(AnalyzeError::refused("Analyze path has invalid ancestry."));
    auto opened = NoFollowFS::openAbsolute(url.path);
    if (!opened)
        return std::unexpected(AnalyzeError::filesystem(url.path, opened.error().code));
    return std::move(*opened);
}

std::expected<UniqueFd, AnalyzeError> openScopedDirectory(
    const FileUrl &url, const AnalyzeScanConfiguration &configuration)
{
    if (auto valid = validate(url, configuration); !valid)
        return std::unexpected(valid.error());
    auto fd = openPhysical(url);
    if (!fd)
        return fd;
    // A local volume inside a root is measured from its own top, which lies deeper than the root.
    std::optional<FileUrl> root = configuration.localVolumeOf(url.path);
    if (!root)
        root = configuration.rootOf(url.path);
    if (!root)
        return std::unexpected(AnalyzeError::refused("Folder is outside Analyze roots."));
    // A root needs no comparison with itself.
    if (url.path == root->path)
        return fd;
    auto rootFd = openPhysical(*root);
    if (!rootFd)
        return std::unexpected(rootFd.error());
    // Both statuses come from the open descriptors, so a path renamed meanwhile cannot change what
    // is compared.
    const auto folderStat = sys::fstat(fd->get());
    const auto rootStat = sys::fstat(rootFd->get());
    if (!folderStat || !rootStat || !sameFileSystem(*folderStat, *rootStat))
        return std::unexpected(AnalyzeError::refused("A folder on another filesystem is outside this Analyze root."));
    return fd;
}

bool sizesInRange(const RawStat &stat)
{
    return stat.blocks < maximumBlocks && stat.size <= static_cast<std::uint64_t>(INT64_MAX);
}

std::expected<FileRecord, AnalyzeError> record(const RawStat &stat, std::string relative)
{
    if (!sizesInRange(stat))
        return std::unexpected(AnalyzeError::refused("Filesystem size exceeds the supported range."));
    return FileRecord::fromStat(stat, std::move(relative));
}

std::expected<Listing, AnalyzeWalkError> names(
    int fd, std::int64_t maximum, const Cooperate &cooperate, std::stop_token stop)
{
    // From the folder's first name, wherever an earlier listing of this descriptor stopped.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return std::unexpected(AnalyzeWalkError::from(AnalyzeError::filesystem("directory listing", errno)));
    if (stop.stop_requested())
        return std::unexpected(AnalyzeWalkError::cancelled());

    Listing listing;
    std::optional<AnalyzeWalkError> ended;
    int sinceCooperation = 0;
    const auto listed = sys::forEachName(fd, [&](std::string_view name) {
        // Runs before the 257th name, the 513th and so on; a folder of 256 names or fewer never
        // calls cooperate.
        if (sinceCooperation == 256) {
            sinceCooperation = 0;
            if (cooperate) {
                if (auto cooperated = cooperate(); !cooperated) {
                    ended = cooperated.error();
                    return false;
                }
            }
        }
        // Set only when a name beyond the limit turns up: with a maximum of 3, a folder of exactly
        // 3 names is not truncated. The names kept are the first ones the folder gave, not the
        // first in sorted order.
        if (static_cast<std::int64_t>(listing.names.size()) >= maximum) {
            listing.truncated = true;
            return false;
        }
        listing.names.emplace_back(name);
        ++sinceCooperation;
        if (stop.stop_requested()) {
            ended = AnalyzeWalkError::cancelled();
            return false;
        }
        return true;
    });
    // Returning false merely stops the listing; ended holds the reason and is therefore looked at
    // first.
    if (ended)
        return std::unexpected(*ended);
    if (!listed)
        return std::unexpected(AnalyzeWalkError::from(AnalyzeError::filesystem("directory listing", listed.error().code)));
    std::sort(listing.names.begin(), listing.names.end(), listingOrder);
    return listing;
}

bool listingOrder(const std::string &a, const std::string &b)
{
    const int order = standardCompare(a, b);
    // Names that compare equal but differ in bytes fall back to byte order, so the result does not
    // depend on the order the file system gave.
    return order != 0 ? order < 0 : a < b;
}

// Rearranges order only; each index in it must be below names.size().
void listingSort(std::span<const std::string_view> names, std::span<std::uint32_t> order)
{
    // A plain ASCII name is its own sort key behind a zero byte, so only the other names, few in
    // a usual folder, are composed: once each, not at every comparison.
    const auto ascii = [](std::string_view name) {
        return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (std::all_of(names.begin(), names.end(), ascii)) {
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
        return;
    }
    // A key left empty marks a plain ASCII name, which keyOf then reads straight from names.
    std::vector<std::string> keys(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!ascii(names[i]))
            keys[i] = standardSortKey(names[i]);
    }
    // Splitting off the first byte lets "b" compare as a zero byte followed by "b" without
    // building that string. The views point into keys and names, which must stay unchanged during
    // the sort.
    const auto keyOf = [&](std::uint32_t i) -> std::pair<char, std::string_view> {
        if (keys[i].empty())
            return {'\0', names[i]};
        return {keys[i].front(), std::string_view(keys[i]).substr(1)};
    };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto keyA = keyOf(a);
        const auto keyB = keyOf(b);
        return keyA != keyB ? keyA < keyB : names[a] < names[b];
    });
}

std::vector<AnalyzeEntry> sorted(std::vector<AnalyzeEntry> entries)
{
    // Largest first, with equal sizes ordered by id; entries that tie on both keep their incoming
    // order.
    std::stable_sort(entries.begin(), entries.end(), [](const AnalyzeEntry &a, const AnalyzeEntry &b) {
        if (a.measurement.displayBytes != b.measurement.displayBytes)
            return a.measurement.displayBytes > b.measurement.displayBytes;
        return standardCompare(a.id, b.id) < 0;
    });
    return entries;
}

} // namespace quarnvel::AnalyzeFS
