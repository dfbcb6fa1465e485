// recovery_journal_bench FOLDER [ROUNDS]: in a fresh home below FOLDER, with a recovery
// journal of 10,000 entries, moves a batch of 200 items into the Trash, once by the moves
// alone and once with the batch recorded for Recover (its intent before the first move, each
// path announced, its outcome after the last), for two shapes of item: one file, and a folder
// of 1,000 files. Prints the best time of ROUNDS rounds (default 5) of each and their ratio.
#include "finders/engine/DuplicateRemoval.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "platform/TrashLocation.h"
#include "../support/FolderAndRounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace quarnvel;
namespace fs = std::filesystem;

constexpr int batchSize = 200;
constexpr int journalEntries = 10'000;
constexpr int filesPerFolder = 1'000;

enum class Shape { file, folder };

struct Home {
    fs::path root;
    TrashLocation location;
    std::string journal;
    std::string trash;
};

void write(const fs::path &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// The batch's items, each a file or a folder of files, with their identity.
std::vector<DuplicateFile> makeItems(const fs::path &folder, Shape shape)
{
    fs::create_directories(folder);
    std::vector<DuplicateFile> items;
    for (int i = 0; i < batchSize; ++i) {
        // Names of their own, so no round searches the Trash for a free one.
        const fs::path item = folder / (folder.filename().string() + "-item-" + std::to_string(i));
        if (shape == Shape::file) {
            write(item, "contents");
        } else {
            fs::create_directory(item);
            for (int n = 0; n < filesPerFolder; ++n)
                write(item / std::to_string(n), "");
        }
        DuplicateFile file;
        file.path = item;
        file.size = 8;
        items.push_back(file);
    }
    return items;
}

bool anything(const DuplicateFile &, const RawStat &)
{
    return true;
}

// Seconds to move the items, with or without the record.
double run(const Home &home, const std::vector<DuplicateFile> &items, bool recorded)
{
    const DuplicateRemoval::Mover mover = DuplicateRemoval::trashMover(home.location, home.root, systemNow, &anything);
    const auto start = std::chrono::steady_clock::now();
    int moved = 0;
    if (!recorded) {
        const DuplicateRemoval::TrashFunction alone = DuplicateRemoval::unrecorded(mover);
        for (const DuplicateFile &item : items)
            moved += alone(item).has_value() ? 1 : 0;
    } else {
        RecoveryRecorder recovery("Duplicates", home.journal, home.trash);
        const auto paths = DuplicateRemoval::plannedPaths(home.location, home.root, items);
        std::vector<RecoveryMove> planned;
        for (std::size_t i = 0; i < items.size(); ++i)
            planned.push_back({items[i].path, paths[i].value_or(""), items[i].size});
        const auto planning = std::chrono::steady_clock::now();
        if (!recovery.plan(planned)) {
            std::fprintf(stderr, "the intent could not be written\n");
            std::exit(1);
        }
        const auto intent = std::chrono::steady_clock::now();
        for (const DuplicateFile &item : items) {
            auto done = mover(item,
                [&](const std::string &original, const std::string &trashed) {
                    return recovery.announce({original, trashed, item.size});
                },
                *paths[&item - items.data()], {});
            if (done && *done) {
                recovery.add({item.path, **done, item.size});
                ++moved;
            }
        }
        const auto moves = std::chrono::steady_clock::now();
        recovery.finish();
        if (std::getenv("RECOVERY_BENCH_STEPS")) {
            const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
            std::fprintf(stderr, "plan %.1f intent %.1f moves %.1f outcome %.1f ms\n", ms(start, planning),
                ms(planning, intent), ms(intent, moves), ms(moves, std::chrono::steady_clock::now()));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (moved != batchSize) {
        std::fprintf(stderr, "only %d of %d items moved\n", moved, batchSize);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    const auto [root, rounds] = bench::folderAndRounds(argc, argv, "recovery-journal", 5);
    fs::create_directories(root / ".local/share/Trash/files");
    fs::create_directories(root / ".local/share/Trash/info");
    fs::create_directories(root / ".local/share/Quarnvel");
    Home home {root, TrashLocation(root / ".local/share/Trash", ::getuid(), "/proc/self/mountinfo"),
        root / ".local/share/Quarnvel/Recovery.json", {}};
    home.trash = RecoveryJournal::trash(home.location);

    std::vector<RecoveryEntry> entries;
    for (int i = 0; i < journalEntries; ++i)
        entries.push_back({Uuid::random(), "/home/someone/Documents/old-" + std::to_string(i),
            home.trash + "Quarnvel-Clean-" + std::to_string(i) + "/old", systemNow(), "Clean", Uuid::random(), 100,
            std::nullopt, std::nullopt});
    write(home.journal, RecoveryJournal::encode(entries));

    std::printf("%-22s %14s %18s %8s\n", "200 items of", "moves alone", "moves + journal", "ratio");
    for (const Shape shape : {Shape::file, Shape::folder}) {
        double alone = 1e9;
        double recorded = 1e9;
        // Every round's items first: writing the generated tree out is not what is measured.
        std::vector<std::vector<DuplicateFile>> batches;
        for (int round = 0; round < 2 * rounds; ++round)
            batches.push_back(makeItems(root / ("Documents-" + std::to_string(round)), shape));
        ::sync();
        for (int round = 0; round < 2 * rounds; ++round) {
            const bool withJournal = round % 2 == 1;
            const double seconds = run(home, batches[static_cast<std::size_t>(round)], withJournal);
            (withJournal ? recorded : alone) = std::min(withJournal ? recorded : alone, seconds);
        }
        std::printf("%-22s %11.1f ms %15.1f ms %7.2fx\n", shape == Shape::file ? "one file" : "a folder of 1,000 files",
            alone * 1000, recorded * 1000, recorded / alone);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored); // best effort: a temporary tree
    return 0;
}
