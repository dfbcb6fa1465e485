#include "desktoptools/helper/DesktopToolsLeaseManager.h"

#include "DesktopToolsLeaseFixture.h"
#include "LeaseManagerHarness.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Kind = DesktopToolsState::Kind;
using Action = DesktopToolsAction;
using test::effect;
using test::fanEffect;
using test::fanLease;
using test::flagState;
using test::smcState;
using test::withId;
using Strings = std::vector<std::string>;

const std::string deadlineSentence = "The desktop-control deadline elapsed. Durable recovery remains pending.";
const std::string unsettled
    = "The requested desktop-tool state did not settle exactly. Durable recovery remains pending.";
const std::string pending = " The captured state remains in durable recovery; keep the app and helper available.";
const std::string leased = "A hardware or power control is already leased. Stop its current mode first.";

// A back-end holding every setting at its lease's previous values, a journal and a manager.
struct Bench {
    test::ManualTime time;
    test::ScriptedBackend backend {time};
    test::MemoryStore store;
    double budget = 8;
    std::optional<DesktopToolsLeaseManager> current;

    DesktopToolsLeaseManager &manager()
    {
        if (!current)
            current.emplace(backend, store, time.now + budget, time.timing());
        return *current;
    }
    // A later helper process: a new manager with a fresh deadline.
    DesktopToolsLeaseManager &nextProcess()
    {
        current.reset();
        return manager();
    }
    void hold(const DesktopToolsLease &lease)
    {
        for (const DesktopToolsEffect &e : lease.effects)
            backend.set(e.previous);
    }
    // The lease in the journal as a settled start leaves it.
    void established(DesktopToolsLease lease)
    {
        for (DesktopToolsEffect &e : lease.effects) {
            backend.set(e.applied);
            if (e.applied != e.previous)
                e.lastWrite = e.applied;
        }
        store.leases.push_back(std::move(lease));
    }
    [[nodiscard]] DesktopToolsState at(const std::string &identity) const { return backend.at(identity); }
};

DesktopToolsLease awake()
{
    return test::awakeLease();
}

DesktopToolsState sleepValue(std::int64_t value)
{
    return flagState(Kind::sleepDisabled, value);
}

DesktopToolsLease chargingLease()
{
    return test::sampleLease(Action::batteryLimit,
        {effect(smcState("CH0B", {0}), smcState("CH0B", {2})), effect(smcState("CH0C", {0}), smcState("CH0C", {2}))});
}

TEST(DesktopToolsLeaseManager, ObservationNeedsAReadBackHeldForATenthWithinASecond)
{
    {
        // Settles at once: the value holds from the first reading, confirmed after 0.1 s.
        Bench b;
        b.hold(awake());
        const double begin = b.time.now;
        ASSERT_TRUE(b.manager().start(awake()));
        EXPECT_NEAR(b.time.now - begin, 0.1, 1e-6);
        EXPECT_EQ(b.backend.reads, 1 + 6); // the check of previous, then 0, 20, … 100 ms
        EXPECT_EQ(b.at("sleepDisabled"), sleepValue(1));
        ASSERT_EQ(b.store.leases.size(), 1u);
        EXPECT_FALSE(b.store.leases[0].restoring);
        EXPECT_EQ(b.store.leases[0].effects[0].lastWrite, sleepValue(1));
        EXPECT_FALSE(b.store.leases[0].effects[0].unconfirmedWrite);
        EXPECT_EQ(b.store.saves, 4); // recorded, announced, confirmed, established
    }
    {
        // The old value for 300 ms, then the new one.
        Bench b;
        b.hold(awake());
        b.backend.settleAfter["sleepDisabled"] = 0.3;
        const double begin = b.time.now;
        ASSERT_TRUE(b.manager().start(awake()));
        EXPECT_GE(b.time.now - begin, 0.4 - 1e-6);
        EXPECT_LT(b.time.now - begin, 0.5);
    }
    {
        // A value that flips between ours never holds, so the start fails; the way back
        // to the value it flips from holds, and the lease is put away.
        Bench b;
        b.hold(awake());
        b.backend.flapping.insert("sleepDisabled");
        const auto started = b.manager().start(awake());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), DesktopToolsError::failed(unsettled));
        EXPECT_TRUE(b.store.leases.empty());
        EXPECT_EQ(b.backend.writtenKeys(), (Strings {"sleepDisabled=1", "sleepDisabled=0"}));
    }
    {
        // With quick pauses the window holds more readings than the cap: 64 at most.
        Bench b;
        b.hold(awake());
        b.time.pauseScale = 0.1;
        b.backend.settleAfter["sleepDisabled"] = 100;
        const int before = b.backend.reads;
        const auto started = b.manager().start(awake());
        ASSERT_FALSE(started);
        // The check, one observation of 64 readings, and a restore that reads three times:
        // the announced value is never seen and was this process's own, so nothing is written.
        EXPECT_EQ(b.backend.reads - before, 1 + 64 + 3);
        EXPECT_EQ(b.backend.writes.size(), 1u);
    }
    {
        // A value that reads back right but flips away within 0.1 s and back is confirmed
        // only once it has held a full 0.1 s from its return.
        Bench b;
        b.hold(awake());
        b.backend.readings["sleepDisabled"] = {sleepValue(0), sleepValue(1), sleepValue(1), sleepValue(0)};
        const double begin = b.time.now;
        b.backend.readings["sleepDisabled"].push_front(sleepValue(0)); // the check of previous
        ASSERT_TRUE(b.manager().start(awake()));
        // Readings at 0, 20, 40, 60 (old again), then held from 80 to 180 ms.
        EXPECT_NEAR(b.time.now - begin, 0.18, 1e-6);
    }
}

TEST(DesktopToolsLeaseManager, StartRefusesConflictsAndChangedSettingsWithoutSaving)
{
    const auto other
        = [](DesktopToolsLease lease) { return withId(std::move(lease), "11111111-2222-4333-8444-555555555555"); };
    DesktopToolsLease awdl
        = test::sampleLease(Action::awdlStart, {effect(flagState(Kind::awdlUp, 1), flagState(Kind::awdlUp, 0))});
    DesktopToolsLease attempted = awake();
    attempted.effects[0].lastWrite = sleepValue(1);
    DesktopToolsLease chargingFull = chargingLease();
    chargingFull.action = Action::batteryFull;
    chargingFull.effects = {effect(smcState("CHTE", {0, 0, 0, 0}, "ui32"), smcState("CHTE", {0, 0, 0, 0}, "ui32"))};
    struct Case {
        const char *name;
        std::vector<DesktopToolsLease> journal;
        DesktopToolsLease lease;
        std::string sentence;
    };
    std::vector<DesktopToolsLease> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(withId(fanLease({"F" + std::to_string(i) + "Md", "F" + std::to_string(i) + "Tg"}),
            ("00000000-0000-4000-8000-00000000000" + std::to_string(i)).c_str()));
    const Case cases[] = {
        {"eight leases", eight, awake(), leased},
        {"the same id", {other(awdl)}, withId(awake(), "11111111-2222-4333-8444-555555555555"), leased},
        {"the same setting", {other(awake())}, awake(), leased},
        {"a second charging lease", {other(chargingLease())}, chargingFull, leased},
        {"an invalid lease", {}, test::sampleLease(Action::inspect, {}),
            "Invalid or previously attempted desktop-tool lease."},
        {"a lease with write history", {}, attempted, "Invalid or previously attempted desktop-tool lease."},
    };
    for (const Case &c : cases) {
        Bench b;
        b.hold(c.lease);
        b.store.leases = c.journal;
        const auto started = b.manager().start(c.lease);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error(), DesktopToolsError::refused(c.sentence)) << c.name;
        EXPECT_EQ(b.store.saves, 0) << c.name;
        EXPECT_TRUE(b.backend.writes.empty()) << c.name;
    }

    // A second lease on another setting starts beside an active one.
    Bench b;
    b.hold(awake());
    b.hold(awdl);
    b.store.leases = {other(awdl)};
    EXPECT_TRUE(b.manager().start(awake()));
    EXPECT_EQ(b.store.leases.size(), 2u);

    // The world must still be what the planner saw.
    Bench changed;
    changed.backend.set(sleepValue(1));
    const auto started = changed.manager().start(awake());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), DesktopToolsError::refused("The reviewed control changed before the lease began."));
    EXPECT_EQ(changed.store.saves, 0);
}

TEST(DesktopToolsLeaseManager, StartWritesInActivationOrderAndSkipsUnchangedSettings)
{
    Bench b;
    const DesktopToolsLease fans = fanLease({"F1Tg", "Ftst", "F0Tg", "F1Md", "F0Md"});
    b.hold(fans);
    ASSERT_TRUE(b.manager().start(fans));
    EXPECT_EQ(b.backend.writtenKeys(), (Strings {"Ftst=1", "F0Md=1", "F0Tg", "F1Md=1", "F1Tg"}));
    ASSERT_EQ(b.store.leases.size(), 1u);
    EXPECT_EQ(b.store.leases[0].effects.size(), 5u); // stored order kept
    EXPECT_EQ(b.store.leases[0].writeTrackingVersion, 1);
    EXPECT_EQ(b.store.saves, 2 + 2 * 5);

    Bench unchanged;
    DesktopToolsLease held = awake();
    held.effects[0].previous = sleepValue(1);
    unchanged.hold(held);
    ASSERT_TRUE(unchanged.manager().start(held));
    EXPECT_TRUE(unchanged.backend.writes.empty());
    EXPECT_EQ(unchanged.store.saves, 2);
    EXPECT_FALSE(unchanged.store.leases.at(0).restoring);
}

TEST(DesktopToolsLeaseManager, AFailedStartRestoresAndSaysWhetherSomethingStaysPending)
{
    {
        // The write applied and then failed: restore sees it, puts previous back, and the
        // write's own error is the answer.
        Bench b;
        b.hold(awake());
        b.backend.throwAfter.insert("sleepDisabled");
        const auto started = b.manager().start(awake());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), DesktopToolsError::failed("The write was not acknowledged."));
        EXPECT_TRUE(b.store.leases.empty());
        EXPECT_EQ(b.at("sleepDisabled"), sleepValue(0));
    }
    {
        // Refused before it applied: announced, never seen, and this process made the
        // announcement, so it stays pending and blocks the setting.
        Bench b;
        b.hold(awake());
        b.backend.throwBefore.insert("sleepDisabled");
        const auto started = b.manager().start(awake());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), DesktopToolsError::failed("The write was refused." + pending));
        ASSERT_EQ(b.store.leases.size(), 1u);
        EXPECT_TRUE(b.store.leases[0].restoring);
        EXPECT_EQ(b.store.leases[0].effects[0].unconfirmedWrite, sleepValue(1));
        const auto again = b.manager().start(withId(awake(), "11111111-2222-4333-8444-555555555555"));
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().sentence, leased);

        // The next helper process disproves the announcement and puts the lease away.
        b.backend.throwBefore.clear();
        b.backend.writes.clear();
        const auto recovered = b.nextProcess().recover(0, [](auto...) { return true; });
        ASSERT_TRUE(recovered);
        EXPECT_TRUE(*recovered);
        EXPECT_TRUE(b.store.leases.empty());
        EXPECT_EQ(b.backend.writtenKeys(), (Strings {"sleepDisabled=0"}));
    }
    {
        // The clock jumps past the deadline after the write-ahead save: nothing may be
        // written, and restore, out of time too, cannot confirm.
        Bench b;
        b.hold(awake());
        b.store.afterSave = [&] { b.time.now += 60; };
        const auto started = b.manager().start(awake());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), DesktopToolsError::failed(deadlineSentence + pending));
        EXPECT_TRUE(b.backend.writes.empty());
        EXPECT_EQ(b.store.leases.size(), 1u);
    }
    // Whichever save fails, the journal and the machine agree afterwards.
    for (int failing = 1; failing <= 12; ++failing) {
        Bench b;
        const DesktopToolsLease charging = chargingLease();
        b.hold(charging);
        b.store.failingSave = failing;
        const auto started = b.manager().start(charging);
        if (started) {
            EXPECT_GT(failing, 2 + 2 * 2) << failing;
            continue;
        }
        EXPECT_NE(started.error().sentence.find("could not be saved"), std::string::npos) << failing;
        if (b.store.leases.empty()) {
            EXPECT_EQ(b.at("smc:CH0B"), smcState("CH0B", {0})) << failing;
            EXPECT_EQ(b.at("smc:CH0C"), smcState("CH0C", {0})) << failing;
        } else {
            EXPECT_TRUE(b.store.leases[0].restoring) << failing;
            EXPECT_TRUE(b.nextProcess().recover(0, [](auto...) { return true; }).value_or(false)) << failing;
            EXPECT_TRUE(b.store.leases.empty()) << failing;
        }
    }
}

TEST(DesktopToolsLeaseManager, RestorePutsBackWhatTheJournalSaysMayHaveBeenWritten)
{
    const auto forced = [](const std::string &key) {
        DesktopToolsEffect e = fanEffect(key);
        if (key.ends_with("Md"))
            e.previous = e.applied; // already under forced control before the lease
        return e;
    };
    const DesktopToolsState third = smcState("F0Tg", {0x45, 0x3b, 0x80, 0x00}, "flt ");

    {
        // Unknown id, or another owner's lease: true, the journal untouched.
        Bench b;
        b.established(awake());
        EXPECT_EQ(b.manager().restore(*Uuid::fromString("11111111-2222-4333-8444-555555555555"), 1000), true);
        EXPECT_EQ(b.manager().restore(awake().id, 1001), true);
        EXPECT_EQ(b.store.saves, 0);
    }
    {
        // Recorded, never written: removed without a write.
        Bench b;
        DesktopToolsLease recorded = fanLease({"Ftst", "F0Md", "F0Tg"});
        recorded.restoring = true;
        b.hold(recorded);
        b.store.leases = {recorded};
        EXPECT_EQ(b.manager().restore(recorded.id, 1000), true);
        EXPECT_TRUE(b.backend.writes.empty());
        EXPECT_TRUE(b.store.leases.empty());
    }
    {
        // A settled two-fan boost over automatic fans: modes back highest fan first, the
        // targets never written, the test switch last.
        Bench b;
        b.established(fanLease({"Ftst", "F0Tg", "F0Md", "F1Tg", "F1Md"}));
        EXPECT_EQ(b.manager().restore(awake().id, 1000), true);
        EXPECT_EQ(b.backend.writtenKeys(), (Strings {"F1Md=0", "F0Md=0", "Ftst=0"}));
        EXPECT_TRUE(b.store.leases.empty());
    }
    {
        // Fans forced before the boost, one target since set by someone else: that one is
        // theirs; the other goes back; the modes were never changed.
        Bench b;
        b.established(
            test::sampleLease(Action::fanMax, {forced("F0Md"), forced("F0Tg"), forced("F1Md"), forced("F1Tg")}));
        b.backend.set(third);
        EXPECT_EQ(b.manager().restore(awake().id, 1000), true);
        EXPECT_EQ(b.backend.writtenKeys(), (Strings {"F1Tg"}));
        EXPECT_EQ(b.at("smc:F0Tg"), third);
        EXPECT_TRUE(b.store.leases.empty());
    }
    {
        // A mode someone else put back to automatic: confirmed by watching, no write.
        Bench b;
        b.established(fanLease({"F0Md", "F0Tg"}));
        b.backend.set(smcState("F0Md", {0}));
        EXPECT_EQ(b.manager().restore(awake().id, 1000), true);
        EXPECT_TRUE(b.backend.writes.empty());
    }
    {
        // A charging value set by someone else is theirs; a fan mode at a value the lease
        // never held keeps the lease.
        Bench charging;
        charging.established(chargingLease());
        charging.backend.set(smcState("CH0C", {1}));
        EXPECT_EQ(charging.manager().restore(awake().id, 1000), true);
        EXPECT_EQ(charging.backend.writtenKeys(), (Strings {"CH0B=0"}));
        EXPECT_TRUE(charging.store.leases.empty());

        Bench fan;
        fan.established(fanLease({"F0Md", "F0Tg"}));
        fan.backend.set(smcState("F0Md", {3}));
        EXPECT_EQ(fan.manager().restore(awake().id, 1000), false);
        EXPECT_TRUE(fan.backend.writes.empty());
        ASSERT_EQ(fan.store.leases.size(), 1u);
        EXPECT_TRUE(fan.store.leases[0].restoring);
    }
    {
        // Interrupted right after announcing F0Md = 1, which did arrive: seen, then put back.
        Bench b;
        DesktopToolsLease lease = fanLease({"F0Md", "F0Tg"});
        lease.restoring = true;
        lease.effects[0].lastWrite = lease.effects[0].unconfirmedWrite = smcState("F0Md", {1});
        b.hold(lease);
        b.backend.set(smcState("F0Md", {1}));
        b.store.leases = {lease};
        EXPECT_EQ(b.manager().restore(lease.id, 1000), true);
        EXPECT_EQ(b.backend.writtenKeys(), (Strings {"F0Md=0"}));
        EXPECT_TRUE(b.store.leases.empty());
    }
    {
        // 0.05 s of budget: the first setting goes back, the rest are skipped.
        Bench b;
        b.budget = 0.05;
        b.backend.readSeconds = 0.02;
        b.established(chargingLease());
        EXPECT_EQ(b.manager().restore(awake().id, 1000), false);
        EXPECT_EQ(b.backend.writtenKeys(), (Strings {"CH0B=0"}));
        ASSERT_EQ(b.store.leases.size(), 1u);
        EXPECT_TRUE(b.store.leases[0].restoring);
        // The write went out, but its 0.1 s hold did not fit: still announced.
        EXPECT_EQ(b.store.leases[0].effects[0].unconfirmedWrite, smcState("CH0B", {0}));
        EXPECT_EQ(b.store.leases[0].effects[1].lastWrite, smcState("CH0C", {2}));
        // The next process confirms what is there and finishes.
        b.budget = 8;
        EXPECT_EQ(b.nextProcess().restore(awake().id, 1000), true);
        EXPECT_TRUE(b.store.leases.empty());
    }
    {
        // A lease from before write tracking is upgraded; kept, it carries version 1.
        Bench b;
        DesktopToolsLease old = chargingLease();
        old.writeTrackingVersion.reset();
        b.hold(old);
        b.backend.set(smcState("CH0B", {7}));
        b.store.leases = {old};
        EXPECT_EQ(b.manager().restore(old.id, 1000), false);
        ASSERT_EQ(b.store.leases.size(), 1u);
        EXPECT_EQ(b.store.leases[0].writeTrackingVersion, 1);
        EXPECT_EQ(b.store.leases[0].effects[0].unconfirmedWrite, smcState("CH0B", {2}));
    }
}

TEST(DesktopToolsLeaseManager, ALaterProcessDisprovesAnAnnouncementThatNeverLanded)
{
    // Announced by a process that died before writing; the setting still shows previous.
    const struct {
        const char *name;
        DesktopToolsLease lease;
        std::size_t item;
        Strings writes;
    } cases[] = {
        {"keep awake", awake(), 0, {"sleepDisabled=0"}},
        {"fan mode", fanLease({"Ftst", "F0Md", "F0Tg"}), 1, {"F0Md=0", "Ftst=0"}},
        {"charging", chargingLease(), 0, {"CH0B=0"}},
    };
    for (const auto &c : cases) {
        Bench b;
        DesktopToolsLease lease = c.lease;
        lease.restoring = true;
        for (std::size_t i = 0; i < c.item; ++i) {
            lease.effects[i].lastWrite = lease.effects[i].applied;
            b.backend.set(lease.effects[i].applied);
        }
        lease.effects[c.item].lastWrite = lease.effects[c.item].unconfirmedWrite = lease.effects[c.item].applied;
        for (std::size_t i = c.item; i < lease.effects.size(); ++i)
            b.backend.set(lease.effects[i].previous);
        b.store.leases = {lease};
        EXPECT_EQ(b.manager().recover(0, [](auto...) { return true; }), true) << c.name;
        EXPECT_EQ(b.backend.writtenKeys(), c.writes) << c.name;
        EXPECT_TRUE(b.store.leases.empty()) << c.name;
        for (const DesktopToolsEffect &e : lease.effects)
            EXPECT_EQ(b.at(e.previous.identity()), e.previous) << c.name;
    }
}

TEST(DesktopToolsLeaseManager, RecoverRestoresOnlyAbandonedLeases)
{
    Bench b;
    DesktopToolsLease expired = withId(awake(), "11111111-2222-4333-8444-555555555555");
    expired.expiresAt = 2000;
    DesktopToolsLease alive = chargingLease();
    alive.expiresAt = 3000;
    b.established(expired);
    b.established(alive);
    std::vector<std::int32_t> asked;
    const auto clientAlive = [&](std::int32_t pid, std::uint32_t, std::uint64_t) {
        asked.push_back(pid);
        return true;
    };
    EXPECT_EQ(b.manager().recover(2000, clientAlive), true); // at expiresAt exactly: expired
    ASSERT_EQ(b.store.leases.size(), 1u);
    EXPECT_EQ(b.store.leases[0].action, Action::batteryLimit);
    EXPECT_EQ(asked, (std::vector<std::int32_t> {4242})); // not asked about the expired one
    EXPECT_EQ(b.at("sleepDisabled"), sleepValue(0));

    // A dead client's lease is restored too.
    EXPECT_EQ(b.manager().recover(2000, [](auto...) { return false; }), true);
    EXPECT_TRUE(b.store.leases.empty());
}

TEST(DesktopToolsLeaseManager, SlowReadingsLeavePartialProgressThatTheNextProcessFinishes)
{
    // Every reading takes 300 ms: the boost fits in one process's 8 s, its stop does not.
    Bench b;
    b.backend.readSeconds = 0.3;
    const DesktopToolsLease fans = fanLease({"Ftst", "F0Tg", "F0Md", "F1Tg", "F1Md"});
    b.hold(fans);
    ASSERT_TRUE(b.manager().start(fans));
    b.backend.writes.clear();
    EXPECT_EQ(b.manager().restore(fans.id, 1000), false);
    ASSERT_EQ(b.store.leases.size(), 1u);
    const auto &effects = b.store.leases[0].effects;
    EXPECT_EQ(effects[4].lastWrite, smcState("F1Md", {0})); // the highest fan went back first
    EXPECT_EQ(effects[2].lastWrite, smcState("F0Md", {0}));
    EXPECT_TRUE(effects[0].unconfirmedWrite); // out of time while confirming the switch
    EXPECT_EQ(b.nextProcess().restore(fans.id, 1000), true);
    EXPECT_TRUE(b.store.leases.empty());
    EXPECT_EQ(b.backend.writtenKeys(), (Strings {"F1Md=0", "F0Md=0", "Ftst=0"}));
    for (const DesktopToolsEffect &e : fans.effects) {
        if (!e.previous.smc->key.ends_with("Tg")) { // targets follow their fan's automatic mode
            EXPECT_EQ(b.at(e.previous.identity()), e.previous);
        }
    }
}

TEST(DesktopToolsLeaseManager, AdjustChangesOnlyTheValuesOfASettledLease)
{
    const DesktopToolsState released0 = smcState("CH0B", {0});
    const DesktopToolsState released1 = smcState("CH0C", {0});
    {
        // Refusals: nothing is saved.
        Bench b;
        b.established(chargingLease());
        DesktopToolsLease restoring = withId(fanLease({"F0Md", "F0Tg"}), "11111111-2222-4333-8444-555555555555");
        restoring.restoring = true;
        b.established(restoring);
        const Uuid charging = chargingLease().id;
        const std::uint32_t owner = 1000;
        const struct {
            const char *name;
            Uuid id;
            std::uint32_t owner;
            std::vector<DesktopToolsState> values;
            std::string sentence;
        } cases[] = {
            {"restoring", restoring.id, owner, {}, "No settled active matching control lease."},
            {"other owner", charging, 7, {}, "No settled active matching control lease."},
            {"more values than effects", charging, owner, {released0, released1, released0},
                "No settled active matching control lease."},
            {"one key twice", charging, owner, {released0, smcState("CH0B", {2})},
                "No settled active matching control lease."},
            {"a key the lease lacks", charging, owner, {smcState("F0Md", {0})},
                "Adjustment exceeds the reviewed control lease."},
            {"an invalid value", charging, owner, {smcState("CH0B", {})},
                "Adjustment exceeds the reviewed control lease."},
        };
        for (const auto &c : cases) {
            const auto adjusted = b.manager().adjust(c.id, c.owner, c.values);
            ASSERT_FALSE(adjusted) << c.name;
            EXPECT_EQ(adjusted.error(), DesktopToolsError::refused(c.sentence)) << c.name;
        }
        b.backend.set(smcState("CH0C", {1}));
        const auto changed = b.manager().adjust(charging, owner, {released0, released1});
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error(), DesktopToolsError::refused("The leased control changed externally."));
        EXPECT_EQ(b.store.saves, 0);
    }
    {
        // The same value: no write, two saves, the lease as it was.
        Bench b;
        b.established(chargingLease());
        const DesktopToolsLease before = b.store.leases.at(0);
        ASSERT_TRUE(b.manager().adjust(awake().id, 1000, {smcState("CH0B", {2}), smcState("CH0C", {2})}));
        EXPECT_TRUE(b.backend.writes.empty());
        EXPECT_EQ(b.store.saves, 2);
        EXPECT_EQ(b.store.leases.at(0), before);
    }
    {
        // A real change: written, settled, the former value forgotten, previous kept.
        Bench b;
        b.established(chargingLease());
        ASSERT_TRUE(b.manager().adjust(awake().id, 1000, {released0, released1}));
        EXPECT_EQ(b.backend.writtenKeys(), (Strings {"CH0B=0", "CH0C=0"}));
        const DesktopToolsLease &lease = b.store.leases.at(0);
        EXPECT_FALSE(lease.restoring);
        EXPECT_EQ(lease.effects[0].applied, released0);
        EXPECT_EQ(lease.effects[0].previous, released0);
        EXPECT_FALSE(lease.effects[0].earlierApplied);
        EXPECT_EQ(lease.effects[0].lastWrite, released0);
    }
    {
        // A write that never settles leaves the lease restoring; recovery puts back previous.
        Bench b;
        b.established(fanLease({"F0Md", "F0Tg"}));
        const DesktopToolsState faster = smcState("F0Tg", {0x45, 0xdb, 0x80, 0x00}, "flt ");
        b.backend.flapping.insert("smc:F0Tg");
        const auto adjusted = b.manager().adjust(awake().id, 1000, {faster});
        ASSERT_FALSE(adjusted);
        EXPECT_EQ(adjusted.error(), DesktopToolsError::failed(unsettled));
        ASSERT_EQ(b.store.leases.size(), 1u);
        EXPECT_TRUE(b.store.leases[0].restoring);
        EXPECT_EQ(b.store.leases[0].effects[1].earlierApplied, fanEffect("F0Tg").applied);
        b.backend.flapping.clear();
        b.backend.set(faster);
        EXPECT_EQ(b.nextProcess().recover(0, [](auto...) { return true; }), true);
        EXPECT_EQ(b.at("smc:F0Md"), smcState("F0Md", {0}));
        EXPECT_TRUE(b.store.leases.empty());
    }
}

} // namespace
} // namespace quarnvel
