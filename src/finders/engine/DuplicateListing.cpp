#include "finders/engine/DuplicateListing.h"

#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <unordered_map>

namespace quarnvel {

namespace {

// The length of the path of the folder an entry's path lies in ("/" for the top folder's).
std::size_t parentLength(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? 1 : slash;
}

std::string nameOf(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

} // namespace

void DuplicateListing::addRoot(const std::string &path)
{
    m_open.assign(1, {path.size(), m_folders.size()});
    // The walk opens a root following links, and so does whoever reaches it again.
    const RawStat stat = sys::statFollowingLinks(AT_FDCWD, path).value_or(RawStat {});
    m_folders.push_back({none, path, 0, path.size(), stat.device, stat.mountId, stat.inode});
}

std::size_t DuplicateListing::folderOf(const std::string &path)
{
    // A walk goes depth first: the folders it left are the deeper ones on top.
    const std::size_t length = parentLength(path);
    while (m_open.size() > 1 && m_open.back().first > length)
        m_open.pop_back();
    return m_open.back().second;
}

void DuplicateListing::addFolder(const std::string &path, const RawStat &stat)
{
    const std::size_t parent = folderOf(path);
    m_open.emplace_back(path.size(), m_folders.size());
    m_folders.push_back(
        {parent, nameOf(path), m_folders[parent].depth + 1, path.size(), stat.device, stat.mountId, stat.inode});
}

void DuplicateListing::addFile(const std::string &path, const RawStat &stat)
{
    const std::size_t folder = folderOf(path);
    m_files.push_back({folder,
        DuplicateFile {.path = nameOf(path),
            .size = static_cast<std::int64_t>(stat.size),
            .modifiedAt = dateOf(stat.modifiedSeconds, stat.modifiedNanoseconds),
            .createdAt = stat.hasBirthTime ? std::optional(dateOf(stat.bornSeconds, stat.bornNanoseconds)) : std::nullopt,
            .device = static_cast<std::int64_t>(stat.device),
            .inode = stat.inode,
            .mountId = stat.mountId}});
}

void ListedPathSpeller::spellFolder(std::size_t folder)
{
    const DuplicateListing::Folder &target = m_listing.folder(folder);
    if (m_text.size() < target.length)
        m_text.resize(target.length);
    // From the folder up to the first one the text already spells, each name at its place.
    for (std::size_t at = folder; at != DuplicateListing::none;) {
        const DuplicateListing::Folder &level = m_listing.folder(at);
        if (level.depth < m_spelled && m_chain[level.depth] == at)
            break;
        if (m_chain.size() <= level.depth)
            m_chain.resize(level.depth + 1);
        m_chain[level.depth] = at;
        const std::size_t start = level.length - level.name.size();
        m_text.replace(start, level.name.size(), level.name);
        if (level.parent != DuplicateListing::none && start > m_listing.folder(level.parent).length)
            m_text[start - 1] = '/';
        at = level.parent;
    }
    m_spelled = target.depth + 1;
    m_text.resize(target.length);
}

const std::string &ListedPathSpeller::pathOf(const ListedFile &file)
{
    spellFolder(file.folder);
    if (m_text != "/")
        m_text += '/';
    m_text += file.file.path;
    return m_text;
}

namespace {

bool asciiName(const std::string &name)
{
    return std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

const ListedPlaces::Made &ListedPlaces::made(std::size_t folder)
{
    // Up to the first folder made, then down again, without a call per level.
    std::vector<std::size_t> &missing = m_missing;
    missing.clear();
    for (std::size_t at = folder; at != DuplicateListing::none && !m_made[at].node; at = m_listing.folder(at).parent)
        missing.push_back(at);
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        const DuplicateListing::Folder &listed = m_listing.folder(*at);
        if (listed.parent != DuplicateListing::none) {
            const Made &parent = m_made[listed.parent];
            m_made[*at] = {std::make_shared<RelativePathNode>(parent.node, listed.name),
                parent.ascii && asciiName(listed.name)};
            continue;
        }
        // A root's path, a node for each of its components: names below hold no "/". The
        // first is empty for an absolute path, as "/" alone is.
        std::shared_ptr<RelativePathNode> node;
        const std::string_view path = listed.name == "/" ? std::string_view() : std::string_view(listed.name);
        for (std::size_t start = 0;;) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            node = std::make_shared<RelativePathNode>(std::move(node), std::string(path.substr(start, slash - start)));
            if (slash == path.size())
                break;
            start = slash + 1;
        }
        m_made[*at] = {std::move(node), asciiName(listed.name)};
    }
    return m_made[folder];
}

DuplicateCopy ListedPlaces::copyOf(const ListedFile &file)
{
    return {made(file.folder).node, file.file};
}

bool ListedPlaces::isAscii(const ListedFile &file)
{
    return made(file.folder).ascii && asciiName(file.file.path);
}

std::vector<std::uint32_t> DuplicateListing::sharingSize() const
{
    std::unordered_map<std::int64_t, std::uint32_t> sizes;
    for (const ListedFile &listed : m_files)
        ++sizes[listed.file.size];
    std::vector<std::uint32_t> shared;
    for (std::uint32_t i = 0; i < m_files.size(); ++i)
        if (sizes[m_files[i].file.size] >= 2)
            shared.push_back(i);
    return shared;
}

} // namespace quarnvel
