#pragma once

#include "analyze/engine/AnalyzeError.h"
#include "analyze/engine/AnalyzeLocation.h"
#include "analyze/engine/AnalyzeScanLimits.h"
#include "foundation/Date.h"
#include "foundation/FileUrl.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// A path lies within a scope when it equals root or begins with prefix (root + "/").
struct AnalyzeScope {
    std::string root;
    std::string prefix;

    [[nodiscard]] static AnalyzeScope of(std::string root) { return {root, root + "/"}; }
    [[nodiscard]] bool contains(std::string_view path) const { return path == root || path.starts_with(prefix); }
    bool operator==(const AnalyzeScope &) const = default;
};

using AnalyzeClock = std::function<double()>;

// What Analyze may measure for the one account that runs it, and how.
class AnalyzeScanConfiguration {
public:
    struct Fields {
        FileUrl home;
        std::string trashFolder; // the home Trash; empty: the default below home
        FileUrl applications;
        FileUrl library;
        std::optional<FileUrl> usersContainer;
        std::optional<FileUrl> shared;
        AnalyzeScanLimits limits;
        std::set<FileUrl> grantedRoots;
        std::map<FileUrl, AnalyzeReadGrantIdentity> reviewedReadGrants;
        std::uint32_t uid = 0;
        std::vector<FileUrl> externalVolumes;
        // Disk volumes mounted inside the roots (a home partition, say); those the
        // configuration does not contain are dropped.
        std::vector<FileUrl> localVolumes;
        std::optional<FileUrl> fixtureRoot;
        AnalyzeClock clock;
        Clock date;
    };

    explicit AnalyzeScanConfiguration(Fields fields);

    // The running account: home from the password database, "/usr" for applications,
    // "/var" for the library, "/home" as the users container when the home lies directly in it.
    [[nodiscard]] static AnalyzeScanConfiguration production(
        AnalyzeScanLimits limits, std::set<FileUrl> explicitlyGrantedRoots = {});
    // A configuration confined to a dedicated test folder "QuarnvelAnalyzeFixture-<UUID>".
    [[nodiscard]] static std::expected<AnalyzeScanConfiguration, AnalyzeError> fixture(const std::string &root,
        AnalyzeScanLimits limits, std::set<FileUrl> explicitlyGrantedRoots = {}, bool usesUsersContainer = true,
        AnalyzeClock clock = productionClock());
    // Volumes mounted below /media or /run/media, by path; nothing when the table cannot
    // be read, which says nothing about what is mounted.
    [[nodiscard]] static std::optional<std::vector<FileUrl>> mountedExternalVolumes(const std::string &mountTable);
    // Whole file systems on a disk (a block device, or an encrypted folder over one), by path;
    // virtual, memory, network and image file systems and bind mounts of a folder are left out.
    [[nodiscard]] static std::optional<std::vector<FileUrl>> mountedLocalVolumes(const std::string &mountTable);

    // Seconds of system uptime; never jumps with the wall clock.
    [[nodiscard]] static AnalyzeClock productionClock();
    // The clock is productionClock(), not one a test injected.
    [[nodiscard]] bool hasProductionClock() const;

    [[nodiscard]] const Fields &fields() const { return m_fields; }
    [[nodiscard]] const FileUrl &home() const { return m_fields.home; }
    // The home Trash by HomeLayout's rule; production follows XDG_DATA_HOME.
    [[nodiscard]] std::string trashFolder() const;
    [[nodiscard]] const FileUrl &applications() const { return m_fields.applications; }
    [[nodiscard]] const FileUrl &library() const { return m_fields.library; }
    [[nodiscard]] const std::optional<FileUrl> &usersContainer() const { return m_fields.usersContainer; }
    // The home folder's title where it stands in the users folder's place, beside the disk's
    // top-level folders.
    [[nodiscard]] std::string homeTitle() const { return "home/" + m_fields.home.lastComponent(); }
    [[nodiscard]] const std::optional<FileUrl> &shared() const { return m_fields.shared; }
    [[nodiscard]] const AnalyzeScanLimits &limits() const { return m_fields.limits; }
    [[nodiscard]] const std::set<FileUrl> &grantedRoots() const { return m_fields.grantedRoots; }
    [[nodiscard]] const std::map<FileUrl, AnalyzeReadGrantIdentity> &reviewedReadGrants() const
    {
        return m_fields.reviewedReadGrants;
    }
    [[nodiscard]] std::uint32_t uid() const { return m_fields.uid; }
    [[nodiscard]] const std::vector<FileUrl> &externalVolumes() const { return m_fields.externalVolumes; }
    [[nodiscard]] const std::vector<FileUrl> &localVolumes() const { return m_localVolumes; }
    // The volumes a user can open: the external ones, then the local ones.
    [[nodiscard]] std::vector<FileUrl> volumes() const;
    // The innermost local volume holding the path: the walk measures from there.
    [[nodiscard]] std::optional<FileUrl> localVolumeOf(std::string_view path) const;
    // The local volumes below a folder that no other of them holds: each is measured once, on its own.
    [[nodiscard]] std::vector<FileUrl> localVolumesBelow(std::string_view folder) const;
    [[nodiscard]] const std::optional<FileUrl> &fixtureRoot() const { return m_fields.fixtureRoot; }
    [[nodiscard]] double clock() const { return m_fields.clock(); }
    [[nodiscard]] Date date() const { return m_fields.date(); }

    [[nodiscard]] bool isFixture() const { return m_fields.fixtureRoot.has_value(); }
    // The account's users folder (or home), applications and library, then the external volumes.
    [[nodiscard]] std::vector<FileUrl> roots() const;
    // The root a path is measured from: one of roots(), else the top-level folder of the system root that holds it.
    [[nodiscard]] std::optional<FileUrl> rootOf(std::string_view path) const;
    // What the whole disk lists: the account's roots, then every other top-level folder of the
    // system root that the scan may measure (virtual and runtime trees and volumes are left out).
    [[nodiscard]] std::vector<FileUrl> wholeDiskChildren(const std::vector<std::string> &topLevelFolders) const;
    // "/", or the fixture folder standing in for it.
    [[nodiscard]] FileUrl systemRoot() const { return FileUrl::directory(m_systemRoot); }
    [[nodiscard]] bool containsPath(std::string_view path) const;
    [[nodiscard]] bool contains(const FileUrl &url) const { return containsPath(url.path); }
    [[nodiscard]] bool isOnExternalVolume(std::string_view path) const;
    [[nodiscard]] bool isVolumeBookkeeping(const FileUrl &url) const;
    // The object must be skipped without any metadata lookup.
    [[nodiscard]] bool excludedBeforeLookup(const FileUrl &url) const;
    // The same for a path, so that a walk can test every name of a folder without a URL each.
    [[nodiscard]] bool excludedPathBeforeLookup(std::string_view path) const;
    // No child of this folder can be excluded: no rule's scope lies below the folder or covers it,
    // so a walk looks every name up without testing its path.
    [[nodiscard]] bool nothingExcludedBelow(std::string_view folder) const;
    [[nodiscard]] bool requiresReviewedRead(const FileUrl &url) const;
    [[nodiscard]] bool mayMoveToTrash(const FileUrl &url) const;
    [[nodiscard]] std::vector<FileUrl> metadataScopes(const AnalyzeLocation &location) const;

    [[nodiscard]] AnalyzeScanConfiguration replacingGrantedRoots(std::set<FileUrl> roots) const;
    [[nodiscard]] AnalyzeScanConfiguration replacingReadGrants(
        const std::map<FileUrl, AnalyzeReadGrantIdentity> &grants) const;
    [[nodiscard]] AnalyzeScanConfiguration replacingExternalVolumes(std::vector<FileUrl> volumes) const;
    [[nodiscard]] AnalyzeScanConfiguration replacingLimits(AnalyzeScanLimits limits) const;

    [[nodiscard]] const std::vector<AnalyzeScope> &browseScopes() const { return m_browseScopes; }

    static constexpr std::string_view volumeBookkeepingNames[]
        = {".Trashes", ".Spotlight-V100", ".fseventsd", ".DocumentRevisions-V100", ".TemporaryItems"};
    [[nodiscard]] static bool isVolumeBookkeepingName(std::string_view name);

private:
    [[nodiscard]] std::vector<FileUrl> configuredRoots() const;
    [[nodiscard]] std::optional<std::string_view> topLevelName(std::string_view path) const;
    // The top-level folder holding path when it holds none of the configured roots.
    [[nodiscard]] std::optional<FileUrl> otherTopLevelFolder(std::string_view path) const;

    Fields m_fields;
    std::vector<AnalyzeScope> m_browseScopes;
    std::vector<AnalyzeScope> m_volumeScopes;
    std::vector<FileUrl> m_localVolumes;
    std::optional<std::string> m_usersPath;
    std::string m_systemRoot;
    std::string m_systemPrefix;
    std::set<std::string, std::less<>> m_reservedTopLevelNames;
    AnalyzeScope m_libraryTCC;
};

} // namespace quarnvel
