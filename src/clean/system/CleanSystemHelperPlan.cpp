#include "clean/system/CleanSystemHelperPlan.h"

#include "clean/system/CleanSystemFileTrust.h"
#include "foundation/Base64.h"
#include "platform/HomeLayout.h"

#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumPolicyBytes = 8'192;
constexpr std::size_t maximumInputBytes = 67'108'864;

// The values arrive as positional arguments ($1 … $8), so no path or text is ever parsed
// as shell code. $1 is the anchor ("" for "/"), $2 and $3 the helper and sudoers folders
// below it, $4 the owner as uid:gid.
constexpr std::string_view installerScript = R"script(#!/bin/sh
set -eu
# Trace commands into the same pipe so a failed setup can name its last step.
exec 2>&1
set -x
cd /
[ "$#" = 8 ] || exit 64
anchor=$1
owner=$4
source=$5
sha256=$6
policy_base64=$7
rule_base64=$8
[ "$(/usr/bin/id -u)" = "${owner%%:*}" ] || exit 77
check_dir() {
  [ -d "$1" ] && [ ! -L "$1" ] || exit 78
  [ "$(/usr/bin/stat -c '%u:%g' -- "$1")" = "$owner" ] || exit 78
  mode=$(/usr/bin/stat -c '%a' -- "$1")
  [ "$((0$mode & 0022))" = 0 ] || exit 78
}
# Every folder below the anchor down to the target; the target is created when nothing,
# not even a dangling link, stands at its path.
check_chain() {
  path=$anchor
  rest=$1
  while :; do
    case $rest in
      */*) path=$path/${rest%%/*}; rest=${rest#*/}; check_dir "$path" ;;
      *) break ;;
    esac
  done
  path=$path/$rest
  if [ ! -e "$path" ] && [ ! -L "$path" ]; then /usr/bin/mkdir -m 0755 -- "$path"; fi
  check_dir "$path"
}
check_chain "$2"
helper=$path
check_chain "$3"
sudoers=$path
bundle=$helper/QuarnvelCleanAdmin.bundle
policy=$helper/quarnvel-clean-admin-policy.json
rule=$sudoers/quarnvel-clean
for file in "$policy" "$rule"; do
  [ ! -L "$file" ] || exit 78
  if [ -e "$file" ]; then [ -f "$file" ] && [ "$(/usr/bin/stat -c '%u:%g:%h' -- "$file")" = "$owner:1" ] || exit 78; fi
done
if [ -e "$bundle" ] || [ -L "$bundle" ]; then check_dir "$bundle"; fi
temp=
policy_tmp=
rule_tmp=
trap '/bin/rm -rf "$temp"; /bin/rm -f "$policy_tmp" "$rule_tmp"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
temp=$(/usr/bin/mktemp -d -- "$helper/.clean-admin.XXXXXXXX")
policy_tmp=$(/usr/bin/mktemp -- "$helper/.clean-policy.XXXXXXXX")
rule_tmp=$(/usr/bin/mktemp -- "$sudoers/.quarnvel-clean.XXXXXXXX")
candidate=$temp/QuarnvelCleanAdmin.bundle
/usr/bin/mkdir -p -- "$candidate/Contents/MacOS"
/usr/bin/cp -P -- "$source" "$candidate/Contents/MacOS/Quarnvel"
[ -z "$(/usr/bin/find "$candidate" -type l -print -quit)" ] || exit 78
[ "$(/usr/bin/sha256sum -- "$candidate/Contents/MacOS/Quarnvel" | /usr/bin/awk '{print $1}')" = "$sha256" ] || exit 78
/usr/bin/chmod -R u=rwX,go=rX -- "$candidate"
/usr/bin/chmod 0755 -- "$candidate/Contents/MacOS/Quarnvel"
/usr/bin/chown -R -- "$owner" "$candidate"
/usr/bin/printf '%s' "$policy_base64" | /usr/bin/base64 -d > "$policy_tmp"
/usr/bin/printf '%s' "$rule_base64" | /usr/bin/base64 -d > "$rule_tmp"
/usr/bin/chown -- "$owner" "$policy_tmp" "$rule_tmp"
/usr/bin/chmod 0444 -- "$policy_tmp"
/usr/bin/chmod 0440 -- "$rule_tmp"
/usr/sbin/visudo -cf "$rule_tmp" >/dev/null
if [ -e "$bundle" ]; then /usr/bin/mv -T -- "$bundle" "$temp/previous.bundle"; fi
/usr/bin/mv -T -- "$candidate" "$bundle"
/usr/bin/mv -fT -- "$policy_tmp" "$policy"
/usr/bin/mv -fT -- "$rule_tmp" "$rule"
/usr/bin/printf '%s\n' '__QUARNVEL_CLEAN_INSTALL_OK__'
)script";

} // namespace

CleanSystemHelperPlan::CleanSystemHelperPlan(CleanSystemHelperLayout layout, CleanSystemHelperPolicy policy,
    std::string stagingFolder, std::string runningExecutable)
    : m_layout(std::move(layout))
    , m_policy(std::move(policy))
    , m_stagingFolder(std::move(stagingFolder))
    , m_runningExecutable(std::move(runningExecutable))
{
}

CleanSystemHelperPlan CleanSystemHelperPlan::make(CleanSystemHelperLayout layout, CleanSystemHelperPolicy policy,
    std::string stagingFolder, std::string runningExecutable)
{
    return CleanSystemHelperPlan(
        std::move(layout), std::move(policy), std::move(stagingFolder), std::move(runningExecutable));
}

CleanSystemResult<CleanSystemHelperPlan> CleanSystemHelperPlan::current()
{
    return current(CleanSystemHelperLayout::production(), privateRuntimeFolder(::getuid()));
}

CleanSystemResult<CleanSystemHelperPlan> CleanSystemHelperPlan::current(
    const CleanSystemHelperLayout &layout, const std::optional<std::string> &runtimeFolder)
{
    const uid_t uid = ::getuid();
    const auto name = passwordDatabaseName(uid);
    const auto executable = CleanSystemFileTrust::runningExecutable();
    if (uid == 0 || uid != ::geteuid() || !name || !executable)
        return std::unexpected(CleanSystemError::unavailable("A verified invoking application and account are required."));
    const auto digest = CleanSystemFileTrust::digest(*executable);
    if (!digest)
        return std::unexpected(digest.error());
    CleanSystemHelperPolicy policy {1, uid, *name, *digest, std::string(CleanSystemHelperLayout::bundleIdentifier)};
    if (auto valid = policy.validate(); !valid)
        return std::unexpected(valid.error());
    const std::string staging = runtimeFolder ? *runtimeFolder + "/QuarnvelAdminStage" : "";
    if (!staging.starts_with('/') || staging.find('\0') != std::string::npos
        || staging == layout.absolute(layout.bundle()))
        return std::unexpected(CleanSystemError::refused("Invalid source application bundle."));
    return CleanSystemHelperPlan(layout, std::move(policy), staging, *executable);
}

std::string CleanSystemHelperPlan::rule() const
{
    const std::string command = installedExecutable() + " " + std::string(flag) + " ";
    return m_policy.username + " ALL=(root) NOPASSWD: " + command + "version, " + command + "inspect, " + command
        + "remove, " + command + "revoke\n";
}

OptimizeCommand CleanSystemHelperPlan::sudo(std::string_view word, double timeout, std::int64_t outputLimit) const
{
    return {m_layout.sudo, {"-n", "--", installedExecutable(), std::string(flag), std::string(word)}, timeout,
        outputLimit, std::nullopt};
}

OptimizeCommand CleanSystemHelperPlan::command(
    std::optional<CleanSystemWire::Operation> operation, std::optional<std::string> input) const
{
    OptimizeCommand command = operation ? sudo(CleanSystemWire::toString(*operation), 300, maximumInputBytes)
                                        : sudo("version", 5, 4'096);
    command.standardInput = std::move(input);
    return command;
}

OptimizeCommand CleanSystemHelperPlan::revokeCommand() const
{
    return sudo("revoke", 5, 65'536);
}

std::string_view CleanSystemHelperPlan::installer()
{
    return installerScript;
}

OptimizeCommand CleanSystemHelperPlan::fallback() const
{
    const std::string anchor = m_layout.anchor == "/" ? "" : m_layout.anchor;
    const std::string owner = std::to_string(m_layout.ownerUid) + ":" + std::to_string(m_layout.ownerGid);
    return {m_layout.prompt,
        {"/bin/sh", "-c", std::string(installerScript), "quarnvel-clean-install", anchor, m_layout.helperFolder,
            m_layout.sudoersFolder, owner, stagedExecutable(), m_policy.binarySHA256, base64Encode(policyData()),
            base64Encode(rule())},
        300, 65'536, std::nullopt};
}

bool CleanSystemHelperPlan::installedFilesMatch() const
{
    namespace Trust = CleanSystemFileTrust;
    const auto installedPolicy = Trust::readRootFile(m_layout, m_layout.policy(), 0444, maximumPolicyBytes);
    if (!installedPolicy || *installedPolicy != policyData())
        return false;
    if (!Trust::rootFileMatches(m_layout, m_layout.rule(), 0440, rule().size()) || !Trust::trustedBundle(m_layout))
        return false;
    const auto digest = Trust::digest(installedExecutable());
    return digest && *digest == m_policy.binarySHA256 && Trust::signatureMatches(installedExecutable());
}

bool CleanSystemHelperPlan::recognizes(const OptimizeCommand &candidate) const
{
    if (candidate.executable == m_layout.prompt)
        return candidate.arguments == fallback().arguments && !candidate.standardInput;
    if (candidate.executable != m_layout.sudo)
        return false;
    const auto sameArguments = [&](const OptimizeCommand &known) { return candidate.arguments == known.arguments; };
    if (sameArguments(command(std::nullopt)) || sameArguments(revokeCommand()))
        return !candidate.standardInput;
    if (sameArguments(command(CleanSystemWire::Operation::inspect))
        || sameArguments(command(CleanSystemWire::Operation::remove)))
        return candidate.standardInput && !candidate.standardInput->empty()
            && candidate.standardInput->size() <= maximumInputBytes;
    return false;
}

} // namespace quarnvel
