// Containers of applications that are no longer installed: when one may be offered, and
// the re-check before one is touched.
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanSupplementalAccess.h"
#include "clean/engine/CleanSupplementalCatalog.h"
#include "foundation/Utf8.h"
#include "foundation/Uuid.h"
#include "platform/ApplicationIdentity.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <span>
#include <unistd.h>

namespace quarnvel {

namespace {

using Catalog = CleanSupplementalCatalog;

constexpr const char *metadataName = ".com.apple.containermanagerd.metadata.plist";
// Reported when the installed test gives no answer, as opposed to a plain yes.
const std::string unconfirmed = "Installed application presence could not be confirmed; container is retained.";

CleanEngineError ineligible()
{
    return CleanEngineError::ineligible();
}

// The Parts' container folder, or Flatpak's folder of an application's own data, which
// Flatpak names by the application's id and which holds no container manager's metadata.
enum class ContainerPlace { library, flatpak };

std::optional<ContainerPlace> containerPlace(std::span<const std::string> components)
{
    if (components.size() != 3)
        return std::nullopt;
    if (components[0] == "Library" && components[1] == "Containers")
        return ContainerPlace::library;
    if (std::ranges::equal(components.first(2), supplemental::flatpakContainers))
        return ContainerPlace::flatpak;
    return std::nullopt;
}

// An owner counts as running when either the scan's own list or the environment's list has it, so
// a gap in one list alone does not make a container eligible.
bool activeAnywhere(std::string_view identifier, const CleanScanConfiguration &configuration,
    const CleanSupplementalEnvironment &environment)
{
    return Catalog::hasActiveOwner(identifier, configuration.activeBundleIDs)
        || Catalog::hasActiveOwner(identifier, environment.activeBundleIDs());
}

// The owner may go only when it is confirmed not installed.
CleanResult<void> checkNotInstalled(const std::string &identifier, const CleanSupplementalEnvironment &environment)
{
    const std::optional<bool> installed = environment.applicationIsInstalled(identifier);
    // No answer is kept apart from "not installed": it becomes an error that retains the
    // container, since treating it as absent could offer the data of an installed application.
    if (!installed)
        return std::unexpected(CleanEngineError::invalidSource(unconfirmed));
    if (*installed)
        return std::unexpected(ineligible());
    return {};
}

} // namespace

// Accepts 1 to 255 bytes of ASCII letters, digits, hyphens and dots, with at least one dot and no
// empty piece. So com.example.app passes, while app, .example.app and com..app fail. A slash is
// refused too, so an accepted identifier is a single path component.
bool CleanSupplementalCatalog::validBundleID(std::string_view identifier)
{
    if (identifier.size() > 255 || identifier.find('.') == std::string_view::npos || identifier.starts_with('.')
        || identifier.ends_with('.') || identifier.find("..") != std::string_view::npos)
        return false;
    return std::ranges::all_of(identifier, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

bool CleanSupplementalCatalog::isProtectedOwnerIdentifier(std::string_view identifier)
{
    const std::string lower = asciiLowercase(identifier);
    // The trailing dot in the prefixes confines the match to whole pieces: COM.Apple.Mail is
    // protected after lowercasing, com.applepie.editor is not.
    return lower == "com.apple" || lower.starts_with("com.apple.") || lower == "group" || lower.starts_with("group.");
}

// A running application also covers the identifiers beneath its own, regardless of ASCII case.
// With com.example.app running, com.example.app.helper is active, but com.example.application is
// not because of the added dot. The rule does not work upwards: a running helper leaves
// com.example.app inactive.
bool CleanSupplementalCatalog::hasActiveOwner(std::string_view identifier, const std::set<std::string> &active)
{
    const std::string lower = asciiLowercase(identifier);
    return std::ranges::any_of(active, [&](const std::string &running) {
        const std::string member = asciiLowercase(running);
        return lower == member || lower.starts_with(member + ".");
    });
}

bool CleanSupplementalCatalog::applicationIsInstalled(
    const InstalledApplications &installed, std::string_view identifier)
{
    // Asks for the identifier and then for each shorter parent, dropping the last piece every
    // time. For com.example.app.helper that is the full name, com.example.app and com.example; it
    // stops there, as com alone would say nothing about the owner. An installed parent therefore
    // keeps the container of its helper.
    std::vector<std::string_view> pieces = splitFields(identifier, ".");
    for (; pieces.size() >= 2; pieces.pop_back()) {
        std::string candidate;
        for (std::string_view piece : pieces)
            candidate += (candidate.empty() ? "" : ".") + std::string(piece);
        if (installed.contains(candidate))
            return true;
    }
    return false;
}

CleanResult<std::string> CleanSupplementalCatalog::readMetadata(
    int folderFd, uid_t uid, std::int64_t maximum, std::stop_token stop)
{
    if (auto owned = supplemental::regular(metadataName, folderFd, uid); !owned)
        return std::unexpected(owned.error());
    // O_NOFOLLOW refuses a symbolic link under this name, and O_NONBLOCK keeps the open from
    // waiting should the name lead to a pipe. What was really opened is judged next, from the
    // descriptor.
    auto file = sys::openKeepingAccessTime(folderFd, metadataName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file)
        return std::unexpected(CleanEngineError::posix(metadataName, file.error().code));
    auto first = sys::fstat(file->get());
    // The maximum is raised to at least 0 before the cast, because a negative value would become a
    // huge unsigned limit. A maximum of 0 refuses every file, as the size must be at least 1.
    if (!first || !first->isRegular() || first->owner != uid || first->links != 1 || first->size < 1
        || first->size > static_cast<std::uint64_t>(std::max<std::int64_t>(maximum, 0)))
        return std::unexpected(
            CleanEngineError::invalidSource("Container identity metadata is not a bounded owned regular file."));

    // The buffer has the size just checked, so a file that grows during the read cannot push past
    // the limit.
    std::string bytes(first->size, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so reading goes on until the buffer is full,
    // with a chance to cancel before each read.
    while (filled < bytes.size()) {
        if (stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        const ssize_t n
            = retryOnInterrupt([&] { return ::read(file->get(), bytes.data() + filled, bytes.size() - filled); });
        if (n < 0)
            return std::unexpected(CleanEngineError::posix(metadataName, errno));
        // The file ended early. The short count is refused by the comparison below.
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    // The file read is the file checked: not written, replaced, renamed or linked meanwhile.
    const FileRecord expected = FileRecord::fromStat(*first, metadataName);
    auto second = sys::fstat(file->get());
    // The descriptor stays with the opened file even if the name is given to another one, so the
    // name has to be looked up again as well.
    auto byName = sys::statAt(folderFd, metadataName);
    if (filled != bytes.size() || !second || FileRecord::fromStat(*second, metadataName) != expected || !byName
        || FileRecord::fromStat(*byName, metadataName) != expected)
        return std::unexpected(
            CleanEngineError::invalidSource("Container identity metadata changed during inspection."));
    return bytes;
}

namespace supplemental {

// Judges a container by its path and name alone, before any metadata is read. A folder named by a
// bundle identifier has its owner checked here. One named by a UUID passes with its owner still
// unknown, and orphanCandidate must settle that from the metadata.
CleanResult<void> checkOrphanShape(const std::string &url, std::span<const std::string> components,
    const CleanScanConfiguration &configuration, const CleanSupplementalEnvironment &environment)
{
    const auto place = containerPlace(components);
    if (!place)
        return std::unexpected(ineligible());
    if (CleanFS::isProtected(url, configuration.home))
        return std::unexpected(ineligible());
    const std::string &name = components[2];
    if (Catalog::isProtectedOwnerIdentifier(name))
        return std::unexpected(ineligible());
    if (Catalog::validBundleID(name)) {
        if (activeAnywhere(name, configuration, environment))
            return std::unexpected(ineligible());
        return checkNotInstalled(name, environment);
    }
    // A UUID has no dot, so it is not a valid bundle identifier and arrives here. A Flatpak folder
    // has only its name to tell the owner, so a UUID is of no use there.
    if (place == ContainerPlace::flatpak || !Uuid::fromString(name))
        return std::unexpected(ineligible());
    return {};
}

// Relies on checkOrphanShape having accepted the same components. For a Library container the
// owner comes from the metadata and goes through the owner tests again.
CleanResult<Catalog::Candidate> orphanCandidate(int folderFd, const std::string &url,
    std::span<const std::string> components, const CleanScanConfiguration &configuration,
    const CleanSupplementalEnvironment &environment, const std::stop_token &stop)
{
    const std::string &name = components.back();
    // The shape test has checked the owner a Flatpak folder is named by.
    if (containerPlace(components) == ContainerPlace::flatpak)
        return Catalog::Candidate {url, name, CleanSupplementalKind::orphanContainer, name, std::nullopt};
    const std::string bytes
        = QV_TRY(Catalog::readMetadata(folderFd, environment.uid, environment.maximumMetadataBytes, stop));
    const auto metadata = parsePropertyList(bytes);
    if (!metadata)
        return std::unexpected(
            CleanEngineError::invalidSource("Container identity metadata is not a readable property list."));
    // A missing identifier, or one that is not a string, leaves the owner unknown and the
    // container ineligible.
    const PlistValue *recorded = metadata->member("MCMMetadataIdentifier");
    if (!recorded || !recorded->get<std::string>())
        return std::unexpected(ineligible());
    const std::string identifier = *recorded->get<std::string>();
    if (!Catalog::validBundleID(identifier))
        return std::unexpected(ineligible());
    // The folder name must be the recorded identifier, exactly as spelled, or a UUID. A folder
    // named for one application whose metadata names another is refused.
    if (name != identifier && !Uuid::fromString(name))
        return std::unexpected(ineligible());
    // Not a mere repeat of the shape test: for a folder named by a UUID this is the first time the
    // owner is known.
    if (Catalog::isProtectedOwnerIdentifier(identifier) || activeAnywhere(identifier, configuration, environment))
        return std::unexpected(ineligible());
    if (auto absent = checkNotInstalled(identifier, environment); !absent)
        return std::unexpected(absent.error());
    // The metadata path goes along with the candidate; a Flatpak candidate has none.
    return Catalog::Candidate {
        url, identifier, CleanSupplementalKind::orphanContainer, identifier, url + "/" + metadataName};
}

} // namespace supplemental

// Takes the owner as the caller recorded it and tests it against the present state, without
// reading the metadata again.
CleanResult<void> CleanSupplementalCatalog::validateOrphanAttachment(const std::string &url,
    const std::string &ownerBundleID, const CleanScanConfiguration &configuration, FolderCheck folder,
    std::stop_token stop)
{
    const Environment environment = configuration.supplementalEnvironment ? *configuration.supplementalEnvironment
                                                                          : Environment::production(configuration.home);
    const std::vector<std::string> components = QV_TRY(NoFollowFS::relativeComponents(url, configuration.home));
    const auto place = containerPlace(components);
    // The place is tested before components[2] is used, since only a path of three components has
    // one. The installed test compares an optional with false, so a missing answer fails just as a
    // yes does.
    const bool owned = validBundleID(ownerBundleID) && !isProtectedOwnerIdentifier(ownerBundleID) && place
        && (components[2] == ownerBundleID || (place == ContainerPlace::library && Uuid::fromString(components[2])))
        && !activeAnywhere(ownerBundleID, configuration, environment)
        && environment.applicationIsInstalled(ownerBundleID) == false;
    if (!owned)
        return std::unexpected(
            CleanEngineError::invalidSource("Container owner is installed, running, or could not be freshly checked."));

    const UniqueFd home = QV_TRY(NoFollowFS::openHome(configuration.home));
    // For FolderCheck::container all three components are opened; otherwise only the parent, such
    // as Library/Containers, and the container itself is not looked at.
    const auto opened = std::span(components).first(folder == FolderCheck::container ? 3 : 2);
    (void)QV_TRY(supplemental::directory(opened, home.get(), environment.uid, stop)); // closed at once
    return {};
}

} // namespace quarnvel
