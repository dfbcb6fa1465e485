/*
 * Reads dpkg's status file and apt's downloaded package lists below a root folder and works out,
 * for a set of package names, the installed version and the version apt would move to. The status
 * file is read first, because it fixes the architecture and version that list stanzas are compared
 * with. The lists are then decoded one after another, newer versions are gathered with their
 * list's priority, and candidates are chosen after the last list. Missing or unreadable lists are
 * noted in the result, while cancellation and an unreadable status file are returned as errors.
 */
#include "apps/updates/check/AppsDebianPackages.h"

#include "apps/updates/check/AppsDebianVersion.h"
#include "apps/updates/check/AppsPackageListDecoder.h"
#include "platform/Sys.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr auto staleAfter = std::chrono::hours(24);

// Passes each line on without its newline. An empty file succeeds without calling lines, and lines
// already passed on are not taken back when the read fails later.
template <typename Lines> AppsUpdateResult<void> readFile(const std::string &path, std::stop_token stop, Lines lines)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::unexpected(AppsUpdateError::invalid("The package lists could not be read."));
    std::string text;
    for (std::size_t count = 0; std::getline(file, text); ++count) {
        if (count % 4096 == 0 && stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        lines(text);
    }
    // The loop ends both at the end of the file and on a read error; bad() tells the two apart.
    if (file.bad())
        return std::unexpected(AppsUpdateError::invalid("The package lists could not be read."));
    return {};
}

// apt's default priority of a list, read from its suite's release file: 1 for a suite marked
// NotAutomatic (experimental), 100 when ButAutomaticUpgrades goes with it (backports), else 500.
int listPriority(const std::string &folder, std::string_view list, std::stop_token stop)
{
    constexpr int automatic = 500;
    // "_dists_" has seven characters, so the search for the suite's end starts right behind it.
    // "host_debian_dists_sid_main_binary-amd64_Packages" gives the prefix
    // "host_debian_dists_sid_", to which "InRelease" or "Release" is added. A list without that
    // mark has no suite to look up and gets 500.
    const auto dists = list.find("_dists_");
    const auto suiteEnd = dists == std::string_view::npos ? dists : list.find('_', dists + 7);
    if (suiteEnd == std::string_view::npos)
        return automatic;
    const std::string prefix = folder + "/" + std::string(list.substr(0, suiteEnd + 1));
    for (const char *release : {"InRelease", "Release"}) {
        bool notAutomatic = false;
        bool automaticUpgrades = false;
        const auto read = readFile(prefix + release, stop, [&](const std::string &line) {
            const auto field = appsDebianField(line);
            if (!field || field->value != "yes")
                return;
            notAutomatic = notAutomatic || field->is("NotAutomatic");
            automaticUpgrades = automaticUpgrades || field->is("ButAutomaticUpgrades");
        });
        // The first release file that can be read decides, so Release counts only when InRelease
        // could not be read. A cancelled read also ends up as 500 here; readList asks the same
        // token once it has opened the list, before it reads any of it.
        if (read)
            return notAutomatic ? (automaticUpgrades ? 100 : 1) : automatic;
    }
    return automatic;
}

// What one installed package can become: each newer version with its list's priority.
struct Offers {
    int installedPriority = 100; // dpkg's status alone
    std::vector<std::pair<int, std::string>> newer;
};

// apt's candidate: the highest priority among the installed version and the newer ones, the
// higher version between equals; nothing when that is the installed version.
std::optional<std::string> candidate(const Offers &offers)
{
    int bestPriority = offers.installedPriority;
    const std::string *best = nullptr;
    // Offers (500, 1.2), (500, 1.10) and (1, 2.0) against an installed priority of 100: 1.2 wins
    // by priority, 1.10 replaces it as the higher version at 500, and 2.0 loses because of its
    // priority. The result is 1.10. An offer that only equals the installed priority is taken
    // while there is no best yet, since the entries of newer are all above the installed version.
    for (const auto &[priority, version] : offers.newer) {
        const bool higher = priority > bestPriority
            || (priority == bestPriority && (!best || AppsDebianVersion::compare(version, *best).value_or(0) > 0));
        if (higher) {
            bestPriority = priority;
            best = &version;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

const std::string unreadableLists = "The package lists could not be read.";

// The downloaded package indexes directly in the lists folder, plain or in a compression apt
// keeps them in (Acquire::GzipIndexes, KeepCompressedAs). A list in another compression makes
// the lists unreadable rather than quietly offering nothing.
struct ListFile {
    std::string name;
    AppsPackageListDecoder::Format format;
};
struct ListFiles {
    std::vector<ListFile> lists;
    std::optional<Date> newest;
    bool unreadable = false;
};

// A folder that cannot be opened or listed gives an empty result, which read treats like a folder
// without lists.
ListFiles listFiles(const std::string &folder)
{
    ListFiles found;
    const auto directory = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!directory)
        return found;
    const auto listed = sys::listDirectory(directory->get());
    if (!listed)
        return found;
    for (const sys::DirectoryEntry &entry : *listed) {
        const auto format = AppsPackageListDecoder::formatOf(entry.name, &found.unreadable);
        if (!format)
            continue;
        const auto info = sys::statAt(directory->get(), entry.name);
        if (!info || !info->isRegular())
            continue;
        const Date modified = dateFromFileTime(info->modifiedSeconds, info->modifiedNanoseconds);
        // value_or makes the first file its own maximum, so no starting date is needed.
        found.newest = std::max(found.newest.value_or(modified), modified);
        found.lists.push_back({entry.name, *format});
    }
    // Directory order is arbitrary; sorting by name fixes the order in which lists are read, and
    // so which damaged list is met first.
    std::ranges::sort(found.lists, {}, &ListFile::name);
    return found;
}

template <typename Lines>
AppsUpdateResult<void> readList(const std::string &path, AppsPackageListDecoder::Format format, std::stop_token stop,
    Lines lines)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting on a FIFO, should the entry have changed since listFiles looked at it.
    const auto file = sys::openat(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return std::unexpected(AppsUpdateError::invalid(unreadableLists));
    AppsPackageListDecoder decoder(format, [&](std::string_view line) { lines(std::string(line)); });
    std::array<char, 256 * 1024> buffer {};
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const ssize_t n = ::read(file->get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // The empty piece at the end of the file is fed as well, before the loop is left.
        if (n < 0 || !decoder.feed({buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))}))
            return std::unexpected(AppsUpdateError::invalid(unreadableLists));
        if (n == 0)
            break;
    }
    // A compressed stream that was cut short is noticed here, and a last line without a newline is
    // passed on.
    if (!decoder.finish())
        return std::unexpected(AppsUpdateError::invalid(unreadableLists));
    return {};
}

} // namespace

AppsUpdateResult<AppsDebianUpgrades> AppsDebianUpgrades::read(
    const std::string &root, const std::set<std::string> &names, std::stop_token stop)
{
    AppsDebianUpgrades upgrades;
    if (names.empty())
        return upgrades;
    {
        // try_emplace keeps the first installed stanza of a name. When a package is installed for
        // two architectures, the one that comes first in the status file decides which list
        // stanzas count below.
        AppsDebianStanzaReader reader([&](const AppsDebianStanza &stanza) {
            if (names.contains(stanza.package) && appsDebianIsInstalled(stanza.status) && AppsDebianVersion::valid(stanza.version))
                upgrades.packages.try_emplace(stanza.package, AppsDebianUpgrade {stanza.architecture, stanza.version, {}});
        });
        const std::string status = root + std::string(statusFile);
        struct stat info { };
        if (::stat(status.c_str(), &info) != 0)
            return upgrades; // no Debian package database on this system
        if (auto read = readFile(status, stop, [&](const std::string &line) { reader.line(line); }); !read)
            return std::unexpected(read.error());
        reader.finish();
    }
    if (upgrades.packages.empty())
        return upgrades;

    const std::string folder = root + std::string(listsFolder);
    const ListFiles lists = listFiles(folder);
    // dpkg's installed versions still count (an installation checks them); only what is offered is unknown.
    if (lists.unreadable || lists.lists.empty()) {
        upgrades.listsUnreadable = lists.unreadable
            ? unreadableLists
            : "No package lists were found, so package updates are unknown. Refresh the package lists.";
        return upgrades;
    }
    upgrades.listsUpdatedAt = lists.newest;
    std::map<std::string, Offers> offers;
    // The reader's callback sees this variable by reference, so it must hold the current list's
    // priority before that list's lines are read.
    int priority = 0;
    AppsDebianStanzaReader reader([&](const AppsDebianStanza &stanza) {
        const auto found = upgrades.packages.find(stanza.package);
        if (found == upgrades.packages.end() || stanza.architecture != found->second.architecture)
            return;
        // The result is empty when either version is malformed. An empty optional is neither equal
        // to 0 nor above it, so such a stanza changes nothing.
        const auto order = AppsDebianVersion::compare(stanza.version, found->second.installedVersion);
        Offers &offered = offers[stanza.package];
        // Finding the installed version in a list raises its priority from 100 to that list's. At
        // 500, a newer version from a list with priority 100 is no longer a candidate, while one
        // from another list at 500 still is.
        if (order == 0)
            offered.installedPriority = std::max(offered.installedPriority, priority);
        else if (order > 0)
            offered.newer.emplace_back(priority, stanza.version);
    });
    for (const ListFile &list : lists.lists) {
        priority = listPriority(folder, list.name, stop);
        if (auto read = readList(folder + "/" + list.name, list.format, stop,
                [&](const std::string &line) { reader.line(line); });
            !read) {
            // Cancellation discards the whole result; another failure keeps the installed versions
            // and records the reason.
            if (read.error().isCancelled())
                return std::unexpected(read.error());
            upgrades.listsUnreadable = read.error().message();
            return upgrades; // no candidate: the lists' answer is incomplete
        }
        // Ends the list's last stanza before priority changes, so that it is not counted under the
        // next list.
        reader.finish();
    }
    for (auto &[name, package] : upgrades.packages) {
        if (const auto found = offers.find(name); found != offers.end())
            package.candidateVersion = candidate(found->second);
    }
    return upgrades;
}

bool AppsDebianUpgrades::listsAreStale(Date now) const
{
    // Lists without a date are not stale, and neither are lists exactly 24 hours old.
    return listsUpdatedAt && now - *listsUpdatedAt > staleAfter;
}

} // namespace quarnvel
