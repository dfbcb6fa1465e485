#include "AnalyzeFixture.h"
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeModelJson.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "platform/PercentEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every entry of the fixture carries this time, so dates compare byte for byte.
constexpr timespec fixedTime {1'700'000'000, 123'456'789};
constexpr std::int64_t page = 4096;

std::string dataFolder()
{
    // The compiler may see the file relative to the build folder.
    const fs::path file(__FILE__);
    return (file.is_absolute() ? file : fs::path(QUARNVEL_BUILD_DIR) / file).parent_path() / "data";
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeSized(const std::string &path, std::int64_t bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(static_cast<std::size_t>(bytes), 'q');
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
}

void makeSparse(const std::string &path, off_t length, std::optional<off_t> pageAt)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, length), 0);
    if (pageAt) {
        EXPECT_EQ(::pwrite(fd, std::string(page, 's').data(), page, *pageAt), page);
    }
    ::close(fd);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
}

void makeLink(const std::string &from, const std::string &to)
{
    ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to;
}

// Every folder 0755 whatever the umask; children first, so setting a folder's time comes after
// every change inside it.
void settle(const std::string &path)
{
    struct stat info { };
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
    if (S_ISDIR(info.st_mode)) {
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
        DIR *folder = ::opendir(path.c_str());
        ASSERT_NE(folder, nullptr) << path;
        std::vector<std::string> names;
        while (const dirent *entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(folder);
        for (const std::string &name : names)
            settle(path + "/" + name);
    }
    const timespec times[2] = {fixedTime, fixedTime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Regular files of several sizes, holes, hard links within one top-level child and across two,
// links of every kind, names that are not UTF-8, folders no one may read (two of them side by
// side below a top-level child, whose issues keep their order), a chain deeper than
// the default depth budget and a folder of more names than one look-up batch.
std::string buildTree(const AnalyzeFixture &fixture)
{
    const std::string tree = fixture.home() + "/tree";
    for (const char *folder : {"files", "sparse", "links/sub", "symlinks", "caf\xE9/\xFF\xFE", "locked", "empty",
             "wide", "chain", "nest/a/locked", "nest/b/locked"})
        fs::create_directories(tree + "/" + folder);
    writeSized(tree + "/files/thousand", 1000);
    writeSized(tree + "/files/page", page);
    writeSized(tree + "/files/nearly", 4000);
    writeSized(tree + "/files/two-pages", 2 * page);
    writeSized(tree + "/files/empty", 0);
    makeSparse(tree + "/sparse/holes", 1 << 20, 65536);
    makeSparse(tree + "/sparse/only-hole", 65536, std::nullopt);
    writeSized(tree + "/links/original", page);
    makeLink(tree + "/links/original", tree + "/links/second");
    makeLink(tree + "/links/original", tree + "/links/sub/third");
    makeLink(tree + "/links/original", tree + "/shared-link");
    makeLink(tree + "/files/two-pages", tree + "/links/sub/from-files");
    fixture.makeSymlink("../files/page", "Users/current/tree/symlinks/to-file");
    fixture.makeSymlink("../files", "Users/current/tree/symlinks/to-folder");
    fixture.makeSymlink("nowhere", "Users/current/tree/symlinks/dangling");
    fixture.makeSymlink("../../../../../../outside", "Users/current/tree/symlinks/outside");
    fixture.makeSymlink("caf\xE9", "Users/current/tree/top-link");
    writeSized(tree + "/caf\xE9/na\xEFve", 1000);
    writeSized(tree + "/caf\xE9/\xFF\xFE/inner", page);
    writeSized(tree + "/\xFFtop", 1000);
    writeSized(tree + "/locked/hidden", page);
    writeSized(tree + "/plain", 3000);
    writeSized(tree + "/nest/a/locked/hidden", page);
    writeSized(tree + "/nest/b/kept", page);
    for (int i = 0; i < 2100; ++i)
        writeSized(tree + "/wide/n" + std::to_string(i), i % 500 == 0 ? 1000 : 0);
    std::string level = tree + "/chain";
    for (int depth = 0; depth < 300; ++depth) {
        writeSized(level + "/f", 1000);
        level += "/c";
        fs::create_directory(level);
    }
    settle(tree);
    for (const char *locked : {"/locked", "/nest/a/locked", "/nest/b/locked"})
        ::chmod((tree + locked).c_str(), 0);
    return tree;
}

// What one freshly written page takes on this file system.
std::int64_t pageAllocation(const TemporaryFolder &folder)
{
    const std::string probe = folder / "allocation-probe";
    writeSized(probe, page);
    struct stat info { };
    EXPECT_EQ(::stat(probe.c_str(), &info), 0);
    ::unlink(probe.c_str());
    return static_cast<std::int64_t>(info.st_blocks) * 512;
}

// Allocated bytes as pages of this file system, the same on ext4, tmpfs and overlay; identity,
// change times and owners left out, which differ from run to run.
void normalizeEntry(json &entry, std::int64_t unit)
{
    const auto pages = [unit](json &bytes) {
        const auto value = bytes.get<std::int64_t>();
        bytes = value % unit == 0 ? std::to_string(value / unit) + " pages" : std::to_string(value) + " bytes";
    };
    json &measurement = entry["measurement"];
    if (measurement.contains("allocatedBytes"))
        pages(measurement["allocatedBytes"]);
    if (entry["isDirectory"].get<bool>())
        pages(measurement["displayBytes"]);
    if (!entry.contains("fingerprint"))
        return;
    json kept;
    for (const char *key : {"mode", "logicalBytes", "modificationSeconds", "modificationNanoseconds"})
        kept[key] = entry["fingerprint"][key];
    if (!entry["isDirectory"].get<bool>()) {
        kept["linkCount"] = entry["fingerprint"]["linkCount"];
        kept["allocatedBytes"] = entry["fingerprint"]["allocatedBytes"];
        pages(kept["allocatedBytes"]);
    }
    entry["fingerprint"] = kept;
}

// The fixture's root as text and as the percent-encoded bytes kept beside a name that is not UTF-8.
std::string withoutRoot(std::string text, const std::string &root)
{
    for (const std::string &spelling : {root, percentEncoded(root, "/")}) {
        for (std::size_t at; (at = text.find(spelling)) != std::string::npos;)
            text.replace(at, spelling.size(), "{ROOT}");
    }
    return text + "\n";
}

struct GoldenRun {
    json scan;
    json largest;
};

GoldenRun scanTree(const AnalyzeFixture &fixture, const std::string &tree, const AnalyzeScanLimits &limits,
    std::optional<unsigned> workers, int largest, std::int64_t unit)
{
    AnalyzeWalk walk(fixture.configuration(limits), {}, largest, {}, {{}, {}, workers}, {});
    const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(tree)));
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    if (!result)
        return {};
    GoldenRun run {toJson(*result), json::array()};
    for (const char *varying : {"id", "scannedAt", "volume"})
        run.scan.erase(varying);
    for (json &entry : run.scan["entries"])
        normalizeEntry(entry, unit);
    for (const AnalyzeEntry &file : AnalyzeFS::sorted(walk.largestHeap().heap())) {
        run.largest.push_back(toJson(file));
        normalizeEntry(run.largest.back(), unit);
    }
    return run;
}

// The walk's whole result on one fixed tree, byte for byte as recorded, without workers, with
// one and with several, along both of its paths: whole folders at once, and name by name for the
// largest files.
TEST(AnalyzeWalkGoldenTest, ResultOfAFixedTreeIsTheRecordedOne)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the folder no one may read is readable to root";
    AnalyzeFixture fixture;
    const std::string tree = buildTree(fixture);
    const std::int64_t unit = pageAllocation(fixture.folder());
    ASSERT_GT(unit, 0);

    struct Case {
        const char *golden;
        AnalyzeScanLimits limits;
    };
    const Case cases[] = {
        {"walk-default-limits.json", {}},
        {"walk-deep.json", {2'000'000, 512, 600, 20'000}},
        // Ends halfway down the chain, where the order of a folder's names and its subfolders shows.
        {"walk-entry-budget.json", {300, 512, 600, 20'000}},
    };
    for (const Case &c : cases) {
        const std::string golden = dataFolder() + "/" + c.golden;
        if (std::getenv("QUARNVEL_WRITE_GOLDEN")) {
            const GoldenRun run = scanTree(fixture, tree, c.limits, 0, 12, unit);
            std::ofstream(golden) << withoutRoot(
                json {{"scan", run.scan}, {"largest", run.largest}}.dump(1), fixture.root());
        }
        const json expected = json::parse(readAll(golden));
        // No worker, one, several, and as many as the machine has processors.
        for (const std::optional<unsigned> workers : {std::optional<unsigned>(0), std::optional<unsigned>(1),
                 std::optional<unsigned>(5), std::optional<unsigned>()}) {
            for (const int largest : {0, 12}) {
                SCOPED_TRACE(std::string(c.golden) + ", workers: " + (workers ? std::to_string(*workers) : "production")
                    + (largest ? ", keeping the largest files" : ""));
                const GoldenRun run = scanTree(fixture, tree, c.limits, workers, largest, unit);
                EXPECT_EQ(withoutRoot(run.scan.dump(1), fixture.root()), expected["scan"].dump(1) + "\n");
                if (largest) {
                    EXPECT_EQ(withoutRoot(run.largest.dump(1), fixture.root()), expected["largest"].dump(1) + "\n");
                }
            }
        }
    }
}

} // namespace
} // namespace quarnvel::test
