#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupAdministrating.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupItem.h"
#include "privileged/HelperLayout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Changes a system-domain startup item, or removes a plist the account does not own, with
// one root shell script behind the administrator prompt. The script repeats every check as
// root just before it acts and proves success only by its marker line; nothing stays
// installed.
class AppsStartupAdministrator final : public AppsStartupAdministrating {
public:
    static constexpr std::string_view okMarker = "__QUARNVEL_STARTUP_OK__";
    static constexpr std::string_view trashMarker = "__QUARNVEL_STARTUP_TRASH__";
    static constexpr std::int32_t cancelledStatus = -60006;
    static constexpr std::int32_t noPromptStatus = -60007;
    static constexpr std::int32_t refusedStatus = -60009;
    static constexpr std::int32_t failedStatus = -60008;
    static constexpr std::int64_t maximumOutputBytes = 262'144;
    static constexpr const char *invalidPlan = "The system startup plan is no longer valid.";

    // Where the script looks and what it runs.
    struct Setup {
        std::string library; // "/Library"
        std::string localAgents; // "/Library/LaunchAgents"
        std::string localDaemons; // "/Library/LaunchDaemons"
        HelperLayout helper; // the prompt, and the root-owned folder the tool is copied into
        std::string tool; // the launchd stand-in this build ships
        std::string stagingFolder; // the account's private folder root copies the tool from
    };

    // The launchd stand-in as root will run it: the staged copy and its SHA-256.
    struct StagedTool {
        std::string path;
        std::string sha256;
    };

    struct Authorization {
        std::int32_t status = failedStatus;
        std::string text;

        bool operator==(const Authorization &) const = default;
    };

    enum class Operand { atPlace, captured };

    explicit AppsStartupAdministrator(Setup setup);
    // The path table's folders, the production helper layout and prompt, the stand-in
    // beside this program, staged in the account's private runtime folder.
    [[nodiscard]] static AppsStartupAdministrator production();

    // Blocks for the prompt and the script. The caller's stop ends a prompt still waiting;
    // a script already running as root cannot be signalled and ends with its receipt.
    [[nodiscard]] AppsResult<AppsStartupActionResult> perform(
        const AppsStartupPlan &plan, const AppsStartupConfiguration &configuration, std::stop_token stop) override;

    // Copies the tool into the staging folder, refusing one that loads libraries from a run path.
    [[nodiscard]] AppsResult<StagedTool> stageTool() const;
    [[nodiscard]] AppsResult<std::string> script(
        const AppsStartupPlan &plan, const AppsStartupConfiguration &configuration, const StagedTool &tool) const;
    // Runs "/bin/sh -c script" behind the prompt until stop; status 0 with the output, or why not.
    [[nodiscard]] Authorization authorize(const std::string &script, std::stop_token stop) const;
    [[nodiscard]] static AppsStartupActionResult receipt(const AppsStartupPlan &plan, const Authorization &answer);

    [[nodiscard]] static std::vector<std::string> disabledStateChecks(
        std::string_view label, bool disabled, int failure);
    [[nodiscard]] static std::vector<std::string> absenceCheck(const AppsStartupDomain &domain, std::string_view label);
    [[nodiscard]] static std::vector<std::string> reviewedPlistChecks(
        Operand location, std::string_view identity, std::string_view sha256, std::string_view label, int failure);
    // One single-quoted shell word.
    [[nodiscard]] static std::string quoted(std::string_view value);

    [[nodiscard]] const Setup &setup() const { return m_setup; }
    // Whether the prompt is the system's own, which a fixture must never reach.
    [[nodiscard]] bool asksRealAdministrator() const { return m_setup.helper == HelperLayout::production(); }

private:
    Setup m_setup;
};

} // namespace quarnvel
