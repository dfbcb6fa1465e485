#pragma once

#include "clean/system/CleanSystemHelperPolicy.h"
#include "clean/system/CleanSystemWire.h"
#include "foundation/ChildCommand.h"
#include "privileged/HelperLayout.h"
#include "privileged/RootFileTrust.h"

#include <optional>
#include <string>

namespace quarnvel {

// What the helper installation is for this build and this account, and the only command
// lines through which the application reaches the helper.
class CleanSystemHelperPlan {
public:
    static constexpr std::string_view flag = "--quarnvel-clean-admin-v1";
    static constexpr std::string_view installMarker = "__QUARNVEL_CLEAN_INSTALL_OK__";

    // The plan of this process over the production layout, staged in the account's private
    // staging folder (privateStagingFolder).
    [[nodiscard]] static CleanSystemResult<CleanSystemHelperPlan> current();
    // privateFolder: a folder of the account's alone; none refuses, as a shared one would be unsafe.
    [[nodiscard]] static CleanSystemResult<CleanSystemHelperPlan> current(
        const HelperLayout &layout, const std::optional<std::string> &privateFolder);

    // A plan from given values, as current() builds it after its checks; the running
    // executable counts as verified as it stands now.
    [[nodiscard]] static CleanSystemHelperPlan make(HelperLayout layout, CleanSystemHelperPolicy policy,
        std::string stagingFolder, std::string runningExecutable);

    [[nodiscard]] const HelperLayout &layout() const { return m_layout; }
    [[nodiscard]] const CleanSystemHelperPolicy &policy() const { return m_policy; }
    // Where the running executable is copied for the installer: a 0700 folder of its own.
    [[nodiscard]] const std::string &stagingFolder() const { return m_stagingFolder; }
    [[nodiscard]] std::string stagedExecutable() const { return m_stagingFolder + "/quarnvel"; }
    [[nodiscard]] const std::string &runningExecutable() const { return m_runningExecutable.path; }
    // The running executable as it was verified; staging copies only that very file.
    [[nodiscard]] const RootFileTrust::VerifiedFile &runningFile() const { return m_runningExecutable; }
    [[nodiscard]] std::string installedExecutable() const { return m_layout.absolute(m_layout.executable()); }

    [[nodiscard]] std::string policyData() const { return m_policy.data(); }
    // The one sudoers line: this account may run the helper's four command lines as root.
    [[nodiscard]] std::string rule() const;

    // operation: none asks for the version.
    [[nodiscard]] ChildCommand command(
        std::optional<CleanSystemWire::Operation> operation, std::optional<std::string> input = std::nullopt) const;
    [[nodiscard]] ChildCommand revokeCommand() const;
    // The administrator prompt running the shared installer script as root.
    [[nodiscard]] ChildCommand fallback() const;

    [[nodiscard]] bool installedFilesMatch() const;
    [[nodiscard]] bool recognizes(const ChildCommand &command) const;

private:
    CleanSystemHelperPlan(HelperLayout layout, CleanSystemHelperPolicy policy, std::string stagingFolder,
        RootFileTrust::VerifiedFile runningExecutable);

    [[nodiscard]] ChildCommand sudo(std::string_view word, double timeout, std::int64_t outputLimit) const;

    HelperLayout m_layout;
    CleanSystemHelperPolicy m_policy;
    std::string m_stagingFolder;
    RootFileTrust::VerifiedFile m_runningExecutable;
};

} // namespace quarnvel
