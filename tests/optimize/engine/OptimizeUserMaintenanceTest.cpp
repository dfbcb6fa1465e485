/*
 * Exercises the per-user maintenance engine on temporary homes: when global state may be reached,
 * how a path is judged, how preferences are stored and which applications count as running. The
 * guard and path tests join an environment with a home through maintenance() and compare the
 * verdict, with refusals turned to text by errorOf. The counting doubles show that a guard decides
 * without asking the store or starting a command. The preference tests write property list files
 * below a temporary home, and the last test pairs a made-up process folder with real process ids.
 */
#include "optimize/engine/OptimizeUserMaintenance.h"

#include "foundation/ChildProcessRunner.h"
#include "optimize/engine/OptimizeLivePreferences.h"
#include "optimize/engine/OptimizeNativeApplication.h"
#include "platform/PropertyList.h"
#include "platform/fs/NoFollowFS.h"
#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// Both sentences are compared whole with the error's message, so a change of wording in the engine
// has to be repeated here.
constexpr std::string_view redirectedSentence
    = "Global user state is unavailable for a redirected home. Inject a fixture environment explicitly.";
constexpr std::string_view storeSentence
    = "A redirected fixture home requires an injected preference store; live preferences were not accessed.";

// Answers every read with no value and every write with success, and counts both. The counter is
// mutable because the interface's methods are const.
struct CountingPreferences final : OptimizePreferenceAccess {
    mutable std::atomic<int> calls = 0;
    OptimizeUserResult<std::optional<std::string>> read(std::string_view, std::string_view) const override
    {
        ++calls;
        return std::nullopt;
    }
    OptimizeUserResult<void> write(
        const std::optional<std::string> &, std::string_view, std::string_view) const override
    {
        ++calls;
        return {};
    }
};

// Reports a default result without starting a process, so a test can show by the count that no
// command was asked for.
struct CountingRunner final : ChildProcessRunning {
    mutable std::atomic<int> calls = 0;
    std::expected<ChildCommandResult, ChildCommandError> run(
        const ChildCommand &, std::stop_token) const override
    {
        ++calls;
        return ChildCommandResult {};
    }
};

// The leading true marks the environment as a fixture. The store may be null: the global guard
// still passes then, but requirePreferences refuses.
OptimizeUserMaintenanceEnvironment fixtureEnvironment(std::shared_ptr<const OptimizePreferenceAccess> store)
{
    return {true, [] { return std::chrono::system_clock::now(); }, [](std::string_view) { return false; },
        std::move(store), nullptr, std::nullopt, nullptr, nullptr, nullptr, nullptr,
        [](std::string_view) { return false; }};
}

// The user id is the real one of this process, so in the guard tests the home alone decides
// whether the account is redirected.
OptimizeUserMaintenance maintenance(std::string home, OptimizeUserMaintenanceEnvironment environment,
    std::shared_ptr<const ChildProcessRunning> runner = std::make_shared<CountingRunner>())
{
    return {{std::move(home), static_cast<std::uint32_t>(::getuid()), OptimizeExecutionMode::executeUserScope, {}},
        std::move(runner), std::move(environment)};
}

// Whether a read succeeded with no value.
bool readsNothing(const OptimizeUserResult<std::optional<std::string>> &read)
{
    return read && !*read;
}

// Folds success and each refusal into one string, so that a failed comparison prints the sentence
// that came instead. "passed" stands for success.
std::string errorOf(const OptimizeUserResult<void> &result)
{
    return result ? std::string("passed") : result.error().message();
}

TEST(OptimizeUserMaintenance, RedirectedHomeIsRefusedTheRealAccount)
{
    test::TemporaryFolder home;
    const auto store = std::make_shared<CountingPreferences>();
    const auto runner = std::make_shared<CountingRunner>();

    // The application's own wiring: the live environment, here with a home that is not the account's.
    const OptimizeUserMaintenance live = maintenance(home.path(), OptimizeUserMaintenanceEnvironment::live(), runner);
    EXPECT_FALSE(live.environment.isFixture);
    EXPECT_FALSE(live.environment.hasInjectedPreferences);
    EXPECT_FALSE(live.environment.hasInjectedPathStatus);
    // Both guards give the same sentence here although no store was injected either: the
    // redirected home is judged before the missing store.
    EXPECT_EQ(errorOf(live.requireGlobal()), redirectedSentence);
    EXPECT_EQ(errorOf(live.requirePreferences()), redirectedSentence);

    // A live environment given a store still may not reach global state for a redirected home.
    OptimizeUserMaintenanceEnvironment withStore = OptimizeUserMaintenanceEnvironment::live();
    withStore.preferences = store;
    // Assigning the store after construction does not raise this flag, so it is set by hand.
    // Without it the refusal below could be put down to a store that was not noticed.
    withStore.hasInjectedPreferences = true;
    EXPECT_EQ(errorOf(maintenance(home.path(), withStore, runner).requirePreferences()), redirectedSentence);

    // A fixture passes the global guard, but its preferences must be its own.
    EXPECT_EQ(errorOf(maintenance(home.path(), fixtureEnvironment(nullptr)).requireGlobal()), "passed");
    EXPECT_EQ(errorOf(maintenance(home.path(), fixtureEnvironment(nullptr)).requirePreferences()), storeSentence);
    const OptimizeUserMaintenance fixture = maintenance(home.path(), fixtureEnvironment(store), runner);
    EXPECT_TRUE(fixture.environment.hasInjectedPreferences);
    EXPECT_EQ(errorOf(fixture.requirePreferences()), "passed");

    // The store and the runner were handed to several of the guards above, including one that
    // passed. Zero calls means the guards decide from the environment and the home, before any
    // preference is read.
    EXPECT_EQ(store->calls, 0);
    EXPECT_EQ(runner->calls, 0);

    // The account's own home is no redirection.
    const auto current = NoFollowFS::currentHome();
    ASSERT_TRUE(current);
    EXPECT_EQ(
        errorOf(maintenance(*current, OptimizeUserMaintenanceEnvironment::live()).requirePreferences()), "passed");
}

TEST(OptimizeUserMaintenance, LocalTargetStateWalksWithoutFollowingLinks)
{
    test::TemporaryFolder folder;
    // The cases below the home are built from this canonical form, so their verdicts do not hang
    // on how the temporary folder's own path is spelled.
    const std::string home = NoFollowFS::canonicalHome(folder.path());
    folder.writeFile("bin/tool", "#!/bin/sh\n", 0755);
    folder.makeFolder("elsewhere");
    folder.writeFile("elsewhere/tool", "x");
    folder.makeSymlink(home + "/elsewhere", "linked");
    folder.makeSymlink(home + "/elsewhere/tool", "bin/alias");

    using S = OptimizeUserMaintenance::LocalTargetState;
    struct Case {
        std::string path;
        S state;
    };
    // A missing parent still gives absent, as with missing/deeper/tool. A link on the way or at
    // the end, a file used as a folder, a ".." step, a relative or empty path and the home itself
    // give outside, even where the target exists. Some system paths are judged too: /usr/bin/env
    // is present, while /etc/passwd is outside although it is there.
    const Case cases[] = {
        {home + "/bin/tool", S::present},
        {home + "/bin", S::present},
        {home + "/bin/missing", S::absent},
        {home + "/missing/deeper/tool", S::absent},
        {home + "/bin/tool/below-a-file", S::outside},
        {home + "/linked/tool", S::outside},
        {home + "/bin/alias", S::outside},
        {home + "/bin/../elsewhere/tool", S::outside},
        {home + "extra/bin/tool", S::outside}, // a sibling that shares the home's prefix
        {home, S::outside},
        {"/home/someone-else/bin/tool", S::outside},
        {"/usr/local/bin/quarnvel-missing-command", S::absent},
        {"/usr/bin/env", S::present},
        {"/etc/passwd", S::outside},
        {"usr/bin/env", S::outside},
        {"", S::outside},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OptimizeUserMaintenance::localTargetState(c.path, home), c.state) << c.path;

    // A fixture without its own path status gets the walk's verdict; otherwise its hook decides.
    const OptimizeUserMaintenance fixture = maintenance(home, fixtureEnvironment(nullptr));
    // The walk's three states map one to one: present to exists, absent to missing, outside to
    // unavailable.
    EXPECT_EQ(fixture.pathVerdict(home + "/bin/tool"), OptimizeNativePathStatus::exists);
    EXPECT_EQ(fixture.pathVerdict(home + "/bin/missing"), OptimizeNativePathStatus::missing);
    EXPECT_EQ(fixture.pathVerdict(home + "/linked/tool"), OptimizeNativePathStatus::unavailable);
    // A hook given to the constructor raises hasInjectedPathStatus by itself. It answers
    // unavailable for bin/tool, which the walk above called exists, so the verdict can only come
    // from the hook.
    OptimizeUserMaintenanceEnvironment hooked(
        true, nullptr, nullptr, nullptr, nullptr, std::nullopt, nullptr, nullptr,
        [](const std::string &) { return OptimizeNativePathStatus::unavailable; }, nullptr, nullptr);
    EXPECT_TRUE(hooked.hasInjectedPathStatus);
    EXPECT_EQ(maintenance(home, hooked).pathVerdict(home + "/bin/tool"), OptimizeNativePathStatus::unavailable);
    const OptimizeUserMaintenance live = maintenance(home, OptimizeUserMaintenanceEnvironment::live());
    // The live environment does not answer with the walk's verdict: a path through a link exists,
    // and one below a regular file is missing, where the fixture's walk counts both as outside.
    EXPECT_EQ(live.pathVerdict(home + "/linked/tool"), OptimizeNativePathStatus::exists);
    EXPECT_EQ(live.pathVerdict(home + "/bin/tool/below-a-file"), OptimizeNativePathStatus::missing);
}

// Only a count of one takes the singular; zero is worded like three.
TEST(OptimizeUserMaintenance, CheckOnlyReasonCountsItems)
{
    EXPECT_EQ(OptimizeUserMaintenance::checkOnlyReason(1), "Check only: 1 eligible item found. Nothing was changed.");
    EXPECT_EQ(OptimizeUserMaintenance::checkOnlyReason(0), "Check only: 0 eligible items found. Nothing was changed.");
    EXPECT_EQ(OptimizeUserMaintenance::checkOnlyReason(3), "Check only: 3 eligible items found. Nothing was changed.");
}

// The four values all look like 1 or true and are easily confused on the way through a file. Each
// must come back as the kind it was: integer, real, boolean and string.
TEST(OptimizeUserMaintenance, PreferencesKeepEveryKindApart)
{
    test::TemporaryFolder home;
    const OptimizeLivePreferences preferences(home.path());
    const PlistValue values[] = {PlistValue(std::int64_t {1}), PlistValue(1.0), PlistValue(true), PlistValue("1")};
    // All four keys go into one domain before the first is read back, so each write must also keep
    // the keys written earlier.
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const std::string key = "key" + std::to_string(i);
        ASSERT_TRUE(
            preferences.write(serializePropertyList(values[i], PropertyListFormat::binary), "com.example.app", key));
    }
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto bytes = preferences.read("com.example.app", "key" + std::to_string(i));
        // Two layers are checked: the read succeeded, and it found a value. An absent key succeeds
        // with an empty optional, which is what readsNothing tests.
        ASSERT_TRUE(bytes && *bytes);
        EXPECT_EQ(parsePropertyList(**bytes), values[i]) << i;
    }
    EXPECT_TRUE(readsNothing(preferences.read("com.example.app", "absent")));

    // Removing a key, and the global domain's own file name.
    ASSERT_TRUE(preferences.write(std::nullopt, "com.example.app", "key0"));
    EXPECT_TRUE(readsNothing(preferences.read("com.example.app", "key0")));
    ASSERT_TRUE(preferences.write(serializePropertyList(PlistValue(false), PropertyListFormat::binary),
        "NSGlobalDomain", "AppleShowAllExtensions"));
    // The domain NSGlobalDomain is kept in .GlobalPreferences.plist, not in a file of its own
    // name.
    EXPECT_TRUE(parsePropertyList(home.readFile("Library/Preferences/.GlobalPreferences.plist")));
}

TEST(OptimizeUserMaintenance, MalformedPreferencesAreLeftAsTheyAre)
{
    test::TemporaryFolder home;
    const OptimizeLivePreferences preferences(home.path());
    const std::string domainFile = "Library/Preferences/com.example.broken.plist";
    // Cut off right after the key that is asked for, so the text contains "a" but does not parse.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>a</key>";
    home.writeFile(domainFile, damaged);
    const std::string value = serializePropertyList(PlistValue(std::int64_t {7}), PropertyListFormat::binary);

    // Reading a damaged domain counts as no value, not as an error. Writing to it fails, because
    // replacing the file would lose whatever it still holds.
    EXPECT_TRUE(readsNothing(preferences.read("com.example.broken", "a")));
    const auto written = preferences.write(value, "com.example.broken", "a");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Preferences could not be synchronized.");
    EXPECT_EQ(home.readFile(domainFile), damaged);

    struct Case {
        const char *name;
        std::string bytes;
    };
    // The value itself must parse as a property list. The last case drops three bytes from the end
    // of a binary list, where its trailer lies.
    const Case malformedValues[] = {{"empty", ""}, {"text", "seven"}, {"cut short", value.substr(0, value.size() - 3)}};
    for (const Case &c : malformedValues) {
        const auto refused = preferences.write(c.bytes, "com.example.fresh", "a");
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().message(), "Preferences could not be synchronized.") << c.name;
    }
    // The domain had no file before, and a refused value must not leave one behind.
    EXPECT_EQ(::access((home / "Library/Preferences/com.example.fresh.plist").c_str(), F_OK), -1);
}

TEST(OptimizeUserMaintenance, RunningApplicationsAreProbedBySignal)
{
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    test::addBundle(root, "Editor.app", "com.example.editor");
    test::addBundle(root, "Self.app", "com.example.self");
    test::addBundle(root, "Gone.app", "com.example.gone");
    // The probe signals real process ids, so one live process is needed that is not the test
    // itself. The child leaves through _exit, so it does not run the destructors that would remove
    // the parent's folders.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // Four tab-separated ids, as on the Uid line of a /proc status file; the first, the real user
    // id, is this account's.
    const std::string uids = std::to_string(::getuid()) + "\t0\t0\t0";
    test::addProcess(proc, child, "Main", 10, uids, root / "Editor.app/Contents/MacOS/Main");
    test::addProcess(proc, ::getpid(), "Main", 11, uids, root / "Self.app/Contents/MacOS/Main");
    test::addProcess(proc, 4'000'000, "Main", 12, uids, root / "Gone.app/Contents/MacOS/Main"); // above pid_max
    const ProcessTable table(proc.path());

    // The editor is listed and alive. Self is listed too but is the asking process, which does not
    // count, and Gone has an entry but no process behind it. The last lookup differs in one
    // capital, so identifiers are matched by case.
    EXPECT_TRUE(OptimizeNativeApplication::isRunning("com.example.editor", table));
    EXPECT_FALSE(OptimizeNativeApplication::isRunning("com.example.self", table));
    EXPECT_FALSE(OptimizeNativeApplication::isRunning("com.example.gone", table));
    EXPECT_FALSE(OptimizeNativeApplication::isRunning("com.example.Editor", table));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The made-up folder still lists the child, so the answer changes through the signal alone.
    // The child has to be reaped first, since a zombie still accepts signal 0.
    EXPECT_FALSE(OptimizeNativeApplication::isRunning("com.example.editor", table));
    // The mail and messages identifiers name no Linux application.
    EXPECT_FALSE(OptimizeNativeApplication::isRunning("com.apple.mail"));
}

} // namespace
} // namespace quarnvel
