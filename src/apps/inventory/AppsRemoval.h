#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsAssociatedItem.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsInstallers.h"
#include "apps/inventory/AppsLocalTrashTransport.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "apps/inventory/AppsTrashTransport.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// The removal engine of the Apps section. It issues one plan at a time from a reviewed
// selection and executes only that plan, once; a call while another one runs is refused.
// Calls block their thread (callers use backgroundWork).
class AppsRemoval {
public:
    using FreshInventory = std::function<AppsResult<AppsInventoryResult>(std::stop_token)>;
    using ReceiptHandler = std::function<void(const AppsTrashReceipt &)>;

    // Without a transport the engine makes its own local one; without an inventory function
    // it rescans for real. Injected ones are accepted for fixtures only. Without installers
    // a Linux application's program is removed through the system's own.
    AppsRemoval(AppsConfiguration configuration, std::shared_ptr<AppsTrashTransport> recycler = {},
        FreshInventory freshInventory = {}, std::shared_ptr<const AppsInstallers> installers = {});

    [[nodiscard]] AppsResult<AppsRemovalPlan> makePlan(const AppsInventoryResult &inventory,
        const std::map<std::string, AppsAssociatedResult> &associations, const AppsRemovalSelection &selection,
        std::stop_token stop = {});
    // The Trash path each entry of plan takes first, as the Trash stands now (none for an
    // installer's step): what Recover is told before the run.
    [[nodiscard]] std::vector<std::optional<std::string>> plannedTrashPaths(
        const AppsRemovalPlan &plan, std::stop_token stop = {}) const;
    // One receipt per entry reached, in plan order; the handler sees each as it is added.
    // recording hears of each Trash path before it is claimed.
    [[nodiscard]] AppsResult<AppsRemovalResult> remove(const AppsRemovalPlan &plan, const ReceiptHandler &progress = {},
        std::stop_token stop = {}, const AppsTrashRecording &recording = {});

    [[nodiscard]] static bool sameAssociated(const AppsAssociatedItem &a, const AppsAssociatedItem &b);
    [[nodiscard]] static bool sameEntry(const AppsRemovalEntry &a, const AppsRemovalEntry &b);
    [[nodiscard]] static bool samePlan(const AppsRemovalPlan &a, const AppsRemovalPlan &b);

private:
    using Ancestors = std::map<std::string, std::vector<AppsRemovalAncestor>>;
    using ApplicationMap = std::map<std::string, AppsApplication>;

    struct Reviewed {
        AppsRemovalPlan plan;
        ApplicationMap applications;
        std::set<std::string> binaryIDs;
        Ancestors ancestors;
    };

    // Clears the busy flag when a call ends, however it ends.
    class BusyScope {
    public:
        explicit BusyScope(AppsRemoval &removal)
            : m_removal(removal)
        {
        }
        ~BusyScope()
        {
            std::lock_guard guard(m_removal.m_mutex);
            m_removal.m_busy = false;
        }
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

    private:
        AppsRemoval &m_removal;
    };

    [[nodiscard]] AppsResult<AppsRemovalPlan> planFrom(const AppsInventoryResult &inventory,
        const std::map<std::string, AppsAssociatedResult> &associations, const AppsRemovalSelection &selection,
        std::stop_token stop);
    [[nodiscard]] AppsResult<AppsRemovalResult> execute(const Reviewed &reviewed, const ReceiptHandler &progress,
        std::stop_token stop, const AppsTrashRecording &recording);

    [[nodiscard]] AppsResult<void> context() const;
    [[nodiscard]] AppsResult<AppsInventoryResult> refresh(
        const std::set<std::string> &measuring, std::stop_token stop) const;
    [[nodiscard]] static AppsResult<ApplicationMap> applicationMap(const AppsInventoryResult &inventory);
    [[nodiscard]] AppsResult<void> validateApplication(const AppsApplication &app, std::stop_token stop) const;
    [[nodiscard]] AppsResult<void> validateLinuxApplication(const AppsApplication &app) const;
    // The entries that remove a Linux application: its installer's step, or its own files.
    // A package's review is refused while an app of a package that goes with it runs.
    [[nodiscard]] AppsResult<void> linuxEntries(const AppsApplication &app, const ApplicationMap &apps,
        std::vector<AppsRemovalEntry> &entries, Ancestors &ancestors, std::stop_token stop) const;
    [[nodiscard]] AppsResult<void> sameApplication(const AppsApplication &reviewed, const AppsApplication &fresh) const;
    // The packages a package's removal takes are the package manager's too: none of their apps may run.
    [[nodiscard]] static AppsResult<void> noneRunningWith(const AppsInstallerStep &step, const ApplicationMap &apps);
    [[nodiscard]] AppsResult<void> validateAssociated(const AppsAssociatedItem &item, const ApplicationMap &apps,
        const std::set<std::string> &binaryIDs, AppsRemovalIntent intent) const;
    [[nodiscard]] AppsResult<void> validateSnapshot(
        const AppsSnapshot &snapshot, std::uint32_t rootType, bool binary) const;
    [[nodiscard]] AppsResult<void> notSelfOrRunning(
        const std::string &url, const std::optional<std::string> &bundleID) const;
    [[nodiscard]] static AppsResult<void> validateEntries(const std::vector<AppsRemovalEntry> &entries);

    [[nodiscard]] AppsResult<void> validateFresh(const Reviewed &reviewed, std::span<const AppsRemovalEntry> pending,
        const std::set<std::string> &movedAppIDs, std::stop_token stop) const;
    [[nodiscard]] AppsResult<void> validateAtSink(
        const AppsRemovalEntry &entry, const Reviewed &reviewed, std::stop_token stop) const;

    AppsConfiguration m_configuration;
    std::shared_ptr<AppsTrashTransport> m_recycler;
    std::shared_ptr<AppsLocalTrashTransport> m_localRecycler;
    bool m_customRecycler = false;
    FreshInventory m_freshInventory;
    std::shared_ptr<const AppsInstallers> m_installers;

    std::mutex m_mutex; // guards the two fields below
    std::optional<Reviewed> m_reviewed;
    bool m_busy = false;
};

} // namespace quarnvel
