/*
 * Holds the fixed tables of home-relative places where AI tools keep caches, browser partitions,
 * builds, chats and worktrees, with the name checks for entries found there. The cache table is
 * built once, at first use; the others are plain arrays handed out as spans. The overloads taking
 * a HomePlaces run the cache and partition tables through one template that maps each path to
 * where this home keeps it. Code comparing with real paths needs those overloads, because the
 * plain tables still hold the untranslated Library paths.
 */
#include "aitools/engine/AIToolCatalog.h"

#include "foundation/BrowserCacheName.h"
#include "platform/HomePlaces.h"
#include "platform/PathNames.h"
#include "platform/PathText.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace quarnvel {

namespace {

using enum AIToolID;

// Row order matters, as placed() gives a shared place to the earlier row. Beside the eight literal
// rows come five for each rebuildable browser folder, four for the two Codex cache bases and three
// for the Gemini profile, so one more rebuildable folder adds five rows.
std::vector<AIToolCatalog::Cache> buildCaches()
{
    std::vector<AIToolCatalog::Cache> rows = {
        {codex, ".codex/cache", "Codex CLI cache"},
        {chatGPT, "Library/Caches/com.openai.chat", "ChatGPT cache"},
        {chatGPT, "Library/Caches/ChatGPTHelper", "ChatGPT background helper cache"},
        {claudeDesktop, "Library/Caches/com.anthropic.claudefordesktop", "Claude app cache"},
        {claudeCode, "Library/Caches/claude-cli-nodejs", "Claude Code Node.js cache"},
        {claudeCode, ".claude/telemetry", "Claude Code usage logs"},
        {cursor, ".cache/cursor-agent", "Cursor agent cache"},
        {openCode, ".cache/opencode", "OpenCode cache"},
    };
    const auto add = [&](AIToolID tool, std::string_view base, std::string_view prefix, std::string_view folder) {
        rows.push_back({tool, std::string(base) + "/" + std::string(folder),
            std::string(prefix) + " " + browserCacheName(folder)});
    };
    struct Support {
        AIToolID tool;
        std::string_view root;
        std::string_view prefix;
    };
    constexpr Support supports[] = {
        {codex, "Library/Application Support/Codex", "Codex"},
        {claudeDesktop, "Library/Application Support/Claude", "Claude"},
        {cursor, "Library/Application Support/Cursor", "Cursor"},
        {antigravity, "Library/Application Support/Antigravity", "Antigravity"},
        {chatGPT, "Library/Application Support/com.openai.chat", "ChatGPT"},
    };
    for (const Support &support : supports) {
        for (std::string_view folder : rebuildableBrowserCaches())
            add(support.tool, support.root, support.prefix, folder);
    }
    for (const auto &[base, prefix] : {std::pair<std::string_view, std::string_view> {"Library/Caches/Codex/Default", "Codex"},
             {"Library/Caches/Codex/codex-browser-app", "Codex browser"}}) {
        for (std::string_view folder : {"Cache", "Code Cache"})
            add(codex, base, prefix, folder);
    }
    for (std::string_view folder : {"Cache", "Code Cache", "GPUCache"})
        add(gemini, ".gemini/antigravity-browser-profile/Default", "Gemini browser", folder);
    return rows;
}

const AIToolCatalog::PartitionRoot partitionRows[] = {
    {codex, "Library/Caches/Codex/Default/Partitions", "Codex web profile"},
    {codex, "Library/Application Support/Codex/Partitions", "Codex profile"},
    {claudeDesktop, "Library/Application Support/Claude/Partitions", "Claude profile"},
};

// The two codex pointers pass through a current folder; currentVersion() looks for /current in the
// pointer and then accepts a launcher that is not itself a link.
constexpr AIToolCatalog::Version versionRows[] = {
    {claudeCode, ".local/share/claude/versions", ".local/bin/claude"},
    {cursor, ".local/share/cursor-agent/versions", ".local/bin/cursor-agent"},
    {copilot, ".copilot/pkg/universal", ".local/bin/copilot"},
    {grok, ".grok/downloads", ".grok/bin/agent"},
    {codex, ".codex/packages/standalone", ".codex/packages/standalone/current/bin/codex"},
    {codex, ".codex/packages/app-server-daemon", ".codex/packages/app-server-daemon/current/bin/codex"},
};

constexpr AIToolCatalog::FileSession sessionRows[] = {
    {claudeCode, ".claude/projects", AIToolKind::session},
    {pi, ".pi/agent/sessions", AIToolKind::session},
    {cursor, ".cursor/projects", AIToolKind::archive},
    {codex, ".config/chat-history/codex", AIToolKind::archive},
    {claudeCode, ".config/chat-history/claude-code", AIToolKind::archive},
};

constexpr AIToolCatalog::Worktree worktreeRows[] = {
    {claudeCode, ".claude/worktrees"},
    {codex, ".codex/worktrees"},
};

// Each row once per Linux place of its path that lies in the home, relative to the home.
template<typename Row, typename Path>
std::vector<Row> placed(std::span<const Row> rows, Path Row::*path, const HomePlaces &places)
{
    std::vector<Row> found;
    std::set<std::string, std::less<>> seen;
    for (const Row &row : rows) {
        for (const std::string &place : places.places(row.*path)) {
            if (!path::isBelow(place, places.home))
                continue;
            // Cuts the home and the slash after it: with home /home/u, /home/u/.cache/opencode
            // becomes .cache/opencode. The check above is what makes this offset valid.
            std::string relative = place.substr(places.home.size() + 1);
            // Two rows may map to one place; keeping the first stops the same folder from being
            // listed twice, even under different tools.
            if (!seen.insert(relative).second)
                continue;
            Row moved = row;
            moved.*path = std::move(relative);
            found.push_back(std::move(moved));
        }
    }
    return found;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSuffixCharacter(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// Consumes one run of decimal digits; false when there is none.
bool digits(std::string_view &rest)
{
    // Stops at the first character that is no digit: 12.3 gives a count of 2 and leaves .3 in
    // rest. For empty text or a leading letter the count is 0 and rest is unchanged.
    const auto end = std::ranges::find_if_not(rest, isDigit);
    const auto count = static_cast<std::size_t>(end - rest.begin());
    rest.remove_prefix(count);
    return count > 0;
}

} // namespace

std::span<const AIToolCatalog::Cache> AIToolCatalog::caches()
{
    static const std::vector<Cache> rows = buildCaches();
    return rows;
}

std::span<const AIToolCatalog::PartitionRoot> AIToolCatalog::partitionRoots()
{
    return partitionRows;
}

std::vector<AIToolCatalog::Cache> AIToolCatalog::caches(const HomePlaces &places)
{
    return placed(caches(), &Cache::path, places);
}

std::vector<AIToolCatalog::PartitionRoot> AIToolCatalog::partitionRoots(const HomePlaces &places)
{
    return placed(partitionRoots(), &PartitionRoot::root, places);
}

std::span<const AIToolCatalog::Version> AIToolCatalog::versions()
{
    return versionRows;
}

std::span<const AIToolCatalog::FileSession> AIToolCatalog::fileSessions()
{
    return sessionRows;
}

std::span<const AIToolCatalog::Worktree> AIToolCatalog::worktrees()
{
    return worktreeRows;
}

bool AIToolCatalog::validComponent(std::string_view name)
{
    // A name holding a slash, or one of the two dot names, would point somewhere other than a
    // direct child of the folder it is joined to.
    if (name.empty() || name == "." || name == ".." || name.size() > 255 || name.find('/') != std::string_view::npos)
        return false;
    // NUL and the line breaks: U+000A to U+000D, U+0085, U+2028 and U+2029.
    constexpr std::string_view breaks[] = {std::string_view("\0", 1), "\n", "\v", "\f", "\r", "\xC2\x85",
        "\xE2\x80\xA8", "\xE2\x80\xA9"};
    // The NUL mark is built with an explicit length. From a plain literal it would be empty, and
    // find() locates empty text in every name, so all names would be refused.
    return std::ranges::none_of(breaks, [&](std::string_view mark) { return name.find(mark) != std::string_view::npos; });
}

bool AIToolCatalog::isVersionName(std::string_view name)
{
    std::string_view rest = name;
    if (!digits(rest))
        return false;
    int groups = 0;
    while (groups < 3 && rest.starts_with('.')) {
        rest.remove_prefix(1);
        if (!digits(rest))
            return false;
        ++groups;
    }
    if (groups == 0)
        return false;
    if (rest.empty())
        return true;
    if (rest.front() != '-' && rest.front() != '+')
        return false;
    rest.remove_prefix(1);
    return !rest.empty() && std::ranges::all_of(rest, isSuffixCharacter);
}

// Compares the parent folder, so only direct children of .codex/.tmp in the home qualify; deeper
// entries and the other Codex caches give false.
bool AIToolCatalog::mayIgnoreBusyOwner(const AIToolItem &item, const AIToolConfiguration &configuration)
{
    return item.toolID == AIToolID::codex && item.kind == AIToolKind::cache
        && deletingLastPathComponent(item.url) == appendingPath(configuration.home, ".codex/.tmp");
}

} // namespace quarnvel
