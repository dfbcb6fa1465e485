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
    std::vector<std::string> paths;
    std::optional<Date> newest;
};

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
        found.paths.push_back(path);
    }
    std::ranges::sort(found.paths);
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
                upgrades.packages.try_emplace(stanza.package, AppsDebianPackage {stanza.architecture, stanza.version, {}});
        });
        const std::string status = root + std::string(statusFile);
        struct stat info { };
        if (::stat(status.c_str(), &info) != 0)
            return upgrades; // no Debian package database on this system
        if (auto read = readFile(status, stop, [&](const std::string &line) { reader.line(line); }); !read)
            return std::unexpected(read.error());
        reader.finish();
    }

    const ListFiles lists = listFiles(root + std::string(listsFolder));
    upgrades.listsUpdatedAt = lists.newest;
    AppsDebianStanzaReader reader([&](const AppsDebianStanza &stanza) {
        const auto found = upgrades.packages.find(stanza.package);
        if (found == upgrades.packages.end() || stanza.architecture != found->second.architecture)
            return;
        AppsDebianPackage &package = found->second;
        const std::string &best = package.candidateVersion.value_or(package.installedVersion);
        if (AppsDebianVersion::compare(stanza.version, best).value_or(0) > 0)
            package.candidateVersion = stanza.version;
    });
    for (const std::string &path : lists.paths) {
        if (auto read = readFile(path, stop, [&](const std::string &line) { reader.line(line); }); !read)
            return std::unexpected(read.error());
        reader.finish();
    }
    return upgrades;
}

bool AppsDebianUpgrades::listsAreStale(Date now) const
{
    return listsUpdatedAt && now - *listsUpdatedAt > staleAfter;
}

} // namespace quarnvel
