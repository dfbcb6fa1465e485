/*
 * Checks how paths spelled in the macOS manner below a home folder translate to their places on
 * Linux. HomePlaces holds the home and optional XDG folders; places lists every counterpart, place
 * takes the first, and placeOrSpelled falls back to the original spelling. The same object names
 * the folders to protect, and a separate function links running applications to their cache
 * folders. The checks compare text, so /h need not exist.
 */
#include "platform/HomePlaces.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {
namespace {

using Places = std::vector<std::string>;

// The slash after cache is deliberate test input: "Library/Caches" must still give "/h/xdg/cache"
// without it.
const XdgHomes movedXdg {"/h/xdg/config", "/h/xdg/data", "/h/xdg/state", "/h/xdg/cache/"};

// Each row is translated twice, once with the default folders and once with all four moved. Equal
// expectations in both columns mark places that do not depend on XDG, such as .npm and .var/app.
TEST(HomePlaces, EachPlaceWithAndWithoutXdgFolders)
{
    struct Case {
        const char *spelled;
        Places plain; // no XDG variable set
        Places moved; // every XDG variable set to movedXdg
    };
    // A known folder is replaced and the rest of the path is appended:
    // "Library/Caches/Google/Chrome/Default" becomes "/h/.cache/google-chrome/Default". Some
    // application folders have one known place, as Cursor does in config, while an unknown "Tool"
    // yields data first and config second. An empty list means there is no counterpart, which
    // differs from Library/Preferences, kept as spelled.
    const Case cases[] = {
        {"Library/Caches", {"/h/.cache"}, {"/h/xdg/cache"}},
        {"Library/Caches/Google/Chrome", {"/h/.cache/google-chrome"}, {"/h/xdg/cache/google-chrome"}},
        {"Library/Caches/Google/Chrome/Default", {"/h/.cache/google-chrome/Default"},
            {"/h/xdg/cache/google-chrome/Default"}},
        // "Google" alone is not Chrome's folder, and a sibling-prefix name is not a row.
        {"Library/Caches/Google", {}, {}},
        {"Library/Caches/pipx", {}, {}},
        {"Library/Caches/pip", {"/h/.cache/pip"}, {"/h/xdg/cache/pip"}},
        {"Library/Caches/Homebrew", {"/h/.cache/Homebrew"}, {"/h/xdg/cache/Homebrew"}},
        {"Library/Caches/Firefox/Profiles", {"/h/.cache/mozilla/firefox/Profiles"},
            {"/h/xdg/cache/mozilla/firefox/Profiles"}},
        {"Library/Caches/GeoServices", {}, {}},
        {"Library/Caches/com.apple.Safari", {}, {}},
        {"Library/Caches/com.openai.chat", {}, {}},
        {".cache/pip", {"/h/.cache/pip"}, {"/h/xdg/cache/pip"}},
        {".config/Quarnvel", {"/h/.config/Quarnvel"}, {"/h/xdg/config/Quarnvel"}},
        {".local/share/opencode/log", {"/h/.local/share/opencode/log"}, {"/h/xdg/data/opencode/log"}},
        {".local/state", {"/h/.local/state"}, {"/h/xdg/state"}},
        {".npm/_cacache", {"/h/.npm/_cacache"}, {"/h/.npm/_cacache"}},
        {"Library/Application Support/Cursor/Cache", {"/h/.config/Cursor/Cache"}, {"/h/xdg/config/Cursor/Cache"}},
        {"Library/Application Support/Google/Chrome/Default/GPUCache", {"/h/.config/google-chrome/Default/GPUCache"},
            {"/h/xdg/config/google-chrome/Default/GPUCache"}},
        {"Library/Application Support/Claude/Code Cache", {"/h/.config/Claude/Code Cache"},
            {"/h/xdg/config/Claude/Code Cache"}},
        {"Library/Application Support/Tool/state.db", {"/h/.local/share/Tool/state.db", "/h/.config/Tool/state.db"},
            {"/h/xdg/data/Tool/state.db", "/h/xdg/config/Tool/state.db"}},
        {"Library/Application Support/com.apple.TCC", {}, {}},
        {"Library/Application Support/com.apple.sharedfilelist", {"/h/.local/share/recently-used.xbel"},
            {"/h/xdg/data/recently-used.xbel"}},
        {"Library/Logs", {"/h/.local/state", "/h/.cache", "/h/.xsession-errors.old"},
            {"/h/xdg/state", "/h/xdg/cache", "/h/.xsession-errors.old"}},
        {"Library/Containers/org.gimp.GIMP", {"/h/.var/app/org.gimp.GIMP"}, {"/h/.var/app/org.gimp.GIMP"}},
        {"Library/Containers/org.gimp.GIMP/Data/Library/Caches/x", {"/h/.var/app/org.gimp.GIMP/cache/x"},
            {"/h/.var/app/org.gimp.GIMP/cache/x"}},
        {"Library/Preferences/com.example.plist", {"/h/Library/Preferences/com.example.plist"},
            {"/h/Library/Preferences/com.example.plist"}},
        {"Library/LaunchAgents", {"/h/Library/LaunchAgents"}, {"/h/Library/LaunchAgents"}},
        {"Library/Application Support/Antigravity/GPUCache", {"/h/.config/Antigravity/GPUCache"},
            {"/h/xdg/config/Antigravity/GPUCache"}},
        {"Library/Saved Application State", {}, {}},
        {"Library/Mail", {}, {}},
        {"Library/Messages/chat.db", {}, {}},
        {"Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2",
            {"/h/Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2"},
            {"/h/Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2"}},
        {"Library/Caches/com.apple.QuickLook.thumbnailcache", {}, {}},
        // Mobile devices' backups are kept wherever the user points the backup tool.
        {"Library/Application Support/MobileSync/Backup", {}, {}},
        {"Library/iTunes/iPhone Software Updates", {}, {}},
        {"Library/Developer/Xcode/DerivedData", {}, {}},
        {"Library", {}, {}},
    };
    // One home has a trailing slash and the other does not; the expected paths have the same form
    // for both.
    const HomePlaces plain = HomePlaces::forHome("/h/");
    const HomePlaces moved = HomePlaces::forHome("/h", movedXdg);
    for (const Case &c : cases) {
        EXPECT_EQ(plain.places(c.spelled), c.plain) << c.spelled;
        EXPECT_EQ(moved.places(c.spelled), c.moved) << c.spelled;
        // The order of places matters, because place returns its first element. For
        // "Tool/state.db" under Application Support that is the data folder, not the config
        // folder.
        EXPECT_EQ(plain.place(c.spelled), c.plain.empty() ? std::nullopt : std::optional(c.plain.front()))
            << c.spelled;
        // Where a step that runs on every home looks: a place Linux keeps none of as spelled.
        EXPECT_EQ(plain.placeOrSpelled(c.spelled), c.plain.empty() ? "/h/" + std::string(c.spelled) : c.plain.front())
            << c.spelled;
        // The fallback stays below the home even when the XDG folders moved: "Library/Mail" gives
        // "/h/Library/Mail".
        EXPECT_EQ(moved.placeOrSpelled(c.spelled), c.moved.empty() ? "/h/" + std::string(c.spelled) : c.moved.front())
            << c.spelled;
    }
}

// Protection has to move with the XDG folders, or a moved data folder would leave its keyrings and
// trash unlisted.
TEST(HomePlaces, ProtectedFoldersFollowTheXdgFolders)
{
    const HomePlaces moved = HomePlaces::forHome("/h", movedXdg);
    // The comparison includes the order cache, config, data, state, which is not the field order
    // of movedXdg.
    EXPECT_EQ(moved.baseFolders(), (Places {"/h/xdg/cache", "/h/xdg/config", "/h/xdg/data", "/h/xdg/state"}));
    EXPECT_EQ(moved.ownFolders(),
        (Places {"/h/xdg/cache/Quarnvel", "/h/xdg/config/Quarnvel", "/h/xdg/data/Quarnvel", "/h/xdg/state/Quarnvel"}));
    // Only membership is checked, so the list may hold further folders. Those directly in the
    // home, such as .ssh, stay there, while keyrings and Trash follow the data folder.
    const Places hidden = moved.privateFolders();
    for (const char *folder : {"/h/.ssh", "/h/.gnupg", "/h/xdg/data/keyrings", "/h/xdg/data/Trash", "/h/.mozilla",
             "/h/xdg/state/Quarnvel"})
        EXPECT_NE(std::ranges::find(hidden, folder), hidden.end()) << folder;
    EXPECT_EQ(moved.recentItemsList(), "/h/xdg/data/recently-used.xbel");
}

// The identity may be an executable's name or a bundle or application identifier; different
// identities of one browser lead to the same cache name.
TEST(HomePlaces, RunningApplicationsByTheirCacheFolder)
{
    struct Case {
        const char *identity;
        std::optional<std::string_view> cacheName;
    };
    // The result is the first folder below the cache folder, so Firefox gives "mozilla", matching
    // .cache/mozilla/firefox above. Names are compared whole: "firefox2" finds nothing, and
    // neither does an empty identity.
    const Case cases[] = {
        {"firefox", "mozilla"},
        {"firefox-esr", "mozilla"},
        {"org.mozilla.firefox", "mozilla"},
        {"chrome", "google-chrome"},
        {"google-chrome", "google-chrome"},
        {"chromium", "chromium"},
        {"brave", "BraveSoftware"},
        {"com.brave.Browser", "BraveSoftware"},
        {"msedge", "microsoft-edge"},
        {"firefox2", std::nullopt},
        {"bash", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applicationCacheName(c.identity), c.cacheName) << c.identity;
}

} // namespace
} // namespace quarnvel
