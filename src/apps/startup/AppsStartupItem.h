#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/startup/AppsStartupEnums.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// The identity of one startup property list as read: equal snapshots mean it is unchanged.
struct AppsStartupFileSnapshot {
    AppsFileRecord file; // relative path empty
    std::string sha256; // 64 lower-case hexadecimal digits
    std::vector<AppsRemovalAncestor> ancestors; // "/" down to the parent

    bool operator==(const AppsStartupFileSnapshot &) const = default;
};

// An XDG autostart entry or a systemd user unit: what a background item's switch and
// removal act on. The item's url is the file that decides and its snapshot that file's.
struct AppsStartupEntry {
    enum class Kind { autostart, unit };
    Kind kind = Kind::autostart;
    std::string name; // the file name, the same in the user's folder and the system's
    bool own = false; // the user's own file, which a removal moves to the Trash
    // An autostart entry the system provides: the digest of its text. A user copy that is
    // this text switched on or off is ours, not the user's own.
    std::optional<std::string> systemSha256;
    bool system = false; // a unit the system installs, in its own folders
    bool masked = false; // such a unit masked by the user's manager, the system's file deciding

    bool operator==(const AppsStartupEntry &) const = default;
};

struct AppsStartupItem {
    std::string id; // "launchd:", "embedded:" or "background:" and the path or record identifier
    std::optional<std::string> url;
    std::string displayName;
    std::optional<std::string> label;
    AppsStartupKind kind = AppsStartupKind::unknown;
    AppsStartupStatus status = AppsStartupStatus::unknown;
    AppsStartupSource source = AppsStartupSource::launchd;
    std::optional<AppsStartupDomain> domain;
    AppsStartupGroup group = AppsStartupGroup::backgroundServices;
    std::optional<std::string> keepReason;
    bool requiresAdministrator = false;
    bool canToggle = false;
    bool canRemove = false;
    std::optional<std::string> associatedAppURL;
    std::optional<std::string> programURL;
    bool programMissing = false;
    bool programUnchecked = false; // a login item whose program could not be told
    std::optional<std::int32_t> runningPID;
    std::optional<std::int32_t> lastExitCode;
    std::optional<AppsStartupFileSnapshot> snapshot;
    std::optional<AppsStartupEntry> entry {}; // only for background items read from their files

    // The kind text (a unit the system installs says so), the keep reason and "Its program is gone" (or that it could not be
    // checked), those present, joined by " · ".
    [[nodiscard]] std::string detail() const;

    bool operator==(const AppsStartupItem &) const = default;
};

struct AppsStartupScanResult {
    Uuid id = Uuid::random();
    std::vector<AppsStartupItem> items;
    std::vector<AppsIssue> issues;
    AppsStartupBackgroundAccess backgroundAccess;
    Date completedAt {};

    using FileExists = std::function<bool(const std::string &path)>;

    // The items whose texts hold the trimmed query (case ignored) and that pass the filter.
    [[nodiscard]] std::vector<AppsStartupItem> filtered(std::string_view query, AppsStartupFilter filter) const;
    // The same as positions in `items`, over keys prepared beforehand, so that a search typed
    // letter by letter folds every item's texts once.
    [[nodiscard]] std::vector<std::size_t> filteredPositions(
        std::string_view query, AppsStartupFilter filter, const std::vector<AppsListKeys> &keys) const;
    // Each item's folded name, label, path and application name, in item order; no name key.
    [[nodiscard]] std::vector<AppsListKeys> listKeys() const;
    // Without the items of the removed applications and those whose file is gone; same id.
    [[nodiscard]] AppsStartupScanResult removing(
        const std::set<std::string> &appURLs, const FileExists &fileExists = defaultFileExists) const;

    // Whether anything exists at the path, a link included.
    [[nodiscard]] static bool defaultFileExists(const std::string &path);

    bool operator==(const AppsStartupScanResult &) const = default;
};

// One reviewed change, consumed once by the execution engine.
struct AppsStartupPlan {
    Uuid id = Uuid::random();
    std::string namespaceIdentity;
    AppsStartupItem item;
    AppsStartupAction action;
    Date createdAt {};

    // The private Trash folder the administrator's removal moves a root-owned plist into,
    // fixed by the plan so that Recover hears of its Trash path before anything changes.
    [[nodiscard]] std::string trashFolder() const;

    bool operator==(const AppsStartupPlan &) const = default;
};

// The receipt of one applied change.
struct AppsStartupActionResult {
    std::string itemID;
    AppsStartupAction action;
    std::optional<AppsStartupStatus> status; // what launchd confirmed
    std::optional<std::string> destination; // where the property list went in the Trash
    bool succeeded = false;
    std::string message;
    std::optional<AppsStartupEffect> effect {}; // when a confirmed change of an entry shows

    bool operator==(const AppsStartupActionResult &) const = default;
};

} // namespace quarnvel
