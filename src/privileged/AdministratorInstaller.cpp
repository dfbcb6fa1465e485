/*
 * Assembles a root shell script, runs it behind the administrator prompt and turns the result into
 * an Answer. command() packs the layout and one kind's values into positional arguments, prompt()
 * runs that on another thread, read() classifies what came back and prepare() maps it to an
 * outcome with its sentence. Script and reader are tied together by text on standard output: the
 * script sends its trace there too, and its marker must be the last line before the exit trap's
 * trace. A change to the script's trap, trace or markers needs a matching change in the reading
 * code.
 */
#include "privileged/AdministratorInstaller.h"

#include "foundation/PrivilegedPromptWait.h"

#include <algorithm>
#include <iterator>

namespace quarnvel::AdministratorInstaller {

namespace {

// How set -x prints the first removal in the script's final exit trap. The script's other removals
// call /usr/bin/rm, so their trace does not match; a /bin/rm -rf added earlier in the script would
// cut the lines there and hide the marker.
constexpr std::string_view trapTrace = "+ /bin/rm -rf ";
// pkexec's answers when the user dismissed its dialog, and when it could not ask at all.
constexpr int promptDismissed = 126;
// Shared by refused rights and a prompt nobody could show, and a shell also ends with it for a
// command it cannot find, so this code alone decides nothing.
constexpr int promptRefused = 127;
// What pkexec says on its error stream when polkit refused the rights: a rule that says no,
// or a password a text agent could not get accepted.
constexpr std::string_view passwordRefused = "Not authorized";
// What pkexec says on its error stream when no one can show the prompt: no agent on the
// bus, no bus at all, or (without a terminal) no textual agent in place of a missing one.
constexpr std::string_view noPromptReasons[]
    = {"No authentication agent found", "Error getting authority", "Error creating textual authentication agent"};

// Every folder from $anchor down to a target must be a real folder of $owner that only
// $owner may write to; both root scripts define these before their first check.
constexpr std::string_view folderCheckLines = R"script(check_dir() {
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
# A file about to be replaced: absent, or a single-link regular file of the owner.
check_file() {
  [ ! -L "$1" ] || exit 78
  if [ -e "$1" ]; then [ -f "$1" ] && [ "$(/usr/bin/stat -c '%u:%g:%h' -- "$1")" = "$owner:1" ] || exit 78; fi
}
)script";

// $1 is the anchor ("" for "/"), $2 and $3 the helper and sudoers folders below it, $4 the
// owner as uid:gid, $5 the helper kind; the kind's own values follow. The desktop kind also
// installs a systemd unit and keeps a root-only journal folder, which must hold no lease.
constexpr std::string_view installerHead = R"script(#!/bin/sh
set -eu
# Trace commands into the same pipe so a failed setup can name its last step.
exec 2>&1
set -x
cd /
[ "$#" -ge 5 ] || exit 64
anchor=$1
owner=$4
kind=$5
case $kind in
  clean) [ "$#" = 9 ] || exit 64 ;;
  maintenance) [ "$#" = 8 ] || exit 64 ;;
  desktop) [ "$#" = 12 ] || exit 64 ;;
  *) exit 64 ;;
esac
[ "$(/usr/bin/id -u)" = "${owner%%:*}" ] || exit 77
)script";

// New files are prepared in or below their target folder, so the last mv is a rename and no reader
// meets a half-written file; the rule passes visudo first and moves last. For desktop, $made lists
// missing folders newest first, so rmdir meets a child before its parent. $step stays empty until
// files are about to be replaced, so an earlier failure leaves the guardian alone. The undo trap
// is set before $temp and the temporaries are assigned, hence the ${temp:-} forms under set -u.
// Success replaces that trap, or a normal exit would undo the installation.
constexpr std::string_view installerTail = R"script(if [ "$kind" = desktop ]; then
  # What the desktop helper needs is there before anything is written: its guardian is a
  # service of systemd, which runs where it made this folder.
  if [ ! -d "$anchor/run/systemd/system" ]; then
    /usr/bin/printf '%s\n' '__QUARNVEL_DESKTOP_NEEDS__ systemd'
    exit 78
  fi
  # The folders this installation makes, the last made first, for a failure to remove.
  made=
  for folder in "${2%/*}" "$2" "${11}" "${12%/*}" "${12}"; do
    if [ ! -e "$anchor/$folder" ] && [ ! -L "$anchor/$folder" ]; then made="$anchor/$folder
$made"; fi
  done
  # From the first folder made on, a failure puts back what was there, the last change
  # first, and says which step failed.
  step=
  guardian=quarnvel-desktop-guardian.service
  was_active=0
  undo_desktop() {
    set +e
    /usr/bin/printf '%s\n' "__QUARNVEL_DESKTOP_FAILED__ ${step:-checks}"
    if [ -n "$step" ]; then
      /usr/bin/systemctl disable --now "$guardian" >/dev/null 2>&1
      for placed in "$db/client.sha256" "$db/owner" "$unit" "$first"; do
        if [ -f "$temp/kept/${placed##*/}" ]; then /usr/bin/mv -fT -- "$temp/kept/${placed##*/}" "$placed"
        else /usr/bin/rm -f -- "$placed"; fi
      done
      /usr/bin/rm -f -- "$db/owner.new" "$db/client.sha256.new"
      /usr/bin/systemctl daemon-reload >/dev/null 2>&1
      if [ "$was_active" = 1 ]; then /usr/bin/systemctl enable --now "$guardian" >/dev/null 2>&1; fi
    fi
    # Emptied, so the folders this installation made can go too.
    [ -z "${temp:-}" ] || /usr/bin/rm -rf -- "$temp"
    for scratch in "${first_tmp:-}" "${rule_tmp:-}" "${unit_tmp:-}"; do
      [ -z "$scratch" ] || /usr/bin/rm -f -- "$scratch"
    done
    /usr/bin/printf '%s' "$made" | while IFS= read -r folder; do /usr/bin/rmdir -- "$folder" 2>/dev/null; done
  }
  trap 'undo_desktop' EXIT
  # The desktop helper's folder lies one level below the helper prefix, which may be new too.
  check_chain "${2%/*}"
fi
check_chain "$2"
helper=$path
check_chain "$3"
sudoers=$path
unit=
unit_tmp=
if [ "$kind" = clean ]; then
  first=$helper/quarnvel-clean-admin-policy.json
  rule=$sudoers/quarnvel-clean
  bundle=$helper/QuarnvelCleanAdmin.bundle
elif [ "$kind" = maintenance ]; then
  first=$helper/quarnvel-admin
  rule=$sudoers/quarnvel-optimize
else
  umask 077
  first=$helper/com.quarnvel.app.desktophelper
  rule=$sudoers/quarnvel-desktop-tools
  check_chain "${11}"
  unit=$path/quarnvel-desktop-guardian.service
  check_file "$unit"
  check_chain "${12%/*}"
  db=$path/${12##*/}
  if [ -e "$db" ] || [ -L "$db" ]; then
    [ -d "$db" ] && [ ! -L "$db" ] && [ "$(/usr/bin/stat -c '%u:%g:%a' -- "$db")" = "$owner:700" ] || exit 78
    if [ -e "$db/owner" ] || [ -L "$db/owner" ]; then
      [ -f "$db/owner" ] && [ ! -L "$db/owner" ] && [ "$(/usr/bin/cat -- "$db/owner")" = "$8" ] || exit 78
    fi
    if [ -e "$db/leases.json" ] || [ -L "$db/leases.json" ]; then
      [ -f "$db/leases.json" ] && [ ! -L "$db/leases.json" ] || exit 78
      /usr/bin/grep -Eq '^[[:space:]]*\[[[:space:]]*\][[:space:]]*$' "$db/leases.json" || exit 79
    fi
  else
    /usr/bin/mkdir -m 0700 -- "$db"
  fi
  source=$6
  [ -f "$source" ] && [ ! -L "$source" ] || exit 78
  [ "$(/usr/bin/sha256sum -- "$source" | /usr/bin/awk '{print $1}')" = "$7" ] || exit 78
fi
check_file "$first"
check_file "$rule"
if [ "$kind" = clean ] && { [ -e "$bundle" ] || [ -L "$bundle" ]; }; then check_dir "$bundle"; fi
temp=
first_tmp=
rule_tmp=
trap '/bin/rm -rf "$temp"; /bin/rm -f "$first_tmp" "$rule_tmp" "$unit_tmp"' EXIT
if [ "$kind" = desktop ]; then trap 'undo_desktop; /bin/rm -rf "$temp"; /bin/rm -f "$first_tmp" "$rule_tmp" "$unit_tmp"' EXIT; fi
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
first_tmp=$(/usr/bin/mktemp -- "$helper/.quarnvel-$kind.XXXXXXXX")
rule_tmp=$(/usr/bin/mktemp -- "$sudoers/.quarnvel-$kind.XXXXXXXX")
if [ "$kind" = desktop ]; then
  temp=$(/usr/bin/mktemp -d -- "$helper/.quarnvel-desktop.XXXXXXXX")
  unit_tmp=$(/usr/bin/mktemp -- "${unit%/*}/.quarnvel-desktop.XXXXXXXX")
  # A copy, not the running file: the digest binds what is installed, not what was asked for.
  /usr/bin/install -o "${owner%%:*}" -g "${owner#*:}" -m 0755 -- "$source" "$temp/helper"
  [ "$(/usr/bin/sha256sum -- "$temp/helper" | /usr/bin/awk '{print $1}')" = "$7" ] || exit 78
  /usr/bin/printf '%s' "$9" | /usr/bin/base64 -d > "$rule_tmp"
  /usr/bin/printf '%s' "${10}" | /usr/bin/base64 -d > "$unit_tmp"
  /usr/bin/chown -- "$owner" "$rule_tmp" "$unit_tmp"
  /usr/bin/chmod 0440 -- "$rule_tmp"
  /usr/bin/chmod 0644 -- "$unit_tmp"
  /usr/sbin/visudo -cf "$rule_tmp" >/dev/null || exit 78
  if /usr/bin/systemctl is-active --quiet "$guardian"; then was_active=1; fi
  # What a reinstallation replaces is kept until the new guardian runs.
  /usr/bin/mkdir -m 0700 -- "$temp/kept"
  for placed in "$first" "$unit" "$db/owner" "$db/client.sha256"; do
    if [ -f "$placed" ]; then /usr/bin/cp -p -- "$placed" "$temp/kept/${placed##*/}"; fi
  done
  step=files
  /usr/bin/systemctl disable --now "$guardian" >/dev/null 2>&1 || true
  /usr/bin/mv -fT -- "$temp/helper" "$first"
  /usr/bin/mv -fT -- "$unit_tmp" "$unit"
  /usr/bin/printf '%s\n' "$8" > "$db/owner.new"
  /usr/bin/chmod 0600 -- "$db/owner.new"
  /usr/bin/mv -fT -- "$db/owner.new" "$db/owner"
  /usr/bin/printf '%s\n' "$7" > "$db/client.sha256.new"
  /usr/bin/chmod 0600 -- "$db/client.sha256.new"
  /usr/bin/mv -fT -- "$db/client.sha256.new" "$db/client.sha256"
  step=guardian
  /usr/bin/systemctl daemon-reload
  /usr/bin/systemctl enable --now "$guardian"
  /usr/bin/systemctl is-active --quiet "$guardian"
  # The rule comes last: it lets the account reach a helper whose guardian already runs.
  step=rule
  /usr/bin/mv -fT -- "$rule_tmp" "$rule"
  trap '/bin/rm -rf "$temp"; /bin/rm -f "$first_tmp" "$rule_tmp" "$unit_tmp"' EXIT
else
  if [ "$kind" = clean ]; then
    source=$6
    sha256=$7
    temp=$(/usr/bin/mktemp -d -- "$helper/.clean-admin.XXXXXXXX")
    candidate=$temp/QuarnvelCleanAdmin.bundle
    /usr/bin/mkdir -p -- "$candidate/Contents/MacOS"
    /usr/bin/cp -P -- "$source" "$candidate/Contents/MacOS/Quarnvel"
    [ -z "$(/usr/bin/find "$candidate" -type l -print -quit)" ] || exit 78
    [ "$(/usr/bin/sha256sum -- "$candidate/Contents/MacOS/Quarnvel" | /usr/bin/awk '{print $1}')" = "$sha256" ] || exit 78
    /usr/bin/chmod -R u=rwX,go=rX -- "$candidate"
    /usr/bin/chmod 0755 -- "$candidate/Contents/MacOS/Quarnvel"
    /usr/bin/chown -R -- "$owner" "$candidate"
    /usr/bin/printf '%s' "$8" | /usr/bin/base64 -d > "$first_tmp"
    /usr/bin/printf '%s' "$9" | /usr/bin/base64 -d > "$rule_tmp"
    first_mode=0444
  else
    /usr/bin/printf '%s' "$6" | /usr/bin/base64 -d > "$first_tmp"
    [ "$(/usr/bin/sha256sum -- "$first_tmp" | /usr/bin/awk '{print $1}')" = "$7" ] || exit 78
    /usr/bin/printf '%s' "$8" | /usr/bin/base64 -d > "$rule_tmp"
    first_mode=0755
  fi
  /usr/bin/chown -- "$owner" "$first_tmp" "$rule_tmp"
  /usr/bin/chmod "$first_mode" -- "$first_tmp"
  /usr/bin/chmod 0440 -- "$rule_tmp"
  /usr/sbin/visudo -cf "$rule_tmp" >/dev/null
  if [ "$kind" = clean ]; then
    if [ -e "$bundle" ]; then /usr/bin/mv -T -- "$bundle" "$temp/previous.bundle"; fi
    /usr/bin/mv -T -- "$candidate" "$bundle"
  fi
  /usr/bin/mv -fT -- "$first_tmp" "$first"
  /usr/bin/mv -fT -- "$rule_tmp" "$rule"
fi
if [ "$kind" = clean ]; then
  /usr/bin/printf '%s\n' '__QUARNVEL_CLEAN_INSTALL_OK__'
elif [ "$kind" = maintenance ]; then
  /usr/bin/printf '%s\n' '__QUARNVEL_INSTALL_OK__'
else
  /usr/bin/printf '%s\n' '__QUARNVEL_DESKTOP_INSTALLED__'
fi
)script";

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Spaces and tabs are enough because the input comes from lines(), which has already split at the
// other blanks.
std::string trimmedHorizontalSpace(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The script ran to its end: the last of its lines before the clean-up trace (scriptLines,
// linesBeforeTrap of its output) is the marker.
bool printedMarker(
    const ChildCommandResult &result, const std::vector<std::string> &scriptLines, std::string_view marker)
{
    // Truncated output may have lost its end, so its last line proves nothing. Cancellation is
    // left to the callers: read() rejects it, while prompt() looks for just that case.
    return result.exitCode == 0 && !result.truncated && !scriptLines.empty()
        && trimmedHorizontalSpace(scriptLines.back()) == marker;
}

} // namespace

std::string_view folderChecks()
{
    return folderCheckLines;
}

std::string_view script()
{
    // The head sets $anchor and $owner, the functions use them and the tail calls the functions,
    // so the order is fixed. The static string is built on the first call and keeps the returned
    // view valid afterwards.
    static const std::string whole
        = std::string(installerHead) + std::string(folderCheckLines) + std::string(installerTail);
    return whole;
}

// The values continue the script's numbering at $6, and the head checks the total: 4 values for
// clean make 9 arguments, 3 for maintenance make 8 and 7 for desktop make 12. A wrong count or an
// unknown kind ends the script with 64 before it touches a folder.
ChildCommand command(const HelperLayout &layout, std::string_view kind, std::vector<std::string> values)
{
    // The script joins with "$anchor/$folder", so an empty anchor gives /etc/sudoers.d where "/"
    // would give //etc/sudoers.d.
    const std::string anchor = layout.anchor == "/" ? "" : layout.anchor;
    // Spelled as stat prints '%u:%g', for instance 0:0, because the script compares the two as
    // text and cuts uid and gid apart at the colon.
    const std::string owner = std::to_string(layout.ownerUid) + ":" + std::to_string(layout.ownerGid);
    // With sh -c the word after the script becomes $0; without quarnvel-install there, the anchor
    // would land in $0 and each value would shift by one.
    std::vector<std::string> arguments {"/bin/sh", "-c", std::string(script()), "quarnvel-install", anchor,
        layout.helperFolder, layout.sudoersFolder, owner, std::string(kind)};
    std::ranges::move(values, std::back_inserter(arguments));
    return {layout.prompt, std::move(arguments), 300, 65'536, std::nullopt};
}

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::string line;
    // Dropping empty lines here is also what makes CR LF count once: "a\r\nb" ends a at CR, finds
    // nothing to add at LF and yields a and b.
    const auto finish = [&] {
        if (!line.empty())
            result.push_back(std::move(line));
        // A moved-from string has an unspecified value, so it is cleared before the next line
        // grows in it.
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            finish();
        } else if (text.substr(i).starts_with("\xc2\x85")) {
            finish();
            // The separator has two bytes: found at index 4, it moves i to 5 here and the loop's
            // ++i goes on to 6.
            i += 1;
        } else if (text.substr(i).starts_with("\xe2\x80\xa8") || text.substr(i).starts_with("\xe2\x80\xa9")) {
            finish();
            i += 2;
        } else {
            line += c;
        }
    }
    finish();
    return result;
}

std::vector<std::string> linesBeforeTrap(std::string_view output)
{
    std::vector<std::string> all = lines(output);
    const auto boundary
        = std::ranges::find_if(all, [](const std::string &line) { return line.starts_with(trapTrace); });
    // Without a match, boundary is the end and nothing is cut, as when the script fails before its
    // trap is set.
    all.erase(boundary, all.end());
    return all;
}

bool promptMissing(const ChildCommandResult &result)
{
    // The script sends its error stream to standard output and traces its commands from its first
    // steps on, so empty output means it never got going. That separates pkexec's 127 from a 127
    // the script itself ended with.
    return result.exitCode == promptRefused && lines(result.standardOutput).empty()
        && std::ranges::any_of(noPromptReasons,
            [&](std::string_view reason) { return result.standardError.find(reason) != std::string::npos; });
}

bool promptDeclined(const ChildCommandResult &result)
{
    return lines(result.standardOutput).empty() && result.exitCode == promptDismissed;
}

bool rightsRefused(const ChildCommandResult &result)
{
    return lines(result.standardOutput).empty() && result.exitCode == promptRefused
        && result.standardError.find(passwordRefused) != std::string::npos;
}

// Goes from the specific answers to the general one; failed takes whatever is left, such as a
// cancelled run, a nonzero exit or a missing marker.
Answer read(const std::expected<ChildCommandResult, ChildCommandError> &result, std::string_view marker)
{
    using enum Answer::Kind;
    // With no result there is no output to read, so the message travels in runnerError and lines
    // stays empty.
    if (!result)
        return {failed, {}, result.error().message};
    std::vector<std::string> scriptLines = linesBeforeTrap(result->standardOutput);
    // The three prompt answers need empty script output; once the script has printed a line, a 126
    // or 127 is its own failure and falls through to failed.
    if (scriptLines.empty() && promptDeclined(*result))
        return {denied, {}, {}};
    if (scriptLines.empty() && rightsRefused(*result))
        return {refused, lines(result->standardError), {}};
    if (scriptLines.empty() && promptMissing(*result))
        return {noPrompt, lines(result->standardError), {}};
    // A cancelled run is never reported as installed, even with the marker, since prompt() has by
    // then run revoke for it.
    if (!result->cancelled && printedMarker(*result, scriptLines, marker))
        return {installed, std::move(scriptLines), {}};
    // Before the script starts, the prompt itself explains on its error stream (not authorized).
    return {failed, scriptLines.empty() ? lines(result->standardError) : std::move(scriptLines), {}};
}

bool answersVersion(const std::expected<ChildCommandResult, ChildCommandError> &result, std::string_view answer)
{
    // Blanks around the output are trimmed off and the rest must match exactly: "1.2\n" answers
    // "1.2", "v1.2" does not. A run cut short fails even if its text fits.
    return result && result->exitCode == 0 && !result->timedOut && !result->cancelled && !result->truncated
        && trimmed(result->standardOutput) == answer;
}

std::optional<Answer> prompt(std::shared_ptr<const ChildProcessRunning> runner, ChildCommand installer,
    std::string marker, ChildCommand revoke, std::stop_token stop)
{
    // Two paths revoke, and one run takes at most one of them. A cancelled run that still printed
    // the marker is revoked inside the work, and read() then calls it failed, so the late handler
    // skips it. The late handler covers a run that installed uncancelled after the wait had ended.
    // Both lambdas therefore keep their own copies of runner and revoke.
    return PrivilegedPromptWait::value<Answer>(
        [runner, installer = std::move(installer), marker = std::move(marker), revoke, stop] {
            // A stop ends the prompt and whatever it started; only a root shell past the
            // password ignores it, runs to its end and may have installed.
            const auto result = runner->run(installer, stop);
            // revoke gets an empty stop token, because stop has already been requested and would
            // ask this run to end too.
            if (result && result->cancelled && printedMarker(*result, linesBeforeTrap(result->standardOutput), marker))
                (void)runner->run(revoke, {}); // best effort, as below
            return read(result, marker);
        },
        stop, // copied, not moved: C++ does not fix the order in which arguments are evaluated
        [runner, revoke](Answer late) {
            if (late.kind == Answer::Kind::installed)
                (void)runner->run(revoke, {}); // best effort: the next launch or quit tries again
        });
}

OptimizePrivilegePreparation prepare(std::shared_ptr<const ChildProcessRunning> runner, ChildCommand installer,
    std::string marker, ChildCommand revoke, std::stop_token stop, const Sentences &sentences)
{
    using Outcome = OptimizePrivilegePreparation::Outcome;
    const auto answer
        = prompt(std::move(runner), std::move(installer), std::move(marker), std::move(revoke), std::move(stop));
    if (!answer)
        return {Outcome::cancelled, {}};
    // Without a default case, a compiler that warns about unhandled enumerators can point out a
    // new Kind.
    switch (answer->kind) {
    case Answer::Kind::installed:
        return {Outcome::ready, {}};
    case Answer::Kind::denied:
        return {Outcome::denied, {}};
    case Answer::Kind::refused:
        return {Outcome::refused, sentences.refused(*answer)};
    case Answer::Kind::noPrompt:
        return {Outcome::noPrompt, sentences.noPrompt(*answer)};
    case Answer::Kind::failed:
        break;
    }
    // The sentence function must cope with either source: lines from the script or the prompt, or
    // only runnerError when the runner itself failed.
    return {Outcome::failed, sentences.failed(*answer)};
}

} // namespace quarnvel::AdministratorInstaller
