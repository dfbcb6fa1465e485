/*
 * Builds a temporary home and a scan configuration that points at it, runs real scans over it, and
 * reduces the results to paths relative to that home, so tests can compare them with plain
 * literals. The helpers that date or stretch files act on the real file system and have to run
 * before the scan that should see them. A new scanner is built from the public configuration for
 * each scan, so a test may change that configuration between two scans.
 */
#include "CleanHomeFixture.h"

#include "clean/engine/CleanScanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

CleanHomeFixture::CleanHomeFixture()
{
    configuration.home = home.path();
    configuration.roots = CleanScanConfiguration::defaultRoots(home.path());
    configuration.includesSimulatorCatalog = false;
    configuration.includesSupplementalCatalog = false;
}

void CleanHomeFixture::enableSupplementalCatalog()
{
    configuration.includesSupplementalCatalog = true;
    CleanSupplementalEnvironment environment;
    environment.uid = ::getuid();
    // The scan then measures ages against the same live clock that age() counts back from.
    environment.now = [] { return std::chrono::system_clock::now(); };
    environment.applicationIsInstalled = [](const std::string &) -> std::optional<bool> { return true; };
    environment.activeBundleIDs = [] { return std::set<std::string> {}; };
    configuration.supplementalEnvironment = environment;
}

void CleanHomeFixture::age(const std::string &relative, std::int64_t ageSeconds) const
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t when = std::chrono::duration_cast<std::chrono::seconds>(now).count() - ageSeconds;
    // Access and modification time get the same value, and the no-follow flag dates a link itself
    // instead of its target.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << relative;
}

void CleanHomeFixture::sparse(const std::string &relative, std::int64_t bytes) const
{
    // Extending the five written bytes leaves a hole, so the logical size is reached with hardly
    // any blocks allocated.
    home.writeFile(relative, "line\n");
    ASSERT_EQ(::truncate((home / relative).c_str(), bytes), 0) << relative;
}

CleanScanResult CleanHomeFixture::scan() const
{
    auto result = CleanScanner(configuration).scan();
    EXPECT_TRUE(result) << result.error().message();
    // After a failure the caller carries on with an empty result, so it should assert on an item
    // before using it.
    return result ? std::move(*result) : CleanScanResult {};
}

// The pointer leads into result.items, so the result has to outlive it; nullptr means that no item
// has exactly this path.
const CleanItem *CleanHomeFixture::item(const CleanScanResult &result, const std::string &path)
{
    for (const CleanItem &item : result.items) {
        if (item.url == path)
            return &item;
    }
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> CleanHomeFixture::issues(const CleanScanResult &result) const
{
    std::vector<std::pair<std::string, std::string>> found;
    // The slash keeps a sibling such as /t/home2 from passing as inside /t/home.
    const std::string prefix = home.path() + "/";
    for (const CleanScanIssue &issue : result.issues) {
        const bool inside = issue.path.starts_with(prefix);
        found.emplace_back(inside ? issue.path.substr(prefix.size()) : issue.path, issue.message);
    }
    return found;
}

std::vector<std::string> CleanHomeFixture::items(const CleanScanResult &result) const
{
    std::vector<std::string> found;
    // Assumes item paths below the home: with home /h, /h/.cache/pip loses three characters and
    // becomes .cache/pip.
    for (const CleanItem &item : result.items)
        found.push_back(item.url.substr(home.path().size() + 1));
    return found;
}

} // namespace quarnvel::test

namespace quarnvel::test {

std::map<std::string, std::string> CleanHomeFixture::tree(const std::string &relative) const
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    const fs::path base = home / relative;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = fs::relative(it->path(), base).string();
        // Links are tested first because is_directory() follows them and would report a link to a
        // folder as a folder.
        if (it->is_symlink())
            entries[name] = "link:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "dir";
        else
            entries[name] = "file:" + home.readFile(relative + "/" + name);
    }
    return entries;
}

} // namespace quarnvel::test
