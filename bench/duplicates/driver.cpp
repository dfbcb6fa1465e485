// The duplicate benchmark's helpers:
//   home ROOT FOLDERS LEVELS a home-shaped tree of FOLDERS folders with a chain of LEVELS
//                            levels in Documents (see DeepHome.h)
//   scan ROOT OUT            runs our finder over ROOT and writes its groups to OUT, a path a
//                            line and a blank line after each group (the jdupes form); prints
//                            the seconds until the listing's last report, the most descriptors
//                            open at a report, and the paths skipped
//   measure OUT CMD ARGS...  runs CMD with its output in OUT and prints "seconds peak_kib"
//   compare OURS OTHER FORM  compares two group lists by file identity (so any one of a set
//                            of hard links stands for it); FORM is "blocks" or "rdfind";
//                            prints "same" or what differs, and how many paths could not be
//                            identified; exit status 1 unless every path was and they agree
#include "../support/DeepHome.h"
#include "../support/MeasuredCommand.h"
#include "finders/engine/DuplicateFinder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using Identity = std::pair<dev_t, ino_t>;
using Groups = std::set<std::set<Identity>>;

int scan(const std::string &root, const std::string &out)
{
    const DuplicateFinder finder({root}, 1, 2'000'000, "/nonexistent", ::getuid());
    const auto started = std::chrono::steady_clock::now();
    double listed = 0;
    std::size_t mostOpen = 0;
    auto result = finder.scan(
        [&](const DuplicateScanProgress &progress) {
            if (progress.phase != DuplicateScanProgress::Phase::listing)
                return;
            listed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const auto open = static_cast<std::size_t>(std::distance(
                std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
            mostOpen = std::max(mostOpen, open);
        },
        {});
    if (!result)
        return 1;
    std::printf("%.3f %zu %zu\n", listed, mostOpen, result->skipped.size());
    std::ofstream file(out);
    RelativePathSpeller paths; // each path by the difference from the one before
    for (const DuplicateGroup &group : result->groups) {
        for (const DuplicateCopy &copy : group.files)
            file << paths.text(copy.folder.get(), copy.file.path) << '\n';
        file << '\n';
    }
    return 0;
}

// The identities of the paths a tool printed. A path longer than the system takes is reached
// through one pinned folder that moves from path to path: down by name without following
// links, up by "..", so paths that come sorted cost a few steps each. What cannot be reached
// is counted, never dropped in silence.
class Identities {
public:
    Identities() = default;
    Identities(const Identities &) = delete;
    Identities &operator=(const Identities &) = delete;
    ~Identities() { reset(); }

    std::optional<Identity> of(const std::string &path)
    {
        const auto known = m_known.find(path);
        if (known != m_known.end())
            return known->second;
        ++m_asked;
        std::optional<Identity> found = lookUp(path);
        if (!found)
            ++m_unreached;
        m_known.emplace(path, found);
        return found;
    }

    // Every path of the file first, in sorted order, so the pinned folder moves little.
    void prepare(const std::string &file)
    {
        std::set<std::string> paths;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty())
                paths.insert(line);
        }
        for (const std::string &path : paths)
            (void)of(path);
    }

    [[nodiscard]] std::size_t asked() const { return m_asked; }
    [[nodiscard]] std::size_t unreached() const { return m_unreached; }

private:
    std::optional<Identity> lookUp(const std::string &path)
    {
        struct stat info { };
        if (::lstat(path.c_str(), &info) == 0)
            return Identity {info.st_dev, info.st_ino};
        if (errno != ENAMETOOLONG || !path.starts_with('/'))
            return std::nullopt;
        std::vector<std::string> components;
        for (std::size_t start = 1; start <= path.size();) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            components.push_back(path.substr(start, slash - start));
            start = slash + 1;
        }
        const std::string name = components.back();
        components.pop_back();
        if (!moveTo(components) || ::fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        return Identity {info.st_dev, info.st_ino};
    }

    bool moveTo(const std::vector<std::string> &folders)
    {
        if (m_fd < 0) {
            m_fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_fd < 0)
                return false;
        }
        const auto common = static_cast<std::size_t>(std::ranges::mismatch(m_at, folders).in1 - m_at.begin());
        while (m_at.size() > common) {
            if (!step(".."))
                return false;
            m_at.pop_back();
        }
        for (std::size_t i = common; i < folders.size(); ++i) {
            if (!step(folders[i].c_str()))
                return false;
            m_at.push_back(folders[i]);
        }
        return true;
    }

    bool step(const char *name)
    {
        const int next = ::openat(m_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            reset();
            return false;
        }
        ::close(m_fd);
        m_fd = next;
        return true;
    }

    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_at.clear();
    }

    int m_fd = -1;
    std::vector<std::string> m_at; // the pinned folder's components
    std::map<std::string, std::optional<Identity>> m_known;
    std::size_t m_asked = 0;
    std::size_t m_unreached = 0;
};

// Paths one a line, groups separated by blank lines.
Groups blocks(const std::string &file, Identities &identities)
{
    identities.prepare(file);
    Groups groups;
    std::ifstream in(file);
    std::set<Identity> group;
    std::string line;
    const auto flush = [&] {
        if (group.size() >= 2)
            groups.insert(group);
        group.clear();
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
        } else if (auto id = identities.of(line)) {
            group.insert(*id);
        }
    }
    flush();
    return groups;
}

// rdfind's results.txt: "duptype id depth size device inode priority name", the id of
// every member of a set equal up to its sign.
Groups rdfind(const std::string &file, Identities &identities)
{
    std::map<long long, std::set<Identity>> byId;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string type, depth, size, device, inode, priority;
        long long id = 0;
        fields >> type >> id >> depth >> size >> device >> inode >> priority;
        std::string name;
        std::getline(fields, name);
        name.erase(0, name.find_first_not_of(' '));
        if (auto identityOf = identities.of(name))
            byId[std::llabs(id)].insert(*identityOf);
    }
    Groups groups;
    for (auto &[id, members] : byId)
        if (members.size() >= 2)
            groups.insert(members);
    return groups;
}

int compare(const std::string &ours, const std::string &other, const std::string &form)
{
    Identities identities;
    const Groups a = blocks(ours, identities);
    const Groups b = form == "rdfind" ? rdfind(other, identities) : blocks(other, identities);
    std::vector<std::set<Identity>> onlyOurs, onlyTheirs;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyTheirs));
    // A path that could not be identified leaves its group unproven either way.
    const std::string unreached = identities.unreached() == 0 ? std::string()
                                                              : "; " + std::to_string(identities.unreached()) + " of "
            + std::to_string(identities.asked()) + " paths could not be compared";
    if (onlyOurs.empty() && onlyTheirs.empty()) {
        std::printf("%s (%zu groups)%s\n", unreached.empty() ? "same" : "unproven", a.size(), unreached.c_str());
        return unreached.empty() ? 0 : 1;
    }
    std::printf("differ: %zu groups only ours, %zu only theirs (of %zu / %zu)%s\n", onlyOurs.size(), onlyTheirs.size(),
        a.size(), b.size(), unreached.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "home") == 0) {
        std::printf("%s\n", bench::makeDeepHome(argv[2], std::atol(argv[3]), std::atoi(argv[4]), 33).c_str());
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "scan") == 0)
        return scan(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "measure") == 0)
        return bench::measureCommand(argv[2], argv + 3);
    if (argc >= 5 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
        "usage: %s home ROOT FOLDERS LEVELS | scan ROOT OUT | measure OUT CMD... | compare OURS OTHER blocks|rdfind\n",
        argv[0]);
    return 64;
}
