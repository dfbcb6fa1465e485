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
//                            prints "same" or what differs, exit status 1 when they differ
#include "finders/DuplicateFinder.h"

#include "../support/DeepHome.h"
#include "../support/MeasuredCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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
    for (const DuplicateGroup &group : result->groups) {
        for (const DuplicateFile &f : group.files)
            file << f.path << '\n';
        file << '\n';
    }
    return 0;
}

std::optional<Identity> identity(const std::string &path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return Identity {info.st_dev, info.st_ino};
}

// Paths one a line, groups separated by blank lines.
Groups blocks(const std::string &file)
{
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
        } else if (auto id = identity(line)) {
            group.insert(*id);
        }
    }
    flush();
    return groups;
}

// rdfind's results.txt: "duptype id depth size device inode priority name", the id of
// every member of a set equal up to its sign.
Groups rdfind(const std::string &file)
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
        if (auto identityOf = identity(name))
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
    const Groups a = blocks(ours);
    const Groups b = form == "rdfind" ? rdfind(other) : blocks(other);
    std::vector<std::set<Identity>> onlyOurs, onlyTheirs;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyTheirs));
    if (onlyOurs.empty() && onlyTheirs.empty()) {
        std::printf("same (%zu groups)\n", a.size());
        return 0;
    }
    std::printf("differ: %zu groups only ours, %zu only theirs (of %zu / %zu)\n", onlyOurs.size(), onlyTheirs.size(),
        a.size(), b.size());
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
    std::fprintf(stderr, "usage: %s home ROOT FOLDERS LEVELS | scan ROOT OUT | measure OUT CMD... | compare OURS OTHER blocks|rdfind\n", argv[0]);
    return 64;
}
