/*
 * Checks how scan results are written to, read from and pruned in a cache folder, one JSON file
 * per pair of mode and location. Saving reports no failure, so the tests look at the files left
 * behind or load the result again. A file is used when its name, its envelope and its value all
 * fit the request; otherwise loading gives nothing and the file stays. Several tests place files
 * in the folder by hand, which requires the exact name the cache would choose.
 */
#include "analyze/controller/AnalyzeResultCache.h"
#include "analyze/engine/AnalyzeModelJson.h"
#include "foundation/Sha256.h"
#include "AnalyzeControllerFixture.h"
#include "support/TemporaryFolder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// 5'000 is the limit on entries in one result, small enough for a test to cross. Tests about
// pruning lower maximumFiles on their own copy.
AnalyzeResultCache cacheIn(const TemporaryFolder &folder)
{
    return {folder / "data/AnalyzeCache", 60, 5'000};
}

// The mask drops the file type bits and keeps the permission and special bits. If stat fails, the
// zeroed struct makes the mode 0, so the caller's comparison fails as well.
unsigned modeOf(const std::string &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(AnalyzeResultCacheTest, FileNamesAndModes)
{
    TemporaryFolder folder;
    const AnalyzeResultCache cache = cacheIn(folder);
    // The hash covers the mode, a zero byte and the location's id. The separator keeps two pairs
    // whose texts join to the same string from sharing a file. It is appended as a char because a
    // string literal would end at it.
    const std::string expected
        = cache.directory + "/" + sha256Hex(std::string("This Folder") + '\0' + "whole-disk") + ".json";
    EXPECT_EQ(cache.file(AnalyzeLocation::wholeDisk(), "This Folder"), expected);
    // The standard SHA-256 test value pins the hash itself, as the expected name above is computed
    // with the same function.
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A "/./" step does not change the key, so both spellings find the same file.
    EXPECT_EQ(cache.file(AnalyzeLocation::folder(FileUrl::directory("/Users/me/./Documents")), "This Folder"),
        cache.file(AnalyzeLocation::folder(FileUrl::directory("/Users/me/Documents")), "This Folder"));

    cache.save(folderResult(AnalyzeLocation::wholeDisk(), 3), "This Folder");
    ASSERT_TRUE(fs::exists(expected));
    EXPECT_EQ(modeOf(cache.directory), 0700u);
    EXPECT_EQ(modeOf(expected), 0600u);
    const auto loaded = cache.loadFolderResult(AnalyzeLocation::wholeDisk(), "This Folder");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->entries, folderResult(AnalyzeLocation::wholeDisk(), 3).entries);
    // The mode is part of the key, so the folder result just saved is not found under another one.
    EXPECT_FALSE(cache.loadLargestResult(AnalyzeLocation::wholeDisk(), "Biggest Files"));
}

// Files written before stay readable and new files read by older versions: the envelope
// keeps its key order, the value is the tree encoder's text.
TEST(AnalyzeResultCacheTest, SavedBytesAreTheEnvelopeAroundTheTreeEncodersText)
{
    TemporaryFolder folder;
    const AnalyzeResultCache cache = cacheIn(folder);
    const AnalyzeLocation location = AnalyzeLocation::folder(FileUrl::directory("/r/caf\xE9"));
    // Joined by hand because a nlohmann::json object sorts its keys: dumping one would put
    // "location" first and "version" last.
    const auto envelope = [&](const std::string &mode, const nlohmann::json &value) {
        return R"({"version":1,"mode":)" + nlohmann::json(mode).dump() + R"(,"location":)"
            + toJson(location).dump() + R"(,"value":)" + value.dump() + "}";
    };
    AnalyzeScanResult scan = folderResult(location, 3);
    // An invalid UTF-8 byte and a quote in one name: the first cannot go into JSON as it is, the
    // second has to be escaped.
    scan.entries[1].name = "\xFF\"";
    scan.volume = AnalyzeVolumeUsage {10, 4, 6, 1};
    cache.save(scan, "This Folder");
    // The fixture reads by relative path, so the folder's own path and the slash after it are cut
    // off.
    EXPECT_EQ(folder.readFile(cache.file(location, "This Folder").substr(folder.path().size() + 1)),
        envelope("This Folder", toJson(scan)));

    AnalyzeLargestFilesResult largest;
    largest.location = location;
    largest.entries = scan.entries;
    cache.save(largest, "Biggest Files");
    EXPECT_EQ(folder.readFile(cache.file(location, "Biggest Files").substr(folder.path().size() + 1)),
        envelope("Biggest Files", toJson(largest)));

    cache.save(scan, "mode \xFF");
    EXPECT_FALSE(fs::exists(cache.file(location, "mode \xFF"))) << "a mode that is not UTF-8 is not cached";
}

TEST(AnalyzeResultCacheTest, OversizedResultsAreNotWritten)
{
    TemporaryFolder folder;
    const AnalyzeResultCache cache = cacheIn(folder);
    const AnalyzeLocation location = AnalyzeLocation::folder(FileUrl::directory("/r"));
    // Exactly at the limit, so this one is written; one entry more is not.
    cache.save(folderResult(location, 5'000), "This Folder");
    ASSERT_EQ(cache.loadFolderResult(location, "This Folder")->entries.size(), 5'000u);
    cache.save(folderResult(location, 5'001), "This Folder");
    EXPECT_EQ(cache.loadFolderResult(location, "This Folder")->entries.size(), 5'000u)
        << "the older file for the key stays";
}

TEST(AnalyzeResultCacheTest, ForeignAndDamagedFilesReadAsNothingAndStay)
{
    TemporaryFolder folder;
    const AnalyzeResultCache cache = cacheIn(folder);
    const AnalyzeLocation location = AnalyzeLocation::folder(FileUrl::directory("/r"));
    const AnalyzeScanResult result = folderResult(location, 2);
    // Dumping this object gives sorted keys, not the order the cache writes, so the good case also
    // shows that reading does not depend on key order.
    const nlohmann::json good = {{"version", 1}, {"mode", "This Folder"}, {"location", toJson(location)},
        {"value", toJson(result)}};
    struct Case {
        const char *name;
        std::string contents;
        bool readable;
    };
    // A null value means that the key is removed, which is how the "no value" case is made.
    const auto changed = [&](const char *key, nlohmann::json value) {
        nlohmann::json copy = good;
        if (value.is_null())
            copy.erase(key);
        else
            copy[key] = std::move(value);
        return copy.dump();
    };
    const Case cases[] = {
        {"the good file", good.dump(), true},
        {"an unknown key is ignored", changed("extra", 5), true},
        {"version 2", changed("version", 2), false},
        {"another mode", changed("mode", "Biggest Files"), false},
        {"another location", changed("location", toJson(AnalyzeLocation::wholeDisk())), false},
        {"no value", changed("value", nullptr), false},
        {"a text version", changed("version", "1"), false},
        {"not JSON", "{\"version\": 1,", false},
        {"an array", "[]", false},
    };
    for (const Case &c : cases) {
        const std::string path = cache.file(location, "This Folder");
        // Each case overwrites the one file the cache will look for, so the contents alone decide
        // whether it loads.
        folder.writeFile("data/AnalyzeCache/" + path.substr(path.rfind('/') + 1), c.contents, 0600);
        EXPECT_EQ(cache.loadFolderResult(location, "This Folder").has_value(), c.readable) << c.name;
        EXPECT_TRUE(fs::exists(path)) << c.name;
    }
}

TEST(AnalyzeResultCacheTest, PruningKeepsTheNewestOfItsOwnFiles)
{
    TemporaryFolder folder;
    AnalyzeResultCache cache = cacheIn(folder);
    cache.maximumFiles = 3;
    folder.makeFolder("data/AnalyzeCache", 0700);
    const auto dated = [&](const std::string &name, long seconds) {
        folder.writeFile("data/AnalyzeCache/" + name, "x");
        // Sets access and modification time alike, so age does not depend on the order in which
        // the files are written.
        const struct utimbuf times {seconds, seconds};
        ASSERT_EQ(::utime((folder / ("data/AnalyzeCache/" + name)).c_str(), &times), 0);
    };
    // Names of the form the cache gives: 64 lowercase hex digits and ".json". The foreign names
    // below each miss that form, some by a single detail such as capitals or 63 digits.
    const std::string old = std::string(64, 'a') + ".json";
    const std::string older = std::string(64, 'b') + ".json";
    const std::string newer = std::string(64, 'c') + ".json";
    dated(older, 500);
    dated(old, 1'000);
    dated(newer, 3'000);
    // Not names the cache gives: neither counted nor removed, however old.
    const std::string foreign[] = {"stray", "notes.json", std::string(64, 'A') + ".json",
        std::string(63, 'a') + ".json", std::string(64, 'a') + ".jsonx"};
    for (const std::string &name : foreign)
        dated(name, 100);
    // The save brings the cache's own files to four, one over the limit of three, so the file
    // dated 500 goes. Left are 1'000, 3'000 and the new one, plus the five foreign files.
    cache.save(folderResult(AnalyzeLocation::wholeDisk(), 1), "This Folder");
    std::set<std::string> left;
    for (const auto &item : fs::directory_iterator(cache.directory))
        left.insert(item.path().filename());
    EXPECT_FALSE(left.contains(older));
    EXPECT_TRUE(left.contains(old));
    EXPECT_TRUE(left.contains(newer));
    for (const std::string &name : foreign)
        EXPECT_TRUE(left.contains(name)) << name;
    EXPECT_EQ(left.size(), 3u + std::size(foreign));
}

TEST(AnalyzeResultCacheTest, ALinkedCacheFolderIsNeitherWrittenNorPruned)
{
    TemporaryFolder folder;
    AnalyzeResultCache cache = cacheIn(folder);
    cache.maximumFiles = 1;
    folder.makeFolder("Documents", 0700);
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        folder.writeFile(std::string("Documents/") + name, name);
    // This name has the cache's form, so with a limit of one it would be a candidate for removal
    // if pruning followed the link.
    const std::string kept = std::string(64, 'd') + ".json";
    folder.writeFile("Documents/" + kept, "x");
    folder.makeFolder("data", 0700);
    folder.makeSymlink(folder / "Documents", "data/AnalyzeCache");

    cache.save(folderResult(AnalyzeLocation::wholeDisk(), 1), "This Folder");
    std::set<std::string> left;
    for (const auto &item : fs::directory_iterator(folder / "Documents"))
        left.insert(item.path().filename());
    EXPECT_EQ(left, (std::set<std::string> {"a.txt", "b.txt", "c.txt", kept}));
    // A complete, matching envelope is put in the linked folder under the expected name. Nothing
    // but the link can then be the reason that loading fails.
    const nlohmann::json saved
        = {{"version", 1}, {"mode", "This Folder"}, {"location", toJson(AnalyzeLocation::wholeDisk())},
            {"value", toJson(folderResult(AnalyzeLocation::wholeDisk(), 1))}};
    const std::string path = cache.file(AnalyzeLocation::wholeDisk(), "This Folder");
    folder.writeFile("Documents/" + path.substr(path.rfind('/') + 1), saved.dump());
    EXPECT_FALSE(cache.loadFolderResult(AnalyzeLocation::wholeDisk(), "This Folder")) << "nothing is read through it";
}

TEST(AnalyzeResultCacheTest, ReadOnlyFolderFailsSilently)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    TemporaryFolder folder;
    const AnalyzeResultCache cache = cacheIn(folder);
    // Mode 0500 lets the folder be listed and entered but not written to. The save must return
    // normally all the same, and leave nothing to load.
    folder.makeFolder("data/AnalyzeCache", 0500);
    cache.save(folderResult(AnalyzeLocation::wholeDisk(), 1), "This Folder");
    EXPECT_FALSE(cache.loadFolderResult(AnalyzeLocation::wholeDisk(), "This Folder"));
    ::chmod((folder / "data/AnalyzeCache").c_str(), 0700);
}

} // namespace
} // namespace quarnvel::test
