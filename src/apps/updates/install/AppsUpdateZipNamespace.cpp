/*
 * Proves an archive's links by resolving its names on an in-memory tree, without touching the
 * disk. validateNamespace builds a Resolver from the entries, refuses entries that lie below a
 * link, then resolves every name through the links it meets. A name fails when it climbs out of
 * the folder, runs through too many links, passes through something that is no directory, or ends
 * at the root. All resolutions draw on one step count, so the budget bounds the archive as a
 * whole.
 */
#include "apps/updates/install/AppsUpdateZip.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

namespace quarnvel {

namespace {

constexpr std::size_t pendingLimit = 8192;
constexpr int expansionLimit = 128;
constexpr std::size_t depthLimit = 128;

// Resolves names through the archive's own links, sharing one step budget. Every component
// is folded once, when the archive is read; a path is then a node of the tree of listed
// names, so a step costs one look-up whatever the depth (folding joins per component: "/"
// neither composes nor folds).
class Resolver {
public:
    using Component = std::uint32_t;
    using Node = std::uint32_t;

    Resolver(const std::vector<AppsUpdateZipEntry> &entries, std::stop_token stop)
        : m_limit(AppsUpdateZip::namespaceStepLimit(entries.size()))
        , m_stop(std::move(stop))
        , m_dot(intern("."))
        , m_parent(intern(".."))
        , m_empty(intern(""))
    {
        m_nodes.emplace_back(); // the extraction folder
        m_names.reserve(entries.size());
        for (const auto &entry : entries) {
            std::vector<Component> name = components(entry.name);
            Node node = root;
            for (const Component component : name)
                node = addChild(node, component);
            // Names that fold alike share a node: the first entry is kept, but a link among them
            // makes the node a link even when it comes later. Parents that are only implied keep a
            // null entry.
            if (!m_nodes[node].entry)
                m_nodes[node].entry = &entry;
            if (entry.kind == AppsUpdateZipEntry::Kind::symlink && m_nodes[node].link < 0) {
                m_nodes[node].link = static_cast<int>(m_links.size());
                std::vector<Component> target = components(entry.linkTarget.value_or(""));
                // Targets such as "a//b", "dir/" or "/etc" split into an empty component. That is
                // only noted here; resolve refuses the link when it reaches it.
                const bool ambiguous = std::ranges::find(target, m_empty) != target.end();
                std::ranges::reverse(target); // pushed onto the pending stack
                m_links.push_back({std::move(target), ambiguous});
            }
            m_names.push_back(std::move(name));
        }
    }

    // Entry i's folded components.
    [[nodiscard]] const std::vector<Component> &name(std::size_t i) const { return m_names[i]; }

    // Whether a proper prefix of the name is a link.
    [[nodiscard]] bool belowLink(const std::vector<Component> &name) const
    {
        Node node = root;
        // The last component is left out, since the entry may itself be a link. With a link "a",
        // both "a/b" and "A/b" are caught.
        for (std::size_t i = 0; i + 1 < name.size(); ++i) {
            node = child(node, name[i]);
            if (node == unlisted)
                return false;
            if (m_nodes[node].link >= 0)
                return true;
        }
        return false;
    }

    // The number of components the name resolves to.
    AppsUpdateResult<std::size_t> resolve(const std::vector<Component> &name)
    {
        // A stack, so that a link's target is worked off before the rest of the name. For a link
        // "a/l" to "../b": "a" is resolved, "l" is replaced by ".." and "b", ".." drops "a", and
        // "b" leaves one component.
        std::vector<Component> pending(name.rbegin(), name.rend()); // the next component last
        std::size_t emptyPending = std::ranges::count(pending, m_empty);
        std::vector<Node> resolved; // unlisted beyond the names the archive lists
        int expansions = 0;
        while (!pending.empty()) {
            if (m_stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            // The step count is not reset between calls, so the names of one archive share the
            // limit.
            if (++m_steps > m_limit || pending.size() > pendingLimit)
                return std::unexpected(
                    AppsUpdateError::refused("The ZIP update link graph exceeds its bounded validation budget."));
            const Component component = pending.back();
            pending.pop_back();
            if (component == m_empty)
                --emptyPending;
            if (component == m_dot)
                continue;
            if (component == m_parent) {
                if (resolved.empty())
                    return std::unexpected(
                        AppsUpdateError::refused("The ZIP update link escapes its extraction folder."));
                // Links are replaced before they can stay in resolved, so this drops the real
                // parent and not the folder the link was named in.
                resolved.pop_back();
                continue;
            }
            // A name the archive does not list is no error. It still takes a place in resolved, so
            // that a later ".." and the depth limit count correctly.
            const Node node = child(resolved.empty() ? root : resolved.back(), component);
            resolved.push_back(node);
            const int link = node == unlisted ? -1 : m_nodes[node].link;
            if (link >= 0) {
                // Counted per name. Links "a" to "b" and "b" to "a" stop at the 129th expansion,
                // as would an honest chain of that length.
                if (++expansions > expansionLimit)
                    return std::unexpected(AppsUpdateError::refused("The ZIP update contains a cyclic link chain."));
                // The link itself goes, which leaves the folder holding it as the base of its
                // relative target.
                resolved.pop_back();
                const Link &target = m_links[static_cast<std::size_t>(link)];
                pending.insert(pending.end(), target.reversed.begin(), target.reversed.end());
                // One is enough however many empty components the target has, because any positive
                // count is refused at once.
                emptyPending += target.ambiguous ? 1 : 0;
                if (emptyPending > 0)
                    return std::unexpected(
                        AppsUpdateError::refused("The ZIP update contains an ambiguous link target."));
            } else if (!pending.empty() && node != unlisted) {
                // More components follow, so this node has to be a directory. An implied parent
                // has no entry and passes.
                const AppsUpdateZipEntry *entry = m_nodes[node].entry;
                if (entry && entry->kind != AppsUpdateZipEntry::Kind::directory)
                    return std::unexpected(
                        AppsUpdateError::refused("The ZIP update places files below a regular file."));
            }
            if (resolved.size() > depthLimit)
                return std::unexpected(AppsUpdateError::refused("The ZIP update link is too deeply nested."));
        }
        return resolved.size();
    }

private:
    static constexpr Node root = 0;
    static constexpr Node unlisted = std::numeric_limits<Node>::max();

    struct TreeNode {
        // Points into the caller's entries, which must outlive the Resolver and must not be
        // reallocated meanwhile.
        const AppsUpdateZipEntry *entry = nullptr;
        int link = -1;
    };
    struct Link {
        std::vector<Component> reversed;
        bool ambiguous = false; // an empty component
    };

    Component intern(std::string_view raw)
    {
        // The raw spelling is looked up first to save folding it again.
        if (const auto known = m_raw.find(std::string(raw)); known != m_raw.end())
            return known->second;
        // The size is taken before the insertion, so a new key gets the next number while a known
        // key keeps its own: "Docs" and "docs" share one.
        const auto [folded, added]
            = m_folded.emplace(AppsUpdateZip::foldedKey(raw), static_cast<Component>(m_folded.size()));
        m_raw.emplace(std::string(raw), folded->second);
        return folded->second;
    }

    std::vector<Component> components(std::string_view path)
    {
        std::vector<Component> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = path.find('/', start);
            parts.push_back(intern(path.substr(start, slash - start)));
            if (slash == std::string_view::npos)
                return parts;
            start = slash + 1;
        }
    }

    static std::uint64_t edge(Node parent, Component component)
    {
        // Both halves are 32 bits wide, so no two pairs collide: parent 2 and component 5 give
        // 0x0000000200000005.
        return static_cast<std::uint64_t>(parent) << 32 | component;
    }

    Node addChild(Node parent, Component component)
    {
        // The index handed out is that of the node appended next, so the two steps belong
        // together.
        const auto [found, added] = m_children.emplace(edge(parent, component), static_cast<Node>(m_nodes.size()));
        if (added)
            m_nodes.emplace_back();
        return found->second;
    }

    [[nodiscard]] Node child(Node parent, Component component) const
    {
        if (parent == unlisted)
            return unlisted;
        const auto found = m_children.find(edge(parent, component));
        return found == m_children.end() ? unlisted : found->second;
    }

    // Both maps must stay declared before m_dot, m_parent and m_empty, whose initialisers already
    // call intern.
    std::unordered_map<std::string, Component> m_raw;
    std::unordered_map<std::string, Component> m_folded;
    std::unordered_map<std::uint64_t, Node> m_children;
    std::vector<TreeNode> m_nodes;
    std::vector<Link> m_links;
    std::vector<std::vector<Component>> m_names;
    std::int64_t m_steps = 0;
    std::int64_t m_limit;
    std::stop_token m_stop;
    Component m_dot;
    Component m_parent;
    Component m_empty;
};

} // namespace

std::int64_t AppsUpdateZip::namespaceStepLimit(std::size_t entryCount)
{
    if (entryCount < 16)
        return 4096;
    // 16 entries give 4096 steps, the same as the floor above; 1000 give 256000, and from 15625 on
    // the cap of 4000000 holds.
    return std::min<std::int64_t>(256 * static_cast<std::int64_t>(entryCount), 4'000'000);
}

AppsUpdateResult<void> AppsUpdateZip::validateNamespace(
    const std::vector<AppsUpdateZipEntry> &entries, std::stop_token stop)
{
    Resolver resolver(entries, stop);
    // A separate pass, because resolve alone would accept these: with a link "a" to a folder "b",
    // the entry "a/f" simply resolves to "b/f".
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (resolver.belowLink(resolver.name(i)))
            return std::unexpected(
                AppsUpdateError::refused("ZIP entries below symbolic-link aliases require the app’s own updater."));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        auto resolved = resolver.resolve(resolver.name(i));
        if (!resolved)
            return std::unexpected(resolved.error());
        // Zero components means the extraction folder itself, as with a link "a" to ".".
        if (*resolved == 0)
            return std::unexpected(AppsUpdateError::refused("The ZIP update link targets its extraction root."));
    }
    return {};
}

} // namespace quarnvel
