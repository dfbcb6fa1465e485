/*
 * Derives the policy bytes, sudoers rule and command lines for one account and one executable, and
 * checks installed files against them. current() collects the account, executable digest and
 * staging path and returns an error unless its checks pass, while make() takes the values as
 * given. Both store their results in the plan, and the later methods compute their strings from
 * those members on each call. So the rule, the commands and recognizes() must keep the same words,
 * flag and executable path.
 */
#include "clean/system/CleanSystemHelperPlan.h"

#include "foundation/Base64.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/RootFileTrust.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumPolicyBytes = 8'192;
constexpr std::size_t maximumInputBytes = 67'108'864;

} // namespace

CleanSystemHelperPlan::CleanSystemHelperPlan(HelperLayout layout, CleanSystemHelperPolicy policy,
    std::string stagingFolder, RootFileTrust::VerifiedFile runningExecutable)
    : m_layout(std::move(layout))
    , m_policy(std::move(policy))
    , m_stagingFolder(std::move(stagingFolder))
    , m_runningExecutable(std::move(runningExecutable))
{
}

CleanSystemHelperPlan CleanSystemHelperPlan::make(HelperLayout layout, CleanSystemHelperPolicy policy,
    std::string stagingFolder, std::string runningExecutable)
{
    // A file that cannot be looked at now matches nothing later, so staging refuses it.
    RawStat status = sys::statAt(AT_FDCWD, runningExecutable).value_or(RawStat {});
    return CleanSystemHelperPlan(
        std::move(layout), std::move(policy), std::move(stagingFolder), {std::move(runningExecutable), status});
}

CleanSystemResult<CleanSystemHelperPlan> CleanSystemHelperPlan::current()
{
    const auto home = HomeLayout::production();
    // An error from either step is reduced to nullopt here. The overload then turns it into an
    // empty staging path, which it refuses unless an earlier check has already failed.
    const auto folder = home ? privateStagingFolder(*home) : std::unexpected(home.error());
    return current(HelperLayout::production(), folder ? std::optional(*folder) : std::nullopt);
}

CleanSystemResult<CleanSystemHelperPlan> CleanSystemHelperPlan::current(
    const HelperLayout &layout, const std::optional<std::string> &privateFolder)
{
    const uid_t uid = ::getuid();
    const auto name = passwordDatabaseName(uid);
    auto executable = RootFileTrust::runningExecutableFile();
    // The real and effective user must be the same ordinary account, because the uid and name
    // found here go into the policy and the rule. A process started set-user-ID has two different
    // ids and stops here.
    if (uid == 0 || uid != ::geteuid() || !name || !executable)
        return std::unexpected(CleanSystemError::unavailable("A verified invoking application and account are required."));
    const auto digest = RootFileTrust::digest(executable->path);
    if (!digest)
        return std::unexpected(digest.error());
    CleanSystemHelperPolicy policy {1, uid, *name, *digest, std::string(HelperLayout::bundleIdentifier)};
    // Validation must come before the plan exists: rule() puts the username into a sudoers line
    // unescaped, where a space, comma or line break would change the meaning.
    if (auto valid = policy.validate(); !valid)
        return std::unexpected(valid.error());
    // Without a private folder the path is "", which fails the leading slash test below. A NUL
    // would cut the path short in system calls, and the installed bundle may not double as its own
    // staging place.
    const std::string staging = privateFolder ? *privateFolder + "/QuarnvelAdminStage" : "";
    if (!staging.starts_with('/') || staging.find('\0') != std::string::npos
        || staging == layout.absolute(layout.bundle()))
        return std::unexpected(CleanSystemError::refused("Invalid source application."));
    return CleanSystemHelperPlan(layout, std::move(policy), staging, std::move(*executable));
}

std::string CleanSystemHelperPlan::rule() const
{
    // Sudoers compares the arguments too, so each of the four words is written out with the flag.
    // They must stay equal to what sudo() passes; otherwise the rule no longer covers the command.
    const std::string command = installedExecutable() + " " + std::string(flag) + " ";
    return m_policy.username + " ALL=(root) NOPASSWD: " + command + "version, " + command + "inspect, " + command
        + "remove, " + command + "revoke\n";
}

ChildCommand CleanSystemHelperPlan::sudo(std::string_view word, double timeout, std::int64_t outputLimit) const
{
    // With -n, sudo fails instead of asking for a password when no rule applies, and "--" ends
    // sudo's own options before the helper's path.
    return {m_layout.sudo, {"-n", "--", installedExecutable(), std::string(flag), std::string(word)}, timeout,
        outputLimit, std::nullopt};
}

ChildCommand CleanSystemHelperPlan::command(
    std::optional<CleanSystemWire::Operation> operation, std::optional<std::string> input) const
{
    // An operation gets the long timeout and an output limit of 67,108,864, since its answer can
    // be large; the version query gets 5 and 4,096.
    ChildCommand command = operation ? sudo(CleanSystemWire::toString(*operation), 300, maximumInputBytes)
                                        : sudo("version", 5, 4'096);
    command.standardInput = std::move(input);
    return command;
}

ChildCommand CleanSystemHelperPlan::revokeCommand() const
{
    return sudo("revoke", 5, 65'536);
}

ChildCommand CleanSystemHelperPlan::fallback() const
{
    // Base64 turns the JSON quotes, the spaces and the rule's final newline into characters that
    // pass through as single plain arguments.
    return AdministratorInstaller::command(m_layout, "clean",
        {stagedExecutable(), m_policy.binarySHA256, base64Encode(policyData()), base64Encode(rule())});
}

bool CleanSystemHelperPlan::installedFilesMatch() const
{
    namespace Trust = RootFileTrust;
    const auto installedPolicy = Trust::readRootFile(m_layout, m_layout.policy(), 0444, maximumPolicyBytes);
    // Byte comparison works because data() gives one spelling for one policy; a policy for another
    // build or account differs.
    if (!installedPolicy || *installedPolicy != policyData())
        return false;
    // Mode 0440 keeps other accounts from reading the rule, so the expected length is passed here,
    // not the text.
    if (!Trust::rootFileMatches(m_layout, m_layout.rule(), 0440, rule().size()) || !Trust::trustedBundle(m_layout))
        return false;
    // Hashing the whole executable waits until the smaller checks have passed, so an earlier
    // mismatch ends without that cost.
    const auto digest = Trust::digest(installedExecutable());
    return digest && *digest == m_policy.binarySHA256 && Trust::signatureMatches(installedExecutable());
}

bool CleanSystemHelperPlan::recognizes(const ChildCommand &candidate) const
{
    if (candidate.executable == m_layout.prompt)
        return candidate.arguments == fallback().arguments && !candidate.standardInput;
    if (candidate.executable != m_layout.sudo)
        return false;
    // Only the arguments are compared, after the executable above; a different timeout or output
    // limit does not stop a command from being recognized.
    const auto sameArguments = [&](const ChildCommand &known) { return candidate.arguments == known.arguments; };
    if (sameArguments(command(std::nullopt)) || sameArguments(revokeCommand()))
        return !candidate.standardInput;
    // Both operations need input of 1 to 67,108,864 bytes. command() does not enforce this, so an
    // inspect command built without input is not recognized here.
    if (sameArguments(command(CleanSystemWire::Operation::inspect))
        || sameArguments(command(CleanSystemWire::Operation::remove)))
        return candidate.standardInput && !candidate.standardInput->empty()
            && candidate.standardInput->size() <= maximumInputBytes;
    return false;
}

} // namespace quarnvel
