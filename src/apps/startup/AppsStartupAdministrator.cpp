/*
 * Turns a startup plan into one shell script, runs it behind the administrator prompt and reads
 * the outcome from the marker lines it prints. perform drives the order: make the Trash for a
 * removal, stage the tool, build the script around that copy's path and digest, authorize, then
 * read the receipt. The plist's identity and SHA-256 from the plan's snapshot are compared here
 * first and again inside the script, because time passes while the prompt waits. The script's
 * lines share shell variables such as $launchctl, $path and $base, so the fragments only work in
 * the order script() joins them.
 */
#include "apps/startup/AppsStartupAdministrator.h"

#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupPaths.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/OptimizePrivilegePreparation.h"
#include "platform/HomeLayout.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/HelperStaging.h"
#include "privileged/RootFileTrust.h"

#include <algorithm>
#include <chrono>
#include <pwd.h>
#include <unistd.h>

namespace quarnvel {

namespace {

using Operand = AppsStartupAdministrator::Operand;

// Exit code for something that does not match what the plan recorded.
constexpr int notVerified = 78;
// Exit code for an effect that could not be confirmed after a change. absenceCheck also writes
// this number out literally, so the two must stay equal.
constexpr int notConfirmed = 79;
// The prompt waits for a person; a script itself takes a moment.
constexpr double promptTimeout = 900;
constexpr const char *toolUnavailable = "The startup tool could not be prepared for administrator use.";

// Accepts only the exact "print-disabled" listing and exits 1 unless label's state is expected.
constexpr std::string_view stateProgram = R"awk({ sub(/^[[:space:]]+/, ""); sub(/[[:space:]]+$/, ""); if ($0 == "") next
  if (!opened) { if ($0 ~ /^disabled services[[:space:]]*=[[:space:]]*\{$/) opened = 1; else bad = 1; next }
  if (closed) { bad = 1; next }
  if ($0 == "}") { closed = 1; next }
  if ($0 !~ /^"[^"\r\n]+"[[:space:]]*=>[[:space:]]*(true|false|enabled|disabled)$/) { bad = 1; next }
  key = substr($0, 2); key = substr(key, 1, index(key, "\"") - 1)
  value = $0; sub(/^.*=>[[:space:]]*/, "", value)
  state = (value == "true" || value == "disabled") ? "disabled" : "enabled"
  if ((key in seen) && seen[key] != state) bad = 1
  seen[key] = state }
END { exit !(opened && closed && !bad && (label in seen) && seen[label] == expected) })awk";

// The captured form is relative to the script's working folder, so it keeps naming a file in the
// folder already entered even if the path leading there changes. Both forms need path and base to
// be assigned earlier in the script.
std::string operand(Operand location)
{
    return location == Operand::atPlace ? "\"$path\"" : "\"./$base\"";
}

// Needed even under "set -e", which ignores a failure on the left of "&&": in "[ a ] && [ b ]" a
// false first test would let the script go on. With 78 the suffix is " || exit 78", and it covers
// the whole chain.
std::string exitWith(int code)
{
    return " || exit " + std::to_string(code);
}

// Must match the stat format '%d:%i:%u:%h:%s' field by field. The owner is a fixed 0 because
// script() refuses a plist with another owner. Device 2049, inode 131, one link and 612 bytes give
// "2049:131:0:1:612".
std::string identityOf(const AppsFileRecord &file)
{
    return std::to_string(file.device) + ":" + std::to_string(file.inode) + ":0:" + std::to_string(file.linkCount) + ":"
        + std::to_string(file.logicalBytes);
}

std::unexpected<AppsError> refused(const char *sentence)
{
    return std::unexpected(AppsError::refused(sentence));
}

// 0022 holds the write bits of group and others: mode 0755 passes, while 0775 leaves 0020 and
// fails.
bool rootProtected(const AppsRemovalAncestor &folder)
{
    return folder.uid == 0 && (folder.mode & 0022) == 0;
}

// Drops empty lines and keeps a last line without a newline, so "a\n\nb" gives "a" and "b". It
// serves both the shell text put into the script and the output read back from it.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            result.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string trashFiles(const AppsStartupConfiguration &configuration)
{
    return appendingPath(startupTrash(configuration).homeTrash(), "files");
}

// The root-owned, run-once copy of the tool every launchctl line runs; its folder goes at exit.
std::vector<std::string> toolLines(
    const HelperLayout &helper, const AppsStartupAdministrator::StagedTool &tool)
{
    using Q = AppsStartupAdministrator;
    // script() assigns its own path only after these lines, so the $path given to mktemp below is
    // the one the folder checks leave behind.
    std::vector<std::string> lines {"anchor=" + Q::quoted(helper.anchor == "/" ? "" : helper.anchor),
        "owner=" + Q::quoted(std::to_string(helper.ownerUid) + ":" + std::to_string(helper.ownerGid))};
    std::ranges::move(splitLines(AdministratorInstaller::folderChecks()), std::back_inserter(lines));
    // tooldir is set empty before the EXIT trap so that an early exit does not meet an unset
    // variable under "set -u". The signal traps turn a signal into an ordinary exit, which runs
    // the cleanup; their codes are 128 plus the signal number, as 143 is 128 + 15 for TERM.
    for (std::string line : {"tooldir=", "trap '/bin/rm -rf -- \"$tooldir\"' EXIT", "trap 'exit 129' HUP",
             "trap 'exit 130' INT", "trap 'exit 143' TERM"})
        lines.push_back(std::move(line));
    lines.push_back("check_chain " + Q::quoted(helper.helperFolder));
    lines.push_back("tooldir=$(/usr/bin/mktemp -d -- \"$path/.quarnvel-startup.XXXXXXXX\")");
    lines.push_back("launchctl=$tooldir/" + std::string(AppsStartupPaths::launchctlName));
    // The copy comes before the hash because the account can still write to the staged file: the
    // bytes that are checked are then the bytes that run. "-P" copies a link as a link, which the
    // next test refuses.
    lines.push_back("/usr/bin/cp -P -- " + Q::quoted(tool.path) + " \"$launchctl\"");
    lines.push_back("[ -f \"$launchctl\" ] && [ ! -L \"$launchctl\" ]" + exitWith(notVerified));
    lines.push_back("[ \"$(/usr/bin/sha256sum -- \"$launchctl\" | /usr/bin/awk '{print $1}')\" = "
        + Q::quoted(tool.sha256) + " ]" + exitWith(notVerified));
    lines.push_back("/usr/bin/chown -- \"$owner\" \"$launchctl\"");
    lines.push_back("/usr/bin/chmod 0755 -- \"$launchctl\"");
    return lines;
}

} // namespace

AppsStartupAdministrator::AppsStartupAdministrator(Setup setup)
    : m_setup(std::move(setup))
{
}

// A missing home or staging folder does not fail here. It leaves stagingFolder empty, and
// stageTool refuses that later, when an action is asked for.
AppsStartupAdministrator AppsStartupAdministrator::production()
{
    const AppsStartupPaths paths = AppsStartupPaths::production();
    const auto home = HomeLayout::production();
    const auto staging = home ? privateStagingFolder(*home) : std::unexpected(home.error());
    return AppsStartupAdministrator(
        {paths.library, paths.localAgents, paths.localDaemons, HelperLayout::production(), paths.launchctl,
            staging ? appendingPath(*staging, "QuarnvelStartupStage") : std::string()});
}

// Nothing expands inside single quotes, so only the quote itself needs care: it closes the word,
// adds an escaped quote and opens the word again. "it's" becomes 'it'\''s'. Newlines stay as they
// are, which lets the awk program travel as one word.
std::string AppsStartupAdministrator::quoted(std::string_view value)
{
    std::string word = "'";
    for (const char c : value) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

// Reads the listing from $state, which the script must have filled. In a listing "true" means
// disabled, the same as the word "disabled". A label that is not listed fails, and so does a label
// listed twice with different states; a repeated equal line passes. awk is last in the pipeline,
// so its exit status decides.
std::vector<std::string> AppsStartupAdministrator::disabledStateChecks(
    std::string_view label, bool disabled, int failure)
{
    return {"printf '%s\\n' \"$state\" | /usr/bin/awk -v label=" + quoted(label)
        + " -v expected=" + (disabled ? "disabled" : "enabled") + " " + quoted(stateProgram) + exitWith(failure)};
}

// A failing "print" alone does not prove absence, since the tool may fail for other reasons; its
// message must also name this very service as not found. Running it as the condition of "if" keeps
// "set -e" from ending the script on the expected failure. grep uses -F because the dots in a
// label would otherwise match any character.
std::vector<std::string> AppsStartupAdministrator::absenceCheck(const AppsStartupDomain &domain, std::string_view label)
{
    const std::string service = domain.target() + "/" + std::string(label);
    return {"if registration=$(\"$launchctl\" print " + quoted(service) + " 2>&1); then exit 79; fi",
        "printf '%s\\n' \"$registration\" | /usr/bin/grep -F -- "
            + quoted("Could not find service \"" + std::string(label) + "\"") + " >/dev/null" + exitWith(notConfirmed)};
}

// Compares the file with the plan on type, identity, mode, content and label, and exits with
// failure at the first difference. The 0 before $mode makes the shell read it as octal: 644
// becomes 0644 and passes, 664 keeps the group write bit and fails. The label line runs
// $launchctl, so toolLines must come first.
std::vector<std::string> AppsStartupAdministrator::reviewedPlistChecks(
    Operand location, std::string_view identity, std::string_view sha256, std::string_view label, int failure)
{
    const std::string f = operand(location);
    const std::string exit = exitWith(failure);
    return {
        "[ -f " + f + " ] && [ ! -L " + f + " ]" + exit,
        "[ \"$(/usr/bin/stat -c '%d:%i:%u:%h:%s' " + f + ")\" = " + quoted(identity) + " ]" + exit,
        "mode=$(/usr/bin/stat -c '%a' " + f + "); [ \"$((0$mode & 0022))\" = 0 ]" + exit,
        "[ \"$(/usr/bin/sha256sum < " + f + " | /usr/bin/awk '{print $1}')\" = " + quoted(sha256) + " ]" + exit,
        "[ \"$(\"$launchctl\" label " + f + ")\" = " + quoted(label) + " ]" + exit,
    };
}

// Builds the text without running anything. Each refusal here comes before the prompt appears, and
// values taken from the plan are quoted as single shell words before they enter a line.
AppsResult<std::string> AppsStartupAdministrator::script(
    const AppsStartupPlan &plan, const AppsStartupConfiguration &configuration, const StagedTool &tool) const
{
    if (auto valid = AppsStartupFS::validateContext(configuration); !valid)
        return std::unexpected(valid.error());
    const AppsStartupItem &item = plan.item;
    if (configuration.isFixture() || plan.namespaceIdentity != configuration.namespaceIdentity() || !item.url
        || !item.label || !AppsStartupFS::validLabel(*item.label))
        return refused(invalidPlan);
    const std::string &path = *item.url;
    const std::string &label = *item.label;
    const std::string parent = deletingLastPathComponent(path);
    // Only a plist directly inside a configured root matches: "/Library/LaunchDaemons/a.plist" has
    // the parent "/Library/LaunchDaemons", while a file one folder deeper finds no root.
    const auto root
        = std::ranges::find_if(configuration.roots, [&](const AppsStartupRoot &root) { return root.url == parent; });
    // The order of these tests matters: the end of the list, the missing domain and the missing
    // snapshot are each ruled out before the value is read. What passes is a plist owned by root,
    // not writable by group or others, in one of the two system folders and without a protection
    // entry.
    if (root == configuration.roots.end() || root->ownerUID != 0
        || (root->url != m_setup.localAgents && root->url != m_setup.localDaemons) || !item.domain
        || !(*item.domain == root->domain) || !item.snapshot || item.snapshot->file.uid != 0
        || (item.snapshot->file.mode & 0022) != 0 || AppsStartupFS::protection(path, label))
        return refused(invalidPlan);
    auto fresh = AppsStartupFS::readPlist(path, *root, configuration);
    if (!fresh)
        return std::unexpected(fresh.error());
    // A plist that changed in any recorded way since the plan was made is refused, even if it
    // would pass the other tests.
    if (fresh->snapshot != *item.snapshot)
        return refused(invalidPlan);
    for (const AppsRemovalAncestor &folder : item.snapshot->ancestors) {
        if ((folder.path == "/" || folder.path == m_setup.library || folder.path == root->url)
            && !rootProtected(folder))
            return refused("A system startup parent is not protected by root ownership.");
    }
    // A removal is accepted from either system folder, because the file there belongs to root. A
    // toggle is accepted only when the folder's domain is the system one.
    const bool removal = plan.action.kind == AppsStartupAction::Kind::remove;
    std::optional<gid_t> group;
    if (removal) {
        // getpwuid answers with storage that a later call may overwrite, so the group is copied
        // out at once. It is needed for the chown that ends a removal.
        if (const passwd *account = ::getpwuid(configuration.uid))
            group = account->pw_gid;
        else
            return refused("The invoking account could not be resolved.");
    } else if (root->domain.kind != AppsStartupDomain::Kind::system) {
        return refused("User-domain startup toggles do not need administrator execution.");
    }

    const AppsFileRecord &file = item.snapshot->file;
    const std::string identity = identityOf(file);
    const std::string &sha256 = item.snapshot->sha256;
    const std::string library = quoted(m_setup.library);
    const std::string domain = quoted(root->domain.target());
    const std::string service = quoted(root->domain.target() + "/" + label);
    const std::string stop78 = exitWith(notVerified);
    const std::string stop79 = exitWith(notConfirmed);

    // "set -eu" ends the script at a failed command or an unset variable, so the closing marker is
    // reached only when the earlier steps passed. LC_ALL=C keeps messages and character classes
    // independent of the account's language.
    std::vector<std::string> lines {
        "#!/bin/sh", "set -eu", "export LC_ALL=C", "[ \"$(/usr/bin/id -u)\" = 0 ] || exit 77"};
    std::ranges::move(toolLines(m_setup.helper, tool), std::back_inserter(lines));
    const auto add = [&](std::vector<std::string> more) { std::ranges::move(more, std::back_inserter(lines)); };
    // Confirms that both folders belong to root and cannot be written by others, then enters the
    // parent. Comparing "pwd -P" afterwards shows that the folder entered is the one named, and
    // from then on "./$base" refers to it.
    add({
        "path=" + quoted(path),
        "parent=" + quoted(root->url),
        "base=" + quoted(lastPathComponent(path)),
        "[ ! -L " + library + " ] && [ ! -L \"$parent\" ] && [ -d \"$parent\" ]" + stop78,
        "[ \"$(/usr/bin/stat -c '%u' " + library + ")\" = 0 ] && [ \"$(/usr/bin/stat -c '%u' \"$parent\")\" = 0 ]"
            + stop78,
        "for dir in " + library
            + " \"$parent\"; do mode=$(/usr/bin/stat -c '%a' \"$dir\"); [ \"$((0$mode & 0022))\" = 0 ]" + stop78
            + "; done",
        "cd -P \"$parent\"",
        "[ \"$(pwd -P)\" = \"$parent\" ]" + stop78,
    });
    // The working folder is still the plist's own here, so the captured form means the original
    // file, not a moved one.
    add(reviewedPlistChecks(Operand::captured, identity, sha256, label, notVerified));

    if (!removal) {
        const bool enable = plan.action.enabled;
        // The override is changed before the service is loaded or unloaded. A failing bootstrap or
        // bootout is let through, as the service may already be in the wanted state; the checks
        // that follow decide instead. Enabling must end with "enabled" in the listing and a
        // service that prints, disabling with "disabled" and a service that is not found.
        add({
            std::string("\"$launchctl\" ") + (enable ? "enable " : "disable ") + service,
            std::string("\"$launchctl\" ") + (enable ? "bootstrap " : "bootout ") + domain
                + " \"$path\" 2>/dev/null || true",
            "state=$(\"$launchctl\" print-disabled " + domain + ")",
        });
        add(disabledStateChecks(label, !enable, notConfirmed));
        if (enable)
            add({"\"$launchctl\" print " + service + " >/dev/null 2>&1" + stop79});
        else
            add(absenceCheck(root->domain, label));
    } else {
        // The Trash must belong to the account, be closed to others and lie on the plist's device.
        // The shared device makes mv a plain rename that keeps the inode; a copy to another device
        // would get a new one and fail the identity check after the move. mkdir fails on a name
        // that exists, which ends the script before the plist is touched.
        add({
            "trash=" + quoted(trashFiles(configuration)),
            "[ -d \"$trash\" ] && [ ! -L \"$trash\" ]" + stop78,
            "[ \"$(/usr/bin/stat -c '%u' \"$trash\")\" = " + quoted(std::to_string(configuration.uid)) + " ]" + stop78,
            "mode=$(/usr/bin/stat -c '%a' \"$trash\"); [ \"$((0$mode & 0077))\" = 0 ]" + stop78,
            "[ \"$(/usr/bin/stat -c '%d' \"$trash\")\" = " + quoted(std::to_string(file.device)) + " ]" + stop78,
            "cd -P \"$trash\"; [ \"$(pwd -P)\" = \"$trash\" ]" + stop78,
            "folder=" + quoted(plan.trashFolder()),
            "/usr/bin/mkdir -m 0700 \"./$folder\"",
            "cd -P \"./$folder\"",
            // The working folder pins the new folder from here on: it must be the one just
            // made, not a link the account put in its place.
            "[ \"$(pwd -P)\" = \"$trash/$folder\" ] && [ \"$(/usr/bin/stat -c '%u:%a' .)\" = '0:700' ] && [ -z "
            "\"$(/usr/bin/find . "
            "-mindepth 1 -print -quit)\" ]"
                + stop78,
            "[ \"$(/usr/bin/stat -c '%d:%i:%u:%h:%s' \"$path\")\" = " + quoted(identity) + " ] && [ ! -L \"$path\" ]"
                + stop78,
            "\"$launchctl\" bootout " + domain + " \"$path\" 2>/dev/null || true",
        });
        // The service must be gone before its file is moved.
        add(absenceCheck(root->domain, label));
        // The working folder is now the new Trash folder, so the plist is reached by its full
        // path. The check is repeated because unloading took time.
        add(reviewedPlistChecks(Operand::atPlace, identity, sha256, label, notVerified));
        // "mv -n" may skip an existing target without reporting failure, so the next line tests
        // both ends of the move; "-L" also catches a dangling link that "-e" misses. The
        // destination is printed before the final check so that the receipt can say where the file
        // went even if that check fails.
        add({
            "/usr/bin/mv -n \"$path\" \"./$base\"",
            "[ -f \"./$base\" ] && [ ! -e \"$path\" ] && [ ! -L \"$path\" ]" + stop79,
            "actual=$(pwd -P); printf '" + std::string(trashMarker) + "%s/%s\\n' \"$actual\" \"$base\"",
        });
        // The same identity is expected as before, since a rename keeps device, inode, link count
        // and size.
        add(reviewedPlistChecks(Operand::captured, identity, sha256, label, notConfirmed));
        // Hands over only the folder, as the last change: until then the account cannot alter its
        // contents. The plist itself stays owned by root.
        add({"/usr/bin/chown " + quoted(std::to_string(configuration.uid) + ":" + std::to_string(*group)) + " ."});
    }
    add({"printf '%s\\n' '" + std::string(okMarker) + "'"});

    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// The digest is taken from the staged copy and not from the source, because that copy is what the
// script compares its own copy with. Any failure gives the same sentence, and no script is built.
AppsResult<AppsStartupAdministrator::StagedTool> AppsStartupAdministrator::stageTool() const
{
    if (m_setup.stagingFolder.empty() || !m_setup.stagingFolder.starts_with('/') || m_setup.tool.empty())
        return refused(toolUnavailable);
    const std::string staged = appendingPath(m_setup.stagingFolder, AppsStartupPaths::launchctlName);
    if (!HelperStaging::stageExecutable(m_setup.tool, m_setup.stagingFolder, staged)
        || !RootFileTrust::signatureMatches(staged))
        return refused(toolUnavailable);
    auto digest = RootFileTrust::digest(staged);
    if (!digest)
        return refused(toolUnavailable);
    return StagedTool {staged, std::move(*digest)};
}

// Status 0 means that none of the known failures applied, not that the change succeeded. A script
// that stopped early can still arrive here as 0, and the missing marker then tells receipt.
AppsStartupAdministrator::Authorization AppsStartupAdministrator::authorize(
    const std::string &script, std::stop_token stop) const
{
    if (m_setup.helper.prompt.empty())
        return {failedStatus, {}};
    const ChildCommand command {
        m_setup.helper.prompt, {"/bin/sh", "-c", script}, promptTimeout, maximumOutputBytes, std::nullopt};
    // A runner of its own that starts this one command line and nothing else.
    const auto allowList = std::make_shared<CommandAllowList>();
    allowList->setRule(
        CommandRule::appsStartup, [command](const ChildCommand &candidate) { return candidate == command; });
    const ChildProcessRunner runner(allowList, temporaryFolderFromEnvironment(::getuid()));
    const auto result = runner.run(command, stop);
    if (!result && result.error().kind == ChildCommandError::Kind::cancelled)
        return {cancelledStatus, {}};
    // Cut output may have lost a marker line, so it counts as a failure instead of being read in
    // part.
    if (!result || result->truncated)
        return {failedStatus, {}};
    // A cancelled run counts as cancelled only if the script printed nothing. Once it has printed
    // something it was already running, and its lines must reach receipt.
    const bool scriptSaidNothing = AdministratorInstaller::lines(result->standardOutput).empty();
    if (AdministratorInstaller::promptDeclined(*result) || (result->cancelled && scriptSaidNothing))
        return {cancelledStatus, {}};
    if (AdministratorInstaller::promptMissing(*result))
        return {noPromptStatus, {}};
    if (AdministratorInstaller::rightsRefused(*result))
        return {refusedStatus, {}};
    return {0, result->standardOutput};
}

// Success needs both status 0 and the marker as a whole line of its own. The destination is taken
// whether or not the run succeeded: the trash marker followed by "/T/files/x/a.plist" gives
// "/T/files/x/a.plist". The branch order lets a refused prompt be named first, and then a file
// that did move but was not verified.
AppsStartupActionResult AppsStartupAdministrator::receipt(const AppsStartupPlan &plan, const Authorization &answer)
{
    const std::vector<std::string> lines = splitLines(answer.text);
    const bool succeeded = answer.status == 0 && std::ranges::find(lines, okMarker) != lines.end();
    AppsStartupActionResult result {plan.item.id, plan.action, std::nullopt, std::nullopt, succeeded, {}};
    const auto trash
        = std::ranges::find_if(lines, [](const std::string &line) { return line.starts_with(trashMarker); });
    if (trash != lines.end())
        result.destination = trash->substr(trashMarker.size());
    const bool removal = plan.action.kind == AppsStartupAction::Kind::remove;
    if (succeeded && removal) {
        result.message = "Moved the system startup plist to Trash; its persistent service manager override was preserved.";
    } else if (succeeded) {
        result.status = plan.action.enabled ? AppsStartupStatus::enabled : AppsStartupStatus::disabled;
        result.message = "Startup state changed and the service manager confirmed the override.";
    } else if (answer.status == cancelledStatus) {
        result.message = "Administrator authorization was cancelled. Refresh the item before retrying.";
    } else if (answer.status == noPromptStatus) {
        result.message = OptimizePrivilegePreparation::noPromptSentence;
    } else if (answer.status == refusedStatus) {
        result.message = OptimizePrivilegePreparation::refusedSentence;
    } else if (result.destination) {
        result.message = "The system plist is preserved in Trash, but final administrator verification failed. Refresh "
                         "before retrying.";
    } else {
        result.message = "The administrator startup action did not return a verified receipt. Refresh before retrying.";
    }
    return result;
}

AppsResult<AppsStartupActionResult> AppsStartupAdministrator::perform(
    const AppsStartupPlan &plan, const AppsStartupConfiguration &configuration, std::stop_token stop)
{
    // Refused before anything is made or staged: the script refuses a fixture anyway.
    if (configuration.isFixture())
        return refused(invalidPlan);
    const bool removal = plan.action.kind == AppsStartupAction::Kind::remove;
    const TrashLocation trash = startupTrash(configuration);
    // The script needs the Trash to exist; only the account may make it.
    if (removal) {
        if (auto made = trash.homeFolder(); !made)
            return std::unexpected(
                AppsError::filesystem("Cannot create the private Trash directory.", made.error().code));
    }
    // Staging comes first because the script holds the copy's path and digest.
    const auto tool = stageTool();
    if (!tool)
        return std::unexpected(tool.error());
    const auto text = script(plan, configuration, *tool);
    if (!text)
        return std::unexpected(text.error());
    AppsStartupActionResult result = receipt(plan, authorize(*text, std::move(stop)));
    // The desktop lists the private folder and puts it back beside the plist's old place.
    if (result.destination && plan.item.url) {
        // The path comes from the script's output, so it is used only if it has the expected
        // shape. "/T/files/Quarnvel-Startup-7/a.plist" gives the name "Quarnvel-Startup-7" under
        // the files folder, and a plist from "/Library/LaunchDaemons" is then listed at
        // "/Library/LaunchDaemons/Quarnvel-Startup-7". This also runs when the final verification
        // failed, as the file has moved by then.
        const std::string folder = deletingLastPathComponent(*result.destination);
        const std::string name = lastPathComponent(folder);
        auto files = trash.homeFolder(TrashLocation::Creation::existingOnly);
        if (files && deletingLastPathComponent(folder) == files->filesPath && name.starts_with("Quarnvel-Startup-")) {
            const Date now = configuration.now ? configuration.now() : systemNow();
            (void)trash.writeInfo(*files, name, appendingPath(deletingLastPathComponent(*plan.item.url), name),
                std::chrono::system_clock::to_time_t(now)); // the file is in the Trash either way
        }
    }
    return result;
}

} // namespace quarnvel
