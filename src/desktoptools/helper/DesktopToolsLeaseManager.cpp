/*
 * Applies leases to the machine and puts the earlier values back, keeping a journal that a later
 * process can finish from. Each operation loads the journal, changes that copy in memory and saves
 * it whole. Every write goes through attempt, which announces the value in the journal before
 * touching the control and withdraws the announcement once the value has held. start and adjust
 * set restoring while their writes run, so an interrupted run is found by recover, which hands it
 * to restore. Work is bounded by one deadline on the uptime clock, while lease expiry uses the
 * time passed to recover.
 */
#include "desktoptools/helper/DesktopToolsLeaseManager.h"

#include "foundation/FlowWarnings.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

namespace {

bool isFanLease(const DesktopToolsLease &lease)
{
    return lease.action == DesktopToolsAction::fanCool || lease.action == DesktopToolsAction::fanMax;
}

// Only valid fan leases are ordered, so every key is "Ftst" or "F<digit>Md"/"F<digit>Tg".
int fanIndex(const std::string &key)
{
    return key[1] - '0';
}

// Sort key for switching fans on: Ftst first at -1, then F0Md 0, F0Tg 1, F1Md 2, F1Tg 3 and so on,
// so each mode is written before its target. The state must hold an SMC value.
int activationRank(const DesktopToolsState &state)
{
    const std::string &key = state.smc->key;
    if (key == "Ftst")
        return -1;
    return 2 * fanIndex(key) + (key.ends_with("Tg") ? 1 : 0);
}

// Sort key for putting fans back, highest fan first: F7Md 0, F7Tg 1, down to F0Md 14, F0Tg 15,
// with Ftst last at 100. A mode still precedes its target, because putBackFanTarget depends on the
// mode having been dealt with.
int restorationRank(const DesktopToolsState &state)
{
    const std::string &key = state.smc->key;
    if (key == "Ftst")
        return 100;
    return (7 - fanIndex(key)) * 2 + (key.ends_with("Tg") ? 1 : 0);
}

const std::string deadlineSentence = "The desktop-control deadline elapsed. Durable recovery remains pending.";
const std::string unsettledSentence
    = "The requested desktop-tool state did not settle exactly. Durable recovery remains pending.";
const std::string pendingSuffix = " The captured state remains in durable recovery; keep the app and helper available.";
const std::string leasedSentence = "A hardware or power control is already leased. Stop its current mode first.";
const std::string noSettledLeaseSentence = "No settled active matching control lease.";

// Floating-point time differences of a 0.1 s hold come out a hair short of 0.1.
constexpr double holdTolerance = 1e-9;

bool isChargingLease(const DesktopToolsLease &lease)
{
    return lease.action == DesktopToolsAction::batteryLimit || lease.action == DesktopToolsAction::batteryFull;
}

bool contains(const std::vector<DesktopToolsState> &values, const DesktopToolsState &value)
{
    return std::ranges::find(values, value) != values.end();
}

bool hasAnyWrite(const DesktopToolsEffect &effect)
{
    return effect.lastWrite || effect.unconfirmedWrite || effect.observedWrite;
}

// "F" + one digit 0 to 7 + suffix: the digit.
std::optional<int> fanKeyIndex(const DesktopToolsState &state, std::string_view suffix)
{
    if (!state.smc)
        return std::nullopt;
    const std::string &key = state.smc->key;
    if (key.size() != 4 || key[0] != 'F' || key[1] < '0' || key[1] > '7' || key.substr(2) != suffix)
        return std::nullopt;
    return key[1] - '0';
}

// The position of the mode effect of the fan whose target is at item.
std::optional<std::size_t> fanTargetMode(const DesktopToolsLease &lease, std::size_t item)
{
    if (!isFanLease(lease))
        return std::nullopt;
    const auto index = fanKeyIndex(lease.effects[item].previous, "Tg");
    if (!index)
        return std::nullopt;
    const auto mode = std::ranges::find_if(
        lease.effects, [&](const DesktopToolsEffect &effect) { return fanKeyIndex(effect.previous, "Md") == index; });
    if (mode == lease.effects.end())
        return std::nullopt;
    return static_cast<std::size_t>(mode - lease.effects.begin());
}

bool holdsSingleByte(const DesktopToolsState &state, std::uint8_t byte)
{
    // Both the raw byte and the decoded number must match, so a one-byte value whose type decodes
    // to something else does not count.
    return state.smc && state.smc->bytes == std::vector<std::uint8_t> {byte} && state.smc->number() == byte;
}

// A fan mode the lease switched from automatic (0) to forced (1).
bool isAutoFanMode(const DesktopToolsLease &lease, std::size_t item)
{
    if (!isFanLease(lease))
        return false;
    const DesktopToolsEffect &effect = lease.effects[item];
    // Key and type must agree between the two states, so that writing previous addresses the same
    // control in the same format.
    return fanKeyIndex(effect.previous, "Md") && holdsSingleByte(effect.previous, 0)
        && holdsSingleByte(effect.applied, 1) && effect.applied.smc->key == effect.previous.smc->key
        && effect.applied.smc->type == effect.previous.smc->type;
}

// A fan target whose fan was under automatic control before the lease: its value is
// never written back, the fan's mode going back to automatic restores it.
std::optional<std::size_t> targetOverAutomaticFan(const DesktopToolsLease &lease, std::size_t item)
{
    const auto mode = fanTargetMode(lease, item);
    if (!mode)
        return std::nullopt;
    const DesktopToolsState &before = lease.effects[*mode].previous;
    if (!before.smc || before.smc->number() != 0)
        return std::nullopt;
    return mode;
}

std::optional<std::size_t> leaseIndex(const std::vector<DesktopToolsLease> &leases, const Uuid &id, std::uint32_t owner)
{
    // The owner must match as well as the id, so another user's lease looks the same as one that
    // does not exist.
    const auto found = std::ranges::find_if(
        leases, [&](const DesktopToolsLease &lease) { return lease.id == id && lease.ownerUID == owner; });
    if (found == leases.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - leases.begin());
}

} // namespace

// Returns a sorted copy; the lease itself keeps planner order, so start has to look up each
// effect's stored position. Other leases are applied in planner order.
std::vector<DesktopToolsEffect> DesktopToolsLeaseManager::activationEffects(const DesktopToolsLease &lease)
{
    std::vector<DesktopToolsEffect> effects = lease.effects;
    if (isFanLease(lease)) {
        std::ranges::stable_sort(
            effects, {}, [](const DesktopToolsEffect &effect) { return activationRank(effect.applied); });
    }
    return effects;
}

// Gives positions instead of effects, because restore changes the effects in place while it walks
// this order.
std::vector<std::size_t> DesktopToolsLeaseManager::restorationOrder(const DesktopToolsLease &lease)
{
    std::vector<std::size_t> positions(lease.effects.size());
    std::iota(positions.begin(), positions.end(), std::size_t {0});
    if (isFanLease(lease)) {
        std::ranges::stable_sort(
            positions, {}, [&](std::size_t position) { return restorationRank(lease.effects[position].previous); });
    }
    return positions;
}

// The values that this lease itself can explain on the control. While 80 is being changed to 60 by
// adjust, that is the original value, 60 and the earlier 80. Anything else was set by someone
// else.
std::vector<DesktopToolsState> DesktopToolsLeaseManager::ownedValues(const DesktopToolsEffect &effect)
{
    std::vector<DesktopToolsState> owned {effect.previous, effect.applied};
    if (effect.earlierApplied)
        owned.push_back(*effect.earlierApplied);
    if (effect.lastWrite)
        owned.push_back(*effect.lastWrite);
    return owned;
}

DesktopToolsLeaseManager::DesktopToolsLeaseManager(
    const DesktopToolsStateAccessing &backend, DesktopToolsLeaseStoring &store, double deadline, Timing timing)
    : m_backend(backend)
    , m_store(store)
    , m_timing(std::move(timing))
    , m_deadline(deadline)
{
}

// Ties the manager to the session's store and deadline, so the work done here counts against the
// time of the session as a whole.
DesktopToolsLeaseManager DesktopToolsLeaseManager::forSession(
    DesktopToolsJournalSession &session, const DesktopToolsStateAccessing &backend)
{
    return DesktopToolsLeaseManager(backend, session.store(), session.deadline(), Timing::production());
}

bool DesktopToolsLeaseManager::withinBudget() const
{
    const double now = m_timing.uptime();
    // The deadline itself is still within budget. A clock or deadline that is not finite counts as
    // elapsed, so no write begins on an unusable time.
    return std::isfinite(now) && std::isfinite(m_deadline) && now <= m_deadline;
}

DesktopToolsResult<void> DesktopToolsLeaseManager::checkBudget() const
{
    if (!withinBudget())
        return std::unexpected(DesktopToolsError::failed(deadlineSentence));
    return {};
}

// stableSince is read only once set.
QV_BEGIN_GUARDED_OPTIONAL_READS
DesktopToolsResult<bool> DesktopToolsLeaseManager::observe(
    const DesktopToolsState &target, const std::vector<DesktopToolsState> &owned, bool stable) const
{
    // An error means the budget ran out or a read failed; false means the reads worked but the
    // target was not seen as required. Without stable, the first read decides. With stable, the
    // target must hold for stableSeconds, and other owned values are waited out.
    if (auto budget = checkBudget(); !budget)
        return std::unexpected(budget.error());
    const double start = m_timing.uptime();
    std::optional<double> stableSince;
    for (int reads = 1;; ++reads) {
        if (auto budget = checkBudget(); !budget)
            return std::unexpected(budget.error());
        const auto current = m_backend.read(target);
        if (!current)
            return std::unexpected(current.error());
        // The clock is read after the backend, so a slow read counts against the limit. A clock
        // that runs backwards ends the observation.
        const double now = m_timing.uptime();
        if (!std::isfinite(now) || now < start || now > m_deadline)
            return false;
        const double limit = std::min(start + observationSeconds, m_deadline);
        if (*current == target) {
            if (!stable)
                return true;
            if (!stableSince)
                stableSince = now;
            // The hold runs from the first matching read. Reads at 0.2 and 0.3 differ by
            // 0.09999999999999998 in floating point, which the tolerance accepts as 0.1. A hold
            // completed after the limit does not count.
            if (now - *stableSince >= stableSeconds - holdTolerance && now <= limit)
                return true;
        } else if (stable && contains(owned, *current)) {
            stableSince.reset(); // still on a value of ours, the change has not taken yet
        } else {
            return false;
        }
        // The cap on reads ends the loop even if the clock stands still. The pause below is cut to
        // the time left, so the last read falls near the limit.
        if (now >= limit || reads == maximumReads)
            return false;
        m_timing.pause(std::min(limit - now, pollSeconds));
    }
}
QV_END_GUARDED_OPTIONAL_READS

DesktopToolsResult<void> DesktopToolsLeaseManager::attempt(
    const DesktopToolsState &state, std::size_t lease, std::size_t effect, Leases &leases)
{
    // The one path by which values reach the machine. On any failure after the announcement the
    // effect keeps unconfirmedWrite, which makes recover treat the lease as abandoned and restore
    // look into the write.
    if (auto budget = checkBudget(); !budget)
        return budget;
    DesktopToolsEffect &tracked = leases[lease].effects[effect];
    tracked.lastWrite = state;
    tracked.unconfirmedWrite = state;
    tracked.observedWrite.reset();
    // Remembers in memory that this manager announced the write. putBackAnnounced uses it to tell
    // a write that may still land from one left by an earlier process.
    m_announced.emplace(leases[lease].id, state.identity());
    // The journal must hold the announcement before the write. If the save fails, the control is
    // left alone; in the opposite order a crash could leave a changed control with no record of
    // it.
    if (auto saved = m_store.save(leases); !saved)
        return saved;
    if (auto written = m_backend.write(state); !written)
        return written;
    const auto settled = observe(state, ownedValues(leases[lease].effects[effect]), true);
    if (!settled)
        return std::unexpected(settled.error());
    if (!*settled)
        return std::unexpected(DesktopToolsError::failed(unsettledSentence));
    // The value has held, so the announcement goes. lastWrite stays, since putBack needs it to
    // recognise our own value later.
    leases[lease].effects[effect].unconfirmedWrite.reset();
    leases[lease].effects[effect].observedWrite.reset();
    return m_store.save(leases);
}

DesktopToolsResult<void> DesktopToolsLeaseManager::start(const DesktopToolsLease &lease)
{
    if (auto budget = checkBudget(); !budget)
        return budget;
    // A lease that already carries write history is refused: restoration would take those marks
    // for writes made during this start.
    if (!lease.isValid() || std::ranges::any_of(lease.effects, hasAnyWrite))
        return std::unexpected(DesktopToolsError::refused("Invalid or previously attempted desktop-tool lease."));
    auto loaded = m_store.load();
    if (!loaded)
        return std::unexpected(loaded.error());
    Leases leases = std::move(*loaded);

    std::set<std::string> identities;
    for (const DesktopToolsEffect &effect : lease.effects)
        identities.insert(effect.previous.identity());
    // Two charging leases conflict even when they touch different controls. For the rest, sharing
    // one control is enough, as each lease would otherwise capture the other's value as its
    // previous one.
    const auto conflicts = [&](const DesktopToolsLease &existing) {
        return existing.id == lease.id || (isChargingLease(existing) && isChargingLease(lease))
            || std::ranges::any_of(existing.effects,
                [&](const DesktopToolsEffect &effect) { return identities.contains(effect.previous.identity()); });
    };
    // With seven leases stored one more is accepted, making eight; with eight stored the start is
    // refused.
    if (leases.size() > 7 || std::ranges::any_of(leases, conflicts))
        return std::unexpected(DesktopToolsError::refused(leasedSentence));

    // All controls are compared with their captured values before anything is saved or written, so
    // a refusal here leaves no trace.
    for (const DesktopToolsEffect &effect : lease.effects) {
        if (auto budget = checkBudget(); !budget)
            return budget;
        const auto current = m_backend.read(effect.previous);
        if (!current)
            return std::unexpected(current.error());
        if (*current != effect.previous)
            return std::unexpected(DesktopToolsError::refused("The reviewed control changed before the lease began."));
    }

    DesktopToolsLease recorded = lease;
    recorded.writeTrackingVersion = 1;
    // Set while the writes are under way. If the process dies between two of them, recover finds
    // the flag and undoes the part that was done. Failures up to and including this save return
    // directly, since no control has been written.
    recorded.restoring = true;
    leases.push_back(std::move(recorded));
    const std::size_t g = leases.size() - 1;
    if (auto saved = m_store.save(leases); !saved)
        return saved;

    for (const DesktopToolsEffect &effect : activationEffects(lease)) {
        // Nothing to write. The effect gets no lastWrite, and putBack later passes over it for
        // that reason.
        if (effect.applied == effect.previous)
            continue;
        const auto &stored = leases[g].effects;
        const auto j = std::ranges::find(stored, effect.previous.identity(),
            [](const DesktopToolsEffect &candidate) { return candidate.previous.identity(); });
        if (j == stored.end())
            return std::unexpected(
                startFailure(lease, DesktopToolsError::refused("The persisted control scope changed.")));
        if (auto written = attempt(effect.applied, g, static_cast<std::size_t>(j - stored.begin()), leases); !written)
            return std::unexpected(startFailure(lease, written.error()));
    }
    // Cleared once the last write has settled; from here on the lease ends through expiry, a dead
    // client or an explicit restore.
    leases[g].restoring = false;
    if (auto saved = m_store.save(leases); !saved)
        return std::unexpected(startFailure(lease, saved.error()));
    return {};
}

DesktopToolsError DesktopToolsLeaseManager::startFailure(const DesktopToolsLease &lease, DesktopToolsError error)
{
    // Undoes what start has done, working from the journal as last saved. After a full restoration
    // the caller sees the original error; otherwise the sentence gains the note that recovery is
    // pending, and the error is reported as failed.
    const auto restored = restore(lease.id, lease.ownerUID);
    if (restored && *restored)
        return error;
    return DesktopToolsError::failed(error.sentence + pendingSuffix);
}

DesktopToolsResult<bool> DesktopToolsLeaseManager::restore(const Uuid &id, std::uint32_t ownerUID)
{
    auto loaded = m_store.load();
    if (!loaded)
        return std::unexpected(loaded.error());
    Leases leases = std::move(*loaded);
    const auto found = leaseIndex(leases, id, ownerUID);
    // No such lease for this owner counts as restored, so repeating a restore is harmless.
    if (!found)
        return true;
    const std::size_t g = *found;

    if (!leases[g].writeTrackingVersion) {
        // Written before write tracking: an applied value may or may not have reached the machine.
        for (DesktopToolsEffect &effect : leases[g].effects) {
            // Assuming the write was announced but not confirmed sends the effect through the
            // careful path in putBackAnnounced. Effects whose applied value equals the previous
            // one need no such mark.
            if (effect.applied != effect.previous && !effect.lastWrite) {
                effect.lastWrite = effect.applied;
                effect.unconfirmedWrite = effect.applied;
            }
        }
        leases[g].writeTrackingVersion = 1;
    }
    // Saved before the first control moves, so a restore that is cut short is picked up again by
    // recover.
    leases[g].restoring = true;
    if (auto saved = m_store.save(leases); !saved)
        return std::unexpected(saved.error());

    bool complete = true;
    // Announced writes that reached the machine are recorded as seen, before anything moves.
    for (std::size_t item = 0; item < leases[g].effects.size(); ++item) {
        DesktopToolsEffect &effect = leases[g].effects[item];
        // Skips targets whose fan mode restores them, effects without an announcement,
        // announcements of the previous value itself, and those already recorded as seen.
        if (targetOverAutomaticFan(leases[g], item) || !effect.unconfirmedWrite
            || effect.unconfirmedWrite == effect.previous || effect.observedWrite == effect.unconfirmedWrite)
            continue;
        const DesktopToolsState announced = *effect.unconfirmedWrite;
        const auto seen = observe(announced, ownedValues(effect), false);
        if (!seen) {
            complete = false;
        } else if (*seen) {
            leases[g].effects[item].observedWrite = announced;
            // The save stands first so that it runs even when complete is already false. A value
            // that was read but not matched leaves complete alone; putBackAnnounced decides about
            // it later.
            complete = m_store.save(leases).has_value() && complete;
        }
    }
    for (const std::size_t item : restorationOrder(leases[g]))
        complete = putBack(leases, g, item) && complete;

    const bool pending = std::ranges::any_of(
        leases[g].effects, [](const DesktopToolsEffect &effect) { return effect.unconfirmedWrite.has_value(); });
    // The lease leaves the journal just when each step succeeded and no announcement is open.
    // Otherwise it is saved with restoring still set, for a later attempt.
    const bool restored = complete && !pending;
    if (restored)
        leases.erase(leases.begin() + static_cast<std::ptrdiff_t>(g));
    if (auto saved = m_store.save(leases); !saved)
        return std::unexpected(saved.error());
    return restored;
}

// Returns true when nothing is left to do for this control, which includes leaving it to someone
// else, and false when the lease must stay in the journal.
bool DesktopToolsLeaseManager::putBack(Leases &leases, std::size_t lease, std::size_t item)
{
    if (!withinBudget())
        return false;
    const DesktopToolsEffect &effect = leases[lease].effects[item];
    if (!effect.lastWrite)
        return true; // never written
    if (const auto mode = targetOverAutomaticFan(leases[lease], item))
        return putBackFanTarget(leases, lease, item, *mode);
    const auto current = m_backend.read(effect.previous);
    if (!current)
        return false;
    if (effect.unconfirmedWrite)
        return putBackAnnounced(leases, lease, item, *current);

    const DesktopToolsState previous = effect.previous;
    // Fan modes are held to a stricter rule than other controls. A mode already back at automatic
    // must hold there without a write, and a value other than our last write gives false, where an
    // ordinary control would be left as it is.
    if (isAutoFanMode(leases[lease], item)) {
        if (*current == previous)
            return confirmWithoutWrite(previous, {previous});
        return *current == effect.lastWrite && attempt(previous, lease, item, leases).has_value();
    }
    if (*current == previous && effect.lastWrite == previous)
        return true;
    // If the control shows previous although our last write was something else, previous is
    // written again, so that the last recorded write is the restoring one.
    if (*current == previous || *current == effect.lastWrite)
        return attempt(previous, lease, item, leases).has_value();
    return true; // someone else set it since our last write: theirs now
}

bool DesktopToolsLeaseManager::putBackFanTarget(Leases &leases, std::size_t lease, std::size_t item, std::size_t mode)
{
    const DesktopToolsEffect &fanMode = leases[lease].effects[mode];
    // Of the mode's lastWrite values, applied is allowed too: putBack leaves it in place when it
    // finds the mode already automatic and confirms that without writing.
    const bool modeSettled = leases[lease].writeTrackingVersion == 1
        && (!fanMode.lastWrite || fanMode.lastWrite == fanMode.previous || fanMode.lastWrite == fanMode.applied)
        && isAutoFanMode(leases[lease], mode) && !fanMode.unconfirmedWrite && !fanMode.observedWrite;
    // The target's own value is not read. Once the mode holds at automatic, the target's
    // announcement is dropped so that it no longer keeps the lease pending.
    return modeSettled && confirmWithoutWrite(fanMode.previous, {fanMode.previous})
        && clearAnnouncement(leases, lease, item);
}

bool DesktopToolsLeaseManager::putBackAnnounced(
    Leases &leases, std::size_t lease, std::size_t item, const DesktopToolsState &current)
{
    const DesktopToolsEffect &effect = leases[lease].effects[item];
    const DesktopToolsState previous = effect.previous;
    const DesktopToolsState announced = *effect.unconfirmedWrite;
    // A value we cannot explain is not overwritten while a write of ours is open, so the lease
    // stays pending.
    if (!contains(ownedValues(effect), current))
        return false; // someone else's value
    // An earlier restoration was cut short. If previous has not arrived it is written again; if it
    // has, it must hold before the announcement is withdrawn.
    if (announced == previous) {
        if (current != previous)
            return attempt(previous, lease, item, leases).has_value();
        return confirmWithoutWrite(previous, ownedValues(effect)) && clearAnnouncement(leases, lease, item);
    }
    // previous goes back only once the announced value was seen: written late, it would
    // otherwise land over the restored one.
    bool seen = effect.observedWrite == announced;
    if (!seen) {
        const auto shown = observe(announced, ownedValues(effect), false);
        if (!shown)
            return false;
        seen = *shown;
    }
    if (!seen) {
        // Announced by a process that is gone, whose writes died with it: a setting still
        // at a value from before the announcement proves the write never happened.
        const bool foreignAnnouncement = !m_announced.contains({leases[lease].id, previous.identity()});
        const bool before = current == previous || current == effect.earlierApplied;
        return foreignAnnouncement && before && attempt(previous, lease, item, leases).has_value();
    }
    // The sighting is saved before previous is announced, so if that step is interrupted the next
    // restore need not see the value again.
    leases[lease].effects[item].observedWrite = announced;
    if (!m_store.save(leases))
        return false;
    // Time has passed since the first read, so the control is read again and must still show one
    // of our values before it is overwritten.
    const auto again = m_backend.read(previous);
    return again && contains(ownedValues(leases[lease].effects[item]), *again)
        && attempt(previous, lease, item, leases).has_value();
}

bool DesktopToolsLeaseManager::confirmWithoutWrite(
    const DesktopToolsState &value, const std::vector<DesktopToolsState> &owned)
{
    // A failed observation and a value that did not hold both come out as false, which keeps the
    // lease in the journal.
    const auto held = observe(value, owned, true);
    return held && *held;
}

bool DesktopToolsLeaseManager::clearAnnouncement(Leases &leases, std::size_t lease, std::size_t item)
{
    DesktopToolsEffect &effect = leases[lease].effects[item];
    effect.unconfirmedWrite.reset();
    effect.observedWrite.reset();
    // A failed save gives false, so restore does not count the effect as done although the copy in
    // memory is already cleared.
    return m_store.save(leases).has_value();
}

// Restores each lease that nobody looks after any more. The time passed in must be on the same
// clock as expiresAt, seconds since 1970, not the uptime used for the deadline. The result is true
// if no lease is left half restored, also when none was abandoned.
DesktopToolsResult<bool> DesktopToolsLeaseManager::recover(double now, const ClientAlive &clientAlive)
{
    const auto loaded = m_store.load();
    if (!loaded)
        return std::unexpected(loaded.error());
    bool recovered = true;
    // The loop walks its own snapshot, while restore loads and saves the journal afresh each time,
    // so removing a lease does not disturb it.
    for (const DesktopToolsLease &lease : *loaded) {
        // The client check comes last and is skipped when the lease already counts as abandoned. A
        // lease expiring at exactly now is abandoned too.
        const bool abandoned = lease.restoring
            || std::ranges::any_of(
                lease.effects, [](const DesktopToolsEffect &effect) { return effect.unconfirmedWrite.has_value(); })
            || now >= lease.expiresAt || !clientAlive(lease.clientPID, lease.ownerUID, lease.clientStartMicroseconds);
        if (!abandoned)
            continue;
        const auto restored = restore(lease.id, lease.ownerUID);
        // An error ends the pass at once, while a restoration that merely stays incomplete lets
        // the remaining leases have their turn.
        if (!restored)
            return restored;
        recovered = *restored && recovered;
    }
    return recovered;
}

DesktopToolsResult<void> DesktopToolsLeaseManager::adjust(
    const Uuid &id, std::uint32_t ownerUID, const std::vector<DesktopToolsState> &values)
{
    if (auto budget = checkBudget(); !budget)
        return budget;
    auto loaded = m_store.load();
    if (!loaded)
        return std::unexpected(loaded.error());
    Leases leases = std::move(*loaded);
    const auto found = leaseIndex(leases, id, ownerUID);
    std::set<std::string> identities;
    for (const DesktopToolsState &value : values)
        identities.insert(value.identity());
    // found is tested first because the later terms dereference it. Comparing the two sizes
    // refuses a request that names the same control twice.
    const bool settled = found && !leases[*found].restoring
        && std::ranges::none_of(leases[*found].effects,
            [](const DesktopToolsEffect &effect) { return effect.unconfirmedWrite.has_value(); })
        && values.size() <= leases[*found].effects.size() && identities.size() == values.size();
    if (!settled)
        return std::unexpected(DesktopToolsError::refused(noSettledLeaseSentence));
    const std::size_t g = *found;

    // Keeps the old value for each change, because the loop below overwrites applied before any
    // write takes place.
    struct Change {
        std::size_t item;
        DesktopToolsState former;
        DesktopToolsState value;
    };
    std::vector<Change> changes;
    for (const DesktopToolsState &value : values) {
        auto &effects = leases[g].effects;
        const auto effect = std::ranges::find(effects, value.identity(),
            [](const DesktopToolsEffect &candidate) { return candidate.previous.identity(); });
        if (!value.isValid() || effect == effects.end())
            return std::unexpected(DesktopToolsError::refused("Adjustment exceeds the reviewed control lease."));
        const auto current = m_backend.read(effect->applied);
        if (!current)
            return std::unexpected(current.error());
        // If the control no longer shows what the lease applied, someone else has changed it and
        // the request is refused. Changes made in this loop are in memory so far, so a refusal
        // leaves the journal as it was.
        if (*current != effect->applied)
            return std::unexpected(DesktopToolsError::refused("The leased control changed externally."));
        changes.push_back({static_cast<std::size_t>(effect - effects.begin()), effect->applied, value});
        // Going from 80 to 60 stores 80 here and 60 in applied. observe then accepts 80 as one of
        // our values while the change takes hold. previous is untouched, so a later restore still
        // goes back to the original.
        effect->earlierApplied = effect->applied;
        effect->applied = value;
    }
    // Both the new values and the flag are saved before the first write. If a write below fails,
    // the flag remains and a later recover puts the whole lease back; adjust does not restore by
    // itself.
    leases[g].restoring = true;
    if (auto saved = m_store.save(leases); !saved)
        return saved;
    for (const Change &change : changes) {
        if (change.value == change.former)
            continue;
        if (auto written = attempt(change.value, g, change.item, leases); !written)
            return written;
    }
    // The former values are needed until the last write has settled; then they are dropped and the
    // lease counts as settled again. An empty request passes through here as well, without any
    // write.
    for (DesktopToolsEffect &effect : leases[g].effects)
        effect.earlierApplied.reset();
    leases[g].restoring = false;
    return m_store.save(leases);
}

} // namespace quarnvel
