/*
 * Turns one scanned entry into a single-use removal plan and later carries that plan out. makePlan
 * finds the entry, checks it, records the identity of its parent folder and picks permanent
 * deletion for an entry inside the Trash, a move otherwise. It keeps a copy of the plan in
 * m_issued, the state these calls share under m_lock. moveToTrash accepts only a plan equal to the
 * kept copy, drops that copy and repeats preflight before it acts.
 */
#include "analyze/disposal/AnalyzeTrashService.h"

#include "analyze/disposal/AnalyzePermanentTrash.h"
#include "analyze/engine/AnalyzeFS.h"
#include "platform/MountTable.h"
#include "platform/ProcessTable.h"
#include "platform/Sys.h"

#include <unistd.h>

namespace quarnvel {

AnalyzeTrashService::AnalyzeTrashService(AnalyzeScanConfiguration configuration,
    RunningApplications runningApplications, std::optional<FileUrl> selfApplication,
    TestHook fixtureBeforePermanentValidation, TestHook fixtureBeforeRename)
    : m_configuration(std::move(configuration))
    , m_runningApplications(std::move(runningApplications))
    , m_selfApplication(std::move(selfApplication))
    , m_fixtureBeforePermanentValidation(std::move(fixtureBeforePermanentValidation))
    , m_fixtureBeforeRename(std::move(fixtureBeforeRename))
{
}

AnalyzeTrashService::RunningApplications AnalyzeTrashService::liveRunningApplications()
{
    // The process table is read inside the returned function, so each call sees the processes of
    // that moment, not those of construction time.
    return [] {
        std::vector<FileUrl> running;
        for (const ProcessInfo &process : ProcessTable::production().listOwnedBy(::getuid())) {
            const std::string &path = process.bundlePath.empty() ? process.executablePath : process.bundlePath;
            if (!path.empty() && path.front() == '/')
                running.push_back(FileUrl::file(path));
        }
        return running;
    };
}

std::optional<FileUrl> AnalyzeTrashService::liveSelfApplication()
{
    // The link names the executable itself, so its parent is the folder validation protects:
    // /opt/tool/bin/tool gives /opt/tool/bin. Without an absolute path there is no value, and
    // validate then skips its own-application rule.
    const auto executable = sys::readlinkat(AT_FDCWD, "/proc/self/exe");
    if (!executable || executable->empty() || executable->front() != '/')
        return std::nullopt;
    return FileUrl::directory(FileUrl::file(*executable).parent().path);
}

TrashLocation AnalyzeTrashService::trashLocation(const AnalyzeScanConfiguration &configuration)
{
    return TrashLocation(configuration.trashFolder(), configuration.uid(), productionMountTable);
}

std::string AnalyzeTrashService::trashPath(const AnalyzeScanConfiguration &configuration)
{
    return trashLocation(configuration).homeTrash() + "/files";
}

bool AnalyzeTrashService::isInsideTrash(const FileUrl &url, const AnalyzeScanConfiguration &configuration)
{
    // The added slash keeps out the folder itself and siblings that share its prefix, such as
    // "files-old" beside "files".
    return url.path.starts_with(trashPath(configuration) + "/");
}

std::expected<AnalyzeTrashPlan, AnalyzeError> AnalyzeTrashService::makePlan(
    const std::string &entryID, const AnalyzeScanResult &result, std::stop_token stop)
{
    if ((m_fixtureBeforePermanentValidation || m_fixtureBeforeRename) && !m_configuration.isFixture())
        return std::unexpected(
            AnalyzeError::refused("Permanent-deletion test hooks require a contained Analyze fixture."));
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    const AnalyzeEntry *entry = nullptr;
    std::size_t matches = 0;
    for (const AnalyzeEntry &candidate : result.entries) {
        if (candidate.id == entryID) {
            entry = &candidate;
            ++matches;
        }
    }
    // Zero matches means a stale or foreign ID. Two or more make the choice ambiguous, so
    // duplicates are refused rather than settled by position.
    if (matches != 1)
        return std::unexpected(AnalyzeError::refused("Choose one entry from the current scan."));
    if (auto valid = validate(*entry); !valid)
        return std::unexpected(valid.error());

    // The parent is recorded from an open descriptor. preflight later compares its device, inode
    // and, where recorded, mount, which reveals another folder put at the same path.
    auto parent = AnalyzeFS::openPhysical(entry->url.parent());
    if (!parent)
        return std::unexpected(parent.error());
    const auto parentStat = sys::fstat(parent->get());
    if (!parentStat)
        return std::unexpected(AnalyzeError::filesystem(entry->url.path, parentStat.error().code));

    AnalyzeTrashPlan plan;
    // Only an entry inside the Trash gets a manifest and ancestors; preflight refuses a move plan
    // that carries either.
    if (isInsideTrash(entry->url, m_configuration)) {
        auto captured = AnalyzePermanentTrash::capture(*entry, m_configuration, stop);
        if (!captured)
            return std::unexpected(captured.error());
        plan.disposition = AnalyzeTrashDisposition::permanentlyDelete;
        plan.permanentManifest = std::move(captured->records);
        plan.permanentAncestors = std::move(captured->ancestors);
    }
    auto expectedParent = AnalyzeFS::record(*parentStat, "");
    if (!expectedParent)
        return std::unexpected(expectedParent.error());
    plan.id = Uuid::random();
    plan.scanID = result.id;
    plan.entry = *entry;
    plan.expectedParent = std::move(*expectedParent);
    plan.home = m_configuration.home();
    plan.uid = m_configuration.uid();
    plan.fixtureRoot = m_configuration.fixtureRoot();
    // Runs on the finished plan before it is stored, so a plan that fails here is never issued.
    if (auto checked = preflight(plan, stop); !checked)
        return std::unexpected(checked.error());
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());

    // Reaching the limit drops all outstanding plans: with 64 held, the next call empties the map
    // and stores only its own plan. The dropped ones are refused by moveToTrash and must be made
    // again.
    std::lock_guard guard(m_lock);
    if (m_issued.size() >= maximumIssuedPlans)
        m_issued.clear();
    m_issued.emplace(plan.id, plan);
    return plan;
}

void AnalyzeTrashService::discard(const AnalyzeTrashPlan &plan)
{
    std::lock_guard guard(m_lock);
    m_issued.erase(plan.id);
}

std::expected<AnalyzeTrashReceipt, AnalyzeError> AnalyzeTrashService::moveToTrash(
    const AnalyzeTrashPlan &plan, std::stop_token stop, const Announce &announce)
{
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    {
        // The copy is erased even when the comparison fails, so an altered plan also uses up the
        // original. The block ends the lock before the filesystem work starts. A stop requested
        // before this point leaves the plan usable; a later one does not.
        std::lock_guard guard(m_lock);
        const auto issued = m_issued.find(plan.id);
        const bool same = issued != m_issued.end() && issued->second == plan;
        if (issued != m_issued.end())
            m_issued.erase(issued);
        if (!same)
            return std::unexpected(AnalyzeError::refused(
                "Trash plan was not issued by this service, changed, or was already consumed."));
    }
    // Time has passed since planning, so the item, its parent and the running applications are
    // checked afresh.
    if (auto checked = preflight(plan, stop); !checked)
        return std::unexpected(checked.error());
    if (plan.disposition == AnalyzeTrashDisposition::permanentlyDelete)
        return deletePermanently(plan, stop);
    return moveAtomically(plan, stop, announce);
}

} // namespace quarnvel
