/*
 * Saves inventories through the cache into a temporary home and checks what a later load gives
 * back. The usual path is to build a result, save it under a namespace string, edit the stored
 * JSON, write it back and load it again. Each test makes its own CacheHome, so no file carries
 * over between tests. Within a test the steps share one cache file, so a check depends on what the
 * step before it left there.
 */
#include "apps/inventory/AppsInventoryCache.h"

#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

using nlohmann::json;

// The quarter second is deliberate: a cache that stored whole seconds would come back 250 ms off
// and fail the one-microsecond check in the round trip.
const Date completed = Date {} + std::chrono::seconds(1'700'000'000) + std::chrono::milliseconds(250);

// Two contrasting rows: the first fills the optional fields, the second leaves nearly all of them
// unset. The tests edit and compare rows by index, so the first must stay at 0 and the bare one at
// 1.
AppsInventoryResult sampleInventory()
{
    AppsInventoryResult inventory;
    inventory.completedAt = completed;
    inventory.isComplete = true;
    inventory.ownerInventoryIsComplete = true;
    inventory.issues = {{"/x", "issue"}};
    inventory.coverageNotes = {"note"};
    AppsApplication full;
    full.id = "/Applications/Full Name.app";
    full.url = full.id;
    full.displayName = "Full Name";
    // The repeated name and the non-ASCII one must come back as given, since the round trip does
    // not adjust this list before comparing rows.
    full.searchNames = {"Full Name", "Full Name", "com.example.full", "Vollständig"};
    full.bundleID = "com.example.full";
    full.version = "2.1";
    full.size = {4096, 1000, 3, 2, AppsMeasurementState::complete};
    full.lastUsed = completed - std::chrono::hours(5);
    full.installedAt = completed - std::chrono::hours(500);
    full.source = AppsSource::homebrew;
    full.restriction = "Quit this app before uninstalling it.";
    // Running state, metadata completeness, digest and snapshot get non-default values here, so
    // finding them cleared after a load shows that the cache dropped them.
    full.isRunning = true;
    full.metadataIsComplete = true;
    full.metadataDigest = std::string(64, 'a');
    full.snapshot = {{AppsFileRecord {}}, true};
    AppsApplication bare;
    bare.id = "/Applications/Bare.app";
    bare.url = bare.id;
    bare.lastUsedKnown = true; // never opened, where the platform would know
    bare.displayName = "Bare";
    bare.source = AppsSource::applications;
    inventory.apps = {full, bare};
    return inventory;
}

// The production location in a temporary home.
struct CacheHome {
    // Must stay declared before the cache: members are initialized in declaration order, and the
    // cache's initializer reads this folder's path.
    TemporaryFolder home;
    // The factory returns an optional, which is empty for a default HomeLayout, so this
    // dereference relies on the temporary home yielding a usable layout.
    AppsInventoryCache cache = *AppsInventoryCache::production(HomeLayout::forHome(home.path(), ::getuid()));

    // Parsing throws on malformed JSON, so call this only while the file holds a complete
    // document; the test with a cut-off file reads the raw text instead.
    [[nodiscard]] json stored() const { return json::parse(home.readFile(".local/share/Quarnvel/AppsInventory.json")); }
    // Writes past the cache's own save, which lets a test put contents there that a save would not
    // produce.
    void store(const json &value) const { home.writeFile(".local/share/Quarnvel/AppsInventory.json", value.dump()); }
};

TEST(AppsInventoryCacheTest, RoundTripKeepsWhatTheListShowsAndNothingForRemoval)
{
    CacheHome fixture;
    EXPECT_EQ(fixture.cache.file(), fixture.home / ".local/share/Quarnvel/AppsInventory.json");
    // Nothing has been saved yet, so a missing file must read as no cache.
    EXPECT_FALSE(fixture.cache.load("ns"));
    const AppsInventoryResult inventory = sampleInventory();
    fixture.cache.save(inventory, "ns");
    EXPECT_EQ(permissions(fixture.home / ".local/share/Quarnvel"), 0700u);
    EXPECT_EQ(permissions(fixture.cache.file()), 0600u);

    const json stored = fixture.stored();
    EXPECT_EQ(stored["version"], 1);
    // The path is stored as a file URL, with the space as %20 and a slash at the end. Loading has
    // to undo both, because the rows are later compared with the plain path.
    EXPECT_EQ(stored["apps"][0]["url"], "file:///Applications/Full%20Name.app/");
    // Row 1 is the bare application: unset values are left out of the JSON altogether, not written
    // as null.
    for (const char *key : {"bundleID", "version", "lastUsed", "installedAt", "restriction"})
        EXPECT_FALSE(stored["apps"][1].contains(key)) << key;
    // The "id" meant here is that of the whole result; rows do store their own, and a row without
    // one makes the file unusable.
    for (const char *key : {"issues", "ownerInventoryIsComplete", "coverageNotes", "id"})
        EXPECT_FALSE(stored.contains(key)) << key;

    const auto loaded = fixture.cache.load("ns");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_NE(loaded->id, inventory.id);
    EXPECT_TRUE(loaded->issues.empty());
    EXPECT_TRUE(loaded->coverageNotes.empty());
    // The sample had this set to true, but it is not stored, so a loaded result falls back to
    // false.
    EXPECT_FALSE(loaded->ownerInventoryIsComplete);
    EXPECT_TRUE(loaded->isComplete);
    EXPECT_LT(std::chrono::abs(loaded->completedAt - completed), std::chrono::microseconds(1));
    ASSERT_EQ(loaded->apps.size(), 2u);
    // Each expected row starts as a copy of the saved one. What the cache drops is reset, the two
    // times are taken from the loaded row, and the final comparison then covers everything else.
    for (std::size_t i = 0; i < 2; ++i) {
        AppsApplication expected = inventory.apps[i];
        const AppsApplication &app = loaded->apps[i];
        EXPECT_FALSE(app.isRunning);
        EXPECT_FALSE(app.metadataIsComplete);
        EXPECT_FALSE(app.metadataDigest);
        EXPECT_EQ(app.snapshot, AppsSnapshot {});
        EXPECT_FALSE(app.allowsRemoval());
        // Has to come before the loaded time is copied into the expected row; after that, the
        // comparison could not notice a lost value.
        EXPECT_EQ(app.lastUsed.has_value(), expected.lastUsed.has_value());
        expected.isRunning = false;
        expected.metadataIsComplete = false;
        expected.metadataDigest.reset();
        expected.snapshot = {};
        expected.lastUsed = app.lastUsed;
        expected.installedAt = app.installedAt;
        EXPECT_EQ(app, expected);
    }

    // An empty list is a valid cache, distinct from having none. It replaces the two rows saved
    // earlier, and completeness now loads as false, so that flag follows the saved result.
    AppsInventoryResult empty;
    empty.completedAt = completed;
    fixture.cache.save(empty, "ns");
    EXPECT_EQ(fixture.stored()["apps"], json::array());
    const auto none = fixture.cache.load("ns");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->apps.empty());
    EXPECT_FALSE(none->isComplete);
}

// Damage has two grades. An unknown source or size state costs only its own row, so two rows
// become one, while a missing key or a wrong type loses the whole file.
TEST(AppsInventoryCacheTest, UnusableFilesGiveNoCacheAndUnknownRowsAreDropped)
{
    CacheHome fixture;
    fixture.cache.save(sampleInventory(), "ns");
    const json good = fixture.stored();

    struct Case {
        const char *what;
        // A plain function pointer accepts only lambdas without captures, so a case can work on
        // nothing but the document passed to it.
        void (*change)(json &);
        std::optional<std::size_t> apps; // none: no cache
    };
    const Case cases[] = {
        {"unchanged", [](json &) {}, 2},
        {"extra keys",
            [](json &j) {
                j["extra"] = 1;
                j["apps"][0]["extra"] = "x";
            },
            2},
        {"unknown source", [](json &j) { j["apps"][0]["source"] = "snap"; }, 1},
        {"unknown state", [](json &j) { j["apps"][1]["sizeState"] = "Partial"; }, 1},
        {"version 2", [](json &j) { j["version"] = 2; }, std::nullopt},
        {"no completedAt", [](json &j) { j.erase("completedAt"); }, std::nullopt},
        {"no apps", [](json &j) { j.erase("apps"); }, std::nullopt},
        {"row without id", [](json &j) { j["apps"][1].erase("id"); }, std::nullopt},
        {"size as text", [](json &j) { j["apps"][0]["fileCount"] = "3"; }, std::nullopt},
        {"size as real", [](json &j) { j["apps"][0]["fileCount"] = 3.5; }, std::nullopt},
        {"url not a URL", [](json &j) { j["apps"][0]["url"] = "Applications/X.app"; }, std::nullopt},
        {"names not strings", [](json &j) { j["apps"][0]["searchNames"] = json::array({1}); }, std::nullopt},
        {"complete as number", [](json &j) { j["isComplete"] = 1; }, std::nullopt},
        {"top level array", [](json &j) { j = json::array(); }, std::nullopt},
    };
    for (const Case &c : cases) {
        // Every case edits a fresh copy, so changes do not add up from one case to the next.
        json changed = good;
        c.change(changed);
        fixture.store(changed);
        const auto loaded = fixture.cache.load("ns");
        // Stops the test on a mismatch, which also guarantees that the expected count exists when
        // it is dereferenced below.
        ASSERT_EQ(loaded.has_value(), c.apps.has_value()) << c.what;
        if (loaded) {
            EXPECT_EQ(loaded->apps.size(), *c.apps) << c.what;
        }
    }
    // The last case left a bare array in the file. With good contents restored, only the namespace
    // can explain the refusal.
    fixture.store(good);
    EXPECT_FALSE(fixture.cache.load("other namespace"));
    fixture.home.writeFile(".local/share/Quarnvel/AppsInventory.json", "{\"version\": 1,");
    EXPECT_FALSE(fixture.cache.load("ns"));
    // A failed load must leave the unusable file as it was, neither deleting nor rewriting it.
    EXPECT_EQ(fixture.home.readFile(".local/share/Quarnvel/AppsInventory.json"), "{\"version\": 1,");

    // A file past the cap is not read at all.
    fixture.store(good);
    // Here truncate lengthens the file, filling with zero bytes up to one byte over the cap.
    ASSERT_EQ(::truncate(fixture.cache.file().c_str(), AppsInventoryCache::maximumFileBytes + 1), 0);
    EXPECT_FALSE(fixture.cache.load("ns"));
}

// Linux applications come back with where they came from; a cache written before they were
// listed loads without it, and a damaged origin makes the file unusable like any other row.
TEST(AppsInventoryCacheTest, LinuxOriginsRoundTripAndOlderCachesLoad)
{
    CacheHome fixture;
    AppsInventoryResult inventory;
    inventory.completedAt = completed;
    AppsApplication flatpak;
    flatpak.id = flatpak.url = "/home/ann/.local/share/flatpak/exports/share/applications/org.example.Maps.desktop";
    flatpak.displayName = "Maps";
    flatpak.source = AppsSource::flatpak;
    // The references returned by emplace point into the local applications, so all writes through
    // them must happen before the list below copies those applications.
    AppsLinuxOrigin &maps = flatpak.origin.emplace();
    maps.desktopEntry = flatpak.id;
    maps.desktopID = "org.example.Maps";
    maps.icon = "org.example.Maps";
    maps.executables = {"/usr/bin/flatpak"};
    maps.flatpakID = "org.example.Maps";
    maps.flatpakBranch = "stable";
    maps.flatpakOrigin = "flathub";
    maps.systemInstallation = true;
    AppsApplication appImage;
    appImage.id = "/home/ann/.local/share/applications/tool.desktop";
    // Only this row has a url that differs from its id, so it would show a cache that stored one
    // path and used it for both.
    appImage.url = "/home/ann/Applications/Tool.AppImage";
    appImage.displayName = "Tool";
    appImage.source = AppsSource::appImage;
    AppsLinuxOrigin &tool = appImage.origin.emplace();
    tool.desktopEntry = appImage.id;
    tool.desktopID = "tool";
    tool.executables = {appImage.url};
    tool.programFiles = {appImage.url, appImage.id};
    tool.updateInformation = "zsync|https://example.org/Tool.zsync";
    AppsApplication package;
    package.id = package.url = "/usr/share/applications/org.gnome.gedit.desktop";
    package.displayName = "Text Editor";
    package.source = AppsSource::debianPackage;
    AppsLinuxOrigin &gedit = package.origin.emplace();
    gedit.desktopEntry = package.id;
    gedit.desktopID = "org.gnome.gedit";
    gedit.package = "gedit";
    gedit.systemInstallation = true;
    inventory.apps = {flatpak, appImage, package};
    fixture.cache.save(inventory, "ns");

    const auto loaded = fixture.cache.load("ns");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->apps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded->apps[i].origin, inventory.apps[i].origin) << i;
        EXPECT_EQ(loaded->apps[i].source, inventory.apps[i].source) << i;
        EXPECT_EQ(loaded->apps[i].url, inventory.apps[i].url) << i;
    }

    const json good = fixture.stored();
    struct Case {
        const char *what;
        void (*change)(json &);
        bool loads;
    };
    const Case cases[] = {
        {"written before origins",
            [](json &j) {
                // Removing the key from all rows imitates an older cache: the three rows still
                // load, just without an origin.
                for (json &row : j["apps"])
                    row.erase("origin");
            },
            true},
        {"origin not an object", [](json &j) { j["apps"][0]["origin"] = "flatpak"; }, false},
        {"program files not texts", [](json &j) { j["apps"][1]["origin"]["programFiles"] = json::array({1}); }, false},
        {"no desktop id", [](json &j) { j["apps"][2]["origin"].erase("desktopID"); }, false},
        {"system as text", [](json &j) { j["apps"][2]["origin"]["systemInstallation"] = "yes"; }, false},
    };
    for (const Case &c : cases) {
        json changed = good;
        c.change(changed);
        fixture.store(changed);
        const auto read = fixture.cache.load("ns");
        ASSERT_EQ(read.has_value(), c.loads) << c.what;
        if (read) {
            ASSERT_EQ(read->apps.size(), 3u) << c.what;
            // Holds because the only case that loads is the one that erased the origins; a new
            // loading case that keeps them would need its own expectation.
            EXPECT_FALSE(read->apps[0].origin) << c.what;
        }
    }

    // A program path that is not UTF-8 cannot be stored exactly: the next scan lists that one.
    inventory.apps[1].origin->programFiles.push_back("/home/ann/Bad\xFF");
    // The byte 0xFF never occurs in valid UTF-8. One such path drops its whole row, so three
    // applications become two and the rest stay usable.
    fixture.cache.save(inventory, "ns");
    EXPECT_EQ(fixture.cache.load("ns")->apps.size(), 2u);
}

TEST(AppsInventoryCacheTest, ModesAndUnstorableNames)
{
    CacheHome fixture;
    // Must come before the first save, which would otherwise create the folder itself with mode
    // 0700.
    fixture.home.makeFolder(".local/share/Quarnvel", 0755);
    fixture.cache.save(sampleInventory(), "ns");
    EXPECT_EQ(permissions(fixture.home / ".local/share/Quarnvel"), 0755u); // an existing folder keeps its mode
    ::chmod(fixture.cache.file().c_str(), 0644);
    // Loading does not insist on mode 0600; a file readable by others is still accepted.
    EXPECT_TRUE(fixture.cache.load("ns").has_value());

    AppsInventoryResult inventory = sampleInventory();
    inventory.apps[1].displayName = "Bad\xFF";
    fixture.cache.save(inventory, "ns");
    // The file was loosened to 0644 above, so this shows that a save sets 0600 again and does not
    // keep the mode it finds.
    EXPECT_EQ(permissions(fixture.cache.file()), 0600u);
    const auto loaded = fixture.cache.load("ns");
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->apps.size(), 1u);
    EXPECT_EQ(loaded->apps[0].id, inventory.apps[0].id);

    EXPECT_FALSE(AppsInventoryCache::production(HomeLayout {}).has_value());
}

} // namespace
} // namespace quarnvel::test
