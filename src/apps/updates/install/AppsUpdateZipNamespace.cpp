#include "apps/updates/install/AppsUpdateZip.h"

#include <algorithm>
#include <unordered_map>

namespace quarnvel {

namespace {

constexpr std::size_t pendingLimit = 8192;
constexpr int expansionLimit = 128;
constexpr std::size_t depthLimit = 128;

std::vector<std::string> componentsOf(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

std::string joined(const std::vector<std::string> &parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            path += '/';
        path += parts[i];
    }
    return path;
}

// Resolves names through the archive's own links, sharing one step budget.
class Resolver {
public:
    Resolver(const std::vector<AppsUpdateZipEntry> &entries, std::stop_token stop)
        : m_limit(AppsUpdateZip::namespaceStepLimit(entries.size()))
        , m_stop(std::move(stop))
    {
        for (const auto &entry : entries) {
            const std::string key = AppsUpdateZip::foldedKey(entry.name);
            m_entries.emplace(key, &entry);
            if (entry.kind == AppsUpdateZipEntry::Kind::symlink)
                m_links.emplace(key, entry.linkTarget.value_or(""));
        }
    }

    [[nodiscard]] bool isLink(const std::string &key) const { return m_links.contains(key); }

    AppsUpdateResult<std::vector<std::string>> resolve(std::vector<std::string> pending)
    {
        std::size_t position = 0;
        std::vector<std::string> resolved;
        int expansions = 0;
        while (position < pending.size()) {
            if (m_stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            if (++m_steps > m_limit || pending.size() - position > pendingLimit)
                return std::unexpected(
                    AppsUpdateError::refused("The ZIP update link graph exceeds its bounded validation budget."));
            std::string component = std::move(pending[position++]);
            if (component == ".")
                continue;
            if (component == "..") {
                if (resolved.empty())
                    return std::unexpected(
                        AppsUpdateError::refused("The ZIP update link escapes its extraction folder."));
                resolved.pop_back();
                continue;
            }
            resolved.push_back(std::move(component));
            const std::string key = AppsUpdateZip::foldedKey(joined(resolved, resolved.size()));
            if (const auto link = m_links.find(key); link != m_links.end()) {
                if (++expansions > expansionLimit)
                    return std::unexpected(AppsUpdateError::refused("The ZIP update contains a cyclic link chain."));
                resolved.pop_back();
                std::vector<std::string> next = componentsOf(link->second);
                next.insert(next.end(), std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(position)),
                    std::make_move_iterator(pending.end()));
                pending = std::move(next);
                position = 0;
                if (std::ranges::any_of(pending, [](const std::string &part) { return part.empty(); }))
                    return std::unexpected(
                        AppsUpdateError::refused("The ZIP update contains an ambiguous link target."));
            } else if (position < pending.size()) {
                const auto entry = m_entries.find(key);
                if (entry != m_entries.end() && entry->second->kind != AppsUpdateZipEntry::Kind::directory)
                    return std::unexpected(
                        AppsUpdateError::refused("The ZIP update places files below a regular file."));
            }
            if (resolved.size() > depthLimit)
                return std::unexpected(AppsUpdateError::refused("The ZIP update link is too deeply nested."));
        }
        return resolved;
    }

private:
    std::unordered_map<std::string, const AppsUpdateZipEntry *> m_entries;
    std::unordered_map<std::string, std::string> m_links;
    std::int64_t m_steps = 0;
    std::int64_t m_limit;
    std::stop_token m_stop;
};

} // namespace

std::int64_t AppsUpdateZip::namespaceStepLimit(std::size_t entryCount)
{
    if (entryCount < 16)
        return 4096;
    return std::min<std::int64_t>(256 * static_cast<std::int64_t>(entryCount), 4'000'000);
}

AppsUpdateResult<void> AppsUpdateZip::validateNamespace(
    const std::vector<AppsUpdateZipEntry> &entries, std::stop_token stop)
{
    Resolver resolver(entries, stop);
    for (const auto &entry : entries) {
        const auto parts = componentsOf(entry.name);
        for (std::size_t count = 1; count < parts.size(); ++count)
            if (resolver.isLink(foldedKey(joined(parts, count))))
                return std::unexpected(
                    AppsUpdateError::refused("ZIP entries below symbolic-link aliases require the app’s own updater."));
    }
    for (const auto &entry : entries) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        auto resolved = resolver.resolve(componentsOf(entry.name));
        if (!resolved)
            return std::unexpected(resolved.error());
        if (resolved->empty())
            return std::unexpected(AppsUpdateError::refused("The ZIP update link targets its extraction root."));
    }
    return {};
}

} // namespace quarnvel
