/*
 * Pins a directory path as a list of open descriptors, one per level from "/" down, and reads
 * entry names and item manifests through the last of them. The calls that take a path check its
 * text against the home first, then open the chain, then read, and the chain is verified again
 * before the result is handed out, so a result gathered while a parent was swapped is dropped.
 * Index i of a chain's descriptors and of its identities describes the same folder. Comparing
 * manifests around a rename works on their records alone and touches no file.
 */
#include "aitools/engine/AIToolFS.h"

#include "platform/NoFollowPath.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

// A failed stat counts as a mismatch, so callers refuse what they cannot look at. The fresh
// identity is built with the old one's path, so the two can differ only in what stat reported.
bool sameIdentity(const FolderIdentity &identity, const SysResult<RawStat> &stat)
{
    return stat && FolderIdentity::fromStat(identity.path, *stat) == identity;
}

} // namespace

AIToolFS::Chain::Chain(std::vector<UniqueFd> descriptors, std::vector<FolderIdentity> identities)
    : m_descriptors(std::move(descriptors))
    , m_identities(std::move(identities))
{
}

// The old descriptors are closed by hand first, because assigning the vector would not promise to
// close them from the last to the first. Without the self check the chain would close the
// descriptors it is about to keep.
AIToolFS::Chain &AIToolFS::Chain::operator=(Chain &&other) noexcept
{
    if (this != &other) {
        close();
        m_descriptors = std::move(other.m_descriptors);
        m_identities = std::move(other.m_identities);
    }
    return *this;
}

AIToolFS::Chain::~Chain()
{
    close();
}

// Popping from the back fixes the order, which the vector's own destructor leaves open. A chain
// that was moved from has an empty list, so nothing is closed twice.
void AIToolFS::Chain::close()
{
    while (!m_descriptors.empty())
        m_descriptors.pop_back();
}

AIToolResult<void> AIToolFS::Chain::verify() const
{
    for (std::size_t i = 0; i < m_descriptors.size(); ++i) {
        const FolderIdentity &identity = m_identities[i];
        if (!sameIdentity(identity, sys::fstat(m_descriptors[i].get())))
            return std::unexpected(AIToolError::refused("A pinned AI parent changed."));
        // A folder that was renamed away still answers through its open descriptor, so its name is
        // looked up as well. For "/home/u" the indices are 0 for "/", 1 for "/home" and 2 for
        // "/home/u", and index 2 is looked up as "u" in descriptor 1. The root has no parent to
        // ask.
        if (i > 0 && !sameIdentity(identity, sys::statAt(m_descriptors[i - 1].get(), lastPathComponent(identity.path))))
            return std::unexpected(AIToolError::refused("An AI parent was detached or replaced."));
    }
    return {};
}

AIToolResult<std::vector<std::string>> AIToolFS::relative(
    const std::string &path, const AIToolConfiguration &configuration)
{
    const AIToolError escaped = AIToolError::refused("The AI item escaped the configured home.");
    if (!AbsolutePathFS::validAbsolute(path) || !AbsolutePathFS::isWithin(path, configuration.home))
        return std::unexpected(escaped);
    // With the home "/home/u", the path "/home/u/.x/y" has four components, loses the first two
    // and gives ".x" and "y". The erase relies on the check above: a path within the home has at
    // least as many components as the home.
    std::vector<std::string> components = nofollow::pathComponents(path);
    components.erase(components.begin(),
        components.begin() + static_cast<std::ptrdiff_t>(nofollow::pathComponents(configuration.home).size()));
    // The home with a trailing "/" passes the textual test but is the home itself.
    if (components.empty())
        return std::unexpected(escaped);
    return components;
}

AIToolResult<AIToolFS::Chain> AIToolFS::chain(const std::string &directory, std::stop_token stop)
{
    if (!AbsolutePathFS::validAbsolute(directory))
        return std::unexpected(AIToolError::refused("A normalized local AI path is required."));
    std::vector<UniqueFd> descriptors;
    std::vector<FolderIdentity> identities;
    // Whatever is open when a step fails closes here, the last one first.
    const auto fail = [&](AIToolError error) {
        while (!descriptors.empty())
            descriptors.pop_back();
        return std::unexpected(std::move(error));
    };

    const std::vector<std::string> components = nofollow::pathComponents(directory);
    // The last argument tells whether this is the end of the path. For "/" there are no
    // components, so the root itself is the last folder.
    auto root = nofollow::openOnTheWay(AT_FDCWD, "/", components.empty());
    if (!root)
        return fail(AIToolError::filesystem("Cannot pin the filesystem root.", root.error().code));
    const auto rootStat = sys::fstat(root->get());
    if (!rootStat)
        return fail(AIToolError::filesystem("Cannot inspect the filesystem root.", rootStat.error().code));
    descriptors.push_back(std::move(*root));
    identities.push_back(FolderIdentity::fromStat("/", *rootStat));

    std::string path;
    for (std::size_t index = 0; index < components.size(); ++index) {
        if (stop.stop_requested())
            return fail(AIToolError::cancelled());
        const std::string &component = components[index];
        path += "/" + component;
        // Opening from the previous descriptor, not from the whole path, keeps a rename higher up
        // from leading this step elsewhere.
        auto next = nofollow::openOnTheWay(descriptors.back().get(), component, index + 1 == components.size());
        if (!next) {
            // A link opened without following reports ENOTDIR, which would read as an absent
            // folder: a linked folder (as dotfile managers make) is refused and so reported.
            int code = next.error().code;
            if (code == ENOTDIR) {
                // This second look only chooses the code to report, since the step has failed
                // either way. A regular file in the middle of the path keeps ENOTDIR.
                if (const auto entry = sys::statAt(descriptors.back().get(), component); entry && entry->isSymlink())
                    code = ELOOP;
            }
            return fail(AIToolError::filesystem("Cannot pin an AI parent without following links.", code));
        }
        const auto stat = sys::fstat(next->get());
        if (!stat)
            return fail(AIToolError::filesystem("Cannot inspect an AI parent.", stat.error().code));
        descriptors.push_back(std::move(*next));
        identities.push_back(FolderIdentity::fromStat(path, *stat));
    }
    // From here the chain owns the descriptors and closes them itself, so the early return no
    // longer goes through fail. The check covers changes made to upper levels while the lower ones
    // were being opened.
    Chain pinned(std::move(descriptors), std::move(identities));
    if (auto verified = pinned.verify(); !verified)
        return std::unexpected(verified.error());
    return pinned;
}

AIToolResult<std::vector<std::string>> AIToolFS::names(
    const std::string &directory, const AIToolConfiguration &configuration, std::stop_token stop)
{
    (void)QV_TRY(relative(directory, configuration)); // a guard only
    const Chain pinned = QV_TRY(chain(directory, stop));
    return names(pinned, configuration, stop);
}

AIToolResult<std::vector<std::string>> AIToolFS::names(
    const Chain &pinned, const AIToolConfiguration &configuration, std::stop_token stop)
{
    // The owner is asked of the descriptor that is listed next, so both answers concern the same
    // folder even if its name has moved.
    const auto stat = sys::fstat(pinned.last());
    if (!stat || stat->owner != configuration.uid)
        return std::unexpected(AIToolError::refused("The AI discovery directory is not owned by this account."));
    auto listed = AbsolutePathFS::names(pinned.last(), configuration.maximumEntries, stop);
    if (!listed)
        return std::unexpected(AIToolError::from(listed.error()));
    if (auto verified = pinned.verify(); !verified)
        return std::unexpected(verified.error());
    return std::move(*listed);
}

AIToolResult<AIToolSnapshot> AIToolFS::snapshot(
    const std::string &path, const AIToolConfiguration &configuration, AIToolDigest digest, std::stop_token stop)
{
    (void)QV_TRY(relative(path, configuration)); // a guard only
    // Only the parent is pinned; the item is looked up by name inside it. For "/home/u/.x/y" the
    // chain ends at "/home/u/.x" and the name is "y".
    const Chain parent = QV_TRY(chain(deletingLastPathComponent(path), stop));
    AIToolSnapshot taken
        = QV_TRY(snapshot(parent.last(), lastPathComponent(path), configuration, digest, parent.identities(), stop));
    if (auto verified = parent.verify(); !verified)
        return std::unexpected(verified.error());
    return taken;
}

bool AIToolFS::matchesAfterRename(const AIToolSnapshot &before, const AIToolSnapshot &after)
{
    // Records are compared by position, so both manifests must be sorted alike, as snapshot()
    // leaves them, and taken with the same digest choice.
    if (before.sha256 != after.sha256 || before.records.size() != after.records.size())
        return false;
    for (std::size_t i = 0; i < before.records.size(); ++i) {
        // Copies, so that evening out the change time leaves the callers' manifests as they are.
        // An item whose own change time went from 100 to 105 still matches, while the same shift
        // on an entry inside it does not.
        FileRecord a = before.records[i];
        FileRecord b = after.records[i];
        // A rename moves only the moved item's own change time.
        if (a.path.empty() && b.path.empty()) {
            a.changeSeconds = b.changeSeconds;
            a.changeNanoseconds = b.changeNanoseconds;
        }
        if (a != b)
            return false;
    }
    return true;
}

} // namespace quarnvel
