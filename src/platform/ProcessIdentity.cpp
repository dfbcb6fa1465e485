/*
 * Builds a ProcessInfo from the files of one process and works out which application it belongs
 * to. readProcess needs stat and an owner to succeed; the executable link, command line and
 * application are extras whose failure leaves their fields empty. The application is looked for in
 * order of preference: the bundle around the executable, the systemd unit in the cgroup file, then
 * the Flatpak sandbox. An empty identifier is what passes the search on to the next source.
 */
#include "platform/ProcessIdentity.h"

#include "platform/ProcFileParse.h"
#include "platform/ProcFileRead.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <charconv>
#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumInfoPlistSize = 1u << 20;

// Every failure on the way, from a missing folder to an identifier that is not a string, gives an
// empty string, so the caller can go on to the cgroup.
std::string bundleIdentifier(const std::string &bundle)
{
    auto folder = sys::openat(AT_FDCWD, bundle, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return {};
    auto contents = sys::openDirectoryAt(folder->get(), "Contents");
    if (!contents)
        return {};
    auto bytes = sys::readFileAt(contents->get(), "Info.plist", maximumInfoPlistSize);
    if (!bytes)
        return {};
    const auto info = parsePropertyList(*bytes);
    const PlistValue *identifier = info ? info->member("CFBundleIdentifier") : nullptr;
    const auto *text = identifier ? identifier->get<std::string>() : nullptr;
    return text ? *text : std::string();
}

std::optional<unsigned char> hexByte(std::string_view digits)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // from_chars stops at the first character that is no hex digit without failing, so the end is
    // compared too: "2g" would otherwise pass as 2.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return static_cast<unsigned char>(value);
}

// systemd's escaping of unit names: "\xNN" stands for the byte NN.
std::string unescapedUnitName(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound asks for all four characters of an escape. "a\x2db" becomes "a-b": i moves on
        // by 3 here and by 1 in the loop. An incomplete or malformed escape is copied as it
        // stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            if (const auto byte = hexByte(text.substr(i + 2, 2))) {
                result.push_back(static_cast<char>(*byte));
                i += 3;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

// Outside a "*.app" bundle: the application id of the process's scope, from the text of its
// cgroup file (empty where it could not be read), else of its Flatpak sandbox; folder and
// sandbox as readApplication.
std::string applicationId(
    int dirFd, const std::string &folder, std::string_view cgroup, std::optional<std::string> *sandbox)
{
    if (std::string id = cgroupApplicationId(cgroup); !id.empty())
        return id;
    // An empty string held in sandbox also counts as an answer: the file was looked for before and
    // gave no id.
    if (sandbox && *sandbox)
        return **sandbox;
    // "root" is the process's root folder as the kernel links it; only a sandbox has the file.
    auto info = sys::readFileAt(dirFd, folder + "root/.flatpak-info", procfs::maximumFileSize);
    std::string id = info ? flatpakApplicationId(*info) : std::string();
    // Only a definite answer is remembered. After another error, such as EACCES, sandbox stays
    // unset and a later call tries again.
    if (sandbox && (info || info.error().code == ENOENT))
        *sandbox = id;
    return id;
}

} // namespace

std::optional<std::string> enclosingBundle(const std::string &path)
{
    const auto components = splitFields(path, "/");
    // The last component is the object itself, not a folder that encloses it.
    for (std::size_t i = components.size(); i-- > 1;) {
        // The walk goes from the innermost folder outwards, so the nearest of several nested
        // bundles wins. For "/a/Foo.app/bin/x", "bin" is passed over and "/a/Foo.app" returned.
        const std::string_view folder = components[i - 1];
        // A folder named just ".app" does not count as a bundle.
        if (folder.size() <= 4 || !folder.ends_with(".app"))
            continue;
        std::string bundle = path.starts_with('/') ? "/" : "";
        for (std::size_t j = 0; j < i; ++j)
            bundle.append(j > 0 ? "/" : "").append(components[j]);
        return bundle;
    }
    return std::nullopt;
}

std::string cgroupApplicationId(std::string_view cgroup)
{
    // The unified hierarchy's path names the process's own unit last.
    const std::string path = parseUnifiedCgroup(cgroup);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // unit.
    const std::string_view unit = std::string_view(path).substr(path.rfind('/') + 1);
    if (!unit.starts_with("app-"))
        return {};
    // For "app-gnome-org.example.Editor-1234.scope" the scope branch cuts ".scope" and "-1234",
    // and the last dash then left separates the launcher from "org.example.Editor".
    std::string_view name = unit.substr(4);
    if (name.ends_with(".scope")) {
        name.remove_suffix(6);
        const auto dash = name.rfind('-');
        // A scope has to carry a random part after a dash; without one the name is not in the
        // expected form.
        if (dash == std::string_view::npos)
            return {};
        name = name.substr(0, dash);
    } else if (name.ends_with(".service")) {
        name.remove_suffix(8);
        // The "@" part is optional: where there is none, find gives npos and substr keeps the
        // whole name.
        name = name.substr(0, name.find('@'));
    } else {
        return {};
    }
    // The split comes before unescaping: an id "my-app" is still "my\x2dapp" here, and unescaping
    // it first would leave only "app".
    const auto dash = name.rfind('-');
    if (dash != std::string_view::npos)
        name = name.substr(dash + 1); // after the launcher
    return name.empty() ? std::string() : unescapedUnitName(name);
}

std::string flatpakApplicationId(std::string_view info)
{
    bool inApplication = false;
    // Each group header switches inApplication on or off, so a "name=" line in another group is
    // passed over.
    for (const std::string_view line : splitFields(info, "\n")) {
        if (line.starts_with('['))
            inApplication = line == "[Application]";
        else if (inApplication && line.starts_with("name="))
            return std::string(line.substr(5));
    }
    return {};
}

void readApplication(
    ProcessInfo &info, int dirFd, const std::string &folder, UniqueFd *kept, std::optional<std::string> *sandbox)
{
    if (auto bundle = enclosingBundle(info.executablePath)) {
        info.bundlePath = std::move(*bundle);
        info.bundleIdentifier = bundleIdentifier(info.bundlePath);
    }
    // A bundle whose identifier could not be read keeps its bundlePath, but the identifier is
    // still sought in the cgroup and the sandbox.
    if (!info.bundleIdentifier.empty())
        return;
    std::string cgroup;
    // A failed read can leave unfinished contents in the buffer; cleared, it names no unit and the
    // sandbox is asked.
    if (!procfs::readKept(dirFd, (folder + "cgroup").c_str(), kept, cgroup))
        cgroup.clear();
    info.bundleIdentifier = applicationId(dirFd, folder, cgroup, sandbox);
}

SysResult<ProcessInfo> readProcess(
    int procFd, pid_t pid, ProcessDetail detail, std::optional<uid_t> owner, CommandName command, UniqueFd *keptCgroup)
{
    procfs::FilePath file(pid);
    std::string buffer;
    if (!procfs::readFile(procFd, file("stat"), buffer))
        return std::unexpected(procfs::goneAsEsrch(SysError {"open", errno}));
    // Parsed before the read of status below, which reuses buffer.
    const auto fields = parseProcessStat(buffer);
    if (!owner) {
        if (!procfs::readFile(procFd, file("status"), buffer))
            return std::unexpected(procfs::goneAsEsrch(SysError {"open", errno}));
        owner = parseProcessStatus(buffer).owner;
    }
    if (!fields || !owner)
        return sysFailure("stat", EINVAL);

    ProcessInfo info;
    info.pid = pid;
    info.parent = fields->parent;
    info.startTime = fields->startTime;
    info.owner = *owner;
    info.zombie = fields->state == 'Z' || fields->state == 'X';
    info.state = fields->state;
    // An unreadable link does not fail the whole reading; its errno is kept so that callers can
    // tell why the path is empty.
    if (auto executable = procfs::readExecutable(procFd, file("exe")))
        info.executablePath = std::move(*executable);
    else
        info.executableError = executable.error().code;
    if (command == CommandName::read && procfs::readFile(procFd, file("cmdline"), buffer)) {
        if (auto name = parseCommandName(buffer))
            info.commandName = std::move(*name);
    }
    // Comes after the executable link is read, since the search for a bundle starts from
    // executablePath.
    if (detail == ProcessDetail::withApplication)
        readApplication(info, procFd, std::to_string(pid) + "/", keptCgroup);
    return info;
}

std::optional<std::uint64_t> readStartTime(int procFd, pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::string buffer;
    if (!procfs::readFile(procFd, procfs::FilePath(pid)("stat"), buffer))
        return std::nullopt;
    const auto fields = parseProcessStat(buffer);
    return fields ? std::optional(fields->startTime) : std::nullopt;
}

} // namespace quarnvel
