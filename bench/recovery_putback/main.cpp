// Put Back All of one removal of 2,000 items beside the removal itself: the items are moved
// into the Trash as the Duplicates page moves them (recorded for Recover: the plan, each path
// announced, the outcome), then put back as Recover's "Put Back All" does, counted in Activity.
// Two shapes of input:
//   flat         2,000 small files in one folder;
//   home-shaped  2,000 items placed through a home-shaped tree (skewed fan-out and depth): some
//                with a name that is not UTF-8 or is long, empty, sparse, hard-linked, or a
//                symbolic link moved itself.
// Prints the best of ROUNDS rounds (default 3) of each, each round on fresh items, and the ratio.
//   recovery_putback_bench FOLDER [ROUNDS]   builds the homes inside FOLDER and removes them
#include "finders/engine/DuplicateRemoval.h"
#include "foundation/ActivityLog.h"
#include "foundation/CountedPutBack.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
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

constexpr int itemsMoved = 2'000;
constexpr std::int64_t treeFolders = 4'000;
constexpr std::uint64_t homeShapedSeed = 43;

enum class Shape { flat, homeShaped };

struct Seconds {
    double removal = 1e9;
    double putBack = 1e9;
};

bool anything(const DuplicateFile &, const RawStat &)
{
    return true;
}

std::vector<DuplicateFile> makeItems(const fs::path &home, Shape shape)
{
    std::vector<DuplicateFile> items;
    if (shape == Shape::flat) {
        const fs::path folder = home / "flat";
        fs::create_directories(folder);
        for (int i = 0; i < itemsMoved; ++i) {
            const fs::path path = folder / ("file-" + std::to_string(i) + ".txt");
            bench::writeFile(path, 64);
            items.push_back(bench::listedFile(path));
        }
        return items;
    }
    const std::vector<fs::path> folders = bench::homeShapedFolders(home / "tree", treeFolders, homeShapedSeed);
    const std::string names[] = {"notes.txt", "caf\xe9 menu.txt", std::string(200, 'n') + " minutes.txt"};
    for (std::size_t f = 0; items.size() < itemsMoved; ++f) {
        if (f == folders.size()) {
            std::fprintf(stderr, "the home-shaped tree has too few folders\n");
            std::exit(1);
        }
        const std::size_t i = items.size();
        const fs::path path = folders[f] / names[i % 3];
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
            fs::create_symlink("../elsewhere/" + names[i % 3], path);
            break;
        default:
            bench::writeFile(path, 100 + i * 37 % 8000);
        }
        items.push_back(bench::listedFile(path));
    }
    return items;
}

// One removal and its Put Back All in a fresh home below root.
Seconds roundTrip(const fs::path &root, Shape shape)
{
    const fs::path home = root / "home";
    const fs::path trashFolder = home / ".local/share/Trash";
    fs::create_directories(trashFolder / "files");
    fs::create_directories(trashFolder / "info");
    fs::create_directories(home / ".local/share/Quarnvel");
    fs::permissions(trashFolder, fs::perms::owner_all);
    const std::string journal = home / ".local/share/Quarnvel/Recovery.json";
    const std::string activity = home / ".local/share/Quarnvel/Activity.json";
    const std::vector<DuplicateFile> items = makeItems(home, shape);
    ::sync(); // writing the generated tree out is not what is measured
    const TrashLocation location(trashFolder, ::getuid(), "/proc/self/mountinfo");
    const std::string trash = RecoveryJournal::trash(location);
    const DuplicateRemoval::Mover mover = DuplicateRemoval::trashMover(location, home, systemNow, &anything);

    Seconds seconds;
    const auto start = std::chrono::steady_clock::now();
    {
        RecoveryRecorder recovery("Duplicates", journal, trash);
        const auto paths = DuplicateRemoval::plannedPaths(location, home, items);
        std::vector<RecoveryMove> planned;
        for (std::size_t i = 0; i < items.size(); ++i)
            planned.push_back({items[i].path, paths[i].value_or(""), items[i].size});
        if (!recovery.plan(planned)) {
            std::fprintf(stderr, "the plan could not be recorded\n");
            std::exit(1);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto done = mover(items[i],
                [&](const std::string &original, const std::string &trashed) {
                    return recovery.announce({original, trashed, items[i].size});
                },
                paths[i].value_or(""), {});
            if (!done || !*done) {
                std::fprintf(stderr, "%s was not moved\n", items[i].path.c_str());
                std::exit(1);
            }
            recovery.add({items[i].path, **done, items[i].size});
        }
        recovery.finish();
    }
    seconds.removal = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ActivityLog::append("Duplicates", itemsMoved, 0, false, systemNow(), activity);

    const std::vector<RecoveryBatch> batches = RecoveryBatch::group(RecoveryJournal::current(journal, trash));
    if (batches.size() != 1 || batches.front().entries.size() != itemsMoved) {
        std::fprintf(stderr, "Recover does not list the removal as one batch of %d items\n", itemsMoved);
        std::exit(1);
    }
    const auto back = std::chrono::steady_clock::now();
    const PutBackBatchResult result = putBackCounted(batches.front(), journal, location, activity, systemNow());
    seconds.putBack = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
    if (result.restored != itemsMoved) {
        std::fprintf(stderr, "only %d of %d items were put back\n", result.restored, itemsMoved);
        std::exit(1);
    }
    for (const DuplicateFile &item : items) {
        if (!sys::statAt(AT_FDCWD, item.path)) {
            std::fprintf(stderr, "%s is not back\n", item.path.c_str());
            std::exit(1);
        }
    }
    fs::remove_all(root);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    const auto [folder, rounds] = bench::folderAndRounds(argc, argv, "recovery-putback", 3);
    std::printf("%-12s %6s %12s %16s %8s\n", "shape", "items", "removal s", "Put Back All s", "ratio");
    for (const Shape shape : {Shape::flat, Shape::homeShaped}) {
        Seconds best;
        for (int round = 0; round < rounds; ++round) {
            const Seconds seconds = roundTrip(folder, shape);
            best.removal = std::min(best.removal, seconds.removal);
            best.putBack = std::min(best.putBack, seconds.putBack);
        }
        std::printf("%-12s %6d %12.3f %16.3f %7.2fx\n", shape == Shape::flat ? "flat" : "home-shaped", itemsMoved,
            best.removal, best.putBack, best.putBack / best.removal);
    }
    fs::remove_all(folder);
    return 0;
}
