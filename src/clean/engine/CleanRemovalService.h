#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanRemovalPlan.h"
#include "clean/engine/CleanRemovalResult.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanScanResult.h"
#include "clean/engine/CleanTrashPlan.h"
#include "platform/TrashLocation.h"

#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <utility>

namespace quarnvel {

// An inode this removal unlinked under one name while other links remain: later items
// of the same removal expect it with one link fewer and a new change time.
struct CleanOwnUnlink {
    FileRecord original; // relative path empty
    FileRecord current; // relative path empty
};
using CleanOwnUnlinks = std::map<std::pair<std::uint64_t, std::uint64_t>, CleanOwnUnlink>; // (device, inode)

// Where a test may change the disk while a removal runs.
enum class CleanRemovalStep {
    beforeChange, // right before an unlink, a directory removal, a truncation or the capture rename
    afterCapture, // right after the item was renamed into the Trash
};

// Turns a reviewed selection into a plan and carries a plan out, item by item, with one
// receipt each. Every object is compared with its reviewed record just before it is
// touched; nothing is moved or deleted by path.
class CleanRemovalService {
public:
    // Called afresh for every check, from the removal's thread.
    using ActiveBundleIDs = std::function<std::set<std::string>()>;
    // A caller's own check, run at the start of every tree comparison and before every change.
    using AdditionalValidation = std::function<CleanResult<void>()>;
    // Receives each receipt as soon as it exists.
    using Progress = std::function<void(const CleanRemovalItemResult &)>;
    using StepHook = std::function<void(CleanRemovalStep step, const std::string &relative)>;

    // Without activeBundleIDs the configuration's snapshot is used; without a Trash, the
    // freedesktop Trash of the configured home.
    explicit CleanRemovalService(CleanScanConfiguration configuration, ActiveBundleIDs activeBundleIDs = {},
        AdditionalValidation additionalValidation = {}, std::optional<TrashLocation> trash = {});

    [[nodiscard]] const CleanScanConfiguration &configuration() const { return m_configuration; }

    // Changes nothing: every selected item must pass the eligibility rules, and no two may overlap.
    [[nodiscard]] CleanResult<CleanRemovalPlan> makePlan(
        const CleanScanResult &result, const std::set<std::string> &selectedIDs) const;
    // Fails only for a plan of another home, an unopenable home or cancellation; items
    // that no longer check out are left to the removal, which skips them.
    [[nodiscard]] CleanResult<void> preflight(const CleanRemovalPlan &plan, std::stop_token stop = {}) const;
    // Fails only before the first item is touched; after that every outcome is a receipt.
    // record: what Recover was told of the moves into the Trash, and hears of each.
    [[nodiscard]] CleanResult<CleanRemovalResult> remove(const CleanRemovalPlan &plan, const Progress &progress = {},
        std::stop_token stop = {}, const CleanTrashRecord &record = {}) const;

    // Test seam: races a removal against changes on disk.
    void setStepHook(StepHook hook) { m_stepHook = std::move(hook); }

private:
    friend class CleanRemovalActions;

    [[nodiscard]] CleanResult<void> validate(const CleanItem &item, const std::set<std::string> &active) const;
    [[nodiscard]] CleanResult<void> revalidate(
        const CleanItem &item, int homeFd, const CleanOwnUnlinks &ownUnlinks, const std::stop_token &stop) const;
    [[nodiscard]] CleanResult<void> additionalValidation() const;
    [[nodiscard]] CleanResult<void> checkItem(
        const CleanItem &item, int homeFd, const CleanOwnUnlinks &ownUnlinks, const std::stop_token &stop) const;
    [[nodiscard]] bool sameHome(const std::string &home) const;
    // An owner the item declares, or one its name names under the inferring policy, runs.
    [[nodiscard]] static bool ownerRuns(const CleanItem &item, const std::set<std::string> &active);

    CleanScanConfiguration m_configuration;
    ActiveBundleIDs m_activeBundleIDs;
    AdditionalValidation m_additionalValidation;
    TrashLocation m_trash;
    StepHook m_stepHook;
};

// The record expected now for a reviewed one, after this removal's own unlinks.
[[nodiscard]] CleanResult<FileRecord> adjusted(const FileRecord &record, const CleanOwnUnlinks &ownUnlinks);

} // namespace quarnvel
