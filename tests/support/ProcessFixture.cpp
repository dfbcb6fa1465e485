/*
 * Writes imitation /proc entries and application bundles below a temporary folder, and forks a
 * real child for tests that need a live pid. The two process writers build the stat line field by
 * field, since readers find values there by position. Fields that carry no test data are filled
 * with placeholders to keep the later ones in place.
 */
#include "support/ProcessFixture.h"

#include "platform/PropertyList.h"

#include <unistd.h>

namespace quarnvel::test {

void addProcess(const TemporaryFolder &proc, pid_t pid, const std::string &command, std::uint64_t started,
    const std::string &uids, const std::string &executable)
{
    const std::string folder = std::to_string(pid);
    std::string stat = folder + " (" + command + ") S";
    // State is field 3, so these fillers take fields 4 to 21, each holding its own number, and
    // started lands in field 22, the start time.
    for (int field = 4; field < 22; ++field)
        stat += " " + std::to_string(field);
    stat += " " + std::to_string(started) + " 123456 789 18446744073709551615\n";
    proc.writeFile(folder + "/stat", stat);
    // The uids text goes in as given, so the caller supplies the tab-separated real, effective,
    // saved and file-system ids.
    proc.writeFile(folder + "/status",
        "Name:\t" + command + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + uids + "\nGid:\t100\t100\t100\t100\n");
    if (!executable.empty())
        proc.makeSymlink(executable, folder + "/exe");
}

void addSampledProcess(const TemporaryFolder &proc, const SampledProcess &process)
{
    const std::string folder = std::to_string(process.pid);
    std::string stat = folder + " (" + process.command + ") S " + std::to_string(process.parent);
    for (int field = 5; field < 14; ++field)
        stat += " 0";
    // One tick at 100 a second is 10,000,000 ns, so 2,500,000,000 ns gives 250 ticks; the division
    // drops a partial tick.
    const std::uint64_t ticks = process.ticks.value_or(process.cpuNanoseconds / 10'000'000);
    stat += " " + std::to_string(ticks) + " 0"; // utime, stime
    // Field 20 is the thread count; the other fields up to 21 are zero, which puts started in
    // field 22 again.
    for (int field = 16; field < 22; ++field)
        stat += field == 20 ? " " + std::to_string(process.threads) : " 0";
    stat += " " + std::to_string(process.started) + " 123456 789\n";
    proc.writeFile(folder + "/stat", stat);
    const std::string uid = std::to_string(process.uid);
    proc.writeFile(folder + "/status",
        "Name:\t" + process.command + "\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\nRssAnon:\t"
            + std::to_string(process.residentKB) + " kB\nRssFile:\t999 kB\nRssShmem:\t1 kB\n" + "Threads:\t"
            + std::to_string(process.threads) + "\n");
    if (process.schedstat)
        proc.writeFile(folder + "/schedstat", std::to_string(process.cpuNanoseconds) + " 5 7\n");
    if (!process.io.empty())
        proc.writeFile(folder + "/io", process.io);
    proc.writeFile(folder + "/cgroup", "0::" + process.cgroup + "\n");
    if (!process.executable.empty())
        proc.makeSymlink(process.executable, folder + "/exe");
}

pid_t pausedChild()
{
    // When fork fails the caller gets -1. The child leaves through _exit if pause returns, so it
    // does not run the test program's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    return child;
}

void addBundle(const TemporaryFolder &root, const std::string &bundle, const std::string &identifier)
{
    root.writeFile(bundle + "/Contents/MacOS/Main", "");
    root.writeFile(bundle + "/Contents/Info.plist",
        serializePropertyList(PlistValue::Dictionary {{"CFBundleIdentifier", identifier}, {"CFBundleName", "Main"}},
            PropertyListFormat::xml));
}

} // namespace quarnvel::test
