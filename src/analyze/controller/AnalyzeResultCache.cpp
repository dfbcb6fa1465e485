/*
 * Saves scan results as JSON files and reads them back, one file per mode and location. The public
 * save and load methods only pick the result type; saveResult() and load() do the work. Both reach
 * the folder through openFolder() and then name files relative to its descriptor, so the checks
 * made there hold for the reads, writes and removals that follow. A save encodes the result first,
 * then opens the folder, writes and prunes. A load believes a file only after its envelope repeats
 * the version, mode and location asked for.
 */
#include "analyze/controller/AnalyzeResultCache.h"

#include "analyze/engine/AnalyzeModelJson.h"
#include "foundation/JsonTextWriter.h"
#include "foundation/Sha256.h"
#include "platform/HomeLayout.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace quarnvel {

namespace {

// load() turns away a file with any other number, so raising this retires the results saved
// before.
constexpr int formatVersion = 1;
// Far above what 5,000 entries take, so only a damaged or foreign file reaches it.
constexpr std::size_t maximumFileBytes = 256u << 20;


// The names the cache gives its files: 64 lower-case hex digits and ".json".
bool isCacheFileName(std::string_view name)
{
    constexpr std::size_t digits = 64;
    return name.size() == digits + 5 && name.ends_with(".json")
        && std::ranges::all_of(
            name.substr(0, digits), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string lastComponent(const std::string &path)
{
    // Without a slash, rfind gives npos, and adding one wraps it to 0, so the whole text is
    // returned.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

// The folder itself is opened without following a link and must be ours: a cache folder
// replaced by a link to another folder is never written into or pruned.
SysResult<UniqueFd> AnalyzeResultCache::openFolder(Creating creating) const
{
    const auto slash = directory.rfind('/');
    // The folder needs a parent to be opened from: "cache" has no slash and "/cache" has it at 0,
    // so both are refused.
    if (slash == std::string::npos || slash == 0 || !sys::isPlainName(directory.substr(slash + 1)))
        return sysFailure("openat", EINVAL);
    const std::string parentPath = directory.substr(0, slash);
    const std::string name = directory.substr(slash + 1);
    // Only a save creates folders; a load that finds none fails and leaves the disk as it was.
    if (creating == Creating::yes) {
        if (auto made = sys::createDirectories(parentPath, 0700); !made)
            return std::unexpected(made.error());
    }
    const SysResult<UniqueFd> parent = sys::openat(AT_FDCWD, parentPath, O_RDONLY | O_DIRECTORY);
    if (!parent)
        return std::unexpected(parent.error());
    if (creating == Creating::yes) {
        // EEXIST is the usual case, since each save after the first finds the folder there.
        // Whether it is a folder of ours is settled below.
        if (auto made = sys::mkdirat(parent->get(), name, 0700); !made && made.error().code != EEXIST)
            return std::unexpected(made.error());
    }
    SysResult<UniqueFd> folder = sys::openDirectoryAt(parent->get(), name);
    if (!folder)
        return folder;
    const SysResult<RawStat> stat = sys::fstat(folder->get());
    if (!stat)
        return std::unexpected(stat.error());
    if (stat->owner != ::geteuid())
        return sysFailure("openat", EPERM);
    return folder;
}

std::optional<AnalyzeResultCache> AnalyzeResultCache::production()
{
    const SysResult<HomeLayout> layout = HomeLayout::production();
    if (!layout)
        return std::nullopt;
    return inDataFolder(*layout);
}

AnalyzeResultCache AnalyzeResultCache::inDataFolder(const HomeLayout &layout)
{
    return {layout.dataFolder + "/AnalyzeCache", 60, 5'000};
}

std::string AnalyzeResultCache::file(const AnalyzeLocation &location, std::string_view mode) const
{
    std::string input(mode);
    // The zero byte marks where the mode ends; without it, "ab" with "c" and "a" with "bc" would
    // give the same hash.
    input.push_back('\0');
    // "whole-disk" has no leading slash, so it cannot equal an absolute path.
    input += location.isWholeDisk() ? std::string("whole-disk") : path::standardized(location.url().path);
    return directory + "/" + sha256Hex(input) + ".json";
}

void AnalyzeResultCache::save(const AnalyzeScanResult &result, std::string_view mode) const
{
    saveResult(result, mode);
}

void AnalyzeResultCache::save(const AnalyzeLargestFilesResult &result, std::string_view mode) const
{
    saveResult(result, mode);
}

std::optional<AnalyzeScanResult> AnalyzeResultCache::loadFolderResult(
    const AnalyzeLocation &location, std::string_view mode) const
{
    return load<AnalyzeScanResult>(location, mode);
}

std::optional<AnalyzeLargestFilesResult> AnalyzeResultCache::loadLargestResult(
    const AnalyzeLocation &location, std::string_view mode) const
{
    return load<AnalyzeLargestFilesResult>(location, mode);
}

template <typename Result> void AnalyzeResultCache::saveResult(const Result &result, std::string_view mode) const
{
    // The limit itself still passes: at 5,000, a result of 5,000 entries is saved and one of 5,001
    // is not.
    if (static_cast<std::int64_t>(result.entries.size()) > maximumEntries)
        return;
    // The envelope's keys stay in this order; the value's keys are sorted.
    JsonTextWriter writer(result.entries.size() * 640 + 1024);
    writer.beginObject();
    writer.member("version", static_cast<std::int64_t>(formatVersion));
    writer.member("mode", mode);
    writer.key("location");
    writeJson(writer, result.location);
    writer.key("value");
    writeJson(writer, result);
    writer.endObject();
    if (writer.failed())
        return; // a name that cannot be encoded: the result is simply not cached
    // The text is complete before the folder is opened, so a result that cannot be encoded creates
    // nothing on disk.
    const std::string &bytes = writer.text();
    const SysResult<UniqueFd> folder = openFolder(Creating::yes);
    if (!folder)
        return;
    // A failed write returns before the pruning, so no older result is removed for one that was
    // not stored.
    if (!sys::writeFileAtomicallyAt(folder->get(), lastComponent(file(result.location, mode)), bytes, 0600))
        return;
    prune(folder->get());
}

template <typename Result>
std::optional<Result> AnalyzeResultCache::load(const AnalyzeLocation &location, std::string_view mode) const
{
    const SysResult<UniqueFd> folder = openFolder(Creating::no);
    if (!folder)
        return std::nullopt;
    const SysResult<std::string> bytes
        = sys::readFileAt(folder->get(), lastComponent(file(location, mode)), maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    const nlohmann::json envelope = nlohmann::json::parse(*bytes, nullptr, false);
    if (!envelope.is_object())
        return std::nullopt;
    const auto version = envelope.find("version");
    const auto storedMode = envelope.find("mode");
    const auto storedLocation = envelope.find("location");
    const auto value = envelope.find("value");
    // Presence and type are checked before get() is called below, as it throws on a value of the
    // wrong type.
    if (version == envelope.end() || storedMode == envelope.end() || storedLocation == envelope.end()
        || value == envelope.end() || !version->is_number_integer() || !storedMode->is_string())
        return std::nullopt;
    const std::optional<AnalyzeLocation> decodedLocation = analyzeFromJson<AnalyzeLocation>(*storedLocation);
    std::optional<Result> decoded = analyzeFromJson<Result>(*value);
    if (!decodedLocation || !decoded)
        return std::nullopt;
    // The file name already depends on mode and location, but a file can be copied or renamed to
    // another key's name. Paths that standardise alike also share one file, so the stored location
    // has to equal the one asked for.
    if (version->get<std::int64_t>() != formatVersion || storedMode->get<std::string>() != mode
        || *decodedLocation != location)
        return std::nullopt;
    return decoded;
}

void AnalyzeResultCache::prune(int folder) const
{
    const auto listed = sys::listDirectory(folder);
    if (!listed)
        return;
    struct Dated {
        std::string name;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
    };
    // Only the cache's own files count, and only they are ever removed.
    std::vector<Dated> items;
    for (const auto &entry : *listed) {
        if (!isCacheFileName(entry.name))
            continue;
        const SysResult<RawStat> stat = sys::statAt(folder, entry.name);
        if (stat)
            items.push_back({entry.name, stat->modifiedSeconds, stat->modifiedNanoseconds});
        else // an undated item counts as the oldest
            items.push_back({entry.name, std::numeric_limits<std::int64_t>::min(), 0});
    }
    if (static_cast<int>(items.size()) <= maximumFiles)
        return;
    // Newest first, by the time of modification. Loading does not rewrite a file, so what counts
    // is when a result was last saved, not when it was last shown.
    std::ranges::stable_sort(items, [](const Dated &a, const Dated &b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.nanoseconds > b.nanoseconds;
    });
    // The first maximumFiles items stay: with 60 allowed and 61 present, only index 60, the
    // oldest, goes.
    for (std::size_t i = static_cast<std::size_t>(maximumFiles); i < items.size(); ++i)
        (void)sys::unlinkat(folder, items[i].name, 0); // one that cannot go is skipped
}

} // namespace quarnvel
