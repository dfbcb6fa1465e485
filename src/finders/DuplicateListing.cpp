/*
 * Turns a depth-first walk into a tree of folders and a flat list of files, then picks out the
 * files whose size is shared. m_open is the stack of folders leading to the current place, and
 * addFolder and addFile find their parent on it, so addRoot has to come first and entries must
 * arrive in walk order. Only candidates() puts whole paths together again, by following the parent
 * links.
 */
#include "finders/DuplicateListing.h"

#include <algorithm>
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
    // Restarts the stack for this root. Folders of earlier roots stay in m_folders, since their
    // files refer to them by index.
    m_open.assign(1, {path.size(), m_folders.size()});
    m_folders.push_back({none, path});
}

std::size_t DuplicateListing::folderOf(const std::string &path)
{
    // A walk goes depth first: the folders it left are the deeper ones on top.
    const std::size_t length = parentLength(path);
    // Lengths are enough in walk order: below root /a, after /a/b/c, the file /a/x has parent
    // length 2, so the folders of length 6 and 4 are popped. The root itself stays.
    while (m_open.size() > 1 && m_open.back().first > length)
        m_open.pop_back();
    return m_open.back().second;
}

void DuplicateListing::addFolder(const std::string &path)
{
    const std::size_t parent = folderOf(path);
    m_open.emplace_back(path.size(), m_folders.size());
    m_folders.push_back({parent, nameOf(path)});
}

void DuplicateListing::addFile(const std::string &path, const RawStat &stat)
{
    const std::size_t folder = folderOf(path);
    m_files.emplace_back(folder,
        DuplicateFile {.path = nameOf(path),
            .size = static_cast<std::int64_t>(stat.size),
            .modifiedAt = dateOf(stat.modifiedSeconds, stat.modifiedNanoseconds),
            .createdAt = stat.hasBirthTime ? std::optional(dateOf(stat.bornSeconds, stat.bornNanoseconds)) : std::nullopt,
            .device = static_cast<std::int64_t>(stat.device),
            .inode = stat.inode,
            .mountId = stat.mountId});
}

std::string DuplicateListing::pathOf(std::size_t folder) const
{
    std::vector<std::size_t> chain;
    // Collected from the folder upwards, hence read backwards below; the root's name is already a
    // whole path.
    for (; m_folders[folder].parent != none; folder = m_folders[folder].parent)
        chain.push_back(folder);
    std::string path = m_folders[folder].name;
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
        if (path != "/")
            path += '/';
        path += m_folders[*level].name;
    }
    return path;
}

std::vector<DuplicateFile> DuplicateListing::candidates() const
{
    std::unordered_map<std::int64_t, std::size_t> sizes;
    for (const auto &[folder, file] : m_files)
        ++sizes[file.size];
    std::vector<DuplicateFile> shared;
    for (const auto &[folder, file] : m_files) {
        if (sizes[file.size] < 2)
            continue;
        DuplicateFile &copy = shared.emplace_back(file);
        const std::string above = pathOf(folder);
        copy.path = above + (above == "/" ? "" : "/") + file.path;
    }
    return shared;
}

} // namespace quarnvel
