/*
 * Finds simulator folders whose contents can be generated again, and checks a single such folder
 * afresh on request. Discovery opens the device root below the home folder, takes the UUID-named
 * entries, reads each device's plist and probes a fixed table of subpaths; validation starts from
 * one path and goes through the same plist check and table. Folders are opened from descriptors
 * already held, and path strings serve for results and issues. In discovery, trouble below the
 * home folder becomes an issue and the search continues where it can, while cancellation ends it.
 */
#include "clean/engine/CleanSimulatorCatalog.h"

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanRoot.h"
#include "foundation/Uuid.h"
#include "platform/NoFollowPath.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

using Kind = CleanSimulatorCatalog::Kind;

struct GeneratedPath {
    std::string_view path;
    Kind kind;
    std::string_view label;
};

// Paths are relative to a device folder. Their last components must stay distinct, because
// folderLabel finds a row by that component alone. The row order is not path order, so discover
// sorts its candidates at the end.
constexpr std::array<GeneratedPath, 5> generatedPaths {{
    {"data/private/var/MobileAsset/AssetsV2", Kind::simulatorAssetStore, "Downloaded assets"},
    {"data/var/db/diagnostics", Kind::simulatorLogs, "System logs"},
    {"data/var/db/uuidtext", Kind::simulatorLogs, "Log symbols"},
    {"data/Library/Caches", Kind::simulatorCaches, "Caches"},
    {"data/tmp", Kind::simulatorCaches, "Temporary files"},
}};

// validateCandidate relies on there being four components here: index 4 of a home-relative path is
// then the device UUID, and the subpath begins at index 5.
const std::vector<std::string> deviceComponents {"Library", "Developer", "CoreSimulator", "Devices"};
// Ceiling of 8 MiB on the plist size, whatever limit the caller passes.
constexpr std::int64_t largestPlistBound = 8'388'608;
constexpr std::size_t chunkBytes = 16'384;
constexpr const char *devicePlist = "device.plist";
constexpr const char *plistWord = "Simulator device.plist";
constexpr ListingWords listingWords {"Simulator directory descriptor", "Simulator directory listing"};

CleanEngineError invalid(std::string message)
{
    return CleanEngineError::invalidSource(std::move(message));
}

// Kept apart from invalid because discover passes over an ineligible device silently, whereas an
// invalid one is reported as an issue.
CleanEngineError ineligible()
{
    return CleanEngineError::ineligible(
        "Simulator device is active, deleted, or unavailable; scan again after it is shut down.");
}

CleanResult<UniqueFd> openComponents(int fd, std::span<const std::string> components, const std::stop_token &stop)
{
    return NoFollowFS::openDirectoryBeneath(fd, components, stop, "Simulator directory descriptor");
}

struct Metadata {
    CleanSimulatorCatalog::DeviceIdentity identity;
    std::string displayName;
};

// A failed stat counts as a mismatch. Both records are built with the same name, so a difference
// comes from the file's metadata.
bool ownedRecordMatches(const SysResult<RawStat> &stat, uid_t uid, const FileRecord &expected)
{
    return stat && stat->owner == uid && FileRecord::fromStat(*stat, devicePlist) == expected;
}

// Reads device.plist below the open device folder, pinned: the file read is the file
// that was checked, and it did not change while it was read.
CleanResult<Metadata> deviceMetadata(
    int deviceFd, const std::string &uuid, uid_t uid, std::int64_t maximumPlistBytes, const std::stop_token &stop)
{
    auto device = sys::fstat(deviceFd);
    if (!device)
        return std::unexpected(CleanEngineError::posix("Simulator device", device.error().code));
    if (!device->isDirectory() || device->owner != uid)
        return std::unexpected(invalid("Simulator device directory is not owned by the configured user."));

    // Zero or a negative limit becomes 1, which also makes the later conversions to unsigned types
    // lossless.
    const std::int64_t bound = std::clamp<std::int64_t>(maximumPlistBytes, 1, largestPlistBound);
    auto seen = sys::statAt(deviceFd, devicePlist);
    if (!seen)
        return std::unexpected(CleanEngineError::posix(plistWord, seen.error().code));
    // Checked before opening, so that a link, a special file, an empty file or an oversized one is
    // turned away without being read.
    if (!seen->isRegular() || seen->owner != uid || seen->links != 1 || seen->size < 1
        || seen->size > static_cast<std::uint64_t>(bound))
        return std::unexpected(invalid("Simulator device.plist must be an owned, regular, single-link file within "
                                       "the metadata size limit."));
    const FileRecord plistRecord = FileRecord::fromStat(*seen, devicePlist);

    // O_NOFOLLOW refuses a symbolic link put in place since the stat, and O_NONBLOCK keeps the
    // open from hanging if a FIFO took the name.
    auto file = sys::openKeepingAccessTime(deviceFd, devicePlist, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file)
        return std::unexpected(CleanEngineError::posix(plistWord, file.error().code));
    // Ties the open descriptor to the entry examined by name; without this, a file swapped in
    // between would be read unchecked.
    if (!ownedRecordMatches(sys::fstat(file->get()), uid, plistRecord))
        return std::unexpected(invalid("Simulator device.plist changed while being opened."));

    std::string bytes;
    std::array<char, chunkBytes> chunk {};
    // One byte more than the bound lets a single read reveal growth: with a bound of 100, up to
    // 101 bytes are requested. Large bounds use the full 16384-byte chunk.
    const std::size_t chunkSize = std::min<std::size_t>(static_cast<std::size_t>(bound) + 1, chunkBytes);
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        const ssize_t n = retryOnInterrupt([&] { return ::read(file->get(), chunk.data(), chunkSize); });
        if (n < 0)
            return std::unexpected(CleanEngineError::posix(plistWord, errno));
        if (n == 0)
            break;
        // Tested before appending, so the buffer does not grow past the bound even if the file
        // does.
        if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(bound))
            return std::unexpected(invalid("Simulator device.plist grew beyond the metadata size limit."));
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    // The descriptor shows changes to the file that was read, the name shows a replacement by
    // another file, and the byte count shows a short read. All three must agree before the
    // contents are parsed.
    if (!ownedRecordMatches(sys::fstat(file->get()), uid, plistRecord)
        || !ownedRecordMatches(sys::statAt(deviceFd, devicePlist), uid, plistRecord) || bytes.size() != seen->size)
        return std::unexpected(invalid("Simulator device.plist changed during inspection."));

    const auto plist = parsePropertyList(bytes);
    if (!plist)
        return std::unexpected(invalid("Simulator device.plist is not a readable property list."));
    if (!plist->get<PlistValue::Dictionary>())
        return std::unexpected(invalid("Simulator device.plist is not a dictionary."));
    const PlistValue *state = plist->member("state");
    const PlistValue *deleted = plist->member("isDeleted");
    // A missing or non-integer state makes the device ineligible, but a missing or non-boolean
    // isDeleted counts as not deleted.
    if (!state || !state->get<std::int64_t>() || *state->get<std::int64_t>() != 1
        || (deleted && deleted->get<bool>() && *deleted->get<bool>()))
        return std::unexpected(ineligible());
    const PlistValue *name = plist->member("name");
    if (!name || !name->get<std::string>() || name->get<std::string>()->empty())
        return std::unexpected(invalid("Simulator device name is missing or empty."));

    Metadata metadata;
    metadata.displayName = *name->get<std::string>();
    // The runtime is optional: when it is absent or cannot be shortened, the device name stands
    // alone.
    if (const PlistValue *runtime = plist->member("runtime"); runtime && runtime->get<std::string>()) {
        if (auto shortName = CleanSimulatorCatalog::runtimeDisplayName(*runtime->get<std::string>()))
            metadata.displayName += " · " + *shortName;
    }
    // Records the folder and the plist as they were examined, so that a later check can be
    // compared with this one. The folder's record has an empty name.
    metadata.identity = {uuid, FileRecord::fromStat(*device, ""), plistRecord};
    return metadata;
}

CleanScanIssue issueFor(std::string path, const CleanEngineError &error)
{
    return {std::move(path), error.message(), std::nullopt};
}

} // namespace

std::string_view toString(CleanSimulatorCatalog::Kind kind)
{
    switch (kind) {
    case Kind::simulatorAssetStore:
        return "simulatorAssetStore";
    case Kind::simulatorLogs:
        return "simulatorLogs";
    case Kind::simulatorCaches:
        return "simulatorCaches";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is not handled.
    return {};
}

// The simulator flag and the unlinkEntries policy send this root through the linked-entry check in
// CleanScanRun::walk before it is measured.
CleanScanRoot CleanSimulatorCatalog::Candidate::root() const
{
    CleanScanRoot root;
    root.url = url;
    root.category = CleanCategory::developerTools;
    root.displayName = displayName + " · " + folderLabel(url);
    root.safety = CleanSafety::recommended;
    root.isSimulatorGenerated = true;
    root.linkPolicy = CleanLinkPolicy::unlinkEntries;
    return root;
}

// Compares only the last component: a path ending in "data/tmp" gives "Temporary files". A path
// that matches no row keeps its own last name, and one without components gives an empty label.
std::string CleanSimulatorCatalog::folderLabel(const std::string &url)
{
    const auto parts = nofollow::pathComponents(url);
    const std::string last = parts.empty() ? std::string() : parts.back();
    for (const GeneratedPath &row : generatedPaths) {
        if (nofollow::pathComponents(row.path).back() == last)
            return std::string(row.label);
    }
    return last;
}

// Takes the part after the last dot and splits it at hyphens: "a.b.iOS-17-2" gives "iOS", "17" and
// "2", joined as "iOS 17.2". Without a hyphenated version there is no name.
std::optional<std::string> CleanSimulatorCatalog::runtimeDisplayName(std::string_view identifier)
{
    const auto dotted = splitFields(identifier, ".");
    if (dotted.empty())
        return std::nullopt;
    const auto pieces = splitFields(dotted.back(), "-");
    if (pieces.size() < 2)
        return std::nullopt;
    std::string result = std::string(pieces.front()) + " ";
    for (std::size_t i = 1; i < pieces.size(); ++i)
        result += (i > 1 ? "." : "") + std::string(pieces[i]);
    return result;
}

CleanResult<CleanSimulatorCatalog::Discovery> CleanSimulatorCatalog::discover(
    const CleanScanConfiguration &configuration, uid_t uid, std::int64_t maximumDevices, std::int64_t maximumPlistBytes,
    std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    const UniqueFd home = QV_TRY(NoFollowFS::openHome(configuration.home));
    std::string devicesPath = configuration.home;
    for (const std::string &component : deviceComponents)
        devicesPath += "/" + component;

    Discovery discovery;
    auto devices = openComponents(home.get(), deviceComponents, stop);
    if (!devices) {
        if (devices.error().isCancellation())
            return std::unexpected(devices.error());
        // A missing device root simply means there are no simulators, so the empty discovery
        // carries no issue.
        if (!devices.error().isPosix(ENOENT))
            discovery.issues.push_back(issueFor(devicesPath, devices.error()));
        return discovery;
    }
    // At least one entry is allowed even if both limits are zero. With 4096 devices and 1000
    // entries permitted, the bound is 1000.
    const std::int64_t bound = std::max<std::int64_t>(std::min(maximumDevices, configuration.maximumEntries), 1);
    auto listing = NoFollowFS::listNames(devices->get(), bound, listingWords, stop);
    if (!listing) {
        if (listing.error().isCancellation())
            return std::unexpected(listing.error());
        discovery.issues.push_back(issueFor(devicesPath, listing.error()));
        return discovery;
    }
    if (listing->truncated)
        discovery.issues.push_back({devicesPath,
            "Simulator discovery entry limit reached; remaining devices were not inspected.", std::nullopt});
    // Makes the order of devices and their issues independent of the order in which the folder
    // lists them.
    std::sort(listing->names.begin(), listing->names.end());

    for (const std::string &name : listing->names) {
        if (stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        // Other entries in the device root are not devices and are passed over without an issue.
        if (!Uuid::fromString(name))
            continue;
        const std::string devicePath = devicesPath + "/" + name;
        auto device = NoFollowFS::openDirectory(devices->get(), name);
        // An open failure is turned into a metadata failure, so both are handled by the one branch
        // below.
        auto metadata = device ? deviceMetadata(device->get(), name, uid, maximumPlistBytes, stop)
                               : CleanResult<Metadata>(std::unexpected(device.error()));
        if (!metadata) {
            if (metadata.error().isCancellation())
                return std::unexpected(metadata.error());
            if (!metadata.error().isIneligible())
                discovery.issues.push_back(issueFor(devicePath, metadata.error()));
            continue;
        }
        for (const GeneratedPath &row : generatedPaths) {
            if (stop.stop_requested())
                return std::unexpected(CleanEngineError::cancelled());
            const std::string candidatePath = devicePath + "/" + std::string(row.path);
            // Opening proves that the folder exists and can be reached; the descriptor closes at
            // the end of the round, and the contents are left to the scan. A missing folder is
            // normal and goes unreported.
            auto folder = openComponents(device->get(), nofollow::pathComponents(row.path), stop);
            if (folder) {
                discovery.candidates.push_back({candidatePath, metadata->displayName, devicePath + "/" + devicePlist,
                    metadata->identity, row.kind});
            } else if (folder.error().isCancellation()) {
                return std::unexpected(folder.error());
            } else if (!folder.error().isPosix(ENOENT)) {
                discovery.issues.push_back(issueFor(candidatePath, folder.error()));
            }
        }
    }
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    // Needed although the devices are sorted: within a device the table puts "data/private" before
    // "data/Library", the reverse of path order.
    std::ranges::stable_sort(discovery.candidates, {}, &Candidate::url);
    return discovery;
}

CleanResult<CleanSimulatorCatalog::Candidate> CleanSimulatorCatalog::validateCandidate(
    const std::string &url, const std::string &home, uid_t uid, std::int64_t maximumPlistBytes, std::stop_token stop,
    CleanCandidateCheck check)
{
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    const std::vector<std::string> components = QV_TRY(NoFollowFS::relativeComponents(url, home));
    // Six components are the four fixed ones, the UUID and at least one below it. The size test
    // comes first because std::equal and the later indexing read that far.
    if (components.size() < 6 || !std::equal(deviceComponents.begin(), deviceComponents.end(), components.begin()))
        return std::unexpected(invalid("Not an exact simulator-generated cache source."));
    std::string subpath;
    for (std::size_t i = 5; i < components.size(); ++i)
        subpath += (i > 5 ? "/" : "") + components[i];
    // The whole subpath must equal a row: "data/tmp" passes, while "data/tmp/x" and "data" do not.
    const auto row = std::ranges::find(generatedPaths, std::string_view(subpath), &GeneratedPath::path);
    if (!Uuid::fromString(components[4]) || row == generatedPaths.end())
        return std::unexpected(invalid("Only the five reviewed simulator subpaths are supported."));

    const UniqueFd homeFd = QV_TRY(NoFollowFS::openHome(home));
    const UniqueFd device = QV_TRY(openComponents(homeFd.get(), std::span(components).first(5), stop));
    // Reads the plist again, so a device that has become ineligible since discovery fails here,
    // and the returned identity is the current one.
    const Metadata metadata = QV_TRY(deviceMetadata(device.get(), components[4], uid, maximumPlistBytes, stop));
    // An item check needs the folder itself to open; otherwise its parent is enough, so the folder
    // may already be gone. Table paths have at least two components, so the parent part is not
    // empty.
    const auto below = std::span(components).subspan(5);
    (void)QV_TRY(openComponents(device.get(), check == CleanCandidateCheck::item ? below : below.first(below.size() - 1),
        stop)); // closed at once

    // Trailing slashes are dropped so that joining does not double them: "/home/u/" becomes
    // "/home/u". The result is rebuilt from the checked components rather than copied from url.
    std::string path = home;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string devicePath = path;
    for (std::size_t i = 0; i < components.size(); ++i) {
        path += "/" + components[i];
        if (i < 5)
            devicePath += "/" + components[i];
    }
    return Candidate {path, metadata.displayName, devicePath + "/" + devicePlist, metadata.identity, row->kind};
}

} // namespace quarnvel
