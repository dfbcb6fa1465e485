/*
 * Tables of paths and names pin down what CleanFS may treat as a cache or a log, and which apps it
 * links to a folder name. Each row holds an input and the answer expected for it, and a loop below
 * the table puts the row to one CleanFS function. The rows depend on nothing but strings built in
 * the test, so no file has to exist. Many rows come in pairs, an accepted path beside a near
 * neighbour that must be refused, which fixes where a rule ends.
 */
#include "clean/engine/CleanFS.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// Protection is judged from the path and the home alone. A folder can be protected while one part
// of it is open, and a part of that open part can be protected again, so the deeper rule decides.
// DerivedData shows all three steps: the folder is protected, its child App-abc is not, and
// App-abc/SourcePackages/checkouts is protected once more.
TEST(CleanPathRules, ProtectedPathsAndCacheRules)
{
    struct Case {
        std::string path;
        bool protectedPath;
    };
    const std::string h = "/Users/ann";
    // Safari's container is closed as a whole, its preferences included. The one way in is
    // Data/Library/Caches/com.apple.Safari, which is open together with what lies below it.
    const std::string safari = h + "/Library/Containers/com.apple.Safari";
    // Here the position of a cache name matters as much as the name. Cache counts directly below
    // App, Code Cache below a profile such as Default, and GPUCache below Partitions/P. In
    // Partitions/Cache the word stands where the partition's name belongs, so that path stays
    // protected.
    const std::string app = h + "/Library/Application Support/App";
    // The same layout inside a sandbox container must give the same answers: Default/GPUCache is
    // open, while Local Storage and the application folder itself are kept.
    const std::string container = h + "/Library/Containers/C/Data/Library/Application Support/App";
    // Names are compared by whole path components. With a plain prefix test, huggingfaceX would be
    // protected along with huggingface, and urlcacheX would be opened along with urlcache.
    // Package.resolved is protected even one folder further down in App-abc/x, so a project's
    // resolved package versions survive when its build data goes.
    const Case cases[] = {
        // Not placeable below the home.
        {h, true},
        {"/Users/bob/Library/Caches/x", true},
        {"relative/Library/Caches", true},
        {h + "/a/../b", true},
        // Parents of protected roots.
        {h + "/Library", true},
        {h + "/Library/Caches", true},
        {h + "/Library/Containers", true},
        {h + "/Library/Logs", false},
        {h + "/Library/Logs/App/x.log", false},
        // Relative roots and their contents; siblings that only share a prefix are not covered.
        {h + "/.config/quarnvel", true},
        {h + "/.config/Quarnvel/com.quarnvel.app.plist", true},
        {h + "/.local/share/Quarnvel/Recovery.json", true},
        {h + "/.cache/huggingface/hub/model", true},
        {h + "/.cache/huggingfaceX", false},
        {h + "/.local/state", true},
        {h + "/Library/Caches/com.apple.Spotlight/x", true},
        {h + "/Library/Caches/com.apple.SpotlightX", false},
        {h + "/Library/Caches/com.apple.homed", true},
        {h + "/Library/Caches/pip", false},
        {h + "/.azure", true},
        {h + "/.codex", true},
        {h + "/.codex/sessions/2024", true},
        {h + "/.codex/log", false},
        {h + "/.codex/.tmp/x", false},
        {h + "/.claude/projects", true},
        {h + "/.gemini/tmp/x", true},
        // Exceptions.
        {h + "/Library/Caches/com.raycast.macos", true},
        {h + "/Library/Caches/com.raycast.macos/db", true},
        {h + "/Library/Caches/com.raycast.macos/urlcache", false},
        {h + "/Library/Caches/com.raycast.macos/urlcache/a", false},
        {h + "/Library/Caches/com.raycast.macos/urlcacheX", true},
        {safari, true},
        {safari + "/Data/Library/Preferences", true},
        {safari + "/Data/Library/Caches/com.apple.Safari", false},
        {safari + "/Data/Library/Caches/com.apple.Safari/WebKit", false},
        // Xcode build data.
        {h + "/Library/Developer/Xcode/DerivedData", true},
        {h + "/Library/Developer/Xcode/DerivedData/App-abc", false},
        {h + "/Library/Developer/Xcode/DerivedData/App-abc/SourcePackages/checkouts", true},
        {h + "/Library/Developer/Xcode/DerivedData/App-abc/x/Package.resolved", true},
        {h + "/Library/Developer/Xcode/SourcePackages", true},
        // Package-manager caches.
        {h + "/Library/Caches/org.swift.swiftpm", true},
        {h + "/Library/Caches/org.swift.swiftpm/artifacts", true},
        {h + "/Library/Caches/org.swift.swiftpm/repositories/x", true},
        {h + "/Library/Caches/org.swift.swiftpm/manifests", true},
        {h + "/Library/Caches/org.swift.swiftpm/registry/downloads", false},
        // Application support and its browser-engine caches.
        {h + "/Library/Application Support", true},
        {app, true},
        {app + "/Cache", false},
        {app + "/Cache/data_0", false},
        {app + "/Default/Code Cache", false},
        {app + "/Partitions/P/GPUCache", false},
        {app + "/Shared Dictionary/cache", false},
        {app + "/Crashpad/completed/x.dmp", false},
        {app + "/Crashpad", true},
        {app + "/Default", true},
        {app + "/Local Storage", true},
        {app + "/Partitions/Cache", true},
        {app + "/CacheX", true},
        {h + "/Library/Application Support/com.apple.TCC", true},
        {h + "/Library/Application Support/com.apple.TCC/Cache", false},
        {container, true},
        {container + "/Default/GPUCache", false},
        {container + "/Local Storage", true},
        {h + "/Library/Audio/Plug-Ins/VST3/x", true},
        {h + "/Library/Audio/Plug-Ins", true},
    };
    // EXPECT_EQ lets the loop go on after a wrong row, so one run lists the paths a rule change
    // has affected.
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isProtected(c.path, h), c.protectedPath) << c.path;
}

// Some protected roots are absolute, such as /private/var/folders. They count when the home lies
// above them, but not when the home is itself inside one, or else nothing in such a home could be
// cleaned. For home /private/var the path /private/var/folders is protected, while for home
// /private/var/folders/xy/home its Library/Logs/a.log is open.
TEST(CleanPathRules, AbsoluteRootsOnlyMatterAboveThem)
{
    struct Case {
        // Varies by row, since the same absolute root can be below one home and above another.
        std::string home;
        std::string path;
        bool protectedPath;
    };
    // With /Library as the home, even App/Cache is protected, although a Cache folder in that
    // place is open below an ordinary home. The absolute root wins over the browser-cache
    // exception there.
    const Case cases[] = {
        {"/private/var/folders/xy/home", "/private/var/folders/xy/home/Library/Logs/a.log", false},
        {"/private/var", "/private/var/folders", true},
        {"/private/var", "/private/var/folders/xy/x", true},
        {"/private/var", "/private/var/log", false},
        {"/private", "/private/var", true}, // holds a protected root
        {"/Library", "/Library/Application Support/App/Cache", true},
        {"/Library", "/Library/Caches/x", false},
        {"/Library/Application Support/Home", "/Library/Application Support/Home/Library/Logs", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isProtected(c.path, c.home), c.protectedPath) << c.home << " " << c.path;
}

// The rule needs three things at once: the root is the home's Library/Caches, its children are
// enumerated, and the child's name is on the unsupported side. The second and third roots each
// break one of the first two conditions.
TEST(CleanPathRules, UnsupportedGenericCacheChildren)
{
    const std::string h = "/Users/ann";
    CleanScanRoot generic;
    generic.url = h + "/Library/Caches";
    generic.enumerateChildren = true;
    // A copy with one field changed, so a different answer for com.apple.Safari can come from that
    // field alone.
    CleanScanRoot notEnumerated = generic;
    notEnumerated.enumerateChildren = false;
    // Still enumerated, but one folder deeper, where an Apple-like name no longer matters.
    CleanScanRoot other = generic;
    other.url = h + "/Library/Caches/Google";

    struct Case {
        // Points at one of the three roots above, which outlive the table.
        const CleanScanRoot *root;
        std::string child;
        bool unsupported;
    };
    // Letter case is ignored, as COM.APPLE.Music shows. The dot after com.apple is part of the
    // match, so com.applex passes, and Codex must be the entire name, so codex-cli passes too.
    const Case cases[] = {
        {&generic, "com.apple.Safari", true},
        {&generic, "COM.APPLE.Music", true},
        {&generic, "group.com.apple.x", true},
        {&generic, "Codex", true},
        {&generic, "codex-cli", false},
        {&generic, "com.applex", false},
        {&generic, "com.example.App", false},
        {&notEnumerated, "com.apple.Safari", false},
        {&other, "com.apple.Safari", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isUnsupportedGenericCache(c.root->url + "/" + c.child, *c.root, h), c.unsupported)
            << c.root->url << " " << c.child;
}

// A path is a log by its last extension, in upper or lower case, or by .log followed by a rotation
// number. A component that starts with a dot rules the path out, wherever it stands.
TEST(CleanPathRules, LogNames)
{
    struct Case {
        std::string path;
        bool log;
    };
    // The rotation suffix may have several digits and need not be ASCII, but it must be numeric
    // throughout: x.log.12 passes, while x.log.3a, an empty suffix and the byte FF, which is not
    // valid UTF-8, fail. A bare "log" has no extension and fails as well.
    const Case cases[] = {
        {"system.log", true},
        {"App.CRASH", true},
        {"a.diag", true},
        {"x.log.3", true},
        {"x.log.12", true},
        {"x.LOG.7", true},
        {"x.log.\xD9\xA3", true}, // ARABIC-INDIC DIGIT THREE
        {"x.log.\xE2\x85\xA2", true}, // ROMAN NUMERAL THREE
        {"x.log.", false},
        {"x.log.3a", false},
        {"x.log.\xFF", false},
        {"x.logs", false},
        {"log", false},
        {"Reports/app.crash", true},
        {".hidden/x.log", false},
        {"x/.y/z.log", false},
        {".x.log", false},
        {"", false},
        {"/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isLogPath(c.path), c.log) << c.path;
}

// Owners come from two sources: active ids that fit the folder name, and known ids tied to certain
// names. For FigmaAgent the known com.figma.Desktop is joined by the active com.figma.agent, while
// org.other is left out.
TEST(CleanPathRules, InferredOwners)
{
    using Set = std::set<std::string>;
    struct Case {
        std::string name;
        Set active;
        // May hold ids that are not active: CHROME gives com.google.Chrome while org.other is the
        // sole active id.
        Set owners;
    };
    // An active id matches as a prefix when a separator follows it. Tool therefore owns
    // Tool-helper but not Toolbox, and Tools owns neither. Ids keep the spelling of the active
    // set, as io.GEMINI.x shows. The Linux names are compared with case, so Mozilla finds no owner
    // where mozilla finds firefox.
    const Case cases[] = {
        {"com.example.App", {}, {"com.example.App"}},
        {"Google", {"com.google.Chrome.canary"}, {"com.google.Chrome", "com.google.Chrome.canary"}},
        {"com.example.App.agent", {"com.example.App"}, {"com.example.App", "com.example.App.agent"}},
        {"Tool-helper", {"Tool", "Tools"}, {"Tool"}},
        {"Toolbox", {"Tool"}, {}},
        {"CHROME", {"org.other"}, {"com.google.Chrome"}},
        {"FigmaAgent", {"com.figma.agent", "org.other"}, {"com.figma.Desktop", "com.figma.agent"}},
        {"gemini-cache", {"io.GEMINI.x"},
            {"com.google.Gemini", "com.macpaw.Gemini2", "com.macpaw.site.Gemini2", "io.GEMINI.x"}},
        {"Caches", {"com.example.App"}, {}},
        // Linux browsers by desktop id, Flatpak id or executable, against their cache folder.
        {"mozilla", {"firefox", "org.mozilla.firefox", "chrome"}, {"firefox", "org.mozilla.firefox"}},
        {"google-chrome", {"chrome", "firefox"}, {"chrome"}},
        {"BraveSoftware", {"brave"}, {"brave"}},
        {"Mozilla", {"firefox"}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::inferredOwners(c.name, c.active), c.owners) << c.name;
}

// The table runs twice, once with default folders and once with all four XDG folders moved, and
// expects the same answers. A rule that had a literal .cache or .config built in would fail the
// second pass.
TEST(CleanPathRules, LinuxPlacesAreProtectedAsTheNamedOnes)
{
    struct Case {
        std::string relative; // below the home; "~x/" stands for the XDG folder x
        bool protectedPath;
    };
    // Openings are narrow here too. Below the state folder app.log.2 is open but history is kept,
    // and in pypoetry the cache folder is open but virtualenvs is kept. A Flatpak's config is kept
    // apart from a browser cache inside it, such as Default/GPUCache.
    const Case cases[] = {
        // The base folders and what holds them; their children are not protected for that.
        {"~cache", true},
        {"~config", true},
        {"~data", true},
        {"~state", true},
        {".local", true},
        {"~cache/mozilla", false},
        {"~cache/thumbnails", false},
        {"~cache/google-chrome/Default/Cache", false},
        // Keys, keyrings, password stores, the Trash, ours.
        {".ssh", true},
        {".ssh/id_ed25519", true},
        {".sshx", false},
        {".gnupg/private-keys-v1.d", true},
        {"~data/keyrings/login.keyring", true},
        {".password-store/mail.gpg", true},
        {"~data/Trash", true},
        {"~data/Trash/files", true},
        {"~data/Trash/info/old.trashinfo", true},
        // What is in the Trash already is only ever reached by a scan rooted there.
        {"~data/Trash/files/old", false},
        {"~cache/Quarnvel", true},
        {"~cache/Quarnvel/tmp", true},
        {"~state/Quarnvel/activity.log", true},
        {"~config/Quarnvel", true},
        // Browser profiles: only their cache folders may go.
        {".mozilla/firefox/abc.default/cache2", true},
        {"~config/google-chrome", true},
        {"~config/google-chrome/Default", true},
        {"~config/google-chrome/Default/Login Data", true},
        {"~config/google-chrome/Default/Cache", false},
        {"~config/google-chrome/Default/Code Cache/js", false},
        {"~config/Cursor/Cache", false},
        {"~config/Cursor/User/settings.json", true},
        {"~data/Tool/db", true},
        // Below the state folder only log files are logs.
        {"~state/app/app.log", false},
        {"~state/app/app.log.2", false},
        {"~state/app/history", true},
        {"~state/wireplumber", true},
        // A Flatpak's own folder: its cache is its caches, its config and data are kept.
        {".var/app", true},
        {".var/app/org.gimp.GIMP/cache/thumbs", false},
        {".var/app/org.gimp.GIMP/config/GIMP", true},
        {".var/app/org.chromium.Chromium/config/chromium/Default/GPUCache", false},
        {".var/app/org.gimp.GIMP/data", true},
        // The named rows protect their Linux places too.
        {"~cache/huggingface/hub", true},
        {"~cache/ms-playwright/chromium-1", true},
        {"~cache/pypoetry/virtualenvs/a", true},
        {"~cache/pypoetry/cache", false},
    };
    const std::string h = "/home/ann";
    // Given by position, in the order config, data, state, cache.
    const XdgHomes moved {h + "/x/config", h + "/x/data", h + "/x/state", h + "/x/cache"};
    for (const bool xdg : {false, true}) {
        const HomePlaces places = HomePlaces::forHome(h, xdg ? moved : XdgHomes {});
        // The folders are read back from HomePlaces, so the paths under test start where the rules
        // themselves look.
        const std::pair<std::string, std::string> bases[] = {{"~cache", places.cache}, {"~config", places.config},
            {"~data", places.data}, {"~state", places.state}};
        for (const Case &c : cases) {
            std::string path = h + "/" + c.relative;
            for (const auto &[mark, folder] : bases) {
                // No mark is the start of another, so at most one replaces the path.
                // "~cache/mozilla" becomes the cache folder followed by "/mozilla", while a row
                // such as .ssh has no mark and stays below the home in both passes.
                if (c.relative.starts_with(mark))
                    path = folder + c.relative.substr(mark.size());
            }
            EXPECT_EQ(CleanFS::isProtected(path, places), c.protectedPath) << path;
        }
    }
}

} // namespace
} // namespace quarnvel
