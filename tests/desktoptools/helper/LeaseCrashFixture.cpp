/*
 * Kills a lease scenario at chosen points in forked children and lets the parent recover from what
 * they left on disk. One wrapper around the journal store and one around the machine share a
 * counter, so saves and writes are numbered in a single sequence. The driver raises the limit from
 * 1 until a child runs through without dying, and after every death it recovers and checks the
 * journal and the settings. Settings, journal and breach notes are kept in files because a child's
 * memory is lost with it.
 */
#include "LeaseCrash.h"
#include "LeaseManagerHarness.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsJournalSession.h"

#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {

namespace {

// Must differ from 0, 1 and 2, the other exit codes of a scenario child, so that the parent can
// tell a planned death from a failure.
constexpr int crashedStatus = 42;

// A killed process leaves the page cache behind; only a power loss needs the flushes,
// which would make a thousand commits take minutes.
class UnflushedFiles final : public DesktopToolsJournalFiles {
public:
    [[nodiscard]] SysResult<void> flush(int) override { return {}; }
    [[nodiscard]] SysResult<void> flushFolder(int) override { return {}; }
};

// One instance serves all sessions and stores of a process, which works because it keeps no state
// of its own.
std::shared_ptr<DesktopToolsJournalFiles> unflushed()
{
    static const auto files = std::make_shared<UnflushedFiles>();
    return files;
}
constexpr int mostPassesAllowed = 3;

// Also used in failure messages. Identities must stay distinct once colons become underscores, or
// two settings would share a file.
std::string fileName(const DesktopToolsState &state)
{
    std::string name = state.identity();
    std::ranges::replace(name, ':', '_');
    return name;
}

// Dies at the limit-th crash point; counts what went through.
struct CrashPoints {
    // With one save followed by one write, points 1 and 2 lie around the save and 3 and 4 around
    // the write. Limit 3 dies with the value announced but not applied, limit 4 with it applied
    // but not yet confirmed. Limit 0 never dies, which is what recovery in the parent uses.
    int limit = 0;
    int count = 0;
    int saves = 0;
    int writes = 0;
    void reach()
    {
        // _exit skips destructors, exit handlers and stream flushing, so nothing gets tidied up
        // that a killed helper would have left behind.
        if (limit != 0 && ++count == limit)
            ::_exit(crashedStatus);
    }
};

class CrashingStore final : public DesktopToolsLeaseStoring {
public:
    CrashingStore(DesktopToolsLeaseStoring &store, CrashPoints &points)
        : m_store(store)
        , m_points(points)
    {
    }
    [[nodiscard]] DesktopToolsResult<std::vector<DesktopToolsLease>> load() override { return m_store.load(); }
    [[nodiscard]] DesktopToolsResult<void> save(const std::vector<DesktopToolsLease> &leases) override
    {
        // Dying here leaves the old journal; dying at the second point leaves the new one, with
        // the caller never having learned of it.
        m_points.reach();
        auto saved = m_store.save(leases);
        ++m_points.saves;
        m_points.reach();
        return saved;
    }

private:
    DesktopToolsLeaseStoring &m_store;
    CrashPoints &m_points;
};

// Before each write, the journal on disk must announce exactly that value as one the
// lease owns; a breach is written down, since the process may die right after.
class CheckingBackend final : public DesktopToolsStateAccessing {
public:
    CheckingBackend(
        const DesktopToolsStateAccessing &backend, const CrashRun &run, CrashPoints &points, std::string breaches)
        : m_backend(backend)
        , m_run(run)
        , m_points(points)
        , m_breaches(std::move(breaches))
    {
    }
    [[nodiscard]] DesktopToolsResult<DesktopToolsState> read(const DesktopToolsState &state) const override
    {
        return m_backend.read(state);
    }
    [[nodiscard]] DesktopToolsResult<void> write(const DesktopToolsState &state) const override
    {
        m_points.reach();
        // The temporary stream is closed at the end of its statement, so the note reaches the file
        // before the next crash point can end the process.
        if (!announced(state))
            std::ofstream(m_breaches, std::ios::app) << "unannounced write of " << fileName(state) << "\n";
        auto written = m_backend.write(state);
        ++m_points.writes;
        m_points.reach();
        return written;
    }

private:
    [[nodiscard]] bool announced(const DesktopToolsState &state) const
    {
        // Opens the journal anew from its folder instead of asking the manager's store, so the
        // check sees what a later process would find.
        auto store = DesktopToolsFileLeaseStore::open(m_run.layout.stateFolder, m_run.layout.ownerUid, unflushed());
        const auto leases = store ? store->load() : std::unexpected(store.error());
        // A journal that cannot be read announces nothing, so the write counts as a breach.
        if (!leases)
            return false;
        for (const DesktopToolsLease &lease : *leases) {
            for (const DesktopToolsEffect &effect : lease.effects) {
                const auto owned = DesktopToolsLeaseManager::ownedValues(effect);
                // Both conditions are needed: the value must be the write now pending, and it must
                // be among those the lease may later recognize as its own.
                if (effect.unconfirmedWrite == state && std::ranges::find(owned, state) != owned.end())
                    return true;
            }
        }
        return false;
    }

    const DesktopToolsStateAccessing &m_backend;
    const CrashRun &m_run;
    CrashPoints &m_points;
    std::string m_breaches;
};

// Runs the scenario in this process, dying at the limit-th point; exit 0 when it ran through.
[[noreturn]] void runScenario(const CrashRun &run, int limit, const std::string &breaches)
{
    // Declared first because the timing callbacks given to the session and the manager point into
    // it.
    ManualTime time;
    auto session = DesktopToolsJournalSession::open(run.layout, time.timing(), unflushed());
    if (!session)
        ::_exit(2);
    CrashPoints points {limit};
    const auto machine = run.machine();
    CheckingBackend backend(*machine, run, points, breaches);
    CrashingStore store(session->store(), points);
    DesktopToolsLeaseManager manager(backend, store, session->deadline(), time.timing());
    ::_exit(run.scenario(manager) ? 0 : 1);
}

std::string describe(int limit, const std::string &what)
{
    return "crash point " + std::to_string(limit) + ": " + what;
}

// One pass of a fresh holder of the lock, as the next helper process makes it.
DesktopToolsResult<bool> recoverOnce(
    const CrashRun &run, const DesktopToolsStateAccessing &machine, const std::string &breaches, CrashPoints &points)
{
    // The session lives only for this call, so a further pass opens and loads the journal again as
    // a new process would.
    ManualTime time;
    auto session = DesktopToolsJournalSession::open(run.layout, time.timing(), unflushed());
    if (!session)
        return std::unexpected(session.error());
    CheckingBackend backend(machine, run, points, breaches);
    CrashingStore store(session->store(), points);
    DesktopToolsLeaseManager manager(backend, store, session->deadline(), time.timing());
    return manager.recover(0, [](auto...) { return false; });
}

void recoverAfter(const CrashRun &run, int limit, const std::string &breaches, CrashOutcome &outcome)
{
    const auto machine = run.machine();
    const auto fail = [&](const std::string &what) { outcome.failures.push_back(describe(limit, what)); };
    bool recovered = false;
    // A false answer means that work is left and another pass is due; an error ends the attempt at
    // once.
    for (int pass = 1; pass <= mostPassesAllowed && !recovered; ++pass) {
        CrashPoints points;
        const auto answer = recoverOnce(run, *machine, breaches, points);
        if (!answer)
            return fail("recover failed: " + answer.error().message());
        recovered = *answer;
        outcome.mostPasses = std::max(outcome.mostPasses, pass);
    }
    if (!recovered)
        return fail("never recovered");
    auto store = DesktopToolsFileLeaseStore::open(run.layout.stateFolder, run.layout.ownerUid, unflushed());
    const auto leases = store ? store->load() : std::unexpected(store.error());
    if (!leases || !leases->empty())
        fail("leases remain after recovery");
    // A failed read also compares unequal to the value, so an unreadable setting is reported as
    // not put back.
    for (const DesktopToolsState &value : run.previous) {
        if (machine->read(value) != value)
            fail(fileName(value) + " was not put back");
    }
    // Recovery must be repeatable: with nothing left to do, another pass answers true and neither
    // saves nor writes.
    CrashPoints again;
    const auto answer = recoverOnce(run, *machine, breaches, again);
    if (!answer || !*answer || again.writes != 0 || again.saves != 0)
        fail("a recovered journal was worked on again");
}

} // namespace

void FileMachine::set(const DesktopToolsState &value) const
{
    // The layout is kind, integer, then key|type| and the bytes. Bars end the text fields because
    // types such as "ui8 " contain a space that must survive. An absent integer is stored as -1,
    // so real ones must not be negative.
    std::ostringstream text;
    text << static_cast<int>(value.kind) << ' ' << value.integer.value_or(-1);
    if (value.smc) {
        text << ' ' << value.smc->key << '|' << value.smc->type << '|';
        for (const std::uint8_t byte : value.smc->bytes)
            text << ' ' << static_cast<int>(byte);
    }
    // The text goes to a second file that then replaces the first by rename, so a reader finds
    // either the old value or the new one, never half of one.
    const std::string path = m_folder + "/" + fileName(value);
    std::ofstream(path + ".new") << text.str();
    std::rename((path + ".new").c_str(), path.c_str());
}

DesktopToolsResult<DesktopToolsState> FileMachine::read(const DesktopToolsState &state) const
{
    // As the kernel shows it: a fan under automatic control has no target.
    if (state.smc && state.smc->key.size() == 4 && state.smc->key.ends_with("Tg")) {
        // For F0Tg this reads F0Md; mode 0 hides the stored target behind four zero bytes without
        // changing its file. The inner read ends there, as its key does not end in Tg.
        const std::string mode = state.smc->key.substr(0, 2) + "Md";
        const auto current = read(DesktopToolsState::ofSMC({mode, "ui8 ", {0}}));
        if (current && current->smc && current->smc->bytes == std::vector<std::uint8_t> {0})
            return DesktopToolsState::ofSMC({state.smc->key, "flt ", {0, 0, 0, 0}});
    }
    std::ifstream in(m_folder + "/" + fileName(state));
    int kind = 0;
    std::int64_t integer = 0;
    if (!(in >> kind >> integer))
        return std::unexpected(DesktopToolsError::unavailable("The setting could not be read."));
    DesktopToolsState value {static_cast<DesktopToolsState::Kind>(kind), std::nullopt, std::nullopt};
    if (integer >= 0)
        value.integer = integer;
    // Skips the one space before the key, which getline would otherwise keep. A value without a
    // key ends here, both getline calls cannot succeed, and smc stays empty.
    in.get();
    std::string key, type;
    if (std::getline(in, key, '|') && std::getline(in, type, '|')) {
        value.smc = DesktopSMCValue {key, type, {}};
        int byte = 0;
        while (in >> byte)
            value.smc->bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return value;
}

DesktopToolsResult<void> FileMachine::write(const DesktopToolsState &state) const
{
    set(state);
    return {};
}

CrashOutcome crashAtEveryPoint(const CrashRun &run)
{
    CrashOutcome outcome;
    // Kept beside the state folder, not in it, since that folder is the journal.
    const std::string breaches = run.layout.stateFolder + "/../breaches";
    // The bound stops a scenario that never runs through. With a list of chosen points, step is a
    // position in it: {7, 12} gives limits 7 and 12, then the loop ends.
    for (int step = 1; step < 1000; ++step) {
        if (!run.only.empty() && static_cast<std::size_t>(step) > run.only.size())
            break;
        const int limit = run.only.empty() ? step : run.only[static_cast<std::size_t>(step) - 1];
        run.reset();
        const pid_t child = ::fork();
        // Does not return, so the child never reaches the parent's code below.
        if (child == 0)
            runScenario(run, limit, breaches);
        int status = 0;
        // A failed fork is caught before waitpid, and a child ended by a signal counts as a
        // failure, not as a planned death.
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            outcome.failures.push_back(describe(limit, "the scenario process did not exit"));
            break;
        }
        if (WEXITSTATUS(status) != crashedStatus) {
            if (WEXITSTATUS(status) != 0)
                outcome.failures.push_back(describe(limit, "the scenario failed without a crash"));
            break; // ran through: every point was visited
        }
        ++outcome.crashPoints;
        recoverAfter(run, limit, breaches, outcome);
    }
    // Breaches from the children and from recovery share this file and become failures here.
    std::ifstream found(breaches);
    for (std::string line; std::getline(found, line);)
        outcome.failures.push_back(line);
    return outcome;
}

} // namespace quarnvel::test
