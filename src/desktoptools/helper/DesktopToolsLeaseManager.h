#pragma once

#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLease.h"
#include "desktoptools/helper/DesktopToolsLeaseStoring.h"
#include "desktoptools/helper/DesktopToolsStateAccessing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel {

// The one writer of the settings the helper controls. Every write is announced in the
// journal before it is made and counts only once a read-back holds it for 0.1 s, so after
// a crash at any instant a later pass knows what may have been written and puts it back.
// One manager serves one helper process, which holds the journal lock for its life.
class DesktopToolsLeaseManager {
public:
    using Timing = DesktopToolsJournalSession::Timing;
    using ClientAlive = std::function<bool(std::int32_t pid, std::uint32_t uid, std::uint64_t startMicroseconds)>;

    static constexpr double stableSeconds = 0.1;
    static constexpr double observationSeconds = 1;
    static constexpr double pollSeconds = 0.02;
    static constexpr int maximumReads = 64;

    // deadline is on timing's clock.
    DesktopToolsLeaseManager(
        const DesktopToolsStateAccessing &backend, DesktopToolsLeaseStoring &store, double deadline, Timing timing);
    // The manager of a locked journal: its store and its deadline, the system clock.
    [[nodiscard]] static DesktopToolsLeaseManager forSession(
        DesktopToolsJournalSession &session, const DesktopToolsStateAccessing &backend);

    // Records, applies and confirms a new lease; on failure puts back what it can.
    [[nodiscard]] DesktopToolsResult<void> start(const DesktopToolsLease &lease);
    // True when nothing of the lease remains to put back and it is gone from the journal.
    [[nodiscard]] DesktopToolsResult<bool> restore(const Uuid &id, std::uint32_t ownerUID);
    // Restores every interrupted, unconfirmed, expired or orphaned lease; now is wall-clock.
    [[nodiscard]] DesktopToolsResult<bool> recover(double now, const ClientAlive &clientAlive);
    // Changes the values a settled lease holds its settings at.
    [[nodiscard]] DesktopToolsResult<void> adjust(
        const Uuid &id, std::uint32_t ownerUID, const std::vector<DesktopToolsState> &values);

    // The effects in the order they are written: for a fan lease the test switch first,
    // then each fan's mode before its target, lowest fan first; else as stored.
    [[nodiscard]] static std::vector<DesktopToolsEffect> activationEffects(const DesktopToolsLease &lease);
    // Positions into effects in the order they are put back: for a fan lease the highest
    // fan first, mode before target, the test switch last; else as stored (never reversed).
    [[nodiscard]] static std::vector<std::size_t> restorationOrder(const DesktopToolsLease &lease);
    // previous, applied, then earlierApplied and lastWrite when present.
    [[nodiscard]] static std::vector<DesktopToolsState> ownedValues(const DesktopToolsEffect &effect);

private:
    using Leases = std::vector<DesktopToolsLease>;

    [[nodiscard]] bool withinBudget() const;
    [[nodiscard]] DesktopToolsResult<void> checkBudget() const;
    [[nodiscard]] DesktopToolsResult<bool> observe(
        const DesktopToolsState &target, const std::vector<DesktopToolsState> &owned, bool stable) const;
    [[nodiscard]] DesktopToolsResult<void> attempt(
        const DesktopToolsState &state, std::size_t lease, std::size_t effect, Leases &leases);
    // Puts back one setting; true when it is confirmed restored.
    [[nodiscard]] bool putBack(Leases &leases, std::size_t lease, std::size_t item);
    [[nodiscard]] bool putBackAnnounced(
        Leases &leases, std::size_t lease, std::size_t item, const DesktopToolsState &current);
    [[nodiscard]] bool putBackFanTarget(Leases &leases, std::size_t lease, std::size_t item, std::size_t mode);
    [[nodiscard]] bool confirmWithoutWrite(const DesktopToolsState &value, const std::vector<DesktopToolsState> &owned);
    [[nodiscard]] bool clearAnnouncement(Leases &leases, std::size_t lease, std::size_t item);
    [[nodiscard]] DesktopToolsError startFailure(const DesktopToolsLease &lease, DesktopToolsError error);

    const DesktopToolsStateAccessing &m_backend;
    DesktopToolsLeaseStoring &m_store;
    Timing m_timing;
    double m_deadline;
    // (lease, setting) pairs this process announced: only another process's announcement
    // whose writer is gone can be disproved by reading the value from before it.
    std::set<std::pair<Uuid, std::string>> m_announced;
};

} // namespace quarnvel
