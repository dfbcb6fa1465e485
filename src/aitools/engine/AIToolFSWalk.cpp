#include "aitools/engine/AIToolFS.h"
#include "platform/Sys.h"
#include "platform/fs/FileRecord.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarnvel {

namespace {

constexpr int maximumDepth = 128; // the item is depth 0, so 129 levels

const char *const unsafeEntry
    = "AI data contains linked, special, nonowned, writable, locked or nested-volume entries.";

// Records one item's tree in pre-order. Nothing is followed: a link inside the item is
// recorded as a link, and any other entry than a single-link regular file, a directory or
// such a link refuses the whole item.
class Walk {
public:
    Walk(const AIToolConfiguration &configuration, const RawStat &item, std::stop_token stop)
        : m_configuration(configuration)
        , m_item(item)
        , m_stop(std::move(stop))
    {
    }

    [[nodiscard]] AIToolResult<void> step(int parent, const std::string &name, const std::string &relative, int depth)
    {
        if (m_stop.stop_requested())
            return std::unexpected(AIToolError::cancelled());
        if (depth > maximumDepth || std::ssize(m_records) >= m_configuration.maximumEntries)
            return std::unexpected(
                AIToolError::refused("AI scan entry/depth limit reached; the complete item is kept."));
        const auto stat = sys::statAt(parent, name);
        if (!stat)
            return std::unexpected(AIToolError::filesystem("Cannot inspect a selected AI entry.", stat.error().code));
        if (!acceptable(*stat, relative))
            return std::unexpected(AIToolError::refused(unsafeEntry));
        const FileRecord record = FileRecord::fromStat(*stat, relative);
        m_records.push_back(record);

        if (stat->isDirectory()) {
            if (auto walked = children(parent, name, record, depth); !walked)
                return walked;
        }
        const auto again = sys::statAt(parent, name);
        if (!again || FileRecord::fromStat(*again, relative) != record)
            return std::unexpected(AIToolError::refused("An AI entry changed during inspection."));
        return {};
    }

    [[nodiscard]] std::vector<FileRecord> records() && { return std::move(m_records); }

private:
    [[nodiscard]] bool acceptable(const RawStat &stat, const std::string &relative) const
    {
        // The item itself is never a link.
        const bool allowedLink = stat.isSymlink() && !relative.empty() && stat.links == 1;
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

    [[nodiscard]] AIToolResult<void> children(
        int parent, const std::string &name, const FileRecord &record, int depth)
    {
        const auto directory = sys::openat(parent, name, appsDirectoryFlags);
        if (!directory)
            return std::unexpected(AIToolError::filesystem("Cannot pin an AI directory.", directory.error().code));
        const auto pinned = sys::fstat(directory->get());
        if (!pinned || FileRecord::fromStat(*pinned, record.path) != record)
            return std::unexpected(AIToolError::refused("An AI directory changed before inspection."));
        const std::int64_t room = std::max<std::int64_t>(m_configuration.maximumEntries - std::ssize(m_records), 0);
        auto names = AppsFS::names(directory->get(), room, m_stop);
        if (!names)
            return std::unexpected(AIToolError::from(names.error()));
        const std::string prefix = record.path.empty() ? std::string() : record.relativePath() + "/";
        for (const std::string &child : *names) {
            if (auto walked = step(directory->get(), child, prefix + child, depth + 1); !walked)
                return walked;
        }
        const auto after = sys::fstat(directory->get());
        if (!after || FileRecord::fromStat(*after, record.path) != record)
            return std::unexpected(AIToolError::refused("An AI directory changed during inspection."));
        return {};
    }

    const AIToolConfiguration &m_configuration;
    RawStat m_item;
    std::stop_token m_stop;
    std::vector<FileRecord> m_records;
};

} // namespace

AIToolResult<AIToolSnapshot> AIToolFS::snapshot(int parent, const std::string &name,
    const AIToolConfiguration &configuration, AIToolDigest digest, AIToolAncestors ancestors, std::stop_token stop)
{
    const auto first = sys::statAt(parent, name);
    if (!first)
        return std::unexpected(AIToolError::filesystem("Cannot inspect the AI item.", first.error().code));
    Walk walk(configuration, *first, stop);
    if (auto walked = walk.step(parent, name, {}, 0); !walked)
        return std::unexpected(walked.error());

    AIToolSnapshot taken;
    if (digest == AIToolDigest::sha256)
        taken.sha256 = QV_TRY(sha256(parent, name, configuration.maximumMetadataBytes, configuration.uid, stop));
    const auto second = sys::statAt(parent, name);
    if (!second || FileRecord::fromStat(*second, {}) != FileRecord::fromStat(*first, {}))
        return std::unexpected(AIToolError::refused("AI data changed while it was inspected."));

    taken.records = std::move(walk).records();
    // By bytes, as every recheck sorts them, so manifests taken at different times agree.
    FileRecord::sortByRelativePath(taken.records);
    taken.ancestors = std::move(ancestors);
    return taken;
}

} // namespace quarnvel
