// desktop_journal [rounds] [folder]
//
// The journal commits of one fan boost, as the lease manager makes them: the lease saved
// when it is recorded, then for each of its five effects the write announced and then
// confirmed, the lease marked established; later restoration marked, each effect's
// restore announced and confirmed, and the lease dropped: 23 commits. Two shapes: the
// journal holding only the fan lease, and holding seven other leases beside it (sleep,
// Wi-Fi and a charging limit, as a busy machine would). Beside it SQLite commits as many
// one-row transactions with synchronous=FULL. Medians of the rounds, in the same folder.
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsLeaseJson.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using Clock = std::chrono::steady_clock;

// Takes the bytes before the type, whereas the record it fills has the type before the bytes.
DesktopToolsState smc(const std::string &key, std::vector<std::uint8_t> bytes, const char *type)
{
    return DesktopToolsState::ofSMC({key, type, std::move(bytes)});
}

// The fields common to all leases here. The serial only shifts the client pid, so that leases of
// different kinds do not share one.
DesktopToolsLease baseLease(DesktopToolsAction action, int serial)
{
    DesktopToolsLease lease;
    lease.id = Uuid::random();
    lease.ownerUID = 1000;
    lease.clientPID = 4000 + serial;
    lease.clientStartMicroseconds = 123'456'789;
    lease.expiresAt = 1'800'000'000;
    lease.action = action;
    lease.writeTrackingVersion = 1;
    return lease;
}

// One effect for the shared key and two for each of the two fans make 1 + 2 × 2 = 5. Each effect
// pairs the state before the boost with the state the boost applies, and commits() uses both.
DesktopToolsLease fanLease()
{
    auto lease = baseLease(DesktopToolsAction::fanMax, 0);
    lease.effects.push_back({smc("Ftst", {0}, "ui8 "), smc("Ftst", {1}, "ui8 "), {}, {}, {}, {}});
    for (const char fan : {'0', '1'}) {
        const std::string n(1, fan);
        lease.effects.push_back({smc("F" + n + "Md", {0}, "ui8 "), smc("F" + n + "Md", {1}, "ui8 "), {}, {}, {}, {}});
        lease.effects.push_back({smc("F" + n + "Tg", {0x45, 0x9c, 0x40, 0}, "flt "),
            smc("F" + n + "Tg", {0x45, 0xbb, 0x80, 0}, "flt "), {}, {}, {}, {}});
    }
    return lease;
}

std::vector<DesktopToolsLease> others()
{
    using Kind = DesktopToolsState::Kind;
    std::vector<DesktopToolsLease> result;
    auto awake = baseLease(DesktopToolsAction::awakeStart, 1);
    awake.effects = {{{Kind::sleepDisabled, 0, {}}, {Kind::sleepDisabled, 1, {}}, {}, {}, {}, {}}};
    auto awdl = baseLease(DesktopToolsAction::awdlStart, 2);
    awdl.effects = {{{Kind::awdlUp, 1, {}}, {Kind::awdlUp, 0, {}}, {}, {}, {}, {}}};
    auto charging = baseLease(DesktopToolsAction::batteryLimit, 3);
    charging.effects = {{smc("CH0B", {0}, "flag"), smc("CH0B", {2}, "flag"), {}, {}, {}, {}},
        {smc("CH0C", {0}, "flag"), smc("CH0C", {2}, "flag"), {}, {}, {}, {}}};
    // The three templates take turns, so i = 0 to 6 gives three awake leases, two awdl leases and
    // two charging leases.
    for (int i = 0; i < 7; ++i) {
        auto lease = i % 3 == 0 ? awake : i % 3 == 1 ? awdl : charging;
        // Copies of a template share its id and pid, so each gets a new id and a shifted pid: the
        // second awake lease, at i = 3, has 4001 + 30 = 4031.
        lease.id = Uuid::random();
        lease.clientPID += 10 * i;
        // Marks each effect as already written, with nothing unconfirmed, as for leases
        // established earlier.
        for (auto &effect : lease.effects)
            effect.lastWrite = effect.applied;
        result.push_back(lease);
    }
    return result;
}

// Every journal a fan boost's start and restoration commit.
std::vector<std::vector<DesktopToolsLease>> commits(const std::vector<DesktopToolsLease> &beside)
{
    // Each entry is a complete journal, not a change to the one before. The sequence is 1 + 5 × 2
    // + 1 for the start and 1 + 5 × 2 + 1 for the restoration, so 24 entries.
    std::vector<std::vector<DesktopToolsLease>> result;
    auto lease = fanLease();
    // Works on copies, so later changes to the lease leave the snapshots already collected as they
    // were. The fan lease comes last, after the others.
    const auto with = [&](const DesktopToolsLease &fan) {
        auto journal = beside;
        journal.push_back(fan);
        result.push_back(journal);
    };
    // The lease is marked as restoring throughout the start as well. The mark is cleared only
    // after all five writes are confirmed.
    lease.restoring = true;
    with(lease);
    for (auto &effect : lease.effects) {
        // Announcing a write sets both fields and commits them. Confirming it clears only
        // unconfirmedWrite, so lastWrite goes on recording what was written.
        effect.lastWrite = effect.unconfirmedWrite = effect.applied;
        with(lease);
        effect.unconfirmedWrite.reset();
        with(lease);
    }
    lease.restoring = false;
    with(lease);
    lease.restoring = true;
    with(lease);
    // The same two steps as in the start and in the same order of effects, but writing back the
    // previous state.
    for (auto &effect : lease.effects) {
        effect.lastWrite = effect.unconfirmedWrite = effect.previous;
        with(lease);
        effect.unconfirmedWrite.reset();
        with(lease);
    }
    // The fan lease is dropped by committing the others alone, which is an empty journal when
    // there are none.
    result.push_back(beside);
    return result;
}

// Sorts its own copy, so the caller's samples keep their order. It needs at least one value; with
// an even number it takes the upper of the two middle ones, so the third of four.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The journals are built beforehand, so the time covers only the saves. They must go in order, as
// each stands for the next state of the same journal.
double journalRun(DesktopToolsFileLeaseStore &store, const std::vector<std::vector<DesktopToolsLease>> &journals)
{
    const auto started = Clock::now();
    for (const auto &journal : journals) {
        if (!store.save(journal)) {
            std::fprintf(stderr, "a commit failed\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// The old database is removed first, since CREATE TABLE would fail on one left by an earlier
// round. Opening and setting up stay outside the measured time.
double sqliteRun(const std::string &path, std::size_t transactions)
{
    ::unlink(path.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE leases(id INTEGER PRIMARY KEY, body BLOB);", nullptr,
               nullptr, nullptr)
            != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    const auto started = Clock::now();
    // Each pass is a transaction of its own that replaces the same row, so the table stays at one
    // row however many commits there are.
    for (std::size_t i = 0; i < transactions; ++i) {
        const std::string statement
            = "BEGIN; INSERT OR REPLACE INTO leases VALUES(1, randomblob(1200)); COMMIT;";
        if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    sqlite3_close(db);
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    // At least one round runs even for zero or text that is not a number, because median needs a
    // sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string folder = argc > 2 ? argv[2] : "";
    // The store and the SQLite file share this folder, so both pay the commit cost of the same
    // filesystem. Name a folder on another disk to measure that one.
    if (folder.empty()) {
        char pattern[] = "/var/tmp/desktop_journal.XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        // mkdtemp has replaced the X characters in place, so pattern now holds the real path.
        folder = pattern;
    }
    auto store = DesktopToolsFileLeaseStore::open(folder, ::getuid());
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message().c_str());
        return 1;
    }
    std::printf("| journal | commits | journal bytes (largest) | whole sequence | per commit | sqlite3 per commit |\n");
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    for (const bool busy : {false, true}) {
        const auto journals = commits(busy ? others() : std::vector<DesktopToolsLease> {});
        // The size comes from encoding each journal in memory, before any timing starts.
        std::size_t largest = 0;
        for (const auto &journal : journals)
            largest = std::max(largest, DesktopToolsLeaseJson::encode(journal).size());
        std::vector<double> ours, theirs;
        // The two take turns within a round, so a busy spell on the machine affects both.
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(journalRun(*store, journals));
            theirs.push_back(sqliteRun(folder + "/bench.sqlite", journals.size()));
        }
        // The per-commit figures divide the median of the whole sequence by this count. SQLite is
        // given the same number of transactions, so the two columns compare directly.
        const double count = static_cast<double>(journals.size());
        std::printf("| %s | %zu | %zu | %.1f ms | %.2f ms | %.2f ms |\n", busy ? "fan lease among 7 others" : "fan lease alone",
            journals.size(), largest, median(ours), median(ours) / count, median(theirs) / count);
    }
    // A file that is not there, such as SQLite's rollback journal after a clean close, is simply
    // passed over.
    for (const char *name : {"leases.json", "bench.sqlite", "bench.sqlite-journal"})
        ::unlink((folder + "/" + name).c_str());
    // A folder named by the user is kept. The one made here goes only if it is empty, as rmdir
    // removes nothing else.
    if (argc <= 2)
        ::rmdir(folder.c_str());
    return 0;
}
