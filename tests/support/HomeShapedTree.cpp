/*
 * Builds a pseudo-random directory tree on disk and reports what it holds. The work goes in passes
 * over one vector of folder records: folders first, then files, then hard and symbolic links, and
 * last the statistics from the entry counts gathered on the way. The random draws share one seeded
 * engine, so adding, dropping or reordering a draw changes what a given seed builds from there on.
 * A failed system call ends the run with the path and the errno text, and what was made until then
 * stays on disk.
 */
#include "support/HomeShapedTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel::test {

namespace {

constexpr int deepest = 20;
// A share of all folders below the root, though only folders without subfolders can be empty;
// makeHomeShapedTree converts it into a chance per such folder.
constexpr double emptyShare = 0.13;
constexpr double hardLinkShare = 0.01;
constexpr double symlinkShare = 0.01;
constexpr std::int64_t filesPerSparseFile = 3000;
// Also the length of the buffer makeFile writes from, so a file's byte count must stay within it.
constexpr std::size_t largestWritten = 1 << 20;

const char *const fileStems[] = {"notes", "IMG_", "report", "index", "data", "Screenshot ", "track", "main", "README",
    "config", "cache", "photo", "draft", "invoice", "module"};
const char *const extensions[]
    = {".txt", ".jpg", ".pdf", ".js", ".json", ".png", ".mp3", ".cpp", "", ".md", ".conf", ".bin", ".log", ".py"};
const char *const folderStems[] = {"src", "Documents", "node_modules", "build", "Pictures", "2019", "project", "lib",
    "assets", "tmp", "Music", "cache", "old", "test", "share"};
// Composed and decomposed accents, CJK, and names in a legacy 8-bit encoding.
const char *const unicodeStems[]
    = {"caf\xC3\xA9", "\u00DCbersicht", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "re\xCC\x81sume\xCC\x81"};
const char *const legacyStems[] = {"caf\xE9", "\xFF\xFEraw", "na\xEFve"};

// Folders refer to their parent by index in the vector, which stays valid when the vector grows;
// the root is index 0 with parent -1.
struct Folder {
    std::int64_t parent = -1;
    int depth = 0;
    std::string path;
    std::int64_t subfolders = 0;
    // Counts direct children of all kinds: subfolders, files and the links added later.
    std::int64_t entries = 0;
    // Decided in the file pass; the link pass then skips the folder so that it stays empty.
    bool empty = false;
};

class Generator {
public:
    Generator(std::uint64_t seed)
        : m_random(seed)
    {
    }

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(m_random); }
    std::int64_t below(std::int64_t count)
    {
        // Both ends are inclusive, so results run from 0 to count - 1 and count must be at least
        // 1.
        return std::uniform_int_distribution<std::int64_t>(0, count - 1)(m_random);
    }
    template <typename T, std::size_t N> const char *pick(T (&stems)[N]) { return stems[below(N)]; }

    // Unique in the whole tree: every name carries a serial number.
    std::string name(bool folder)
    {
        std::string text;
        if (uniform() < 0.08)
            text.push_back('.');
        const double kind = uniform();
        // One draw picks the stem list: 0.01 gives a Unicode stem, 0.032 a legacy one, and 0.5 a
        // plain folder or file stem.
        text.append(kind < 0.03 ? pick(unicodeStems)
                : kind < 0.035  ? pick(legacyStems)
                : folder        ? pick(folderStems)
                                : pick(fileStems));
        text.push_back('-');
        text.append(std::to_string(m_serial++));
        if (!folder)
            text.append(pick(extensions));
        return text;
    }

    std::mt19937_64 &random() { return m_random; }

private:
    std::mt19937_64 m_random;
    std::int64_t m_serial = 0;
};

std::string failure(const std::string &path)
{
    // Reads errno, so call it before anything else can overwrite the failed call's value.
    return path + ": " + std::strerror(errno);
}

// Folders attach mostly to a parent in proportion to the folders it already holds, as homes
// grow: a few folders hold many, most hold none.
std::expected<std::vector<Folder>, std::string> makeFolders(
    const std::string &root, std::int64_t count, Generator &generator)
{
    std::vector<Folder> folders {{-1, 0, root}};
    // Holds a folder's index once for itself and once per subfolder. After the first folder goes
    // under the root it is {0, 0, 1}, so the root is drawn two times out of three.
    std::vector<std::int64_t> weighted {0};
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
        return std::unexpected(failure(root));
    for (std::int64_t i = 1; i < count; ++i) {
        std::int64_t parent = generator.uniform() < 0.15
            ? generator.below(i)
            : weighted[static_cast<std::size_t>(generator.below(static_cast<std::int64_t>(weighted.size())))];
        // A parent at depth 20 is swapped for its own parent at 19, so new folders never go deeper
        // than 20.
        while (folders[static_cast<std::size_t>(parent)].depth >= deepest)
            parent = folders[static_cast<std::size_t>(parent)].parent;
        // This reference is into the vector, so it must not be used after the push_back below,
        // which may move the elements.
        Folder &above = folders[static_cast<std::size_t>(parent)];
        ++above.subfolders;
        ++above.entries;
        Folder folder {parent, above.depth + 1, above.path + "/" + generator.name(true)};
        // Unlike the root, an existing folder is an error here, so the same seed can't fill the
        // same root twice.
        if (::mkdir(folder.path.c_str(), 0755) != 0)
            return std::unexpected(failure(folder.path));
        folders.push_back(std::move(folder));
        weighted.push_back(parent);
        weighted.push_back(i);
    }
    return folders;
}

std::expected<void, std::string> makeFile(const std::string &path, std::size_t bytes, bool sparse, Generator &generator)
{
    static const std::string content(largestWritten, 'q');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(failure(path));
    // A short write counts as a failure too.
    bool written = bytes == 0 || ::write(fd, content.data(), bytes) == static_cast<ssize_t>(bytes);
    if (written && sparse) {
        // Mostly a hole: a few blocks somewhere in up to 4 GiB.
        const auto size = static_cast<off_t>(1 << 20) + generator.below(std::int64_t {4} << 30);
        // The size is at least 1 MiB, so truncating never cuts the bytes written above, and the
        // block at the middle lies inside the file.
        written = ::ftruncate(fd, size) == 0 && ::pwrite(fd, content.data(), 4096, size / 2) == 4096;
    }
    // The message is taken before close, which may change errno.
    const std::string error = written ? "" : failure(path);
    ::close(fd);
    if (!written)
        return std::unexpected(error);
    return {};
}

} // namespace

std::string HomeShapedTreeFacts::text() const
{
    char buffer[320];
    // Inside this member function, deepest is the measured field, not the constant above. The size
    // argument makes snprintf cut an overlong text instead of overrunning the buffer.
    std::snprintf(buffer, sizeof buffer,
        "%lld entries: %lld folders (%lld empty), %lld files (%lld sparse), %lld extra hard-link names, %lld symbolic "
        "links; median %lld entries per folder, mean depth %.1f, deepest %d",
        static_cast<long long>(entries()), static_cast<long long>(folders), static_cast<long long>(emptyFolders),
        static_cast<long long>(files), static_cast<long long>(sparseFiles), static_cast<long long>(hardLinks),
        static_cast<long long>(symlinks), static_cast<long long>(medianEntries), meanDepth, deepest);
    return buffer;
}

std::expected<HomeShapedTreeFacts, std::string> makeHomeShapedTree(
    const std::string &root, std::int64_t folderCount, std::uint64_t seed)
{
    Generator generator(seed);
    auto made = makeFolders(root, std::max<std::int64_t>(folderCount, 1), generator);
    if (!made)
        return std::unexpected(made.error());
    std::vector<Folder> &folders = *made;
    HomeShapedTreeFacts facts;
    // The root is left out: a folderCount of 100 makes 99 folders below it.
    facts.folders = static_cast<std::int64_t>(folders.size()) - 1;

    const auto leaves = std::count_if(
        folders.begin() + 1, folders.end(), [](const Folder &folder) { return folder.subfolders == 0; });
    // Scales the share to the leaves: with 1000 folders, 650 of them leaves, 130 should be empty,
    // which is a chance of 0.2 per leaf.
    const double emptyLeaf = leaves > 0 ? std::min(1.0, emptyShare * static_cast<double>(facts.folders) / leaves) : 0;
    // Entries per folder: median three, a long tail of large folders.
    std::lognormal_distribution<double> fileCount(std::log(3.0), 1.6);
    // The median size is 500 bytes, since a lognormal's median is e to its first parameter.
    std::lognormal_distribution<double> fileSize(std::log(500.0), 1.6);
    std::vector<std::string> linkTargets;
    for (std::size_t index = 1; index < folders.size(); ++index) {
        Folder &folder = folders[index];
        folder.empty = folder.subfolders == 0 && generator.uniform() < emptyLeaf;
        if (folder.empty) {
            ++facts.emptyFolders;
            continue;
        }
        auto files = std::min<std::int64_t>(20'000, static_cast<std::int64_t>(fileCount(generator.random())));
        // The draw can round down to 0. A leaf gets one file anyway, so that only the leaves
        // chosen above end up empty.
        if (folder.subfolders == 0)
            files = std::max<std::int64_t>(files, 1);
        for (std::int64_t i = 0; i < files; ++i) {
            const std::string path = folder.path + "/" + generator.name(false);
            const auto bytes = generator.uniform() < 0.15
                ? 0
                : std::min<std::size_t>(largestWritten, static_cast<std::size_t>(fileSize(generator.random())));
            const bool sparse = generator.below(filesPerSparseFile) == 0;
            if (auto file = makeFile(path, bytes, sparse, generator); !file)
                return std::unexpected(file.error());
            facts.sparseFiles += sparse ? 1 : 0;
            // Sets aside about 2% of the files as targets for the links made later.
            if (generator.uniform() < hardLinkShare + symlinkShare)
                linkTargets.push_back(path);
        }
        folder.entries += files;
        facts.files += files;
    }

    // Extra names and links go only into folders that hold something already.
    std::vector<std::size_t> filled;
    for (std::size_t index = 1; index < folders.size(); ++index) {
        if (!folders[index].empty)
            filled.push_back(index);
    }
    // Keeps the range for anyFilled from being empty.
    if (filled.empty())
        filled.push_back(0);
    const auto anyFilled = [&]() -> Folder & {
        return folders[filled[static_cast<std::size_t>(generator.below(static_cast<std::int64_t>(filled.size())))]];
    };
    // Links are not part of this total. The products are truncated, so 5050 folders and files
    // allow 50 links of each kind, and fewer than 100 allow none.
    const auto total = static_cast<double>(facts.folders + facts.files);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(total * hardLinkShare) && !linkTargets.empty(); ++i) {
        const std::string &target
            = linkTargets[static_cast<std::size_t>(generator.below(static_cast<std::int64_t>(linkTargets.size())))];
        Folder &folder = anyFilled();
        const std::string path = folder.path + "/" + generator.name(false);
        if (::link(target.c_str(), path.c_str()) != 0)
            return std::unexpected(failure(path));
        ++folder.entries;
        ++facts.hardLinks;
    }
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(total * symlinkShare); ++i) {
        Folder &folder = anyFilled();
        const std::string path = folder.path + "/" + generator.name(false);
        std::string target;
        // The kinds take turns, so they come out in nearly equal numbers. Targets built from root
        // need it to be absolute, because a relative target is resolved from the link's own
        // folder.
        switch (i % 6) {
        case 0:
            target = linkTargets.empty() ? "nowhere" : linkTargets[static_cast<std::size_t>(i) % linkTargets.size()];
            break;
        case 1:
            target = anyFilled().path;
            break;
        case 2:
            target = "missing-" + std::to_string(i);
            break;
        case 3:
            target = ".";
            break;
        case 4:
            // From depth 1, ".." is already the root and "../.." would leave the tree, so the
            // longer form starts at depth 2.
            target = folder.depth > 1 ? "../.." : "..";
            break;
        default:
            target = path; // a loop of one
            break;
        }
        if (::symlink(target.c_str(), path.c_str()) != 0)
            return std::unexpected(failure(path));
        ++folder.entries;
        ++facts.symlinks;
    }

    std::vector<std::int64_t> entries;
    double depths = 0;
    for (std::size_t index = 1; index < folders.size(); ++index) {
        entries.push_back(folders[index].entries);
        depths += folders[index].depth;
        facts.deepest = std::max(facts.deepest, folders[index].depth);
    }
    if (!entries.empty()) {
        // Only the middle element has to be in its place, so no full sort is needed. For an even
        // count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
        std::nth_element(
            entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2), entries.end());
        facts.medianEntries = entries[entries.size() / 2];
        facts.meanDepth = depths / static_cast<double>(entries.size());
    }
    return facts;
}

} // namespace quarnvel::test
