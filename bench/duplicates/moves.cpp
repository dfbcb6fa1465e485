// A removal's moves into a Trash that already holds every numbered name of the files' names,
// beside the same moves into an empty Trash: 1,000 files planned for Recover, then moved one
// by one as the Duplicates page moves them. Two shapes of input:
//   regular  1,000 files named video.mp4, each alone in a folder of its own, of 4 KiB;
//   varied   1,000 files placed through a home-shaped tree (skewed fan-out and depth), most
//            named video.mp4, some with a name that is not UTF-8 or is cut to fit the Trash,
//            empty, sparse, hard-linked or the target of a symbolic link.
// Prints the best of ROUNDS rounds (default 3) of the moves alone, each round on fresh files.
//   duplicates_moves FOLDER [ROUNDS]   builds the homes inside FOLDER and removes them
#include "finders/engine/DuplicateRemoval.h"
#include "foundation/Date.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "../support/FolderAndRounds.h"
#include "../support/PlantedFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

namespace fs = std::filesystem;

constexpr int filesMoved = 1'000;
constexpr std::int64_t treeFolders = 3'000;
constexpr std::uint64_t homeShapedSeed = 41;

enum class Shape { regular, varied };
enum class Trash { empty, full };

std::vector<std::string> namesOf(Shape shape)
{
    if (shape == Shape::regular)
        return {"video.mp4"};
    return {"video.mp4", "vid\xe9o.mp4", std::string(232, 'v') + " holiday video.mp4"};
}

// The files to move, made below home in the given shape.
std::vector<DuplicateFile> makeFiles(const fs::path &home, Shape shape)
{
    const std::vector<std::string> names = namesOf(shape);
    std::vector<DuplicateFile> files;
    if (shape == Shape::regular) {
        for (int i = 0; i < filesMoved; ++i) {
            const fs::path folder = home / "files" / std::to_string(i);
            fs::create_directories(folder);
            bench::writeFile(folder / names[0], 4096);
            files.push_back(bench::listedFile(folder / names[0]));
        }
        return files;
    }
    const std::vector<fs::path> folders = bench::homeShapedFolders(home / "tree", treeFolders, homeShapedSeed);
    for (std::size_t f = 0; f < folders.size() && files.size() < filesMoved; ++f) {
        const std::size_t i = files.size();
        // Seven in ten take the common name, the rest the odd ones.
        const std::string &name = names[i % 10 < 7 ? 0 : 1 + i % 2];
        const fs::path path = folders[f] / name;
        std::error_code error;
        if (fs::symlink_status(path, error).type() != fs::file_type::not_found)
            continue;
        switch (i % 5) {
        case 0:
            bench::writeFile(path, 0);
            break;
        case 1:
            bench::writeFile(path, 0);
            fs::resize_file(path, std::uintmax_t {1} << 30);
            break;
        case 2:
            bench::writeFile(path, 4096);
            fs::create_hard_link(path, folders[f] / ("linked " + std::to_string(i)), error);
            break;
        case 3:
            bench::writeFile(path, 4096);
            fs::create_symlink(name, folders[f] / ("shortcut " + std::to_string(i)), error);
            break;
        default:
            bench::writeFile(path, 100 + i * 37 % 8000);
        }
        files.push_back(bench::listedFile(path));
    }
    if (files.size() < filesMoved) {
        std::fprintf(stderr, "the home-shaped tree has too few folders\n");
        std::exit(1);
    }
    return files;
}

// Seconds for the moves alone, after the plan is recorded, in a fresh home below root.
double moveOnce(const fs::path &root, Shape shape, Trash trash)
{
    const fs::path home = root / "home";
    const fs::path trashFolder = home / ".local/share/Trash";
    fs::create_directories(trashFolder / "files");
    fs::create_directories(trashFolder / "info");
    fs::create_directories(home / ".local/share/Quarnvel");
    fs::permissions(trashFolder, fs::perms::owner_all);
    if (trash == Trash::full) {
        for (const std::string &name : namesOf(shape)) {
            for (unsigned n = 1; n <= trashNameAttempts; ++n)
                bench::writeFile(trashFolder / "info" / (trashCandidate(name, n, ".") + ".trashinfo"), 0);
        }
    }
    const std::vector<DuplicateFile> files = makeFiles(home, shape);
    const TrashLocation location(trashFolder, ::getuid(), "/proc/self/mountinfo");
    RecoveryRecorder recovery(
        "Duplicates", home / ".local/share/Quarnvel/Recovery.json", RecoveryJournal::trash(location));
    const auto paths = DuplicateRemoval::plannedPaths(location, home, files);
    std::vector<RecoveryMove> planned;
    for (std::size_t i = 0; i < files.size(); ++i)
        planned.push_back({files[i].path, paths[i].value_or(""), files[i].size});
    if (!recovery.plan(planned)) {
        std::fprintf(stderr, "the plan could not be recorded\n");
        std::exit(1);
    }
    const DuplicateRemoval::Mover mover = DuplicateRemoval::trashMover(location, home);
    int moved = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto done = mover(files[i],
            [&](const std::string &original, const std::string &trashed) {
                return recovery.announce({original, trashed, files[i].size});
            },
            paths[i].value_or(""), {});
        if (done && *done) {
            recovery.add({files[i].path, **done, files[i].size});
            ++moved;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    recovery.finish();
    if (moved != filesMoved) {
        std::fprintf(stderr, "only %d of %d files moved\n", moved, filesMoved);
        std::exit(1);
    }
    fs::remove_all(root);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    const auto [folder, rounds] = bench::folderAndRounds(argc, argv, "duplicates-moves", 3);
    std::printf("%-8s %8s %14s %14s %12s\n", "shape", "files", "empty Trash s", "full Trash s", "full/empty");
    for (const Shape shape : {Shape::regular, Shape::varied}) {
        double best[2] = {1e9, 1e9};
        for (int round = 0; round < rounds; ++round) {
            for (const Trash trash : {Trash::empty, Trash::full}) {
                const int index = trash == Trash::full ? 1 : 0;
                best[index] = std::min(best[index], moveOnce(folder, shape, trash));
            }
        }
        std::printf("%-8s %8d %14.3f %14.3f %12.2f\n", shape == Shape::regular ? "regular" : "varied", filesMoved,
            best[0], best[1], best[1] / best[0]);
    }
    fs::remove_all(folder);
    return 0;
}
