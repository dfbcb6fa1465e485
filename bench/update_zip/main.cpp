// update_zip generate DIR SHAPE MIB FILES  writes a seeded tree of FILES files, about MIB MiB
// update_zip extract ZIP TEMPORARY           preflight and extraction into a new stage in TEMPORARY
// update_zip measure OUT CMD ARGS...         runs CMD with its output in OUT and prints "seconds peak_kib"
// update_zip graph ENTRIES                   link-graph validation of a plain and of a deep, linked
//                                            namespace of ENTRIES entries: "plain_s linked_s ratio"
#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPreparedExtraction.h"

#include "../support/MeasuredCommand.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace quarnvel;
namespace fs = std::filesystem;

namespace {

// "regular": equal files of compressible text in even folders. "varied": a home-like mix of
// many small files and a few large ones, part random bytes, deeper folders, and links.
int generate(const fs::path &root, const std::string &shape, std::int64_t mib, int files)
{
    std::mt19937_64 random(42);
    const bool varied = shape == "varied";
    const std::int64_t total = mib << 20;
    std::lognormal_distribution<double> sizes(0.0, 2.0);
    std::string text;
    for (int i = 0; text.size() < (4 << 20); ++i)
        text += "line " + std::to_string(i) + " of a readable resource file\n";
    std::string noise(4 << 20, '\0');
    for (auto &byte : noise)
        byte = static_cast<char>(random());
    for (int i = 0; i < files; ++i) {
        const fs::path folder = varied ? root / ("d" + std::to_string(i % 37)) / ("e" + std::to_string(i % 11))
                                       : root / ("d" + std::to_string(i % 100));
        fs::create_directories(folder);
        std::int64_t size = total / files;
        if (varied)
            size = std::min<std::int64_t>(static_cast<std::int64_t>(size * sizes(random) / 7.4), 4 << 20);
        const std::string &source = varied && i % 3 == 0 ? noise : text;
        std::ofstream out(folder / ("f" + std::to_string(i)), std::ios::binary);
        for (std::int64_t left = size; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(source.size())));
            out.write(source.data(), static_cast<std::streamsize>(n));
            left -= static_cast<std::int64_t>(n);
        }
        if (varied && i % 500 == 0)
            fs::create_symlink("f" + std::to_string(i), folder / ("l" + std::to_string(i)));
    }
    return 0;
}

int extract(const std::string &zip, const std::string &temporary)
{
    char buffer[PATH_MAX];
    const std::string resolved = ::realpath(temporary.c_str(), buffer);
    const fs::path stage = fs::path(resolved) / "QuarnvelUpdateArtifact-5E4D3C2B-1A09-4F8E-9D7C-6B5A49382716";
    fs::create_directories(stage / "extracted");
    fs::permissions(stage, fs::perms::owner_all);
    fs::permissions(stage / "extracted", fs::perms::owner_all);
    std::ofstream(stage / ".update-owner") << "owner";
    auto pinned = AppsUpdateZipPinnedArchive::pin(zip);
    if (!pinned)
        return std::fprintf(stderr, "%s\n", pinned.error().message().c_str()), 1;
    const auto archive = std::make_shared<AppsUpdateZipPinnedArchive>(std::move(*pinned));
    auto extraction = AppsUpdateZipPreparedExtraction::create(archive, (stage / "extracted").string(), resolved);
    if (!extraction)
        return std::fprintf(stderr, "%s\n", extraction.error().message().c_str()), 1;
    auto manifest = AppsUpdateZip::preflight(*archive, 65534, std::int64_t {12} << 30);
    if (!manifest)
        return std::fprintf(stderr, "%s\n", manifest.error().message().c_str()), 1;
    (*extraction)->setManifest(std::move(*manifest));
    const auto done = (*extraction)->extract();
    if (!done)
        return std::fprintf(stderr, "%s\n", done.error().message().c_str()), 1;
    return 0;
}

// The link graph alone: plain names two levels deep, against names 128 levels deep of which
// half are top-level links to the other half, so each step resolves a long path.
int graph(std::size_t count)
{
    std::vector<AppsUpdateZipEntry> plain;
    std::vector<AppsUpdateZipEntry> linked;
    std::string deep;
    for (int level = 0; level < 127; ++level)
        deep += "a/";
    for (std::size_t i = 0; i < count; ++i) {
        AppsUpdateZipEntry file;
        file.name = "d" + std::to_string(i % 100) + "/f" + std::to_string(i);
        plain.push_back(file);
        if (i % 2 == 0) {
            file.name = deep + "f" + std::to_string(i);
        } else {
            file.name = "l" + std::to_string(i);
            file.kind = AppsUpdateZipEntry::Kind::symlink;
            file.linkTarget = deep + "f" + std::to_string(i - 1);
        }
        linked.push_back(file);
    }
    // The best of three runs of each, so the first run's set-up of the Unicode tables counts for neither.
    const auto seconds = [](const std::vector<AppsUpdateZipEntry> &entries) {
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            if (auto valid = AppsUpdateZip::validateNamespace(entries); !valid) {
                std::fprintf(stderr, "%s\n", valid.error().message().c_str());
                std::exit(1);
            }
            const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = run == 0 ? taken : std::min(best, taken);
        }
        return best;
    };
    const double plainSeconds = seconds(plain);
    const double linkedSeconds = seconds(linked);
    std::printf("%.3f %.3f %.2f\n", plainSeconds, linkedSeconds, linkedSeconds / plainSeconds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "generate") == 0)
        return generate(argv[2], argv[3], std::atoll(argv[4]), std::atoi(argv[5]));
    if (argc == 4 && std::strcmp(argv[1], "extract") == 0)
        return extract(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "graph") == 0)
        return graph(static_cast<std::size_t>(std::atoll(argv[2])));
    if (argc >= 4 && std::strcmp(argv[1], "measure") == 0)
        return bench::measureCommand(argv[2], argv + 3);
    std::fprintf(stderr, "usage: update_zip generate DIR SHAPE MIB FILES | extract ZIP TEMP | graph ENTRIES | measure OUT CMD...\n");
    return 2;
}
