#include "optimize/engine/OptimizeHelperPlan.h"

#include "foundation/Base64.h"
#include "foundation/Sha256.h"
#include "foundation/SystemTools.h"
#include "platform/HomeLayout.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/RootFileTrust.h"

#include <algorithm>
#include <ranges>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::int64_t outputLimit = 65'536;

// "\A[A-Za-z_][A-Za-z0-9_.-]*\z": no quote, blank or slash can reach the helper's text.
bool isAccountName(std::string_view name)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto other = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; };
    return !name.empty() && letter(name.front()) && std::ranges::all_of(name.substr(1), other);
}

std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> parts;
    for (const auto part : path | std::views::split('/')) {
        if (!part.empty())
            parts.emplace_back(part.begin(), part.end());
    }
    return parts;
}

std::string tool(std::string_view macPath)
{
    return std::string(systemTool(macPath).value_or(macPath));
}

} // namespace

OptimizeHelperPlan::OptimizeHelperPlan(
    std::string username, std::uint32_t uid, HelperLayout layout, OptimizeHelperLimit limit)
    : m_username(std::move(username))
    , m_uid(uid)
    , m_layout(std::move(layout))
    , m_limit(limit)
{
}

std::expected<OptimizeHelperPlan, ChildCommandError> OptimizeHelperPlan::make(
    std::string username, std::uint32_t uid, HelperLayout layout, OptimizeHelperLimit limit)
{
    if (uid == 0 || !isAccountName(username))
        return std::unexpected(ChildCommandError::refused(std::string(unverifiedAccount)));
    return OptimizeHelperPlan(std::move(username), uid, std::move(layout), limit);
}

// The tool under the operation limit: TERM to the tool's whole group when it passes, KILL
// after the grace; a TERM relayed by sudo on Stop reaches the group the same way.
std::string OptimizeHelperPlan::limited(std::string_view macPath) const
{
    return "/usr/bin/timeout -k " + std::to_string(m_limit.killGraceSeconds) + " " + std::to_string(m_limit.seconds)
        + " " + tool(macPath);
}

std::optional<OptimizeHelperPlan> OptimizeHelperPlan::current()
{
    const uid_t uid = ::getuid();
    const auto name = passwordDatabaseName(uid);
    if (!name)
        return std::nullopt;
    auto plan = make(*name, uid, HelperLayout::production());
    return plan ? std::optional(std::move(*plan)) : std::nullopt;
}

std::string OptimizeHelperPlan::helperPath() const
{
    return m_layout.absolute(m_layout.helperFolder + "/quarnvel-admin");
}

std::string OptimizeHelperPlan::rulePath() const
{
    return m_layout.absolute(m_layout.sudoersFolder + "/quarnvel-optimize");
}

std::string OptimizeHelperPlan::helper() const
{
    const std::string uid = "'" + std::to_string(m_uid) + "'";
    const std::string rule = "'" + rulePath() + "'";
    const std::string spool = "'" + std::string(periodicSpool) + "'";
    const std::string jobs = "cron.daily cron.weekly cron.monthly";
    // repair-permissions checks its arguments and refuses: a root "chown -R" over a tree the
    // user can write is a link race, so Linux has no safe reset of a home.
    const std::string lines[] = {
        "#!/bin/sh",
        "set -eu",
        "[ \"$(/usr/bin/id -u)\" = 0 ] || exit 77",
        "[ \"${SUDO_UID:-}\" = " + uid + " ] || exit 77",
        "[ \"${SUDO_USER:-}\" = '" + m_username + "' ] || exit 77",
        "case \"${1:-}\" in",
        "  version) [ \"$#\" = 1 ] || exit 64; /usr/bin/printf '%s\\n' '" + std::string(versionAnswer) + "' ;;",
        "  memory-purge) [ \"$#\" = 1 ] || exit 64; " + limited("/usr/sbin/purge")
            + "; /usr/bin/printf '%s\\n' 1 > /proc/sys/vm/drop_caches ;;",
        "  repair-permissions) [ \"$#\" = 2 ] && [ \"$2\" = " + uid + " ] || exit 64; exit 78 ;;",
        // anacron stamps each job before running it, and Debian's daily, weekly and monthly
        // scripts begin with "anacron -u", which stamps the spool too. So the job runs in a
        // mount namespace of its own where the spool is the run's private copy: only a job
        // that finished copies its stamps into the real one. Any other ending (the limit,
        // Stop, KILL to this shell) leaves the week's jobs due.
        "  periodic) [ \"$#\" = 1 ] || exit 64",
        "    stopped=0; job=",
        "    trap 'stopped=1; [ -z \"$job\" ] || kill -TERM \"$job\" 2>/dev/null || :' TERM INT HUP",
        "    stamps() { for name in " + jobs
            + "; do if [ -f \"$1/$name\" ] && [ ! -L \"$1/$name\" ]; then /bin/cp -p \"$1/$name\" \"$2/$name\"; fi; "
              "done; }",
        "    spool=" + spool + "; fresh=$(/bin/mktemp -d \"$spool/.quarnvel-run.XXXXXX\"); stamps \"$spool\" \"$fresh\"",
        "    /usr/bin/unshare -m --propagation private /bin/sh -c '/bin/mount --bind \"$1\" \"$2\" && exec "
            + limited("/usr/sbin/periodic") + " -d -f -n' sh \"$fresh\" \"$spool\" & job=$!",
        "    [ \"$stopped\" = 0 ] || kill -TERM \"$job\" 2>/dev/null || :",
        "    status=0; wait \"$job\" || status=$?",
        // A trapped signal ends the first wait early; the job's own status comes after.
        "    while [ \"$status\" -gt 128 ] && kill -0 \"$job\" 2>/dev/null; do status=0; wait \"$job\" || status=$?; "
        "done",
        "    if [ \"$status\" = 0 ] && [ \"$stopped\" = 0 ]; then stamps \"$fresh\" \"$spool\"; fi",
        "    /bin/rm -rf \"$fresh\"; exit \"$status\" ;;",
        "  revoke) [ \"$#\" = 1 ] || exit 64; [ ! -L " + rule + " ] || exit 78; /bin/rm -f " + rule
            + "; /usr/bin/printf '%s\\n' revoked ;;",
        "  *) exit 64 ;;",
        "esac",
    };
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

std::string OptimizeHelperPlan::rule() const
{
    return m_username + " ALL=(root) NOPASSWD: " + helperPath() + "\n";
}

ChildCommand OptimizeHelperPlan::installer() const
{
    const std::string text = helper();
    return AdministratorInstaller::command(
        m_layout, "maintenance", {base64Encode(text), sha256Hex(text), base64Encode(rule())});
}

ChildCommand OptimizeHelperPlan::sudo(std::string_view word, double timeout) const
{
    return {m_layout.sudo, {"-n", "--", helperPath(), std::string(word)}, timeout, outputLimit, std::nullopt};
}

ChildCommand OptimizeHelperPlan::command(std::optional<OptimizePrivilegedOperation> operation) const
{
    if (!operation)
        return sudo("version", 5);
    switch (*operation) {
    case OptimizePrivilegedOperation::releaseMemory:
        return sudo("memory-purge", 300);
    case OptimizePrivilegedOperation::repairUserPermissions: {
        ChildCommand repair = sudo("repair-permissions", 300);
        repair.arguments.push_back(std::to_string(m_uid));
        return repair;
    }
    case OptimizePrivilegedOperation::periodicMaintenance:
        break;
    }
    return sudo("periodic", 300);
}

ChildCommand OptimizeHelperPlan::revokeCommand() const
{
    return sudo("revoke", 5);
}

bool OptimizeHelperPlan::installedFilesMatch() const
{
    namespace Trust = RootFileTrust;
    if (!Trust::rootDirectory(m_layout, components(m_layout.helperFolder))
        || !Trust::rootDirectory(m_layout, components(m_layout.sudoersFolder)))
        return false;
    if (!Trust::rootFileMatches(m_layout, m_layout.sudoersFolder + "/quarnvel-optimize", 0440, rule().size()))
        return false;
    // One byte more than the text is read, so a longer file shows.
    const std::string text = helper();
    const auto installed
        = Trust::readRootFile(m_layout, m_layout.helperFolder + "/quarnvel-admin", 0755, text.size() + 1);
    return installed && *installed == text;
}

bool OptimizeHelperPlan::recognizes(const ChildCommand &candidate) const
{
    if (candidate.standardInput)
        return false;
    if (candidate.executable == m_layout.prompt)
        return candidate.arguments == installer().arguments;
    if (candidate.executable != m_layout.sudo)
        return false;
    if (candidate.arguments == revokeCommand().arguments)
        return true;
    for (const std::optional<OptimizePrivilegedOperation> operation :
        {std::optional<OptimizePrivilegedOperation>(), std::optional(OptimizePrivilegedOperation::releaseMemory),
            std::optional(OptimizePrivilegedOperation::repairUserPermissions),
            std::optional(OptimizePrivilegedOperation::periodicMaintenance)}) {
        if (candidate.arguments == command(operation).arguments)
            return true;
    }
    return false;
}

} // namespace quarnvel
