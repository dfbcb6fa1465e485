// Writes a synthetic home with about 300,000 entries under the Clean catalogue's folders.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string numbered(const char *prefix, int number, const char *suffix = "")
{
    std::string name = prefix;
    name += std::to_string(number);
    name += suffix;
    return name;
}

// Folders of `width` entries, `depth` levels deep, with small files at the leaves.
long fill(const fs::path &root, int width, int depth, int &serial)
{
    fs::create_directories(root);
    long entries = 0;
    for (int i = 0; i < width; ++i) {
        if (depth > 0) {
            entries += 1 + fill(root / numbered("d", i), width, depth - 1, serial);
        } else {
            // Most cache entries are small; every fourth one is empty.
            std::ofstream(root / numbered("f", i, ".bin")) << std::string(++serial % 4 == 0 ? 0 : 100, 'x');
            ++entries;
        }
    }
    return entries;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 64;
    }
    const fs::path home = argv[1];
    int serial = 0;
    long entries = 0;
    // 60 application caches of 4,368 entries each in the generic cache folder.
    for (int app = 0; app < 60; ++app)
        entries += fill(home / "Library/Caches" / numbered("com.example.app", app), 16, 2, serial);
    entries += fill(home / "Library/Caches/Google/Chrome/Default/Cache", 24, 2, serial);
    entries += fill(home / ".npm/_cacache/content-v2", 20, 2, serial);
    entries += fill(home / "Library/Caches/Homebrew/downloads", 20, 2, serial);
    entries += fill(home / "Library/Developer/Xcode/DerivedData/App-abc/Build/Products", 16, 2, serial);
    entries += fill(home / "Library/Logs/App", 20, 1, serial);
    std::printf("%ld\n", entries);
    return 0;
}
