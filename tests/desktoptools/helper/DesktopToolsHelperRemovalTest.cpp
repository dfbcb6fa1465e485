/*
 * Runs the helper's uninstall over a fixture tree that mirrors the installed system paths, with an
 * in-memory lease store and hooks that stand in for systemd. A test changes the fixture or the
 * hooks, calls Removal::run(), and then checks the error sentence, the tree listing and the call
 * counters. The listing is the main evidence: after a refusal it must equal the snapshot taken
 * before, and after a success only the journal's files remain. The context test calls perform()
 * directly with contexts it must reject, and the last test checks the guardian predicates without
 * any fixture.
 */
#include "DesktopHelperRemovalFixture.h"
#include "DesktopToolsLeaseFixture.h"
#include "LeaseManagerHarness.h"
#include "desktoptools/helper/DesktopHelperCapture.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "foundation/Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::DesktopHelperRemovalFixture;

// A lease with this client pid and the fixture's owner uid counts as the caller's own and is ended
// by the removal; a lease of another client blocks it.
constexpr std::int32_t caller = 4242;

// A removal over the fixture with an empty journal, a guardian that stops, and calls counted.
struct Removal {
    // Declaration order matters, because members are initialized in this order: the backend needs
    // the time, and the manager needs the backend, the store and the time.
    DesktopHelperRemovalFixture fixture;
    test::ManualTime time;
    test::ScriptedBackend backend {time};
    test::MemoryStore store;
    DesktopToolsLeaseManager manager {backend, store, time.now + 8, time.timing()};
    DesktopToolsHelperRemoval::Hooks hooks;
    int stops = 0;
    int reloads = 0;
    int guardianChecks = 0;
    bool guardianRunning = false;
    // False is a successful answer from the stop hook, not an error: the stop was carried out but
    // could not be confirmed. The removal must then keep the files.
    bool stopConfirmed = true;

    // The hooks capture this, so a Removal must stay where it was built; a copy would still count
    // into the original.
    Removal()
    {
        hooks.stopGuardian = [this]() -> DesktopToolsResult<bool> {
            ++stops;
            return stopConfirmed;
        };
        hooks.guardianMayBeRunning = [this](std::int32_t, std::uint64_t) {
            ++guardianChecks;
            return guardianRunning;
        };
        hooks.reloadUnits = [this] { ++reloads; };
    }

    [[nodiscard]] DesktopToolsResult<DesktopToolsReceipt> run()
    {
        // Owner 0 is refused as an invalid context, so uid 1 takes its place when the fixture
        // belongs to root.
        return DesktopToolsHelperRemoval::perform(
            fixture.owner ? fixture.owner : 1, caller, manager, store, fixture.configuration, hooks);
    }
    // Writes a record the removal can decode, so that it goes on to ask guardianMayBeRunning about
    // the process. It is encoded by the store's own type, which keeps it in step with the format;
    // compare the hand-written record in the table below, which is refused as unverified.
    void recordGuardian() const
    {
        fixture.write(fixture.runtime() + "/guardian.json",
            DesktopToolsFileLeaseStore::Guardian {77, 123'456, 1'800'000'000}.encode(), 0600);
    }
};

// The owner is the account running the test; as root the removal refuses owner 0.
bool skipAsRoot()
{
    // Only the condition is shared. GTEST_SKIP returns from the function it stands in, so each
    // test has to invoke it in its own body.
    return ::getuid() == 0;
}

TEST(DesktopToolsHelperRemoval, RemovesTheInstallationAndKeepsTheJournal)
{
    if (skipAsRoot())
        GTEST_SKIP() << "the fixture's owner is the running account, which must not be root";
    Removal removal;
    removal.recordGuardian();
    // Both fields are needed to make the lease the caller's own. Left as awakeLease() returns it,
    // the lease belongs to another client and stops the removal, as the first case of the next
    // test shows.
    DesktopToolsLease mine = test::awakeLease();
    mine.ownerUID = removal.fixture.owner;
    mine.clientPID = caller;
    removal.store.leases = {mine};

    const auto receipt = removal.run();
    ASSERT_TRUE(receipt) << receipt.error().sentence;
    EXPECT_TRUE(receipt->succeeded);
    EXPECT_EQ(receipt->message,
        "The captured control states were restored and the helper, administrator permission "
        "and recovery service were removed. Empty private coordination metadata is retained.");
    EXPECT_EQ(receipt->fanMode, DesktopFanMode::automatic);
    EXPECT_EQ(receipt->batteryMode, DesktopBatteryMode::off);
    // The removal has to end the caller's lease itself before it deletes anything that could
    // restore the captured state.
    EXPECT_TRUE(removal.store.leases.empty());
    EXPECT_EQ(removal.stops, 1);
    EXPECT_EQ(removal.guardianChecks, 1);
    EXPECT_EQ(removal.reloads, 1);
    // Only the journal's own files stay, and no stage.
    const std::string journal = DesktopToolsLayout::production().stateFolder;
    // Each entry is a path and its mode in decimal, followed for files by the SHA-256 of the
    // content: 493 is 0755, 448 is 0700 and 384 is 0600. The rule, unit, helper and guardian
    // record are gone while their folders stay, and leases.json holds an empty list.
    EXPECT_EQ(removal.fixture.tree(),
        "/system/etc 493\n/system/etc/sudoers.d 493\n/system/etc/systemd 493\n/system/etc/systemd/system 493\n"
        "/system/opt 493\n/system/opt/quarnvel 493\n/system/opt/quarnvel/PrivilegedHelperTools 493\n/system/run 493\n"
        "/system/run/quarnvel-desktop-tools 448\n/system/var 493\n"
        "/system/var/lib 493\n/system/var/lib/quarnvel 493\n/system"
            + journal + " 448\n/system" + journal + "/client.sha256 384 "
            + sha256Hex(removal.fixture.read(removal.fixture.journal() + "/client.sha256")) + "\n/system" + journal
            + "/leases.json 384 " + sha256Hex("[]\n") + "\n/system" + journal + "/owner 384 "
            + sha256Hex(std::to_string(removal.fixture.owner) + "\n") + "\n");
    // Asks the removal's own check about the same tree, so the check and the listing must agree.
    EXPECT_TRUE(DesktopToolsHelperRemoval::accessArtifactsAbsent(removal.fixture.configuration));
}

TEST(DesktopToolsHelperRemoval, KeepsEverythingWhenAnythingDiffersFromTheReview)
{
    if (skipAsRoot())
        GTEST_SKIP() << "the fixture's owner is the running account, which must not be root";
    const std::string nothingRemoved = "Turn everything off in Fan & Battery and close any other copy of Quarnvel, "
                                       "then choose Uninstall\u2026 again. Nothing was removed.";
    const std::string foreignRule
        = "The administrator permission file has changed or contains other rules; it was kept.";
    struct Case {
        const char *name;
        std::function<void(Removal &)> change;
        std::string sentence; // empty: the removal succeeds
    };
    // Reads the rule as it is now. In the cases below this argument is evaluated before write()
    // runs, so the extra text is appended to the installed rule.
    const auto ruleText = [](Removal &r) { return r.fixture.read(r.fixture.rule()); };
    // The rule is compared by content and mode. Trailing white space and the one-line form are
    // tolerated, but a comment, another entry or mode 0444 makes it foreign, and it is kept. The
    // later cases cover the unit, the helper, the owner file and the guardian in the same way,
    // each with a sentence of its own.
    const Case cases[] = {
        {"another client's lease", [](Removal &r) { r.store.leases = {test::awakeLease()}; }, nothingRemoved},
        {"an extra sudoers line",
            [&](Removal &r) { r.fixture.write(r.fixture.rule(), ruleText(r) + "root ALL=(ALL) ALL\n", 0440); },
            foreignRule},
        {"a trailing comment", [&](Removal &r) { r.fixture.write(r.fixture.rule(), ruleText(r) + "# x\n", 0440); },
            foreignRule},
        {"trailing blanks", [&](Removal &r) { r.fixture.write(r.fixture.rule(), ruleText(r) + " \n\n", 0440); }, ""},
        // What the installer wrote before it quietened the routine inspection.
        {"an earlier installer's one-line rule",
            [](Removal &r) {
                // The rule names the account by login name, not by uid, so the name is looked up
                // first.
                const passwd *account = ::getpwuid(r.fixture.owner);
                r.fixture.write(r.fixture.rule(), DesktopToolsLayout::ruleLine(account->pw_name) + "\n", 0440);
            },
            ""},
        {"a one-line rule with another line",
            [](Removal &r) {
                // The older form gets no extra tolerance: one more entry after the accepted line
                // makes the file foreign again.
                const passwd *account = ::getpwuid(r.fixture.owner);
                r.fixture.write(
                    r.fixture.rule(), DesktopToolsLayout::ruleLine(account->pw_name) + "\nroot ALL=(ALL) ALL\n", 0440);
            },
            foreignRule},
        {"rule 0444", [](Removal &r) { ::chmod(r.fixture.rule().c_str(), 0444); }, foreignRule},
        {"unit restarts after 10 s",
            [](Removal &r) {
                // The search text is 13 characters long and so is its replacement, so the unit
                // differs in the interval alone. That is enough for the definition to be refused.
                std::string text = DesktopToolsLayout::guardianUnitText();
                text.replace(text.find("RestartSec=30"), 13, "RestartSec=10");
                r.fixture.write(r.fixture.unit(), text, 0644);
            },
            "The recovery service definition differs from this helper; it was kept."},
        {"helper 0700", [](Removal &r) { ::chmod(r.fixture.helper().c_str(), 0700); },
            "The helper executable permissions differ from the installed artifact."},
        {"helper other than installed",
            [](Removal &r) { r.fixture.write(r.fixture.helper(), r.fixture.helperBytes + "x", 0755); },
            "The installed helper signature does not match Quarnvel."},
        {"owner names another account",
            [](Removal &r) { r.fixture.write(r.fixture.journal() + "/owner", "1\n", 0600); },
            "The helper coordination owner differs from the requesting account."},
        {"guardian record unverified",
            [](Removal &r) { r.fixture.write(r.fixture.runtime() + "/guardian.json", "{\"pid\":1}", 0600); },
            "The guardian coordination identity is unverified."},
        {"guardian still active after the stop", [](Removal &r) { r.stopConfirmed = false; },
            "The recovery guardian could not be confirmed stopped. Hardware access files were kept."},
        {"recorded guardian still running",
            [](Removal &r) {
                // Both lines are needed: the record names a process to ask about, and the flag
                // makes the hook answer that it may still be running.
                r.recordGuardian();
                r.guardianRunning = true;
            },
            "The recorded recovery guardian is still running or could not be confirmed stopped. Hardware access files "
            "were kept."},
    };
    // A new Removal for each case keeps one case's damage and counters out of the next.
    for (const Case &c : cases) {
        Removal removal;
        c.change(removal);
        // Taken after the change, so the later comparison shows only what the removal did, not
        // what the case did.
        const std::string before = removal.fixture.tree();
        const auto receipt = removal.run();
        if (c.sentence.empty()) {
            // The error is read only when the expectation fails, because GoogleTest does not
            // evaluate the streamed text otherwise.
            EXPECT_TRUE(receipt) << c.name << ": " << receipt.error().sentence;
            continue;
        }
        ASSERT_FALSE(receipt) << c.name;
        EXPECT_EQ(receipt.error().sentence, c.sentence) << c.name;
        // The listing includes modes and content hashes, so a file that was moved away and put
        // back with other permissions would be noticed too.
        EXPECT_EQ(removal.fixture.tree(), before) << c.name;
        EXPECT_EQ(removal.reloads, 0) << c.name;
    }
}

TEST(DesktopToolsHelperRemoval, ARecreatedRuleStaysCapturedWhileTheOthersGoBack)
{
    if (skipAsRoot())
        GTEST_SKIP() << "the fixture's owner is the running account, which must not be root";
    Removal removal;
    const std::string installedRule = removal.fixture.read(removal.fixture.rule());
    std::string ruleCapture;
    // The hook may be called for several captures, so only the first path is kept. That one
    // belongs to the rule, as the read of ruleCapture further down confirms.
    removal.hooks.afterCapture = [&](const std::string &captured) -> DesktopToolsResult<void> {
        if (ruleCapture.empty()) {
            ruleCapture = captured;
            // Puts another file at the original path while the installed rule sits in its capture,
            // which is the moment when restoring it would overwrite someone else's work.
            removal.fixture.write(removal.fixture.rule(), "someone ALL=(ALL) ALL\n", 0440);
        }
        // Reporting success makes the removal go on and discover the reappeared path by itself.
        return {};
    };
    const auto receipt = removal.run();
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error().sentence,
        "A helper access path reappeared during revocation; it was not overwritten. Preserved private capture "
        "locations (contents may require verification): "
            + ruleCapture
            + " Removal did not complete. The recovery service is stopped; retry removal or repair the helper before "
              "starting a control.");
    // Three outcomes are checked: the newcomer's rule is untouched, the installed rule survives in
    // its capture, and the unit and helper are back at their paths with their original content.
    EXPECT_EQ(removal.fixture.read(removal.fixture.rule()), "someone ALL=(ALL) ALL\n");
    EXPECT_EQ(removal.fixture.read(ruleCapture), installedRule);
    EXPECT_EQ(removal.fixture.read(removal.fixture.unit()), DesktopToolsLayout::guardianUnitText());
    EXPECT_EQ(removal.fixture.read(removal.fixture.helper()), removal.fixture.helperBytes);
    // The other stages were emptied and removed.
    for (const std::string folder : {"/etc/systemd/system", "/opt/quarnvel/PrivilegedHelperTools"}) {
        for (const auto &entry : std::filesystem::directory_iterator(removal.fixture / folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

TEST(DesktopToolsHelperRemoval, RefusesAContextThatIsNotItsOwn)
{
    // No skip for root is needed here: each context must be rejected before the removal does any
    // work.
    Removal removal;
    const std::uint32_t uid = ::getuid();
    struct Case {
        const char *name;
        DesktopToolsRemovalConfiguration configuration;
        std::uint32_t owner;
        std::int32_t pid;
        bool hook;
        std::string sentence;
    };
    const std::string invalid = "Invalid helper revocation context.";
    // A vector, because the last case depends on the account running the test. Owner 1000 is an
    // ordinary value that lets the first two cases reach the check of the fixture folder, while
    // owner 0 and client pid 1 are invalid in themselves.
    std::vector<Case> cases {
        {"fixture of another account", {removal.fixture.root, uid + 1}, 1000, caller, false,
            "The helper-removal fixture belongs to another account."},
        {"folder that is no fixture", {removal.fixture.root + "/home", uid}, 1000, caller, false,
            "The fixture namespace needs its own UUID."},
        {"owner root", removal.fixture.configuration, 0, caller, false, invalid},
        {"client pid 1", removal.fixture.configuration, 1000, 1, false, invalid},
    };
    // Without root, the production configuration is refused for that reason alone. Root would pass
    // that check, so the case for root adds a capture hook, which is not accepted in production.
    if (uid != 0) {
        cases.push_back({"production without root", DesktopToolsRemovalConfiguration::production(), 1000, caller, false,
            "Only the installed authorized helper can revoke its root access."});
    } else {
        cases.push_back({"capture hook in production", DesktopToolsRemovalConfiguration::production(), 1000, caller,
            true, invalid});
    }
    for (const Case &c : cases) {
        // A copy, so that the capture hook set for one case does not carry over to the others.
        DesktopToolsHelperRemoval::Hooks hooks = removal.hooks;
        if (c.hook)
            hooks.afterCapture = [](const std::string &) -> DesktopToolsResult<void> { return {}; };
        const auto receipt = DesktopToolsHelperRemoval::perform(
            c.owner, c.pid, removal.manager, removal.store, c.configuration, hooks);
        ASSERT_FALSE(receipt) << c.name;
        EXPECT_EQ(receipt.error().sentence, c.sentence) << c.name;
    }
    // Shows that the context is checked before the guardian is stopped; a rejected call must not
    // leave the recovery service down.
    EXPECT_EQ(removal.stops, 0);
}

TEST(DesktopToolsHelperRemoval, GuardianCountsAsStoppedOnlyWhenSystemdSaysSo)
{
    struct Case {
        ChildCommandResult result;
        bool stopped;
    };
    // The exit code must be 0, and the output must be exactly "inactive" or "failed" with at most
    // one newline, so "inactive\n\n" does not count. The last two cases have good output but one
    // flag set, which is enough to leave the stop unconfirmed.
    const Case cases[] = {
        {{0, "inactive\n", "", false, false, false}, true},
        {{0, "failed\n", "", false, false, false}, true},
        {{0, "inactive", "", false, false, false}, true},
        {{0, "active\n", "", false, false, false}, false},
        {{0, "deactivating\n", "", false, false, false}, false},
        {{0, "inactive\n\n", "", false, false, false}, false},
        {{1, "inactive\n", "", false, false, false}, false},
        {{0, "inactive\n", "", true, false, false}, false},
        {{0, "inactive\n", "", false, false, true}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopToolsHelperRemoval::guardianStopped(c.result), c.stopped) << c.result.standardOutput;
    // The recorded guardian: this process is not root's guardian unless we are root with that start.
    EXPECT_TRUE(DesktopToolsHelperRemoval::guardianIsUnconfirmed(1, 5));
    // A start value of 0 cannot identify a process, so the answer is unconfirmed whether or not
    // pid 77 exists.
    EXPECT_TRUE(DesktopToolsHelperRemoval::guardianIsUnconfirmed(77, 0));
    pid_t gone = ::fork();
    // Leaves at once, without running the test program's exit handlers in the child.
    if (gone == 0)
        ::_exit(0);
    // The child must be reaped before the check, because until then its pid still exists as a
    // zombie. After waitpid() the pid names no process, so the guardian counts as gone.
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    EXPECT_FALSE(DesktopToolsHelperRemoval::guardianIsUnconfirmed(gone, 5));
    // Run by an ordinary account, this process exists but is not root's, so it cannot be the
    // guardian. As root that argument fails, and the check is left out.
    if (::getuid() != 0) {
        EXPECT_FALSE(DesktopToolsHelperRemoval::guardianIsUnconfirmed(::getpid(), 5));
    }
}

} // namespace
} // namespace quarnvel
