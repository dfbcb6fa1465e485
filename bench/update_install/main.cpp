// update_install copy FROM TO     copies the tree FROM to the new folder TO as the update swap does
// update_install digest FILE      the artefact digest as the installer computes it
// update_install prune DIR        measures DIR, then removes it against that snapshot (only the removal is timed)
// update_install cancel DIR       a Homebrew query blocked in a fake brew below DIR, stopped once it has
//                                 started: the seconds from the stop to the return
// Each prints its own seconds.
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/install/AppsUpdateProcess.h"
#include "apps/updates/install/AppsUpdateProcessPolicy.h"
#include "platform/fs/CopyTree.h"
#include "platform/Sys.h"

#include "../support/Median.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quarnvel;
namespace fs = std::filesystem;

namespace {

// Both paths are split into an opened parent folder and a last name, because copyTree takes a
// descriptor and a name for each side: /a/b becomes /a and "b". A path ending in a slash has an
// empty last name, so FROM and TO must be given without one.
int copy(const fs::path &from, const fs::path &to)
{
    auto source = sys::openat(AT_FDCWD, from.parent_path().string(), O_RDONLY | O_DIRECTORY);
    auto target = sys::openat(AT_FDCWD, to.parent_path().string(), O_RDONLY | O_DIRECTORY);
    // The comma expression prints the message and then makes 1 the return value, as in the other
    // failure branches here.
    if (!source || !target)
        return std::fprintf(stderr, "cannot open the folders\n"), 1;
    const auto started = bench::Steady::now();
    const auto copied = copyTree(source->get(), from.filename().string(), target->get(), to.filename().string(),
        {500'000, 128});
    if (!copied)
        return std::fprintf(stderr, "%s\n", copied.error().message().c_str()), 1;
    // The clock yields milliseconds, so 1500 is printed as 1.500.
    std::printf("%.3f\n", bench::millisecondsSince(started) / 1000);
    return 0;
}

int digest(const std::string &file)
{
    const auto started = bench::Steady::now();
    const auto hex = AppsUpdateInstaller::sha256(file);
    if (!hex)
        return std::fprintf(stderr, "%s\n", hex.error().message().c_str()), 1;
    std::printf("%.3f %s\n", bench::millisecondsSince(started) / 1000, hex->c_str());
    return 0;
}

int prune(const fs::path &dir)
{
    AppsConfiguration configuration;
    configuration.maximumEntriesPerItem = 500'000;
    // The snapshot taken here is what pruneVerifiedTree removes against, so it has to come first,
    // and it stays outside the timed part.
    const auto measured = AppsFS::measure(dir.string(), configuration);
    auto parent = sys::openat(AT_FDCWD, dir.parent_path().string(), O_RDONLY | O_DIRECTORY);
    if (!measured || !parent)
        return std::fprintf(stderr, "cannot measure %s\n", dir.c_str()), 1;
    const auto started = bench::Steady::now();
    if (!AppsUpdateInstaller::pruneVerifiedTree(measured->snapshot, parent->get(), dir.filename().string()))
        return std::fprintf(stderr, "the prune stopped\n"), 1;
    std::printf("%.3f\n", bench::millisecondsSince(started) / 1000);
    return 0;
}

// Times how long a running child takes to be stopped: a second thread waits until the script
// reports its start, notes the time and requests the stop, while this thread sits in run.
int cancel(const fs::path &root)
{
    const fs::path brew = root / "opt/homebrew/bin/brew";
    const fs::path started = root / "started";
    fs::create_directories(brew.parent_path());
    fs::create_directory(root / "tmp");
    fs::permissions(root / "tmp", fs::perms::owner_all);
    // Opening a FIFO for reading blocks until a writer opens it, which ties the stop to the script
    // really running. mkfifo fails on an existing name, so DIR must not hold "started" from an
    // earlier run.
    if (::mkfifo(started.c_str(), 0600) != 0)
        return std::fprintf(stderr, "cannot make %s\n", started.c_str()), 1;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is executed. The sleep of 60 outlasts the 30 given to run, so the child does not end by
    // itself first.
    std::ofstream(brew) << "#!/bin/sh\necho started > '" << started.string() << "'\nexec sleep 60\n";
    fs::permissions(brew, fs::perms::owner_all);
    AppsUpdateProcessPolicy policy;
    policy.root = root.string();
    policy.temporaryFolder = (root / "tmp").string();
    policy.home = root.string();
    policy.user = "bench";
    policy.uid = ::getuid();
    std::stop_source stop;
    bench::Steady::time_point stopped {};
    std::jthread stopper([&] {
        std::ifstream(started).get(); // the query has started
        // Taken before the request, so the figure covers the whole reaction to it.
        stopped = bench::Steady::now();
        stop.request_stop();
    });
    const auto result = AppsUpdateProcess::run(
        {brew.string(), {"outdated", "--json=v2", "--greedy"}, 30}, policy, stop.get_token());
    // The join makes the other thread's write to stopped visible before it is read below.
    stopper.join();
    // A query that ended in another way than by the stop counts as a failure, so no time is
    // printed for it.
    if (!result || !result->cancelled)
        return std::fprintf(stderr, "the query was not stopped\n"), 1;
    std::printf("%.3f\n", bench::millisecondsSince(stopped) / 1000);
    return 0;
}

} // namespace

// argc includes the program name, so copy with its two paths needs 4. Wrong usage exits with 2, a
// failed run with 1.
int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0)
        return copy(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "digest") == 0)
        return digest(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "prune") == 0)
        return prune(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "cancel") == 0)
        return cancel(argv[2]);
    std::fprintf(stderr, "usage: update_install copy FROM TO | digest FILE | prune DIR | cancel DIR\n");
    return 2;
}
