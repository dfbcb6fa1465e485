// The AI snapshot walk and the chat digest, warm, beside du -s and sha256sum.
//
//   ai_snapshot DIR   generate two cache trees of 50,000 entries (a regular one and one shaped
//                     like a real home) and 16 MiB of chat files (one file, and many of varied
//                     sizes) below DIR, then time each against its usual tool
//
// Targets: the walk within 3x du -s; the digest at least 90% of sha256sum's throughput.

#include "../support/BestOf.h"
#include "aitools/engine/AIToolFS.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarnvel;
using bench::bestOf;
using bench::toolSeconds;

constexpr int treeEntries = 50'000;
constexpr std::int64_t chatBytes = 16 << 20;

void makeFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void makeFile(const std::string &path, std::size_t bytes, char fill)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string contents(bytes, fill);
    if (fd < 0 || ::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// 50 folders of 999 small files each, plus the folders and the root: 50,000 entries.
void regularTree(const std::string &root)
{
    makeFolder(root);
    for (int d = 0; d < 50; ++d) {
        const std::string folder = root + "/shard" + std::to_string(d);
        makeFolder(folder);
        for (int f = 0; f < 999 && 1 + d * 1000 + f + 1 < treeEntries; ++f)
            makeFile(folder + "/entry" + std::to_string(f), 512, 'r');
    }
}

// Folders of varied depth and fan-out with files from empty to 64 KiB, like a browser cache
// or a package store: 50,000 entries in all.
void variedTree(const std::string &root)
{
    std::mt19937 random(7);
    makeFolder(root);
    std::vector<std::string> folders {root};
    int entries = 1;
    while (entries < treeEntries) {
        const std::string &parent = folders[random() % folders.size()];
        const int depth = static_cast<int>(std::count(parent.begin() + static_cast<long>(root.size()), parent.end(), '/'));
        if (random() % 12 == 0 && depth < 8) {
            const std::string folder = parent + "/d" + std::to_string(entries);
            makeFolder(folder);
            folders.push_back(folder);
        } else {
            const std::size_t size = random() % 5 == 0 ? random() % 65'536 : random() % 2'048;
            makeFile(parent + "/f" + std::to_string(entries) + ".bin", size, 'v');
        }
        ++entries;
    }
}

// One 16 MiB chat, and 16 MiB spread over chats from 1 KiB to 1 MiB.
std::vector<std::string> chats(const std::string &root)
{
    makeFolder(root);
    std::vector<std::string> names {"large.jsonl"};
    makeFile(root + "/large.jsonl", chatBytes, 'c');
    std::mt19937 random(11);
    std::int64_t left = chatBytes;
    for (int i = 0; left > 0; ++i) {
        const std::int64_t size = std::min<std::int64_t>(left, 1024 + random() % (1 << 20));
        names.push_back("chat" + std::to_string(i) + ".jsonl");
        makeFile(root + "/" + names.back(), static_cast<std::size_t>(size), 'j');
        left -= size;
    }
    return names;
}

template <typename T> T checked(AIToolResult<T> result, const char *what)
{
    if (!result) {
        std::fprintf(stderr, "%s refused: %s\n", what, result.error().message().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string home = argv[1];
    regularTree(home + "/regular");
    variedTree(home + "/varied");
    const std::vector<std::string> chatNames = chats(home + "/chats");
    ::sync();

    AIToolConfiguration configuration;
    configuration.home = home;
    configuration.uid = ::getuid();
    configuration.maximumEntries = AIToolConfiguration::applicationEntries;
    configuration.maximumTotalEntries = AIToolConfiguration::applicationTotalEntries;
    configuration.maximumMetadataBytes = AIToolConfiguration::productionMetadataBytes;
    configuration.now = systemNow;

    bool met = true;
    std::printf("%-38s %10s %10s %8s %8s\n", "shape", "ours s", "tool s", "ratio", "target");
    for (const char *shape : {"regular", "varied"}) {
        const std::string tree = home + "/" + shape;
        std::size_t records = 0;
        const auto walk = [&] {
            records = checked(AIToolFS::snapshot(tree, configuration, AIToolDigest::none), "snapshot").records.size();
        };
        walk(); // warm the caches
        const double ours = bestOf(5, walk);
        const double du = toolSeconds(5, {"du", "-s", tree});
        const double ratio = ours / du;
        met = met && ratio <= 3.0 && records == treeEntries;
        std::printf("%-38s %10.3f %10.3f %7.2fx %8s\n", (std::string("snapshot, ") + shape + " tree vs du -s").c_str(),
            ours, du, ratio, "<= 3x");
    }

    const auto parent = checked(AIToolFS::chain(home + "/chats"), "chain");
    const auto hashAll = [&](const std::vector<std::string> &names) {
        return [&, names] {
            for (const std::string &name : names)
                (void)checked(AIToolFS::sha256(parent.last(), name, chatBytes, configuration.uid), "digest");
        };
    };
    const std::vector<std::string> one {chatNames.front()};
    const std::vector<std::string> many(chatNames.begin() + 1, chatNames.end());
    for (const auto &[label, names] : {std::pair {"digest, one 16 MiB chat vs sha256sum", one},
             std::pair {"digest, varied chats vs sha256sum", many}}) {
        hashAll(names)();
        const double ours = bestOf(5, hashAll(names));
        std::vector<std::string> command {"sha256sum"};
        for (const std::string &name : names)
            command.push_back(home + "/chats/" + name);
        const double tool = toolSeconds(5, command);
        const double share = tool / ours; // our throughput as a share of the tool's
        met = met && share >= 0.9;
        std::printf("%-38s %10.3f %10.3f %7.0f%% %8s\n", label, ours, tool, share * 100, ">= 90%");
    }
    std::printf("chat files: %zu (16 MiB in each shape)\n", chatNames.size() - 1);
    return met ? 0 : 1;
}
