// desktop_removal [rounds] [folder]
//
// The helper's reviewed removal of its own installation (rule, guardian unit, 128 MiB
// helper copy, owner and digest files) in a fixture below folder, as its account: every
// file reviewed, captured, verified and durably deleted. Two shapes: a dense helper of
// random bytes with no guardian record, and a sparse helper (a real executable followed
// by a hole) with a guardian record and a rule with trailing blanks. Beside it, each
// digest the removal takes of the helper (review, verifySource, captured verify) alone,
// and sha256sum on the same file. Medians of the rounds; the page cache is warm for all.
#include "../support/Median.h"
#include "aitools/engine/AIToolFS.h"
#include "desktoptools/helper/DesktopHelperCapture.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsHelperRemoval.h"
#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsLeaseManager.h"
#include "foundation/Sha256.h"
#include "foundation/Uuid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnvel;
using bench::median;
using bench::millisecondsSince;
using bench::Steady;

namespace {

// Used twice: writeHelper fills or stretches the file to exactly this many bytes, and round()
// passes the same number to the review, so the two change together.
constexpr std::uint64_t helperSize = 128ull * 1024 * 1024;

// Stands in for the fan and battery back-end that the lease manager requires. Both calls return an
// error; the fixture's journal holds an empty lease list, so there are no settings to give back.
class NoHardware final : public DesktopToolsStateAccessing {
public:
    DesktopToolsResult<DesktopToolsState> read(const DesktopToolsState &) const override
    {
        return std::unexpected(DesktopToolsError::unavailable("No hardware in the benchmark."));
    }
    DesktopToolsResult<void> write(const DesktopToolsState &) const override
    {
        return std::unexpected(DesktopToolsError::unavailable("No hardware in the benchmark."));
    }
};

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// mode is set. The explicit chmod makes the mode exact whatever the umask, which matters for modes
// such as 0440 and 0600.
void writeFile(const std::string &path, const std::string &bytes, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The helper copy: dense random bytes after an executable's head, or that head and a hole.
std::string writeHelper(const std::string &path, bool sparse)
{
    const std::string head = readFile("/usr/bin/true");
    {
        // The inner scope closes the stream, so all bytes are in the file before it is resized and
        // hashed below.
        std::ofstream out(path, std::ios::binary);
        out << head;
        if (!sparse) {
            // The fixed seed gives the same bytes in every round, so rounds hash identical
            // content.
            std::mt19937_64 random(7);
            std::string block(1 << 20, '\0');
            // The last write is cut so the file ends exactly at helperSize. With a head of 30,000
            // bytes, 127 full blocks are followed by one of 1,018,576 bytes; the counter then
            // overshoots, which only ends the loop.
            for (std::uint64_t written = head.size(); written < helperSize; written += block.size()) {
                for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
                    const std::uint64_t value = random();
                    std::memcpy(block.data() + i, &value, 8);
                }
                out.write(block.data(),
                    static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), helperSize - written)));
            }
        }
    }
    // Growing the file adds zeros without writing them, which leaves the hole.
    if (sparse)
        std::filesystem::resize_file(path, helperSize);
    ::chmod(path.c_str(), 0755);
    // Taken from the finished file, so it covers the hole's zeros too; makeFixture records it in
    // client.sha256.
    return sha256Hex(readFile(path));
}

struct Fixture {
    std::string root;
    DesktopToolsRemovalConfiguration configuration;
    std::uint32_t owner = 0;

    // Maps a production path to its place below the fixture root, so the layout's own constants
    // can be used unchanged.
    [[nodiscard]] std::string operator/(const std::string &production) const { return configuration.path(production); }
};

// Builds one complete installation below a new, randomly named root. Each round needs its own,
// because the removal consumes it.
Fixture makeFixture(const std::string &folder, bool varied)
{
    Fixture fixture;
    fixture.root = folder + "/QuarnvelAppsFixture-" + Uuid::random().toString();
    std::filesystem::create_directory(fixture.root);
    ::chmod(fixture.root.c_str(), 0700);
    writeFile(fixture.root + "/.fixture-owner", "bench\n", 0600);
    std::filesystem::create_directory(fixture.root + "/home");
    // The expected file owner is the account running the benchmark, since that account creates
    // every file here.
    fixture.configuration = {fixture.root, static_cast<std::uint32_t>(::getuid())};
    // Run as root, the installation belongs to 65534 instead of 0; otherwise to the caller. The
    // rule, the owner file and the removal request all use this one number.
    fixture.owner = ::getuid() != 0 ? ::getuid() : 65534;
    const std::string journal = fixture / DesktopToolsLayout::production().stateFolder;
    for (const std::string &production :
        {std::string("/opt/quarnvel/PrivilegedHelperTools"), std::string("/etc/sudoers.d"),
            std::string("/etc/systemd/system"), DesktopToolsLayout::production().stateFolder}) {
        std::filesystem::create_directories(fixture / production);
        // Walks from the leaf up to the root, which it leaves alone, so intermediate folders get a
        // fixed mode as well: etc/sudoers.d, then etc, then stop. Only the journal folder gets
        // 0700.
        for (std::string path = fixture / production; path != fixture.root; path = path.substr(0, path.rfind('/')))
            ::chmod(path.c_str(), path == journal ? 0700 : 0755);
    }
    // Null when the uid has no account entry; the rule is then built with an empty name.
    const passwd *account = ::getpwuid(fixture.owner);
    const std::string digest = writeHelper(fixture / DesktopToolsLayout::helperExecutable(), varied);
    writeFile(fixture / DesktopToolsLayout::rule(),
        DesktopToolsLayout::ruleLine(account ? account->pw_name : "") + (varied ? " \n\n" : "\n"), 0440);
    writeFile(fixture / DesktopToolsLayout::guardianUnit(), DesktopToolsLayout::guardianUnitText(), 0644);
    writeFile(journal + "/owner", std::to_string(fixture.owner) + "\n", 0600);
    writeFile(journal + "/client.sha256", digest + "\n", 0600);
    writeFile(journal + "/leases.json", "[]\n", 0600);
    if (varied)
        writeFile(journal + "/guardian.json", DesktopToolsFileLeaseStore::Guardian {77, 123'456, 1.8e9}.encode(), 0600);
    return fixture;
}

double sha256sumMilliseconds(const std::string &path)
{
    // The quotes keep a folder name with spaces in one argument.
    const std::string command = "sha256sum '" + path + "' > /dev/null";
    // The figure includes starting the shell and the tool, not just the hashing.
    const auto started = Steady::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "sha256sum failed\n");
    return millisecondsSince(started);
}

struct Figures {
    std::vector<double> removal, review, verifySource, capturedVerify, sha256sum;
};

// Ends the whole process, so no table row is printed from a shape with a failed step.
[[noreturn]] void fail(const char *step, const DesktopToolsError &error)
{
    std::fprintf(stderr, "%s failed: %s\n", step, error.sentence.c_str());
    std::exit(1);
}

// Measures the separate digests first and the full removal last, because the removal deletes the
// helper they read.
void round(const std::string &folder, bool varied, Figures &figures)
{
    const Fixture fixture = makeFixture(folder, varied);
    // An installed helper was written long before its removal: none of it is still dirty.
    ::sync();
    const std::string helper = fixture / DesktopToolsLayout::helperExecutable();
    const std::uint32_t uid = fixture.configuration.expectedUID;
    (void)sha256sumMilliseconds(helper); // warm the page cache for both sides
    figures.sha256sum.push_back(sha256sumMilliseconds(helper));
    {
        auto started = Steady::now();
        const auto entry = DesktopHelperRemovalEntry::review(helper, uid, static_cast<std::int64_t>(helperSize));
        figures.review.push_back(millisecondsSince(started));
        if (!entry)
            fail("review", entry.error());
        started = Steady::now();
        if (const auto verified = entry->verifySource(); !verified)
            fail("verifySource", verified.error());
        figures.verifySource.push_back(millisecondsSince(started));
        // Capturing takes the helper away from its path. After the timed verify it is renamed back
        // and the object is told it no longer holds it, so the full removal below finds the
        // installation whole.
        auto capture = DesktopHelperCapturedFile::capture(*entry);
        if (!capture)
            fail("capture", capture.error());
        // Restarted here so that the capture itself is not counted.
        started = Steady::now();
        if (const auto verified = (*capture)->verify(); !verified)
            fail("verify", verified.error());
        figures.capturedVerify.push_back(millisecondsSince(started));
        ::rename((*capture)->url().c_str(), helper.c_str());
        (*capture)->setCaptured(false);
    }

    // Covers opening the journal and building the manager as well as the removal, but not clearing
    // the fixture afterwards.
    const auto started = Steady::now();
    auto store = DesktopToolsFileLeaseStore::open(fixture / DesktopToolsLayout::production().stateFolder, uid);
    if (!store)
        fail("journal", store.error());
    const NoHardware hardware;
    const auto timing = DesktopToolsJournalSession::Timing::production();
    DesktopToolsLeaseManager manager(hardware, *store, timing.uptime() + 8, timing);
    DesktopToolsHelperRemoval::Hooks hooks;
    // The hooks answer in place of a real service: stopping succeeds at once, and no guardian
    // counts as running, even for the record in the varied shape.
    hooks.stopGuardian = []() -> DesktopToolsResult<bool> { return true; };
    hooks.guardianMayBeRunning = [](std::int32_t, std::uint64_t) { return false; };
    const auto receipt
        = DesktopToolsHelperRemoval::perform(fixture.owner, ::getpid(), manager, *store, fixture.configuration, hooks);
    figures.removal.push_back(millisecondsSince(started));
    if (!receipt)
        fail("removal", receipt.error());
    // Clears what is left of the fixture, such as its home folder and marker file.
    std::filesystem::remove_all(fixture.root);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    std::printf(
        "| shape | removal ms | review digest ms | verifySource digest ms | captured verify ms | sha256sum ms | "
        "worst digest / sha256sum |\n|---|---|---|---|---|---|---|\n");
    for (const bool varied : {false, true}) {
        Figures figures;
        for (int i = 0; i < rounds; ++i)
            round(folder, varied, figures);
        const double tool = median(figures.sha256sum);
        // The slowest of the three median digests, set against the tool: 60, 62 and 65 ms beside
        // 50 ms print as 1.30.
        const double worst
            = std::max({median(figures.review), median(figures.verifySource), median(figures.capturedVerify)});
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |\n",
            varied ? "sparse helper, guardian record" : "dense helper", median(figures.removal), median(figures.review),
            median(figures.verifySource), median(figures.capturedVerify), tool, worst / tool);
    }
    return 0;
}
