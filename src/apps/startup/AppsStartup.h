#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupBackgroundItems.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupItem.h"
#include "foundation/ChildProcessRunning.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnvel {

// The startup scan's engine value and the readers of what launchd and the background-task
// records report.
struct AppsStartup {
    // One record of the background-task dump.
    struct BackgroundRecord {
        std::string identifier; // never empty, at most 4,096 characters
        std::string name;
        std::optional<std::string> label;
        std::optional<std::string> url; // a normalized absolute path
        AppsStartupKind kind = AppsStartupKind::unknown;
        AppsStartupStatus status = AppsStartupStatus::unknown;

        bool operator==(const BackgroundRecord &) const = default;
    };

    using BackgroundInventory = std::pair<std::optional<std::string>, AppsStartupBackgroundAccess>;
    using Progress = std::function<void(const AppsStartupProgress &)>;

    AppsStartupConfiguration configuration;
    std::shared_ptr<const ChildProcessRunning> runner;
    // Replaces the reading of the background records; absent in production.
    std::function<BackgroundInventory(std::stop_token)> backgroundInventory;
    // The records as the account may read them; absent: the account's own folders.
    std::function<AppsStartupBackgroundItems::Dump(std::stop_token)> backgroundItems;

    // The scan as the application wires it: the running account's launchd folders and the
    // shared command runner with the startup rule, unless a test hands in its own.
    [[nodiscard]] static AppsStartup production(
        AppsStartupConfiguration configuration = AppsStartupConfiguration::production(),
        std::shared_ptr<const ChildProcessRunning> runner = {});

    // Every startup item of the launchd folders, the applications' bundles and the background
    // records, read only. Fails only when the account is refused or the scan is cancelled.
    [[nodiscard]] AppsResult<AppsStartupScanResult> scan(
        const std::vector<AppsApplication> &applications, const Progress &progress, std::stop_token stop = {}) const;

    // The disabled-override listing of "print-disabled": label to disabled.
    [[nodiscard]] static AppsResult<std::map<std::string, bool>> verifiedDisabled(std::string_view output);
    // "name = integer" in the output of "print".
    [[nodiscard]] static std::optional<std::int32_t> integerField(std::string_view name, std::string_view text);
    // The dump text and whether it could be read, as the account; never fails.
    [[nodiscard]] BackgroundInventory readBackgroundInventory(std::stop_token stop = {}) const;
    [[nodiscard]] static std::vector<BackgroundRecord> parseBackground(std::string_view dump, std::uint32_t uid);
    // The innermost application whose bundle is the program or holds it.
    [[nodiscard]] static std::optional<AppsApplication> owner(
        const std::optional<std::string> &program, const std::vector<AppsApplication> &applications);
    [[nodiscard]] static std::string displayName(
        const std::string &label, const std::optional<std::string> &program, const std::optional<AppsApplication> &owner);
};

} // namespace quarnvel
