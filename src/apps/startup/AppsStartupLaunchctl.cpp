/*
 * Answers launchctl command lines from state kept in files: per domain, which labels are switched
 * on or off and which property lists count as loaded. No job is started. run picks the verb,
 * parses the domain or service and calls one function for it, which returns an exit status with
 * its text. Those functions reach the files through Store, where reads take no lock and changes go
 * through update, which loads the state, lets the verb edit a copy and saves what differs.
 * Environment supplies the folders and the caller's rights. The label verb reads a property list
 * alone and needs no state.
 */
#include "apps/startup/AppsStartupLaunchctl.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupLaunchctlState.h"
#include "apps/startup/AppsStartupPaths.h"
#include "apps/startup/AppsStartupText.h"
#include "foundation/Uuid.h"
#include "platform/DamagedFile.h"
#include "platform/FileLock.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <unistd.h>

namespace quarnvel {

namespace {

using Output = AppsStartupLaunchctl::Output;
using Environment = AppsStartupLaunchctl::Environment;

constexpr std::string_view fixturePrefix = "QuarnvelOptimizeFixture-";

// launchd's own exit statuses for these failures.
constexpr int usageStatus = 64;
constexpr int notPermittedStatus = 1;
constexpr int notFoundStatus = 113;
constexpr int ioStatus = 5;
constexpr int disabledStatus = 119;
constexpr int alreadyLoadedStatus = 37;
constexpr int notLoadedStatus = 3;

Output failure(int status, std::string message)
{
    return {status, {}, std::move(message) + "\n"};
}

Output usage()
{
    return failure(usageStatus,
        "Usage: launchctl print-disabled <domain> | print <service> | enable <service> | disable <service> | "
        "bootstrap <domain> <plist> | bootout <domain> <plist> | label <plist>");
}

struct Domain {
    std::optional<std::uint32_t> gui; // none: the system domain
    std::string target;

    [[nodiscard]] std::string description() const
    {
        // Completes the sentence in notFound, for example "in domain for user gui: 501" or "in
        // domain for system".
        return gui ? "user gui: " + std::to_string(*gui) : std::string("system");
    }
};

std::optional<Domain> parseDomain(std::string_view text)
{
    if (text == "system")
        return Domain {std::nullopt, "system"};
    if (!text.starts_with("gui/"))
        return std::nullopt;
    const auto uid = signedDecimal64(text.substr(4));
    // The account must fit 32 bits, so "gui/4294967295" is the highest accepted. A written sign is
    // refused even where the number itself would pass, as in "gui/+501". The character is looked
    // at only after a number was parsed.
    if (!uid || *uid < 0 || *uid > 0xFFFFFFFFll || text[4] == '+' || text[4] == '-')
        return std::nullopt;
    return Domain {static_cast<std::uint32_t>(*uid), std::string(text)};
}

struct Service {
    Domain domain;
    std::string label;
};

std::optional<Service> parseService(std::string_view text)
{
    // The search starts behind "gui/", so it finds the slash that ends the account. In
    // "gui/501/com.example.agent" that is index 7, which leaves "gui/501" as the domain and the
    // rest as the label. A bare "gui/501" has no such slash and is no service.
    const std::size_t slash = text.starts_with("system/") ? 6 : text.find('/', 4);
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto domain = parseDomain(text.substr(0, slash));
    const std::string_view label = text.substr(slash + 1);
    if (!domain || !AppsStartupFS::validLabel(label))
        return std::nullopt;
    return Service {std::move(*domain), std::string(label)};
}

constexpr std::size_t maximumJobFileBytes = 65'536;

// The loaded jobs of a domain folder's "jobs" folder; files that are no job this tool wrote
// are passed over.
std::map<std::string, std::string> readJobs(int jobsFolder)
{
    std::map<std::string, std::string> jobs;
    const auto names = sys::readDirectoryNames(jobsFolder);
    for (const std::string &name : names ? names->names : std::vector<std::string> {}) {
        const auto bytes = sys::readFileAt(jobsFolder, name, maximumJobFileBytes);
        auto job = bytes ? AppsStartupLaunchctlState::decodeJob(*bytes) : std::nullopt;
        // A job counts only under the file name its label leads to. Each entry of the map can
        // therefore be found again by name when saveJobs replaces or unlinks its file.
        if (job && AppsStartupLaunchctlState::jobFileName(job->label) == name)
            jobs.insert_or_assign(std::move(job->label), std::move(job->path));
    }
    return jobs;
}

// One domain's state on disk: a state file with the overrides and a "jobs" folder with one file
// per loaded label. Callers ask mayRead or mayWrite first, as the reading and updating methods do
// not check rights themselves.
class Store {
public:
    Store(const Domain &domain, const Environment &environment)
        : m_domain(domain)
        , m_environment(environment)
        , m_folder(domain.gui ? environment.userStateFolder : environment.systemStateFolder)
        , m_file(appendingPath(m_folder, AppsStartupLaunchctl::stateFileName))
    {
    }

    // Another account's session, or a change to the system without the right to make it.
    [[nodiscard]] bool mayRead() const { return !m_domain.gui || *m_domain.gui == m_environment.uid; }
    // A gui domain can be changed by its own account only, so being privileged does not open
    // another account's session. The system domain can be read by every account but changed only
    // when privileged.
    [[nodiscard]] bool mayWrite() const { return m_domain.gui ? mayRead() : m_environment.privileged; }

    // Without the lock: a writer replaces each file by rename, so a reader sees one whole file.
    // A missing or damaged state reads as no overrides.
    [[nodiscard]] std::map<std::string, bool> overrides() const
    {
        const auto folder = openFolder();
        if (!folder)
            return {};
        const auto bytes = sys::readFileAt(folder->get(), AppsStartupLaunchctl::stateFileName, stateLimit);
        auto state = bytes ? AppsStartupLaunchctlState::decode(*bytes) : std::nullopt;
        return state ? std::move(state->disabled) : std::map<std::string, bool> {};
    }

    // Opens just the file named after the label instead of reading all jobs. Only a missing "jobs"
    // folder leads to the list in the state file; any other failure to open it reads as not
    // loaded.
    [[nodiscard]] std::optional<std::string> loadedJob(const std::string &label) const
    {
        const auto folder = openFolder();
        if (!folder)
            return std::nullopt;
        const auto jobs = sys::openat(folder->get(), jobsFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (!jobs) {
            // A state no writer has touched since jobs had files of their own.
            if (jobs.error().code != ENOENT)
                return std::nullopt;
            const auto bytes = sys::readFileAt(folder->get(), AppsStartupLaunchctl::stateFileName, stateLimit);
            return bytes ? AppsStartupLaunchctlState::loadedJob(*bytes, label) : std::nullopt;
        }
        const auto bytes
            = sys::readFileAt(jobs->get(), AppsStartupLaunchctlState::jobFileName(label), maximumJobFileBytes);
        auto job = bytes ? AppsStartupLaunchctlState::decodeJob(*bytes) : std::nullopt;
        // The label inside the file must be the one asked for; otherwise the file says nothing
        // about this service.
        return job && job->label == label ? std::optional(std::move(job->path)) : std::nullopt;
    }

    // Applies change under the domain's lock; change's output is kept when the state is saved.
    [[nodiscard]] Output update(const std::function<Output(AppsStartupLaunchctlState &)> &change) const
    {
        // The order matters: the folder must exist before its state can be locked, and the state
        // is read only once the lock is held. The lock lives until this method returns, so a
        // second writer starts from the saved result and neither change is lost.
        if (!sys::createDirectories(m_folder, folderMode()))
            return failure(notPermittedStatus, "Could not create the domain's state folder.");
        auto lock = FileLock::acquire(m_file);
        const auto folder = openFolder();
        if (!lock || !folder)
            return failure(notPermittedStatus, "Could not lock the domain's state.");
        const auto bytes = sys::readFileAt(folder->get(), AppsStartupLaunchctl::stateFileName, stateLimit);
        // With no bytes to decode this empty state stands. From here on, no value means one thing
        // only: the file held text that could not be decoded. In that case a fresh state is
        // written below even if the change itself alters nothing.
        std::optional<AppsStartupLaunchctlState> state = AppsStartupLaunchctlState {};
        if (bytes && !bytes->empty()) {
            state = AppsStartupLaunchctlState::decode(*bytes);
            // What it held is kept beside it before a fresh state replaces it.
            if (!state && !DamagedFile::setAside(m_file, m_environment.now()))
                return failure(notPermittedStatus, "Could not set the domain's damaged state aside.");
        }
        AppsStartupLaunchctlState current = state.value_or(AppsStartupLaunchctlState {});
        auto jobs = sys::openat(folder->get(), jobsFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (jobs)
            current.jobs = readJobs(jobs->get()); // the state file's own jobs are an earlier version's
        else if (jobs.error().code != ENOENT)
            return failure(notPermittedStatus, "Could not read the domain's jobs.");
        // The change edits a copy, so that it can be compared with what was loaded and dropped if
        // it is refused.
        AppsStartupLaunchctlState next = current;
        Output output = change(next);
        // The state file still lists jobs of its own. That forces a save even without a change, so
        // that they leave the file.
        const bool legacyJobs = state && !state->jobs.empty();
        // A refused change saves nothing, and neither does one without effect: disabling a label
        // that is already disabled returns status 0 and leaves the files alone.
        if (output.exitCode != 0 || (state && next == current && !legacyJobs))
            return output;
        // Jobs are saved before the state file drops its own list. If the process is killed
        // between the two steps, the "jobs" folder already exists and is what readers use, and the
        // next update sees the old list and clears it.
        const bool saved
            = jobs ? saveJobs(jobs->get(), current.jobs, next.jobs) : moveToJobFiles(folder->get(), next.jobs);
        if (!saved)
            return failure(notPermittedStatus, "Could not save the domain's jobs.");
        if (!state || next.disabled != state->disabled || legacyJobs) {
            // Written with an empty job list, since the "jobs" folder now holds the jobs.
            const AppsStartupLaunchctlState overrides {next.disabled, {}};
            if (!sys::writeFileAtomicallyAt(
                    folder->get(), AppsStartupLaunchctl::stateFileName, overrides.encode(), fileMode()))
                return failure(notPermittedStatus, "Could not save the domain's state.");
        }
        return output;
    }

private:
    static constexpr const char *jobsFolderName = "jobs";
    static constexpr const char *partialJobsFolderName = "jobs.partial";
    // 16 MiB, or 16 × 1,048,576 = 16,777,216 bytes, the most that is read of a state file.
    static constexpr std::size_t stateLimit = 16u << 20;

    // A user's state is closed to other accounts. The system's stays readable to all, which
    // mayRead relies on, and writable by its owner only.
    [[nodiscard]] mode_t folderMode() const { return m_domain.gui ? 0700 : 0755; }
    [[nodiscard]] mode_t fileMode() const { return m_domain.gui ? 0600 : 0644; }

    [[nodiscard]] SysResult<UniqueFd> openFolder() const
    {
        return sys::openat(AT_FDCWD, m_folder, O_RDONLY | O_DIRECTORY);
    }

    [[nodiscard]] bool saveJobs(int jobsFolder, const std::map<std::string, std::string> &before,
        const std::map<std::string, std::string> &after) const
    {
        // Touches only what differs. Going from x.a and x.b to x.b with a new path and x.c, it
        // unlinks the file of x.a, rewrites that of x.b and adds one for x.c. An entry with the
        // same path is not written again.
        for (const auto &[label, path] : before) {
            if (!after.contains(label) && !sys::unlinkat(jobsFolder, AppsStartupLaunchctlState::jobFileName(label), 0))
                return false;
        }
        for (const auto &[label, path] : after) {
            const auto old = before.find(label);
            if ((old == before.end() || old->second != path)
                && !sys::writeFileAtomicallyAt(jobsFolder, AppsStartupLaunchctlState::jobFileName(label),
                    AppsStartupLaunchctlState::encodeJob({label, path}), fileMode()))
                return false;
        }
        return true;
    }

    // The first write since jobs had files of their own: the files are made apart and put in
    // place by one rename, so a reader sees either the state file's jobs or all of them.
    [[nodiscard]] bool moveToJobFiles(int folder, const std::map<std::string, std::string> &jobs) const
    {
        if (auto left = sys::openat(folder, partialJobsFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) {
            // What a killed migration left.
            const auto names = sys::readDirectoryNames(left->get());
            // Single failures are passed over, because a file left behind makes the removal of the
            // folder below fail, and that is reported.
            for (const std::string &name : names ? names->names : std::vector<std::string> {})
                (void)sys::unlinkat(left->get(), name, 0);
            if (!sys::unlinkat(folder, partialJobsFolderName, AT_REMOVEDIR))
                return false;
        }
        // Creating the folder fails if one of that name is still there, so the new files never mix
        // with old ones.
        if (!sys::mkdirat(folder, partialJobsFolderName, folderMode()))
            return false;
        const auto partial = sys::openat(folder, partialJobsFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        // With nothing given as the earlier jobs, saveJobs writes every one. The rename refuses to
        // replace an existing "jobs" folder. It also runs when there are no jobs, and the empty
        // folder then marks that the state file's list no longer counts.
        return partial && saveJobs(partial->get(), {}, jobs)
            && sys::renameat2(folder, partialJobsFolderName, folder, jobsFolderName, RENAME_NOREPLACE);
    }

    // Both are references, so the domain and the environment must outlive the store.
    const Domain &m_domain;
    const Environment &m_environment;
    std::string m_folder;
    std::string m_file;
};

Output refusedAccess(const Domain &domain)
{
    return failure(notPermittedStatus, "Operation not permitted while accessing domain " + domain.target + ".");
}

Output printDisabled(const Domain &domain, const Environment &environment)
{
    const Store store(domain, environment);
    if (!store.mayRead())
        return refusedAccess(domain);
    std::string text = "disabled services = {\n";
    // Lists every label that has an override, in label order, the enabled ones included, as in
    // "com.example.agent" => disabled. The Disabled key of a property list does not show here.
    for (const auto &[label, disabled] : store.overrides())
        text += "\t\"" + label + "\" => " + (disabled ? "disabled" : "enabled") + "\n";
    text += "}\n";
    return {0, std::move(text), {}};
}

Output notFound(const Service &service)
{
    return failure(notFoundStatus,
        "Could not find service \"" + service.label + "\" in domain for " + service.domain.description());
}

Output print(const Service &service, const Environment &environment)
{
    const Store store(service.domain, environment);
    if (!store.mayRead())
        return refusedAccess(service.domain);
    const auto path = store.loadedJob(service.label);
    if (!path)
        return notFound(service);
    // Recorded, never started: no "pid" line, and no exit status yet.
    std::string text = service.domain.target + "/" + service.label + " = {\n";
    text += "\tactive count = 0\n";
    text += "\tpath = " + *path + "\n";
    text += "\ttype = " + std::string(service.domain.gui ? "LaunchAgent" : "LaunchDaemon") + "\n";
    text += "\tstate = not running\n";
    text += "\tlast exit code = (never exited)\n";
    text += "}\n";
    return {0, std::move(text), {}};
}

Output setDisabled(const Service &service, bool disabled, const Environment &environment)
{
    const Store store(service.domain, environment);
    if (!store.mayWrite())
        return refusedAccess(service.domain);
    return store.update([&](AppsStartupLaunchctlState &state) {
        // Enabling stores false instead of erasing the entry, because bootstrap lets an override
        // outrank the file's own Disabled key. The label needs no loaded job, and a loaded one
        // stays loaded when it is disabled.
        state.disabled[service.label] = disabled;
        return Output {};
    });
}

struct JobFile {
    std::string label;
    bool disabled = false;
};

// The label and Disabled key, read as the scan reads a property list: bounded, no links followed.
std::optional<JobFile> readJobFile(const std::string &path)
{
    if (!AppsFS::validAbsolute(path) || pathExtension(lastPathComponent(path)) != "plist")
        return std::nullopt;
    const auto bytes = AppsFS::readData(path, AppsStartupLaunchctl::maximumPlistBytes, std::nullopt);
    if (!bytes)
        return std::nullopt;
    const auto plist = parsePropertyList(*bytes);
    // Each step passes a null on, so an unparsable file, a missing Label and a Label that is no
    // string all end in the one check below. Past that check the property list is known to be
    // there.
    const PlistValue *label = plist ? plist->member("Label") : nullptr;
    const std::string *text = label ? label->get<std::string>() : nullptr;
    if (!text || !AppsStartupFS::validLabel(*text))
        return std::nullopt;
    const PlistValue *disabled = plist->member("Disabled");
    // A missing Disabled key, or one that is not a boolean, counts as not disabled.
    return JobFile {*text, disabled && disabled->get<bool>() && *disabled->get<bool>()};
}

Output bootstrap(const Domain &domain, const std::string &path, const Environment &environment)
{
    const Store store(domain, environment);
    if (!store.mayWrite())
        return refusedAccess(domain);
    const auto job = readJobFile(path);
    if (!job)
        return failure(ioStatus, "Bootstrap failed: 5: Input/output error");
    return store.update([&](AppsStartupLaunchctlState &state) {
        const auto override = state.disabled.find(job->label);
        // An override decides alone where there is one. A file with Disabled set to true still
        // loads after "enable", and one without the key is refused after "disable". Being disabled
        // is reported ahead of being loaded already.
        if (override != state.disabled.end() ? override->second : job->disabled)
            return failure(disabledStatus, "Bootstrap failed: 119: Service is disabled");
        if (state.jobs.contains(job->label))
            return failure(alreadyLoadedStatus, "Bootstrap failed: 37: Operation already in progress");
        // The path is kept as it was given, which is the text print shows and bootout compares.
        state.jobs[job->label] = path;
        return Output {};
    });
}

Output bootout(const Domain &domain, const std::string &path, const Environment &environment)
{
    const Store store(domain, environment);
    if (!store.mayWrite())
        return refusedAccess(domain);
    // A job is found by the file it was loaded from, so a removed or changed file still stops it.
    const auto job = readJobFile(path);
    return store.update([&](AppsStartupLaunchctlState &state) {
        for (auto loaded = state.jobs.begin(); loaded != state.jobs.end(); ++loaded) {
            // The job's label is a second way to find it, used when the property list can still be
            // read, for example after it was loaded from another path. If the file is gone, the
            // recorded path alone has to match.
            if (loaded->second == path || (job && loaded->first == job->label)) {
                // Erasing ends the loop's iterator, so the function returns at once; one call
                // unloads one job at most.
                state.jobs.erase(loaded);
                return Output {};
            }
        }
        return failure(notLoadedStatus, "Boot-out failed: 3: No such process");
    });
}

bool isFixtureFolder(const std::string &folder, std::uint32_t uid)
{
    const std::string name = lastPathComponent(folder);
    // The name must be the prefix followed by a UUID and nothing else.
    if (!name.starts_with(fixturePrefix) || !Uuid::fromString(std::string_view(name).substr(fixturePrefix.size())))
        return false;
    const auto fd = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd)
        return false;
    // The marker is looked up through the open folder, so it belongs to the very folder that was
    // opened without following a link. It must be a regular file owned by the account.
    const auto marker = sys::statAt(fd->get(), ".fixture-owner");
    return marker && marker->isRegular() && marker->owner == uid;
}

// The root script's label check: the same bounded, no-follow read as every other verb,
// so no second property-list parser runs as root. A relative path is the working folder's.
Output label(const std::string &path)
{
    std::string absolute = path;
    if (!path.starts_with('/')) {
        // The buffer is filled with zeros, and getcwd fails if the folder's path and its closing
        // zero need more than 4096 bytes.
        std::string folder(4096, '\0');
        if (!::getcwd(folder.data(), folder.size()))
            return failure(ioStatus, "Could not read the working folder.");
        // Passing c_str() ends the folder at its first zero; the whole string would bring the rest
        // of the buffer along. In /tmp, both "a.plist" and "./a.plist" become "/tmp/a.plist", the
        // absolute form readJobFile asks for.
        absolute = appendingPath(folder.c_str(), path.starts_with("./") ? path.substr(2) : path);
    }
    const auto job = readJobFile(absolute);
    if (!job)
        return failure(ioStatus, "Could not read a label from the property list.");
    return {0, job->label + "\n", {}};
}

} // namespace

// The folder the executable lies in decides where state is kept. In a fixture folder both domains
// stay inside it, under "launchd". Elsewhere the user's state goes by the home of the account, and
// without one there is no environment at all, not even for the system domain.
std::optional<Environment> Environment::forExecutable(const std::string &executable, std::uint32_t uid)
{
    Environment environment;
    environment.uid = uid;
    // Rights come from the effective user of the process, while uid is whatever account the caller
    // names, so the two can differ.
    environment.privileged = ::geteuid() == 0;
    const std::string folder = deletingLastPathComponent(executable);
    if (isFixtureFolder(folder, uid)) {
        environment.userStateFolder = appendingPath(folder, "launchd/user");
        environment.systemStateFolder = appendingPath(folder, "launchd/system");
        return environment;
    }
    const auto home = passwordDatabaseHome(uid);
    if (!home || home->empty())
        return std::nullopt;
    environment.userStateFolder = AppsStartupPaths::userStateFolder(*home);
    environment.systemStateFolder = AppsStartupPaths::systemStateFolder;
    return environment;
}

// A service is tried first because "gui/501/com.example.agent" is no domain by itself, while
// "gui/501" is no service. The system domain gives nothing, just like text that is neither, so the
// caller cannot tell those two apart.
std::optional<std::uint32_t> AppsStartupLaunchctl::guiAccount(const std::vector<std::string> &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    if (const auto service = parseService(arguments[1]))
        return service->domain.gui;
    if (const auto domain = parseDomain(arguments[1]))
        return domain->gui;
    return std::nullopt;
}

Output AppsStartupLaunchctl::run(const std::vector<std::string> &arguments, const Environment &environment)
{
    if (arguments.size() == 2) {
        const std::string &verb = arguments[0];
        // Comes before any parsing, since the argument is a file path and not a domain or service.
        if (verb == "label")
            return label(arguments[1]);
        if (verb == "print-disabled") {
            const auto domain = parseDomain(arguments[1]);
            return domain ? printDisabled(*domain, environment) : usage();
        }
        // The remaining verbs with one argument all take a service, so a malformed service and an
        // unknown verb both end in the usage text with status 64.
        const auto service = parseService(arguments[1]);
        if (!service)
            return usage();
        if (verb == "print")
            return print(*service, environment);
        if (verb == "enable" || verb == "disable")
            return setDisabled(*service, verb == "disable", environment);
        return usage();
    }
    // Only these two verbs take a domain and a file as separate arguments; any other count or verb
    // falls through to the usage text.
    if (arguments.size() == 3 && (arguments[0] == "bootstrap" || arguments[0] == "bootout")) {
        const auto domain = parseDomain(arguments[1]);
        if (!domain)
            return usage();
        return arguments[0] == "bootstrap" ? bootstrap(*domain, arguments[2], environment)
                                           : bootout(*domain, arguments[2], environment);
    }
    return usage();
}

} // namespace quarnvel
