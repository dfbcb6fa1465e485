/*
 * Translates home-relative folder names, many written in the macOS manner, into the paths where
 * Linux software keeps the same things. forHome settles the four base folders first; places then
 * splits a name into components, chooses a base from the leading ones and appends what is left,
 * using the renaming tables for cache and profile folders. place and placeOrSpelled narrow that
 * list to one path, and the other methods build fixed paths from the same folders. Building a path
 * does not check that it exists.
 */
#include "platform/HomePlaces.h"

#include "platform/PathText.h"

#include <algorithm>
#include <array>
#include <span>
#include <unistd.h>

namespace quarnvel {

namespace {

using namespace std::string_view_literals;

// A folder as the features name it and the folder Linux software keeps the same thing in;
// an empty Linux name: Linux has none.
struct Renaming {
    std::string_view spelled;
    std::string_view linux;
};

// Below Library/Caches, where the cache folder of Linux's build of the same software is.
constexpr std::array cacheNames {
    Renaming {"Google/Chrome"sv, "google-chrome"sv},
    Renaming {"Chromium"sv, "chromium"sv},
    Renaming {"BraveSoftware"sv, "BraveSoftware"sv},
    Renaming {"Microsoft Edge"sv, "microsoft-edge"sv},
    Renaming {"Firefox"sv, "mozilla/firefox"sv},
    Renaming {"Mozilla"sv, "mozilla"sv},
    Renaming {"pip"sv, "pip"sv},
    Renaming {"pnpm"sv, "pnpm"sv},
    Renaming {"Yarn"sv, "yarn"sv},
    Renaming {"Homebrew"sv, "Homebrew"sv},
    Renaming {"org.swift.swiftpm"sv, "org.swift.swiftpm"sv},
    Renaming {"pypoetry"sv, "pypoetry"sv},
    Renaming {"ms-playwright"sv, "ms-playwright"sv},
    Renaming {"claude-cli-nodejs"sv, "claude-cli-nodejs"sv},
    Renaming {"JetBrains"sv, "JetBrains"sv},
    Renaming {"GeoServices"sv, ""sv},
    Renaming {"com.openai.chat"sv, ""sv},
    Renaming {"ChatGPTHelper"sv, ""sv},
    Renaming {"com.anthropic.claudefordesktop"sv, ""sv},
};

// Chromium and Electron applications keep their whole profile, caches included, in the
// config folder on Linux.
constexpr std::array configApplications {
    Renaming {"Google/Chrome"sv, "google-chrome"sv},
    Renaming {"Chromium"sv, "chromium"sv},
    Renaming {"BraveSoftware"sv, "BraveSoftware"sv},
    Renaming {"Microsoft Edge"sv, "microsoft-edge"sv},
    Renaming {"Cursor"sv, "Cursor"sv},
    Renaming {"Antigravity"sv, "Antigravity"sv},
    Renaming {"Claude"sv, "Claude"sv},
    Renaming {"Codex"sv, "Codex"sv},
    Renaming {"Slack"sv, "Slack"sv},
    Renaming {"discord"sv, "discord"sv},
    Renaming {"Code"sv, "Code"sv},
};

struct CacheOwner {
    std::string_view cacheName;
    std::array<std::string_view, 4> identities;
};

// Each cache name here is also the first Linux component of a row in cacheNames, so both tables
// have to change together when a cache folder moves.
constexpr std::array cacheOwners {
    CacheOwner {"mozilla"sv, {"firefox"sv, "firefox-esr"sv, "firefox-bin"sv, "org.mozilla.firefox"sv}},
    CacheOwner {"google-chrome"sv, {"chrome"sv, "google-chrome"sv, "google-chrome-stable"sv, "com.google.Chrome"sv}},
    CacheOwner {"chromium"sv, {"chromium"sv, "chromium-browser"sv, "org.chromium.Chromium"sv, {}}},
    CacheOwner {"BraveSoftware"sv, {"brave"sv, "brave-browser"sv, "com.brave.Browser"sv, {}}},
    CacheOwner {"microsoft-edge"sv, {"msedge"sv, "microsoft-edge"sv, "com.microsoft.Edge"sv, {}}},
};

// HomeLayout::forHome writes the same name out for its folders; if the two differed, ownFolders
// would no longer list them.
constexpr std::string_view ownName = "Quarnvel";

// Puts a slash before each piece, so an empty rest returns base unchanged.
std::string joined(std::string base, std::span<const std::string_view> rest)
{
    for (std::string_view piece : rest) {
        base.push_back('/');
        base += piece;
    }
    return base;
}

// The row whose spelled folder the pieces begin with, and how many pieces it takes.
template<std::size_t N>
std::optional<std::pair<Renaming, std::size_t>> renamed(
    const std::array<Renaming, N> &table, std::span<const std::string_view> pieces)
{
    for (const Renaming &row : table) {
        const auto spelled = path::components(row.spelled);
        // The size test comes first because taking more pieces than there are is undefined. Whole
        // components are compared, so "pip" does not match "pip3", and the first matching row
        // wins.
        if (pieces.size() >= spelled.size() && std::ranges::equal(spelled, pieces.first(spelled.size())))
            return std::pair {row, spelled.size()};
    }
    return std::nullopt;
}

// Swaps the matched leading components for the row's Linux folder and keeps the rest: with base
// "/home/ann/.cache", the pieces Google, Chrome, Default become
// "/home/ann/.cache/google-chrome/Default". An unknown name and a row with no Linux folder both
// give an empty list.
template<std::size_t N>
std::vector<std::string> renamedBelow(
    const std::string &base, const std::array<Renaming, N> &table, std::span<const std::string_view> pieces)
{
    const auto row = renamed(table, pieces);
    if (!row || row->first.linux.empty())
        return {};
    return {joined(base + "/" + std::string(row->first.linux), pieces.subspan(row->second))};
}

std::string orDefault(const std::string &folder, const std::string &home, std::string_view relative)
{
    // Trailing slashes come off a given folder because callers append "/" and a name.
    return folder.empty() ? home + std::string(relative) : path::withoutTrailingSlashes(folder);
}

} // namespace

HomePlaces HomePlaces::forHome(std::string home, const XdgHomes &xdg)
{
    home = path::withoutTrailingSlashes(std::move(home));
    HomePlaces places;
    places.cache = orDefault(xdg.cache, home, "/.cache");
    places.config = orDefault(xdg.config, home, "/.config");
    places.data = orDefault(xdg.data, home, "/.local/share");
    places.state = orDefault(xdg.state, home, "/.local/state");
    // Moved last, as the four defaults above are built from it.
    places.home = std::move(home);
    return places;
}

SysResult<HomePlaces> HomePlaces::production()
{
    auto home = passwordDatabaseHome(::getuid());
    if (!home)
        return std::unexpected(home.error());
    return forHome(std::move(*home), XdgHomes::fromEnvironment());
}

std::vector<std::string> HomePlaces::places(std::string_view spelled) const
{
    const std::vector<std::string_view> pieces = path::components(spelled);
    const std::span<const std::string_view> all(pieces);
    if (pieces.empty())
        return {home};
    // The spelled base folders follow the XDG settings: with data at "/srv/data",
    // ".local/share/fonts" becomes "/srv/data/fonts". Other names outside Library, ".local/bin"
    // among them, are taken below home as they are.
    if (pieces[0] == ".cache")
        return {joined(cache, all.subspan(1))};
    if (pieces[0] == ".config")
        return {joined(config, all.subspan(1))};
    if (pieces.size() >= 2 && pieces[0] == ".local" && pieces[1] == "share")
        return {joined(data, all.subspan(2))};
    if (pieces.size() >= 2 && pieces[0] == ".local" && pieces[1] == "state")
        return {joined(state, all.subspan(2))};
    if (pieces[0] != "Library")
        return {joined(home, all)};
    // Library alone has no counterpart; past this test pieces[1] exists and rest may be empty.
    if (pieces.size() < 2)
        return {};

    const std::string_view folder = pieces[1];
    const auto rest = all.subspan(2);
    // A name the table lacks gives nothing rather than a guess at a folder of the same name.
    if (folder == "Caches")
        return rest.empty() ? std::vector {cache} : renamedBelow(cache, cacheNames, rest);
    if (folder == "Logs") {
        // The session log is a single file, so it is listed for the whole folder but has nothing
        // below it.
        if (rest.empty())
            return {state, cache, sessionErrorLog()};
        return {joined(state, rest), joined(cache, rest)};
    }
    // Linux settings are not property lists, and launchd's folders are our stand-in's own:
    // both are read where the features spell them, finding only what was put there for them.
    if (folder == "Preferences" || folder == "LaunchAgents")
        return {joined(home, all)};
    if (folder == "Application Support") {
        if (rest.empty())
            return {data, config};
        if (rest[0] == "com.apple.sharedfilelist")
            return {recentItemsList()};
        // An empty result means the name is not in the table, and the search goes on below.
        if (auto inConfig = renamedBelow(config, configApplications, rest); !inConfig.empty())
            return inConfig;
        // Mobile devices' backups are kept where the user points the backup tool on Linux.
        if (rest[0].starts_with("com.apple.") || rest[0] == "MobileSync")
            return {};
        // Which of the two an application uses is not known here, so both are returned, data
        // first.
        return {joined(data, rest), joined(config, rest)};
    }
    if (folder == "Containers") {
        if (rest.empty())
            return {flatpakFolders()};
        const std::string app = flatpakFolder(rest[0]);
        const auto inside = rest.subspan(1);
        const std::array<std::string_view, 3> dataLibrary {"Data"sv, "Library"sv, "Caches"sv};
        const std::array<std::string_view, 3> dataSupport {"Data"sv, "Library"sv, "Application Support"sv};
        // These two longer forms have to be tried before the plain "Data" below, which would turn
        // "Data/Library/Caches/a" into "Library/Caches/a" inside the application's folder instead
        // of "cache/a".
        if (inside.size() >= 3 && std::ranges::equal(inside.first(3), dataLibrary))
            return {joined(app + "/cache", inside.subspan(3))};
        if (inside.size() >= 3 && std::ranges::equal(inside.first(3), dataSupport))
            return {joined(app + "/data", inside.subspan(3)), joined(app + "/config", inside.subspan(3))};
        if (!inside.empty() && inside[0] == "Data")
            return {joined(app, inside.subspan(1))};
        // A name beside "Data" has no place; the container itself is the application's folder.
        return inside.empty() ? std::vector {app} : std::vector<std::string> {};
    }
    return {};
}

std::optional<std::string> HomePlaces::place(std::string_view spelled) const
{
    auto found = places(spelled);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::string HomePlaces::placeOrSpelled(std::string_view spelled) const
{
    if (auto found = place(spelled))
        return std::move(*found);
    // "Library/Caches/GeoServices" has no Linux place and ends up at that same path below home.
    return joined(home, path::components(spelled));
}

std::vector<std::string> HomePlaces::logFolders() const
{
    return {state, cache};
}

std::string HomePlaces::sessionErrorLog() const
{
    return home + "/.xsession-errors.old";
}

std::string HomePlaces::flatpakFolder(std::string_view id) const
{
    return flatpakFolders() + "/" + std::string(id);
}

std::string HomePlaces::flatpakFolders() const
{
    return home + "/.var/app";
}

std::vector<std::string> HomePlaces::installationEnvironment() const
{
    return {"HOME=" + home, "XDG_DATA_HOME=" + data};
}

std::string HomePlaces::recentItemsList() const
{
    return data + "/recently-used.xbel";
}

std::vector<std::string> HomePlaces::baseFolders() const
{
    return {cache, config, data, state};
}

std::vector<std::string> HomePlaces::privateFolders() const
{
    // Entries under data move with XDG_DATA_HOME, while the others in this list stay in the home
    // folder.
    std::vector<std::string> folders {home + "/.ssh", home + "/.gnupg", data + "/keyrings", home + "/.password-store",
        data + "/pass", home + "/.pki", home + "/.mozilla", data + "/Trash"};
    for (std::string &own : ownFolders())
        folders.push_back(std::move(own));
    return folders;
}

std::vector<std::string> HomePlaces::ownFolders() const
{
    std::vector<std::string> folders;
    // Two XDG variables set to one folder give the same entry twice; nothing removes duplicates.
    for (const std::string &base : baseFolders())
        folders.push_back(base + "/" + std::string(ownName));
    return folders;
}

std::optional<std::string_view> applicationCacheName(std::string_view identity)
{
    for (const CacheOwner &owner : cacheOwners) {
        // Rows with fewer than four identities have empty slots, which an empty identity would
        // otherwise match; the comparison is exact, so "Firefox" finds nothing.
        if (!identity.empty() && std::ranges::find(owner.identities, identity) != owner.identities.end())
            return owner.cacheName;
    }
    return std::nullopt;
}

} // namespace quarnvel
