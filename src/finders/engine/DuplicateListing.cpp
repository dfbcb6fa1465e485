/*
 * Gathers what the walkers listed into one numbering of folders and files, then turns numbered
 * files back into paths or shared path nodes. Each walker fills its own part, and merge renumbers
 * the parts of one walk behind what earlier walks left. Files keep only a folder number and a last
 * name, so the speller and the places climb parent links to rebuild the rest. Both hold a
 * reference to the listing and rely on its folder numbers staying put.
 */
#include "finders/engine/DuplicateListing.h"

#include "foundation/StandardStringOrder.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <unordered_map>

namespace quarnvel {

ListingPart::Place ListingPart::addFolder(std::optional<Place> parent, const WalkFolder &folder, std::size_t length)
{
    const RawStat &stat = folder.stat;
    folders.push_back({parent, folder.name, folder.depth, length, stat.device, stat.mountId, stat.inode});
    return {index, static_cast<std::uint32_t>(folders.size() - 1)};
}

void ListingPart::addFile(std::uint32_t folder, const std::string &name, const RawStat &stat)
{
    files.push_back({folder,
        DuplicateFile {.path = name,
            .size = static_cast<std::int64_t>(stat.size),
            .modifiedAt = dateOf(stat.modifiedSeconds, stat.modifiedNanoseconds),
            .createdAt
            = stat.hasBirthTime ? std::optional(dateOf(stat.bornSeconds, stat.bornNanoseconds)) : std::nullopt,
            .device = static_cast<std::int64_t>(stat.device),
            .inode = stat.inode,
            .mountId = stat.mountId}});
}

// Takes two passes because a parent may lie in a part that comes later, so the base of each part
// must be known before any link is rewritten. Each part's index must equal its position in the
// vector. Names and files are moved out, which leaves the parts spent.
void DuplicateListing::merge(std::vector<ListingPart> &parts)
{
    std::vector<std::size_t> first; // each part's first folder in the listing
    std::size_t next = m_folders.size();
    for (const ListingPart &part : parts) {
        first.push_back(next);
        next += part.folders.size();
    }
    m_folders.reserve(next);
    for (ListingPart &part : parts) {
        const std::size_t base = first[part.index];
        for (ListingPart::Folder &folder : part.folders) {
            // With 3 folders in part 0 and none listed before, folder 2 of part 1 becomes 3 + 2 =
            // 5.
            const std::size_t parent = folder.parent ? first[folder.parent->part] + folder.parent->folder : none;
            m_folders.push_back({parent, std::move(folder.name), folder.depth, folder.length, folder.device,
                folder.mountId, folder.inode});
        }
        if (part.files.empty())
            continue;
        for (ListedFile &file : part.files)
            file.folder += base;
        // Pushed together with the files below, so one position serves both vectors.
        m_ends.push_back(fileCount() + part.files.size());
        m_files.push_back(std::move(part.files));
    }
    // A walk without files repeats the end before it, and walkOf passes over it: with ends 3, 3,
    // 5, file 3 belongs to walk 2.
    m_walkEnds.push_back(fileCount());
}

std::size_t DuplicateListing::walkOf(std::size_t index) const
{
    return static_cast<std::size_t>(std::ranges::upper_bound(m_walkEnds, index) - m_walkEnds.begin());
}

// Compares name by name, since in whole strings "/" would be weighed against the characters of
// longer names. Equal paths give false, as a strict order for sorting needs.
bool walkOrderLess(std::string_view a, std::string_view b)
{
    while (!a.empty() && !b.empty()) {
        const std::string_view nameA = a.substr(0, a.find('/'));
        const std::string_view nameB = b.substr(0, b.find('/'));
        if (const int order = standardCompare(nameA, nameB); order != 0)
            return order < 0;
        a.remove_prefix(std::min(a.size(), nameA.size() + 1));
        b.remove_prefix(std::min(b.size(), nameB.size() + 1));
    }
    return a.empty() && !b.empty();
}

// The index must be below fileCount(). With ends 3 and 5, index 3 is the first file of the second
// deque.
const ListedFile &DuplicateListing::file(std::size_t index) const
{
    const auto part = static_cast<std::size_t>(std::ranges::upper_bound(m_ends, index) - m_ends.begin());
    return m_files[part][index - (part == 0 ? 0 : m_ends[part - 1])];
}

void ListedPathSpeller::spellFolder(std::size_t folder)
{
    const DuplicateListing::Folder &target = m_listing.folder(folder);
    if (m_text.size() < target.length)
        m_text.resize(target.length);
    // From the folder up to the first one the text already spells, each name at its place.
    for (std::size_t at = folder; at != DuplicateListing::none;) {
        const DuplicateListing::Folder &level = m_listing.folder(at);
        // The depth test matters: after a move to a shallower folder, m_chain still holds deeper
        // entries whose text was cut off.
        if (level.depth < m_spelled && m_chain[level.depth] == at)
            break;
        if (m_chain.size() <= level.depth)
            m_chain.resize(level.depth + 1);
        m_chain[level.depth] = at;
        const std::size_t start = level.length - level.name.size();
        m_text.replace(start, level.name.size(), level.name);
        // Below "/" (length 1) a name starts at 1, so the root's own slash serves; below "/r"
        // (length 2) it starts at 3 and byte 2 gets the slash.
        if (level.parent != DuplicateListing::none && start > m_listing.folder(level.parent).length)
            m_text[start - 1] = '/';
        at = level.parent;
    }
    m_spelled = target.depth + 1;
    // Also drops the file name the last pathOf call appended.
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
    // Parents come first this way, so each folder finds the node above it ready.
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        const DuplicateListing::Folder &listed = m_listing.folder(*at);
        if (listed.parent != DuplicateListing::none) {
            const Made &parent = m_made[listed.parent];
            m_made[*at] = {std::make_shared<RelativePathNode>(parent.node, listed.name),
                parent.ascii && asciiName(listed.name), parent.rootLength};
            continue;
        }
        // A root's path, a node for each of its components: names below hold no "/". The
        // first is empty for an absolute path, as "/" alone is.
        std::shared_ptr<RelativePathNode> node;
        // "/home/a" gives the nodes "", "home" and "a" with root length 7; "/" gives one empty
        // node and length 0.
        const std::string_view path = listed.name == "/" ? std::string_view() : std::string_view(listed.name);
        for (std::size_t start = 0;;) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            node = std::make_shared<RelativePathNode>(std::move(node), std::string(path.substr(start, slash - start)));
            if (slash == path.size())
                break;
            start = slash + 1;
        }
        m_made[*at] = {std::move(node), asciiName(listed.name), static_cast<std::uint32_t>(path.size())};
    }
    return m_made[folder];
}

DuplicateCopy ListedPlaces::copyOf(const ListedFile &file)
{
    const Made &place = made(file.folder);
    DuplicateCopy copy {place.node, file.file};
    copy.file.rootLength = place.rootLength;
    return copy;
}

bool ListedPlaces::isAscii(const ListedFile &file)
{
    return made(file.folder).ascii && asciiName(file.file.path);
}

// Counts sizes over all walks first, then collects positions: sizes 10, 20, 10 give 0 and 2.
std::vector<std::uint32_t> DuplicateListing::sharingSize() const
{
    std::unordered_map<std::int64_t, std::uint32_t> sizes;
    for (const auto &part : m_files)
        for (const ListedFile &listed : part)
            ++sizes[listed.file.size];
    std::vector<std::uint32_t> shared;
    std::uint32_t i = 0;
    for (const auto &part : m_files)
        for (const ListedFile &listed : part) {
            if (sizes[listed.file.size] >= 2)
                shared.push_back(i);
            ++i;
        }
    return shared;
}

} // namespace quarnvel
