/*
 * Reads a dpkg database folder into maps, then answers which package owns a desktop entry and
 * which packages would go when one is removed. read first parses "status" into packages and their
 * relations, then matches the file lists in "info" to those packages, reads the lists on several
 * threads and merges the findings on one. If a step fails, what was gathered so far is returned:
 * without "status" nothing, without "info" the packages but no owners. The queries work on the
 * maps alone and don't touch the disk.
 */
#include "apps/inventory/AppsDpkgDatabase.h"

#include "apps/inventory/AppsDebianStanzaReader.h"
#include "platform/Sys.h"
#include "platform/UsableProcessors.h"

#include <algorithm>
#include <fcntl.h>
#include <deque>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

namespace quarnvel {

namespace {

// Gives at least one part, and keeps empty ones: "a,,b" gives "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t end = std::min(text.find(separator), text.size());
        parts.push_back(text.substr(0, end));
        if (end == text.size())
            return parts;
        text.remove_prefix(end + 1);
    }
}

// The package a relation names, without its version, architecture or profile restriction.
std::string relationName(std::string_view relation)
{
    const std::size_t start = std::min(relation.find_first_not_of(" \t"), relation.size());
    relation.remove_prefix(start);
    // Cuts at the first character that can't belong to the name: "libc6:amd64 (>= 2.34)" gives
    // "libc6".
    return std::string(relation.substr(0, relation.find_first_of(" \t(:[<")));
}

// "a (>= 1) | b, c" as {{a, b}, {c}}.
std::vector<std::vector<std::string>> relations(std::string_view field)
{
    std::vector<std::vector<std::string>> clauses;
    if (field.find_first_not_of(" \t") == std::string_view::npos)
        return clauses;
    for (const std::string_view clause : split(field, ',')) {
        std::vector<std::string> alternatives;
        for (const std::string_view alternative : split(clause, '|'))
            if (std::string name = relationName(alternative); !name.empty())
                alternatives.push_back(std::move(name));
        // No empty clause gets out, which parseStatus needs when it takes the front of each one.
        if (!alternatives.empty())
            clauses.push_back(std::move(alternatives));
    }
    return clauses;
}

bool isDesktopEntryPath(std::string_view path)
{
    // The folder test leaves out entries that aren't menu applications, such as those in
    // /etc/xdg/autostart.
    return path.ends_with(".desktop") && path.find("/applications/") != std::string_view::npos;
}

// What one reader found in its share of the file lists, by the list's index.
struct ListedEntries {
    std::vector<std::pair<std::size_t, Date>> installedAt;
    std::vector<std::pair<std::string, std::size_t>> paths; // desktop entries as listed
};

void readList(int infoFd, const std::string &name, std::size_t index, ListedEntries &found)
{
    // A list that is a symbolic link isn't opened. Here and below, a list that can't be used adds
    // nothing, not even a date.
    auto list = sys::openat(infoFd, name, O_RDONLY | O_NOFOLLOW);
    if (!list)
        return;
    const auto listed = sys::fstat(list->get());
    const auto bytes = sys::readPrefix(list->get(), AppsDpkgDatabase::maximumListBytes);
    if (!listed || !listed->isRegular() || !bytes)
        return;
    found.installedAt.emplace_back(index, dateFromFileTime(listed->modifiedSeconds, listed->modifiedNanoseconds));
    // Only the lines that name desktop entries are kept: found by their ending, not line by line.
    const std::string_view text = *bytes;
    for (std::size_t at = text.find(".desktop"); at != std::string_view::npos; at = text.find(".desktop", at + 8)) {
        const std::size_t end = at + 8;
        // The ending has to close its line, so "a.desktop.in" is passed over; the end of the text
        // counts too, for a last line without a newline.
        if (end != text.size() && text[end] != '\n')
            continue;
        const std::size_t newline = text.rfind('\n', at);
        // Without an earlier newline the path is on the first line and starts at 0. In
        // "/.\n/usr/share/applications/a.desktop" the newline is at 2, so the path starts at 3.
        const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        const std::string_view path = text.substr(start, end - start);
        if (isDesktopEntryPath(path))
            found.paths.emplace_back(std::string(path), index);
    }
}

} // namespace

AppsDpkgDatabase AppsDpkgDatabase::read(const std::string &folder, const std::string &systemRoot, std::stop_token stop)
{
    AppsDpkgDatabase database;
    auto root = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
    if (!root)
        return database;
    const auto status = sys::readFileAt(root->get(), "status", maximumStatusBytes);
    if (!status)
        return database;
    database.parseStatus(*status);

    auto info = sys::openDirectoryAt(root->get(), "info");
    if (!info)
        return database;
    // The bound is a multiple of the package limit because dpkg keeps several files for a package
    // in this folder.
    auto names = sys::readDirectoryNames(info->get(), 4 * maximumPackages);
    if (!names)
        return database;
    std::vector<std::pair<std::string, AppsDebianPackage *>> lists;
    for (const std::string &name : names->names) {
        if (!name.ends_with(".list"))
            continue;
        const std::string_view stem = std::string_view(name).substr(0, name.size() - 5);
        // "libc6:amd64.list" is looked up as "libc6". Lists of packages that parseStatus didn't
        // keep are ignored.
        const auto package = database.m_packages.find(std::string(stem.substr(0, stem.find(':'))));
        // The pointers stay valid because m_packages gets no further changes to its elements'
        // places after parseStatus.
        if (package != database.m_packages.end())
            lists.emplace_back(name, &package->second);
    }
    // Opening thousands of small files is most of the cost: they are read side by side.
    std::vector<ListedEntries> found(
        std::min<std::size_t>(usableProcessors(), std::max<std::size_t>(lists.size() / 64, 1)));
    {
        // The threads join when this block ends, so the merge below sees finished results.
        std::vector<std::jthread> readers;
        for (std::size_t reader = 0; reader < found.size(); ++reader) {
            readers.emplace_back([&, reader] {
                // Reader r takes every n-th list from r on: with 4 readers, reader 1 takes 1, 5, 9
                // and so on. Each writes only to its own element of found, so no lock is needed. A
                // stop leaves the rest of the lists unread.
                for (std::size_t i = reader; i < lists.size() && !stop.stop_requested(); i += found.size())
                    readList(info->get(), lists[i].first, i, found[reader]);
            });
        }
    }
    // Merged in list order, so the first list that names an entry owns it, however the reads were shared.
    ListedEntries merged;
    for (ListedEntries &entries : found) {
        merged.installedAt.insert(merged.installedAt.end(), entries.installedAt.begin(), entries.installedAt.end());
        std::move(entries.paths.begin(), entries.paths.end(), std::back_inserter(merged.paths));
    }
    std::ranges::sort(merged.installedAt, {}, &std::pair<std::size_t, Date>::first);
    // Stable, so the entries of one list keep the order they have in it.
    std::ranges::stable_sort(merged.paths, {}, &std::pair<std::string, std::size_t>::second);
    for (const auto &[index, installed] : merged.installedAt) {
        AppsDebianPackage &package = *lists[index].second;
        // A package with lists for several architectures keeps the date of the first.
        if (!package.installedAt)
            package.installedAt = installed;
    }
    for (const auto &[path, index] : merged.paths)
        database.m_owners.try_emplace(systemRoot + path, lists[index].second->name);
    return database;
}

// The installed packages of the status file, with their version, size and relations.
void AppsDpkgDatabase::parseStatus(std::string_view text)
{
    AppsDebianStanzaReader::read(text, [&](const AppsDebianStanza &stanza) {
        if (!appsDebianIsInstalled(stanza.status) || stanza.package.empty() || m_packages.size() >= maximumPackages)
            return;
        const bool added = m_packages
                               .try_emplace(stanza.package,
                                   AppsDebianPackage {stanza.package, stanza.version, stanza.installedKiB, {}})
                               .second;
        // A second stanza of the same name, as for another architecture, is dropped with its
        // relations, so a package's clauses are recorded once.
        if (!added)
            return;
        auto clauses = relations(stanza.depends);
        // The reverse index names the package under every alternative, not just the first: "a | b"
        // puts it under both a and b, so losing either one triggers a check.
        for (const auto &clause : clauses)
            for (const std::string &name : clause)
                m_dependents[name].push_back(stanza.package);
        m_dependencies.emplace(stanza.package, std::move(clauses));
        for (const auto &provided : relations(stanza.provides)) {
            m_providers[provided.front()].push_back(stanza.package);
            m_provided[stanza.package].push_back(provided.front());
        }
    });
}

std::vector<std::string> AppsDpkgDatabase::removedWith(const std::string &package) const
{
    if (!m_packages.contains(package))
        return {};
    std::set<std::string> removed {package};
    // A name counts as available while the package of that name stays installed or at least one
    // package providing it does.
    const auto available = [&](const std::string &name) {
        if (m_packages.contains(name) && !removed.contains(name))
            return true;
        const auto providers = m_providers.find(name);
        return providers != m_providers.end()
            && std::ranges::any_of(providers->second, [&](const std::string &by) { return !removed.contains(by); });
    };
    // A package breaks when one of its clauses has no available alternative left: "a | b" survives
    // the loss of a as long as b stays.
    const auto broken = [&](const std::string &name) {
        const auto clauses = m_dependencies.find(name);
        return clauses != m_dependencies.end()
            && std::ranges::any_of(clauses->second, [&](const std::vector<std::string> &alternatives) {
                   return std::ranges::none_of(alternatives, available);
               });
    };
    // Only what names a removed package or something it provides can break.
    std::deque<std::string> queue {package};
    // Each package enters the queue at most once, since it joins removed at the same moment, so
    // circular dependencies end too.
    while (!queue.empty()) {
        const std::string gone = std::move(queue.front());
        queue.pop_front();
        std::vector<std::string> names {gone};
        if (const auto provided = m_provided.find(gone); provided != m_provided.end())
            names.insert(names.end(), provided->second.begin(), provided->second.end());
        for (const std::string &name : names) {
            const auto dependents = m_dependents.find(name);
            if (dependents == m_dependents.end())
                continue;
            for (const std::string &dependent : dependents->second) {
                // A package that still holds here may break later: one needing "a | b" passes when
                // a goes and is checked again if b follows.
                if (!removed.contains(dependent) && broken(dependent)) {
                    removed.insert(dependent);
                    queue.push_back(dependent);
                }
            }
        }
    }
    return {removed.begin(), removed.end()};
}

std::int64_t AppsDpkgDatabase::removalKiB(const std::string &package) const
{
    std::int64_t kib = 0;
    // removedWith gives only names found in m_packages, or nothing for an unknown package, so at
    // doesn't throw and an unknown package gives 0.
    for (const std::string &name : removedWith(package))
        kib += m_packages.at(name).installedKiB;
    return kib;
}

// The pointer leads into m_packages, so it must not be used after this database is gone. An entry
// no list names gives null.
const AppsDebianPackage *AppsDpkgDatabase::owner(const std::string &entryPath) const
{
    const auto owner = m_owners.find(entryPath);
    if (owner == m_owners.end())
        return nullptr;
    const auto package = m_packages.find(owner->second);
    return package == m_packages.end() ? nullptr : &package->second;
}

} // namespace quarnvel
