#pragma once

#include "foundation/ChildCommand.h"
#include "privileged/HelperLayout.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The helper's work operations.
enum class OptimizePrivilegedOperation {
    releaseMemory,
    repairUserPermissions,
    periodicMaintenance,
};

// How long the helper lets a long operation run, and how long a tool that outlives the TERM
// at the limit has before KILL.
struct OptimizeHelperLimit {
    int seconds = 240;
    int killGraceSeconds = 10;
};

// The maintenance helper of one account: a small root-owned script the account may run
// through "sudo -n" once the shared installer has written it with its one-line sudoers
// rule; the only command lines through which the application reaches it.
class OptimizeHelperPlan {
public:
    static constexpr std::string_view versionAnswer = "quarnvel-v1";
    static constexpr std::string_view installMarker = "__QUARNVEL_INSTALL_OK__";
    static constexpr std::string_view unverifiedAccount = "The invoking administrator account could not be verified.";
    // Exit codes of the helper and the installer.
    static constexpr int notPermitted = 77;
    static constexpr int usage = 64;
    static constexpr int unsafe = 78;
    // The helper ends a long operation itself, with its whole process group, at this limit
    // (it runs as root, out of this account's reach) and exits with timedOut.
    static constexpr int operationLimitSeconds = OptimizeHelperLimit {}.seconds;
    static constexpr int timedOut = 124;
    // Where anacron keeps the time stamp of each of its jobs.
    static constexpr std::string_view periodicSpool = "/var/spool/anacron";
    static constexpr std::string_view limitPassed
        = "The administrator operation passed its 4-minute limit and was stopped; changes may have applied.";

    // Refused unless uid is not 0 and username is a plain account name.
    [[nodiscard]] static std::expected<OptimizeHelperPlan, ChildCommandError> make(
        std::string username, std::uint32_t uid, HelperLayout layout, OptimizeHelperLimit limit = {});
    // This process's real user, as the password database names it, over the production layout.
    [[nodiscard]] static std::optional<OptimizeHelperPlan> current();

    [[nodiscard]] const std::string &username() const { return m_username; }
    [[nodiscard]] std::uint32_t uid() const { return m_uid; }
    [[nodiscard]] const HelperLayout &layout() const { return m_layout; }
    [[nodiscard]] std::string helperPath() const; // absolute
    [[nodiscard]] std::string rulePath() const;

    [[nodiscard]] std::string helper() const;
    [[nodiscard]] std::string rule() const;
    // The administrator prompt running the shared installer for this helper.
    [[nodiscard]] ChildCommand installer() const;
    // operation: none asks for the version.
    [[nodiscard]] ChildCommand command(std::optional<OptimizePrivilegedOperation> operation) const;
    [[nodiscard]] ChildCommand revokeCommand() const;

    // The installed helper and rule are in place, safe, and this plan's.
    [[nodiscard]] bool installedFilesMatch() const;
    // The allow rule: this plan's own command lines, compared by executable and arguments.
    [[nodiscard]] bool recognizes(const ChildCommand &command) const;

private:
    OptimizeHelperPlan(
        std::string username, std::uint32_t uid, HelperLayout layout, OptimizeHelperLimit limit);

    [[nodiscard]] ChildCommand sudo(std::string_view word, double timeout) const;
    [[nodiscard]] std::string limited(std::string_view macPath) const;

    std::string m_username;
    std::uint32_t m_uid = 0;
    HelperLayout m_layout;
    OptimizeHelperLimit m_limit;
};

} // namespace quarnvel
