#include "apps/updates/check/AppsDebianPackages.h"

#include "apps/updates/check/AppsDebianVersion.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace quarnvel {

namespace {

constexpr auto staleAfter = std::chrono::hours(24);

bool sameField(std::string_view name, std::string_view field)
{
    return name.size() == field.size() && std::ranges::equal(name, field, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isInstalled(std::string_view status)
{
    return status.ends_with(" installed") && !status.starts_with("purge ");
}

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
    if (file.bad())
        return std::unexpected(AppsUpdateError::invalid("The package lists could not be read."));
    return {};
}

struct ListFiles {
    std::vector<std::string> names;
    std::optional<Date> newest;
};

// apt's default priority of a list, read from its suite's release file: 1 for a suite marked
// NotAutomatic (experimental), 100 when ButAutomaticUpgrades goes with it (backports), else 500.
int listPriority(const std::string &folder, std::string_view list, std::stop_token stop)
{
    constexpr int automatic = 500;
    const auto dists = list.find("_dists_");
    const auto suiteEnd = dists == std::string_view::npos ? dists : list.find('_', dists + 7);
    if (suiteEnd == std::string_view::npos)
        return automatic;
    const std::string prefix = folder + "/" + std::string(list.substr(0, suiteEnd + 1));
    for (const char *release : {"InRelease", "Release"}) {
        bool notAutomatic = false;
        bool automaticUpgrades = false;
        const auto read = readFile(prefix + release, stop, [&](const std::string &line) {
            const auto colon = line.find(':');
            if (colon == std::string::npos || line.front() == ' ')
                return;
            const bool yes = trimmed(std::string_view(line).substr(colon + 1)) == "yes";
            const std::string_view name = std::string_view(line).substr(0, colon);
            notAutomatic = notAutomatic || (yes && sameField(name, "NotAutomatic"));
            automaticUpgrades = automaticUpgrades || (yes && sameField(name, "ButAutomaticUpgrades"));
        });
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

// The downloaded package indexes directly in the lists folder; compressed ones are left out.
ListFiles listFiles(const std::string &folder)
{
    ListFiles found;
    const std::unique_ptr<DIR, int (*)(DIR *)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory)
        return found;
    while (const dirent *entry = ::readdir(directory.get())) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with("_Packages") || name.starts_with('.'))
            continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const Date modified = dateFromFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        found.newest = std::max(found.newest.value_or(modified), modified);
        found.names.emplace_back(name);
    }
    std::ranges::sort(found.names);
    return found;
}

} // namespace

AppsDebianStanzaReader::AppsDebianStanzaReader(Handler handler) : m_handler(std::move(handler)) { }

void AppsDebianStanzaReader::line(std::string_view text)
{
    if (trimmed(text).empty()) {
        finish();
        return;
    }
    if (text.front() == ' ' || text.front() == '\t' || text.front() == '#')
        return; // a continuation of a long field, or a comment
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return;
    m_started = true;
    const std::string_view name = text.substr(0, colon);
    const std::string value(trimmed(text.substr(colon + 1)));
    if (sameField(name, "Package"))
        m_stanza.package = value;
    else if (sameField(name, "Version"))
        m_stanza.version = value;
    else if (sameField(name, "Architecture"))
        m_stanza.architecture = value;
    else if (sameField(name, "Status"))
        m_stanza.status = value;
}

void AppsDebianStanzaReader::finish()
{
    if (m_started && m_handler)
        m_handler(m_stanza);
    m_stanza = {};
    m_started = false;
}

std::vector<AppsDebianStanza> AppsDebianStanzaReader::parse(std::string_view text)
{
    std::vector<AppsDebianStanza> stanzas;
    AppsDebianStanzaReader reader([&](const AppsDebianStanza &stanza) { stanzas.push_back(stanza); });
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        reader.line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    reader.finish();
    return stanzas;
}

AppsUpdateResult<AppsDebianUpgrades> AppsDebianUpgrades::read(
    const std::string &root, const std::set<std::string> &names, std::stop_token stop)
{
    AppsDebianUpgrades upgrades;
    if (names.empty())
        return upgrades;
    {
        AppsDebianStanzaReader reader([&](const AppsDebianStanza &stanza) {
            if (names.contains(stanza.package) && isInstalled(stanza.status) && AppsDebianVersion::valid(stanza.version))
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

    const std::string folder = root + std::string(listsFolder);
    const ListFiles lists = listFiles(folder);
    upgrades.listsUpdatedAt = lists.newest;
    std::map<std::string, Offers> offers;
    int priority = 0;
    AppsDebianStanzaReader reader([&](const AppsDebianStanza &stanza) {
        const auto found = upgrades.packages.find(stanza.package);
        if (found == upgrades.packages.end() || stanza.architecture != found->second.architecture)
            return;
        const auto order = AppsDebianVersion::compare(stanza.version, found->second.installedVersion);
        Offers &offered = offers[stanza.package];
        if (order == 0)
            offered.installedPriority = std::max(offered.installedPriority, priority);
        else if (order > 0)
            offered.newer.emplace_back(priority, stanza.version);
    });
    for (const std::string &name : lists.names) {
        priority = listPriority(folder, name, stop);
        if (auto read = readFile(folder + "/" + name, stop, [&](const std::string &line) { reader.line(line); }); !read)
            return std::unexpected(read.error());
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
    return listsUpdatedAt && now - *listsUpdatedAt > staleAfter;
}

} // namespace quarnvel
