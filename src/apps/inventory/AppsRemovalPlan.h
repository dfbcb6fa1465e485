#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsEnums.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/inventory/AppsTrashClaim.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// What the user chose to remove.
struct AppsRemovalSelection {
    std::set<std::string> binaryAppIDs;
    std::set<std::string> associatedItemIDs;
    AppsRemovalIntent intent = AppsRemovalIntent::uninstall;
};

// A program its installer removes instead of the Trash: a Flatpak or a Debian package.
struct AppsInstallerStep {
    enum class Installer { userFlatpak, systemFlatpak, debianPackage };
    Installer installer = Installer::userFlatpak;
    std::string name; // the Flatpak id or the package
    std::optional<std::string> flatpakOrigin; // the remote it came from, named in the review
    // A package: every package the reviewed simulation removes; the removal must take exactly these.
    std::vector<std::string> reviewedRemovals;
    std::map<std::string, std::int64_t> reviewedKiB = {}; // each one's Installed-Size, shown in the review

    bool operator==(const AppsInstallerStep &) const = default;
};

// One object a plan will move to the Trash, or a program its installer removes.
struct AppsRemovalEntry {
    std::string id;
    std::string url;
    std::string displayName;
    bool isApplication = false;
    std::optional<std::string> bundleID;
    std::set<std::string> ownerAppIDs;
    std::optional<AppsAssociatedKind> kind; // none for an application
    std::int64_t estimatedBytes = 0; // the reviewed allocated size
    std::optional<std::string> metadataDigest;
    AppsSnapshot snapshot; // compared again before the move
    std::optional<std::string> contentSHA256;
    std::optional<AppsInstallerStep> installerStep = {}; // set: not moved, removed by the installer
    bool programInHome = false; // a Linux program's own file or folder in the home, not a bundle

    bool operator==(const AppsRemovalEntry &) const = default;
};

// A reviewed plan: related data first, then applications, each group by path.
struct AppsRemovalPlan {
    Uuid id = Uuid::random();
    Uuid inventoryID;
    std::string namespaceIdentity;
    std::vector<AppsRemovalEntry> entries;
    AppsRemovalIntent intent = AppsRemovalIntent::uninstall;
    Date createdAt {};
};

// One entry to move into the Trash under its own name.
struct AppsTrashRequest {
    AppsRemovalEntry entry;
    AppsTrashClaim claim = {};
};

// How a run tells Recover of its moves before they happen.
struct AppsTrashRecording {
    std::map<std::string, std::string> planned; // entry id → the Trash path planned for it
    std::function<std::expected<void, std::string>(const AppsRemovalEntry &entry, const std::string &trashed)>
        announce;
};

// The outcome for one entry.
struct AppsTrashReceipt {
    std::string id;
    std::string source;
    std::optional<std::string> destination; // where the object now lies in the Trash
    AppsTrashStatus status = AppsTrashStatus::failed;
    std::int64_t estimatedBytesMoved = 0;
    std::string message;
    std::vector<std::string> packagesRemoved = {}; // what the package manager took with it
    std::string application = {}; // the app an installer removed (or tried to), named in the result

    bool operator==(const AppsTrashReceipt &) const = default;
};

struct AppsRemovalResult {
    std::vector<AppsTrashReceipt> receipts; // in the order the entries were handled
    bool cancelled = false;
    // Original paths of trashed items whose record for Recover could not be saved yet.
    std::vector<std::string> notInRecover = {};

    [[nodiscard]] std::int64_t trashedCount() const;
    [[nodiscard]] std::int64_t uninstalledCount() const;
    // The standardized paths of the applications of apps the run took away: its own path,
    // or one of a Linux program's files, moved to the Trash, found gone or uninstalled, or
    // its package removed with another.
    [[nodiscard]] std::set<std::string> removedApplications(const std::vector<AppsApplication> &apps) const;
};

} // namespace quarnvel
