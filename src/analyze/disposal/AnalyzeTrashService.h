#pragma once

#include "analyze/disposal/AnalyzeTrashPlan.h"
#include "analyze/engine/AnalyzeError.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "platform/TrashLocation.h"

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Issues one-shot plans to remove one analysed item and carries them out: an item outside
// the user's Trash is moved into it by one exclusive rename, an item inside it is deleted
// permanently from a reviewed manifest. Every rule is checked at planning and again right
// before acting. Public calls are serialised; the move itself runs outside the lock.
class AnalyzeTrashService {
public:
    // Paths of what the user runs now (application bundles, else executables); called afresh
    // by every validation, from any thread.
    using RunningApplications = std::function<std::vector<FileUrl>()>;
    using TestHook = std::function<std::expected<void, AnalyzeError>()>;
    // Told (original, Trash path) right before the item's Trash name is claimed, so that
    // Recover learns of the move before it is made; an error stops the move with that sentence.
    using Announce = std::function<std::expected<void, std::string>(const std::string &, const std::string &)>;

    static constexpr std::size_t maximumIssuedPlans = 64;
    static constexpr std::int64_t applicationSearchBudget = 500'000;
    static constexpr int applicationSearchDepth = 32;
    static constexpr std::uint64_t maximumInfoPlistSize = 262'144;

    AnalyzeTrashService(AnalyzeScanConfiguration configuration, RunningApplications runningApplications,
        std::optional<FileUrl> selfApplication, TestHook fixtureBeforePermanentValidation = {},
        TestHook fixtureBeforeRename = {});

    // The running account's processes from /proc.
    [[nodiscard]] static RunningApplications liveRunningApplications();
    // The folder this program was started from.
    [[nodiscard]] static std::optional<FileUrl> liveSelfApplication();

    // The freedesktop Trash of the configured home, and its folder of trashed items.
    [[nodiscard]] static TrashLocation trashLocation(const AnalyzeScanConfiguration &configuration);
    [[nodiscard]] static std::string trashPath(const AnalyzeScanConfiguration &configuration);
    // Strictly below the Trash folder; the folder itself is not inside.
    [[nodiscard]] static bool isInsideTrash(const FileUrl &url, const AnalyzeScanConfiguration &configuration);
    // Every sentence a refusal to move an item can give, before the screen's edge.
    [[nodiscard]] static std::span<const std::string_view> refusalSentences();

    [[nodiscard]] const AnalyzeScanConfiguration &configuration() const { return m_configuration; }

    [[nodiscard]] std::expected<AnalyzeTrashPlan, AnalyzeError> makePlan(
        const std::string &entryID, const AnalyzeScanResult &result, std::stop_token stop = {});
    void discard(const AnalyzeTrashPlan &plan);
    // Consumes the plan before anything else is compared, so a plan acts at most once.
    [[nodiscard]] std::expected<AnalyzeTrashReceipt, AnalyzeError> moveToTrash(
        const AnalyzeTrashPlan &plan, std::stop_token stop = {}, const Announce &announce = {});

    // The rules one entry must pass. Changes nothing.
    [[nodiscard]] std::expected<void, AnalyzeError> validate(const AnalyzeEntry &entry) const;
    // The whole-plan check shared by planning and execution.
    [[nodiscard]] std::expected<void, AnalyzeError> preflight(
        const AnalyzeTrashPlan &plan, std::stop_token stop = {}) const;

private:
    [[nodiscard]] std::expected<AnalyzeTrashReceipt, AnalyzeError> moveAtomically(
        const AnalyzeTrashPlan &plan, std::stop_token stop, const Announce &announce) const;
    [[nodiscard]] std::expected<AnalyzeTrashReceipt, AnalyzeError> deletePermanently(
        const AnalyzeTrashPlan &plan, std::stop_token stop) const;
    [[nodiscard]] std::expected<void, AnalyzeError> refuseContainedApplications(int fd, std::stop_token stop) const;
    // Removes the desktop's listing of an item deleted from the Trash.
    void forgetListing(const FileUrl &deleted) const;

    const AnalyzeScanConfiguration m_configuration;
    const RunningApplications m_runningApplications;
    const std::optional<FileUrl> m_selfApplication;
    const TestHook m_fixtureBeforePermanentValidation;
    const TestHook m_fixtureBeforeRename; // between the last check of a move and its rename

    std::mutex m_lock;
    std::map<Uuid, AnalyzeTrashPlan> m_issued;
};

} // namespace quarnvel
