#include "platform/fs/RelativePath.h"

#include "platform/PathText.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace quarnvel {

namespace {

bool isDotName(std::string_view name)
{
    return name == "." || name == "..";
}

// The first piece of a text below some folder, and whether a "/" and more follow it.
struct Head {
    std::string_view piece;
    bool more = false;
};

// The first piece of the text of `name` in `folder` below the folder `common`, one of its
// ancestors or null for the root.
Head headBelow(const RelativePathNode *folder, std::string_view name, const RelativePathNode *common)
{
    if (folder == common)
        return {name, false};
    while (folder->parent() != common)
        folder = folder->parent();
    return {folder->name(), true};
}

// Whether a's text sorts before b's, when their first pieces settle it; nothing when the
// texts agree up to a "/" after them and the rest must decide.
std::optional<bool> headsDecide(Head a, Head b)
{
    const std::size_t shared = std::min(a.piece.size(), b.piece.size());
    if (const int order = a.piece.substr(0, shared).compare(b.piece.substr(0, shared)); order != 0)
        return order < 0;
    const auto next = [shared](Head head) -> int { // the byte after the shared part, -1 for the text's end
        if (shared < head.piece.size())
            return static_cast<unsigned char>(head.piece[shared]);
        return head.more ? '/' : -1;
    };
    const int x = next(a);
    const int y = next(b);
    if (x != y)
        return x < y;
    if (x < 0)
        return false; // the same text
    return std::nullopt;
}

} // namespace

RelativePathNode::RelativePathNode(std::shared_ptr<RelativePathNode> parent, std::string name)
    : m_parent(std::move(parent))
    , m_name(std::move(name))
{
    if (m_parent) {
        m_depth = m_parent->m_depth + 1;
        m_length = m_parent->m_length + 1 + m_name.size();
        m_staysBelow = m_parent->m_staysBelow && !isDotName(m_name);
    } else {
        m_length = m_name.size();
        m_staysBelow = !m_name.empty() && !isDotName(m_name); // an empty first component is a leading "/"
    }
}

RelativePathNode::~RelativePathNode()
{
    // Each folder let go of here would otherwise end its own parent in a nested call: a deep
    // chain would take a stack frame per level.
    std::shared_ptr<RelativePathNode> next = std::move(m_parent);
    while (next && next.use_count() == 1)
        next = std::move(next->m_parent);
}

RelativePath::RelativePath(std::string text)
    : m_name(std::move(text))
{
}

RelativePath::RelativePath(std::shared_ptr<RelativePathNode> folder, std::string name)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
{
}

std::size_t RelativePath::length() const
{
    return m_folder ? m_folder->length() + 1 + m_name.size() : m_name.size();
}

std::string RelativePath::textBelow(const RelativePathNode *common) const
{
    const std::size_t skipped = common ? common->length() + 1 : 0;
    std::string text(length() - skipped, '\0');
    std::size_t end = text.size();
    const auto put = [&](const std::string &piece) {
        end -= piece.size();
        std::memcpy(text.data() + end, piece.data(), piece.size());
    };
    put(m_name);
    for (const RelativePathNode *node = m_folder.get(); node != common; node = node->parent()) {
        text[--end] = '/';
        put(node->name());
    }
    return text;
}

std::string RelativePath::text() const
{
    return textBelow(nullptr);
}

bool RelativePath::staysBelow() const
{
    if (m_folder)
        return m_folder->staysBelow() && !isDotName(m_name);
    return !m_name.starts_with('/') && std::ranges::none_of(path::components(m_name), isDotName);
}

bool RelativePath::hasComponent(std::string_view name) const
{
    if (!m_folder) {
        const auto pieces = path::components(m_name);
        return std::ranges::find(pieces, name) != pieces.end();
    }
    if (m_name == name)
        return true;
    for (const RelativePathNode *node = m_folder.get(); node; node = node->parent()) {
        if (node->name() == name)
            return true;
    }
    return false;
}

bool RelativePath::endsWith(std::string_view suffix) const
{
    return std::string_view(m_name).ends_with(suffix);
}

std::shared_ptr<RelativePathNode> RelativePath::asFolder() const
{
    if (empty())
        return nullptr;
    if (m_folder)
        return std::make_shared<RelativePathNode>(m_folder, m_name);
    // A path made from text: a node for each of its components.
    std::shared_ptr<RelativePathNode> node;
    for (std::size_t start = 0;;) {
        const std::size_t slash = m_name.find('/', start);
        node = std::make_shared<RelativePathNode>(std::move(node), m_name.substr(start, slash - start));
        if (slash == std::string::npos)
            return node;
        start = slash + 1;
    }
}

bool RelativePath::same(const RelativePath &a, const RelativePath &b, Proven *proven)
{
    if (a.m_folder == b.m_folder)
        return a.m_name == b.m_name;
    if (a.length() != b.length())
        return false;
    if (!a.m_folder || !b.m_folder)
        return a.text() == b.text(); // a text held whole against a walked one
    if (a.m_name != b.m_name)
        return false;
    // Each folder holds one component: equal texts have equal names level by level.
    std::vector<std::pair<const RelativePathNode *, const RelativePathNode *>> climbed;
    const RelativePathNode *x = a.m_folder.get();
    const RelativePathNode *y = b.m_folder.get();
    while (x != y) {
        if (proven) {
            if (const auto found = proven->find(x); found != proven->end() && found->second == y)
                break;
            climbed.emplace_back(x, y);
        }
        if (!x || !y || x->depth() != y->depth() || x->name() != y->name())
            return false;
        x = x->parent();
        y = y->parent();
    }
    if (proven)
        proven->insert(climbed.begin(), climbed.end());
    return true;
}

bool operator==(const RelativePath &a, const RelativePath &b)
{
    return RelativePath::same(a, b, nullptr);
}

bool operator<(const RelativePath &a, const RelativePath &b)
{
    if (a.m_folder == b.m_folder)
        return a.m_name < b.m_name;
    // Both texts begin with the path of the deepest folder they share; what follows decides.
    const RelativePathNode *x = a.m_folder.get();
    const RelativePathNode *y = b.m_folder.get();
    for (std::size_t dx = x ? x->depth() : 0, dy = y ? y->depth() : 0; dx != dy;) {
        if (dx > dy) {
            x = x->parent();
            --dx;
        } else {
            y = y->parent();
            --dy;
        }
    }
    while (x != y) {
        x = x->parent();
        y = y->parent();
    }
    // Walked names hold no "/": below distinct folders of one walk the first pieces differ
    // and settle the order without spelling either text.
    if (const auto decided
        = headsDecide(headBelow(a.m_folder.get(), a.m_name, x), headBelow(b.m_folder.get(), b.m_name, x)))
        return *decided;
    return a.textBelow(x) < b.textBelow(x);
}

const std::string &RelativePathSpeller::text(const RelativePathNode *folder, std::string_view name)
{
    // Up to the deepest folder the text already spells, then its names down again.
    m_missing.clear();
    const RelativePathNode *kept = folder;
    for (; kept && !(kept->depth() <= m_chain.size() && m_chain[kept->depth() - 1] == kept); kept = kept->parent())
        m_missing.push_back(kept);
    m_chain.resize(kept ? kept->depth() : 0);
    m_text.resize(kept ? kept->length() : 0);
    for (auto node = m_missing.rbegin(); node != m_missing.rend(); ++node) {
        if (!m_chain.empty())
            m_text += '/';
        m_text += (*node)->name();
        m_chain.push_back(*node);
    }
    if (folder)
        m_text += '/';
    m_text += name;
    return m_text;
}

bool RelativePathMatch::same(const RelativePath &a, const RelativePath &b)
{
    return RelativePath::same(a, b, &m_proven);
}

} // namespace quarnvel
