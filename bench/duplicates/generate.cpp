// Writes a seeded tree of regular files for the duplicate benchmark: small files of a few
// shared sizes (some copied, most unique), exact copies from 1 MB to 200 MB, and same-size
// near-copies that differ only at the start, in the middle or at the end. Hidden folders,
// hard links and symbolic links are mixed in. Prints the files and bytes written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// The same content id always gives the same bytes; flip changes one byte at that offset.
struct Content {
    std::uint64_t id;
    std::int64_t size;
    std::int64_t flip = -1;
};

std::int64_t totalBytes = 0;
long totalFiles = 0;

void write(const fs::path &path, const Content &content)
{
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    static std::vector<std::uint64_t> buffer(1 << 17); // 1 MiB
    Random random {content.id * 0x2545f4914f6cdd1dULL + 1};
    for (std::int64_t offset = 0; offset < content.size;) {
        for (auto &word : buffer)
            word = random.next();
        const auto chunk = static_cast<std::int64_t>(std::min<std::int64_t>(content.size - offset, 1 << 20));
        auto *bytes = reinterpret_cast<unsigned char *>(buffer.data());
        if (content.flip >= offset && content.flip < offset + chunk)
            bytes[content.flip - offset] ^= 0x5a;
        if (::write(fd, bytes, static_cast<std::size_t>(chunk)) != chunk) {
            std::perror(path.c_str());
            std::exit(1);
        }
        offset += chunk;
    }
    ::close(fd);
    totalBytes += content.size;
    ++totalFiles;
}

std::string folder(Random &random, bool hidden = false)
{
    const std::string top = (hidden ? ".cache-" : "d") + std::to_string(random.below(30));
    return top + "/s" + std::to_string(random.below(40));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [FILES] [SEED]\n", argv[0]);
        return 64;
    }
    const fs::path root = argv[1];
    const long files = argc > 2 ? std::atol(argv[2]) : 100000;
    Random random {argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2026};
    std::uint64_t nextId = 1;
    const double scale = static_cast<double>(files) / 100000.0;

    // Large exact copies, 1 MB to 200 MB, two or three of each.
    const int largeGroups = std::max(2, static_cast<int>(24 * scale));
    for (int g = 0; g < largeGroups; ++g) {
        const double share = largeGroups > 1 ? static_cast<double>(g) / (largeGroups - 1) : 0;
        const Content content {nextId++, static_cast<std::int64_t>(1e6 * std::pow(200.0, share))};
        const int copies = 2 + static_cast<int>(random.below(2));
        for (int c = 0; c < copies; ++c)
            write(root / folder(random, c == 2) / ("large-" + std::to_string(g) + "-" + std::to_string(c) + ".bin"),
                content);
    }
    // Near-copies of equal size: one byte differs at the start, in the middle or at the end.
    const int nearGroups = std::max(3, static_cast<int>(15 * scale));
    for (int g = 0; g < nearGroups; ++g) {
        const auto size = static_cast<std::int64_t>(1e6 * std::pow(100.0, static_cast<double>(g) / nearGroups));
        const std::int64_t flips[] = {10, size / 2, size - 10};
        Content base {nextId++, size};
        write(root / folder(random) / ("near-" + std::to_string(g) + "-a.bin"), base);
        base.flip = flips[g % 3];
        write(root / folder(random) / ("near-" + std::to_string(g) + "-b.bin"), base);
    }

    // Small files of 31 shared sizes, so that many sizes collide; one in twenty is a copy.
    std::vector<Content> small;
    long written = totalFiles;
    for (long i = written; i < files; ++i) {
        const bool copy = !small.empty() && random.below(20) == 0;
        const Content content = copy ? small[random.below(small.size())]
                                     : Content {nextId++, 1024 + 512 * static_cast<std::int64_t>(random.below(31))};
        if (!copy)
            small.push_back(content);
        write(root / folder(random, random.below(10) == 0) / ("f" + std::to_string(i) + ".dat"), content);
    }

    // A few hard links (never duplicates of their own file) and symbolic links (never followed).
    for (int i = 0; i < 50; ++i) {
        const fs::path target = root / "links" / ("target-" + std::to_string(i) + ".dat");
        write(target, small[random.below(small.size())]);
        fs::create_hard_link(target, root / "links" / ("hard-" + std::to_string(i) + ".dat"));
        fs::create_symlink(target, root / "links" / ("soft-" + std::to_string(i) + ".dat"));
    }
    std::printf("%ld files, %.2f GB\n", totalFiles, static_cast<double>(totalBytes) / 1e9);
    return 0;
}
