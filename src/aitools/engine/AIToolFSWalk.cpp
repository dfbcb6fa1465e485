#include "aitools/engine/AIToolFS.h"
#include "platform/Sys.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/TreeWalk.h"

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::uint32_t aiMaximumDepth = 128; // the item is depth 0, so 129 levels

const char *const aiLimitReached = "AI scan entry/depth limit reached; the complete item is kept.";
const char *const aiUnsafeEntry
    = "AI data contains linked, special, nonowned, writable, locked or nested-volume entries.";

// What the walk keeps of a folder it entered.
struct AIToolWalkFolder {
    FileRecord record; // as it was inspected
    std::shared_ptr<RelativePathNode> node; // its entries' records lie in it; null for the item
    // Its subfolders already left, looked up again by name once this folder is left too.
    std::vector<std::pair<std::string, FileRecord>> left;
};

AIToolWalkFolder &aiFolderOf(const WalkFolder &folder)
{
    return *static_cast<AIToolWalkFolder *>(folder.data.get());
}

// Records one item's tree in pre-order. Nothing is followed: a link inside the item is
// recorded as a link, and any other entry than a single-link regular file, a directory or
// such a link refuses the whole item. Each entry is looked at again once its subtree was.
class AIToolWalkVisitor final : public TreeVisitor {
public:
    AIToolWalkVisitor(const AIToolConfiguration &configuration, int parent, const std::string &name, const RawStat &item)
        : m_configuration(configuration)
        , m_parent(parent)
        , m_name(name)
        , m_item(item)
    {
    }

    [[nodiscard]] const std::optional<AIToolError> &error() const { return m_error; }
    [[nodiscard]] std::vector<FileRecord> records() && { return std::move(m_records); }

    WalkStep visit(const WalkEntry &entry) override
    {
        const std::uint32_t depth = entry.folder ? entry.folder->depth + 1 : 0;
        if (depth > aiMaximumDepth)
            return fail(AIToolError::refused(aiLimitReached));
        if (!entry.stat)
            return fail(AIToolError::filesystem("Cannot inspect a selected AI entry.", entry.stat.error().code));
        const RawStat &stat = *entry.stat;
        if (!acceptable(stat, entry.folder != nullptr))
            return fail(AIToolError::refused(aiUnsafeEntry));
        m_records.push_back(FileRecord::fromStat(
            stat, entry.folder ? RelativePath(aiFolderOf(*entry.folder).node, entry.name) : RelativePath()));
        if (stat.isDirectory())
            return WalkStep::descend; // looked at again once its folder is left
        return unchanged(entry.folderFd, entry.name, m_records.back());
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        // Entered right after its visit, so its record is the last one.
        const FileRecord &record = m_records.back();
        if (FileRecord::fromStat(folder.stat, record.path) != record)
            return fail(AIToolError::refused("An AI directory changed before inspection."));
        auto inside = std::make_shared<AIToolWalkFolder>();
        inside->record = record;
        if (folder.parent)
            inside->node = std::make_shared<RelativePathNode>(aiFolderOf(*folder.parent).node, folder.name);
        folder.data = std::move(inside);
        return WalkStep::descend;
    }

    WalkStep leave(const WalkFolder &folder, int fd) override
    {
        AIToolWalkFolder &inside = aiFolderOf(folder);
        for (const auto &[name, record] : inside.left) {
            if (unchanged(fd, name, record) == WalkStep::stop)
                return WalkStep::stop;
        }
        const auto after = sys::fstat(fd);
        if (!after || FileRecord::fromStat(*after, inside.record.path) != inside.record)
            return fail(AIToolError::refused("An AI directory changed during inspection."));
        if (!folder.parent)
            return unchanged(m_parent, m_name, inside.record);
        // Its name is looked up again where its parent's descriptor is at hand.
        aiFolderOf(*folder.parent).left.emplace_back(folder.name, std::move(inside.record));
        return WalkStep::skip;
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        if (failure.kind == WalkFailureKind::open)
            return fail(AIToolError::filesystem("Cannot pin an AI directory.", failure.error));
        if (failure.kind == WalkFailureKind::listing)
            return fail(AIToolError::filesystem("Directory enumeration failed.", failure.error));
        if (failure.kind == WalkFailureKind::entries)
            return fail(AIToolError::refused(aiLimitReached));
        if (failure.kind == WalkFailureKind::children)
            return fail(AIToolError::refused("The directory entry limit was reached; this result is incomplete."));
        // Replaced or no longer reached as entered.
        return fail(AIToolError::refused("An AI directory changed before inspection."));
    }

private:
    [[nodiscard]] bool acceptable(const RawStat &stat, bool belowItem) const
    {
        // The item itself is never a link.
        const bool allowedLink = stat.isSymlink() && belowItem && stat.links == 1;
        if (stat.owner != m_configuration.uid)
            return false;
        // Another device or another mount of the same device (a bind mount) is a nested volume.
        if (stat.device != m_item.device || stat.mountId != m_item.mountId)
            return false;
        if (!allowedLink && (stat.mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        if (!stat.isDirectory() && !allowedLink && !(stat.isRegular() && stat.links == 1))
            return false;
        return !stat.immutable && !stat.appendOnly;
    }

    // The entry name of parent, looked at again, is still the one recorded.
    WalkStep unchanged(int parent, const std::string &name, const FileRecord &record)
    {
        const auto again = sys::statAt(parent, name);
        if (!again || FileRecord::fromStat(*again, record.path) != record)
            return fail(AIToolError::refused("An AI entry changed during inspection."));
        return WalkStep::skip;
    }

    WalkStep fail(AIToolError error)
    {
        m_error = std::move(error);
        return WalkStep::stop;
    }

    const AIToolConfiguration &m_configuration;
    int m_parent;
    const std::string &m_name;
    RawStat m_item;
    std::vector<FileRecord> m_records;
    std::optional<AIToolError> m_error;
};

} // namespace

AIToolResult<AIToolSnapshot> AIToolFS::snapshot(int parent, const std::string &name,
    const AIToolConfiguration &configuration, AIToolDigest digest, AIToolAncestors ancestors, std::stop_token stop)
{
    const auto first = sys::statAt(parent, name);
    if (!first)
        return std::unexpected(AIToolError::filesystem("Cannot inspect the AI item.", first.error().code));
    AIToolWalkVisitor visitor(configuration, parent, name, *first);
    TreeWalkOptions options;
    options.order = [](std::string_view a, std::string_view b) { return a < b; };
    options.limits.entries = configuration.maximumEntries;
    options.limits.childrenWithinEntries = true;
    const WalkEnd end = TreeWalk::run(parent, name, name, visitor, options, stop);
    if (visitor.error())
        return std::unexpected(*visitor.error());
    if (end == WalkEnd::cancelled)
        return std::unexpected(AIToolError::cancelled());

    AIToolSnapshot taken;
    if (digest == AIToolDigest::sha256)
        taken.sha256 = QV_TRY(sha256(parent, name, configuration.maximumMetadataBytes, configuration.uid, stop));
    const auto second = sys::statAt(parent, name);
    if (!second || FileRecord::fromStat(*second, {}) != FileRecord::fromStat(*first, {}))
        return std::unexpected(AIToolError::refused("AI data changed while it was inspected."));

    taken.records = std::move(visitor).records();
    // By bytes, as every recheck sorts them, so manifests taken at different times agree.
    FileRecord::sortByRelativePath(taken.records);
    taken.ancestors = std::move(ancestors);
    return taken;
}

} // namespace quarnvel
