/*
 * Drives the execution of reviewed updates with a recorded Homebrew, a recorded opener and a clock
 * that the test moves. A test prepares an entry, turns it into a plan, and passes the plan to
 * execute(), which ends in an outcome with a status and sentence or in a refusal. What was opened
 * and which commands ran are then checked beside that outcome, since a correct sentence alone
 * would not show that nothing else happened. Formula updates skip the plan and go straight to
 * updateFormula().
 */
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "AppsUpdateViewerBundle.h"
#include "apps/updates/install/AppsUpdateExecution.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace quarnvel::test {
namespace {

// Used both as the allowed path in the environment and as the path in the entries. The two must
// agree, or the Homebrew record is refused as invalid.
const std::string brewPath = "/opt/homebrew/bin/brew";
const std::string expired = "The update review expired. Check the app again.";

// One answer serves both kinds of test: cask tests vary the first version, formula tests the
// second. The installed formula version stays 1.21.
std::string outdatedJSON(const std::string &caskVersion, const std::string &formulaVersion = "1.24")
{
    return R"({"casks":[{"name":"viewer","current_version":")" + caskVersion
        + R"("}],"formulae":[{"name":"wget","current_version":")" + formulaVersion
        + R"(","installed_versions":["1.21"]}]})";
}

const std::string installedCasks
    = R"({"casks":[{"token":"viewer","installed":"1.0","artifacts":[{"app":["Viewer.app"]}]}]})";

// A Homebrew answered by the first argument; every command is recorded, and an upgrade may
// change the bundle on disk.
struct FakeBrew {
    // Keyed by the first argument, such as "outdated". The last answer of a list is kept and
    // repeated, so one answer is enough for a command that runs several times.
    std::map<std::string, std::vector<AppsUpdateCommandResult>> answers; // consumed in order
    // Runs inside the recorded command, before its answer is returned, so the caller finds the
    // bundle already changed. The mutex is held meanwhile, so this function must not run another
    // fake command.
    std::function<void()> onUpgrade;
    std::vector<AppsUpdateCommand> commands;
    // Guards the answers and the record while a command runs. The tests read the record without
    // it, after the call under test has returned.
    std::mutex mutex;

    // The returned function keeps a pointer to this object, which therefore has to outlive it. The
    // mutex member makes the struct impossible to copy or move, so the address stays valid for its
    // lifetime.
    AppsUpdateRun function()
    {
        return [this](const AppsUpdateCommand &command, std::stop_token) -> AppsUpdateResult<AppsUpdateCommandResult> {
            std::lock_guard lock(mutex);
            // Recorded before an answer is looked up, so a command without an answer still counts
            // in the tests' totals.
            commands.push_back(command);
            const std::string verb = command.arguments.at(0);
            if (verb == "upgrade" && onUpgrade)
                onUpgrade();
            // Looking up an unknown verb creates an empty list, which the next check turns into
            // exit code 1 with "no answer" as standard error.
            auto &queue = answers[verb];
            if (queue.empty())
                return AppsUpdateCommandResult {1, "", "no answer", false, false, false};
            AppsUpdateCommandResult result = queue.front();
            // With answers A and B, three calls give A, B and B. Removing the last one would make
            // a repeated check fail with "no answer".
            if (queue.size() > 1)
                queue.erase(queue.begin());
            return result;
        };
    }
};

AppsUpdateCommandResult answer(std::string out, std::int32_t exitCode = 0, std::string err = {})
{
    // The flags stay false here. Cases that need one write the result out in full: the fourth
    // value marks a timeout, the fifth an interruption.
    return {exitCode, std::move(out), std::move(err), false, false, false};
}

// One fixture application with an available entry of the given kind, and an execution
// whose clock, brew and opener the test controls.
struct ExecuteHome {
    AppsFixture fixture;
    FakeBrew brew;
    std::vector<std::string> opened;
    bool opens = true;
    // Read by the execution through a lambda, so changing it after planning ages the plan.
    Date now = clock;
    AppsUpdateExecution execution;
    AppsUpdateEntry entry;

    // Builds the bundle first, then the configuration, and takes the entry from an inventory of
    // that bundle, so the entry and the disk agree until a test changes one of them. The lambdas
    // capture this object, which must stay where it was built.
    explicit ExecuteHome(AppsUpdateSourceKind kind)
    {
        fixture.makeBundle("Applications/Viewer.app", paddedViewer());
        execution.configuration = fixture.configuration();
        execution.hosts = testHosts();
        execution.environment.now = [this] { return now; };
        execution.environment.brewPaths = {brewPath};
        execution.environment.run = brew.function();
        // The second function records the address before it returns the chosen result, so an
        // opening that fails still appears in the list.
        execution.environment.open = AppsUpdateOpen([](const AppsUpdateURL &) { return true; },
            [this](const AppsUpdateURL &url) {
                opened.push_back(url.text());
                return opens;
            });
        // Any attempt at a direct installation ends with this sentence, which no other path in
        // these tests produces.
        execution.installSystem = [] { return std::unexpected(AppsUpdateError::refused("no installer in tests")); };
        entry = availableEntry(inventoried(fixture / "Applications/Viewer.app", execution.configuration), kind);
        // A cask entry also needs a token and a brew path. These match the fake answers and the
        // allowed path, so a test that wants a refusal has to spoil one of them.
        if (kind == AppsUpdateSourceKind::homebrew) {
            entry.channel = AppsUpdateChannel::homebrew;
            entry.source->brewToken = "viewer";
            entry.source->brewPath = brewPath;
        }
    }

    // Plans from the entry and the clock as they are at the call. It expects success, so a refusal
    // tested through this helper has to come from execute().
    [[nodiscard]] AppsUpdatePlan plan() const
    {
        auto plan = execution.plan(entry);
        EXPECT_TRUE(plan) << plan.error().message();
        return *plan;
    }
    // Replaces just the property list. With version "1.0" and padding "b" the version stays as
    // checked while the file's content differs, which separates a digest comparison from a version
    // comparison.
    void rewrite(const std::string &version, const std::string &padding = "a") const
    {
        fixture.writeFile("Applications/Viewer.app/Contents/Info.plist",
            serializePropertyList(PlistValue(paddedViewer(version, padding)), PropertyListFormat::xml));
    }
};

AppsUpdateExecutionResult result(AppsUpdateExecutionStatus status, std::string message)
{
    return {status, std::move(message)};
}

TEST(AppsUpdateExecuteTest, AReviewLivesTenMinutesAndToleratesAMinuteOfClockSkew)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        std::chrono::seconds age; // now minus the plan's creation
        bool accepted;
    };
    // Both edges are tested from either side. A plan aged 600 seconds is accepted and one aged 601
    // is not. A negative age means that the clock went back after planning: 59 seconds is
    // tolerated, 61 is not.
    const Case cases[] = {{std::chrono::seconds(600), true}, {std::chrono::seconds(601), false},
        {std::chrono::seconds(-59), true}, {std::chrono::seconds(-61), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age.count());
        ExecuteHome home(AppsUpdateSourceKind::sparkle);
        // Gives an accepted plan somewhere to go, so acceptance shows as an opened page.
        home.entry.source->homepage = AppsUpdateURL::parse("https://viewer.test/download");
        const AppsUpdatePlan plan = home.plan();
        // Moved after planning, because the plan takes its creation time from the same clock.
        home.now = clock + c.age;
        const auto outcome = home.execution.execute(plan);
        if (c.accepted) {
            ASSERT_TRUE(outcome) << outcome.error().message();
            EXPECT_EQ(*outcome,
                result(AppsUpdateExecutionStatus::openedExternal, "Download page opened. Finish the update there."));
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message(), expired);
            // An expired plan must be refused before the hand-off, not after the page has opened.
            EXPECT_TRUE(home.opened.empty());
        }
    }
}

TEST(AppsUpdateExecuteTest, HandOffsAndRefusalsBeforeAnyCommand)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        std::string name;
        AppsUpdateSourceKind kind;
        std::function<void(ExecuteHome &)> change;
        std::optional<AppsUpdateExecutionResult> result; // nothing: refused
        std::string refusal;
        std::vector<std::string> opened;
    };
    // The inner lambda copies the address, since it runs long after this call's parameter is gone.
    const auto homepage = [](std::string address) {
        return [address](ExecuteHome &home) { home.entry.source->homepage = AppsUpdateURL::parse(address); };
    };
    const Case cases[] = {
        {"store id", AppsUpdateSourceKind::appStore, [](ExecuteHome &home) { home.entry.source->appStoreID = 42; },
            result(AppsUpdateExecutionStatus::openedExternal, "Finish the update in the App Store."), "",
            {"macappstore://lookup.test/app/id42"}},
        {"store id 0 with a homepage opens the page", AppsUpdateSourceKind::appStore,
            [&](ExecuteHome &home) {
                // An id of 0 counts as no id: the homepage is opened in place of a store address,
                // though the sentence still names the App Store.
                home.entry.source->appStoreID = 0;
                home.entry.source->homepage = AppsUpdateURL::parse("https://viewer.test/");
            },
            result(AppsUpdateExecutionStatus::openedExternal, "Finish the update in the App Store."), "",
            {"https://viewer.test/"}},
        {"no opener", AppsUpdateSourceKind::appStore,
            [](ExecuteHome &home) {
                home.entry.source->appStoreID = 42;
                // The opener is still asked and the address recorded. Its false answer gives an
                // outcome with status failed, not a refusal.
                home.opens = false;
            },
            result(AppsUpdateExecutionStatus::failed, "Could not open the app’s update destination."), "",
            {"macappstore://lookup.test/app/id42"}},
        {"the app's own updater", AppsUpdateSourceKind::electron, [](ExecuteHome &) {},
            result(AppsUpdateExecutionStatus::openedExternal, "Finish the update in the app itself."), "",
            {"file://" + std::string()}},
        {"another updater app", AppsUpdateSourceKind::electron,
            [](ExecuteHome &home) { home.entry.source->appURL = "/Applications/Other.app"; }, std::nullopt,
            "The original updater app changed.", {}},
        {"plain HTTP homepage", AppsUpdateSourceKind::homebrewCatalog, homepage("http://viewer.test/"), std::nullopt,
            "The update source must be a public HTTPS URL.", {}},
        {"one Info.plist byte changed", AppsUpdateSourceKind::homebrew,
            [](ExecuteHome &home) { home.rewrite("1.0", "b"); }, std::nullopt,
            "The application changed since the update check. Refresh before continuing.", {}},
        {"unsafe cask token", AppsUpdateSourceKind::homebrew,
            [](ExecuteHome &home) { home.entry.source->brewToken = "--force"; }, std::nullopt,
            "The Homebrew update record is invalid.", {}},
        {"brew outside the allowed paths", AppsUpdateSourceKind::homebrew,
            [](ExecuteHome &home) { home.entry.source->brewPath = "/tmp/brew"; }, std::nullopt,
            "The Homebrew update record is invalid.", {}},
        {"a running cask app, no command", AppsUpdateSourceKind::homebrew,
            [](ExecuteHome &home) {
                // The application is reported as running under the identifier of the fixture's
                // bundle. The outcome asks the user to quit it, and the upgrade is not attempted.
                home.fixture.setRunning({{std::nullopt, std::string("com.example.viewer"), 7}});
            },
            result(AppsUpdateExecutionStatus::failed, "Quit Viewer.app before trying again."), "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExecuteHome home(c.kind);
        // Usable answers are ready although no command is expected. A command started by mistake
        // would then get a normal answer and show up in the final check of the record.
        home.brew.answers["outdated"] = {answer(outdatedJSON("2.0"))};
        home.brew.answers["info"] = {answer(installedCasks)};
        // Planned while the bundle is as checked; the change comes between review and confirmation.
        std::function<void(ExecuteHome &)> change = c.change;
        AppsUpdatePlan plan;
        // plan() itself refuses a bundle that differs from the checked one, so this change has to
        // follow it to reach the check in execute(). Changes that edit the entry must come first,
        // because the plan is built from the entry.
        if (c.name == "one Info.plist byte changed") {
            plan = home.plan();
            change(home);
        } else {
            change(home);
            plan = home.plan();
        }
        // Planning succeeded in each case, even with a bad token or brew path, so those refusals
        // belong to this call.
        const auto outcome = home.execution.execute(plan);
        if (c.result) {
            ASSERT_TRUE(outcome) << outcome.error().message();
            EXPECT_EQ(*outcome, *c.result);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message(), c.refusal);
        }
        // The opened address contains the fixture's own folder, which is not known when the table
        // is written, so its start and the bundle name are checked instead.
        if (c.name == "the app's own updater") {
            ASSERT_EQ(home.opened.size(), 1U);
            EXPECT_TRUE(home.opened[0].starts_with("file://"));
            EXPECT_TRUE(home.opened[0].find("Viewer.app") != std::string::npos);
        } else {
            EXPECT_EQ(home.opened, c.opened);
        }
        // Holds for the Homebrew cases too: the digest, the token, the path and the running
        // application are all judged before brew is asked anything.
        EXPECT_TRUE(home.brew.commands.empty());
    }
}

// A download this system cannot verify (no signature check; a disk image without the image
// tool) is never started: the entry takes the hand-off, and no private folder is made for it.
TEST(AppsUpdateExecuteTest, DownloadsThisSystemCannotVerifyAreHandedOff)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    struct Case {
        AppsUpdateSourceKind kind;
        std::string download;
        bool verifies; // the configuration's signature checker
        std::string homepage; // empty: none, so the app itself is opened
        std::optional<AppsUpdateExecutionResult> result; // nothing: the direct installer was asked
    };
    const auto page = result(AppsUpdateExecutionStatus::openedExternal, "Download page opened. Finish the update there.");
    const Case cases[] = {
        {AppsUpdateSourceKind::homebrewCatalog, "https://dl.test/Viewer.zip", false, "https://viewer.test/get", page},
        {AppsUpdateSourceKind::homebrewCatalog, "https://dl.test/Viewer.dmg", false, "https://viewer.test/get", page},
        {AppsUpdateSourceKind::sparkle, "https://dl.test/Viewer.zip", false, "https://viewer.test/get", page},
        {AppsUpdateSourceKind::electron, "https://dl.test/Viewer.zip", false, "",
            result(AppsUpdateExecutionStatus::openedExternal, "Finish the update in the app itself.")},
        // With a checker that can prove signatures, a ZIP goes to the installer; a disk image
        // still needs the image tool, which Linux lacks.
        {AppsUpdateSourceKind::sparkle, "https://dl.test/Viewer.zip", true, "https://viewer.test/get", std::nullopt},
        {AppsUpdateSourceKind::sparkle, "https://dl.test/Viewer.dmg", true, "https://viewer.test/get", page},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.download + (c.verifies ? " verified" : ""));
        ExecuteHome home(c.kind);
        // Set before planning and execution, so both see the same ability to verify signatures.
        home.execution.configuration.environment.codeSignatures.verifies = c.verifies;
        bool installerAsked = false;
        // Replaces the refusal from the constructor with one that also leaves a mark. Nothing is
        // installed, yet the test can tell that execution chose the direct installer.
        home.execution.installSystem = [&]() -> AppsUpdateResult<AppsUpdateInstallSystem> {
            installerAsked = true;
            return std::unexpected(AppsUpdateError::refused("no installer in tests"));
        };
        // Measured with this case's configuration and stored in the entry before plan() takes it,
        // so the plan carries a snapshot of the bundle as it stands on disk.
        home.entry.application.snapshot
            = AppsFS::measure(home.entry.application.url, home.execution.configuration).value().snapshot;
        home.entry.source->downloadURL = AppsUpdateURL::parse(c.download);
        // Without a homepage the Electron case falls back to opening the application itself.
        if (!c.homepage.empty())
            home.entry.source->homepage = AppsUpdateURL::parse(c.homepage);
        const auto outcome = home.execution.execute(home.plan());
        // Exactly one of two things happens: the installer is asked, or the case has a hand-off
        // result. A Sparkle ZIP with a working checker is the one case that reaches the installer.
        EXPECT_EQ(installerAsked, !c.result);
        if (c.result) {
            ASSERT_TRUE(outcome) << outcome.error().message();
            EXPECT_EQ(*outcome, *c.result);
            ASSERT_EQ(home.opened.size(), 1U);
            // The Electron case opens an address inside the fixture, so there the count of one
            // opening is what is checked.
            if (!c.homepage.empty()) {
                EXPECT_EQ(home.opened[0], c.homepage);
            }
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message(), "no installer in tests");
            EXPECT_TRUE(home.opened.empty());
        }
    }
}

TEST(AppsUpdateExecuteTest, ACaskUpgradeIsJudgedByTheBundleItLeaves)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    // Standard error of 5000 characters is cut to 2000 in the outcome. The characters are all
    // alike, so the case settles the length but not which end is kept.
    const std::string longError(5000, 'e');
    struct Case {
        std::string name;
        AppsUpdateCommandResult upgrade;
        // Without a value the bundle stays at 1.0, the version the entry was made from.
        std::optional<std::string> versionAfter; // written by the upgrade
        AppsUpdateExecutionResult result;
    };
    // The bundle outranks the exit code: exit 1 with 2.0 on disk is an update, exit 0 with 1.0 is
    // still pending. The timeout and interruption cases carry exit code 0 and an old bundle, so
    // without a look at their flags they would also read as still pending.
    const Case cases[] = {
        {"exit 1 but a newer bundle", answer("", 1, "warning"), "2.0",
            result(AppsUpdateExecutionStatus::updated, "Updated to 2.0.")},
        {"exit 0 with the old version", answer(""), std::nullopt,
            result(AppsUpdateExecutionStatus::stillPending, "Still shows the old version. Try again later.")},
        {"a long standard error", answer("", 1, longError), std::nullopt,
            result(AppsUpdateExecutionStatus::failed, std::string(2000, 'e'))},
        {"no standard error", answer("", 1), std::nullopt,
            result(AppsUpdateExecutionStatus::failed, "Homebrew could not finish this update.")},
        {"timed out", {0, "", "", true, false, false}, std::nullopt,
            result(AppsUpdateExecutionStatus::failed, "The Homebrew update timed out. Recheck before retrying.")},
        {"interrupted", {0, "", "", false, true, false}, std::nullopt,
            result(
                AppsUpdateExecutionStatus::cancelled, "The Homebrew update was interrupted. Recheck before retrying.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExecuteHome home(AppsUpdateSourceKind::homebrew);
        home.brew.answers["outdated"] = {answer(outdatedJSON("2.0"))};
        home.brew.answers["info"] = {answer(installedCasks)};
        home.brew.answers["upgrade"] = {c.upgrade};
        // Runs while the fake upgrade is in progress, so the new version is on disk when execution
        // looks at the bundle afterwards. The version is copied into the lambda; the home is
        // referenced and outlives the call.
        if (c.versionAfter)
            home.brew.onUpgrade = [&home, version = *c.versionAfter] { home.rewrite(version); };
        const auto outcome = home.execution.execute(home.plan());
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(*outcome, c.result);
        // One "outdated", one "info", then the upgrade. A fourth command would mean that Homebrew
        // was asked again, whereas the result is meant to come from the bundle.
        ASSERT_EQ(home.brew.commands.size(), 3U);
        // The "--" ends the options, so the token after it cannot be read as one. The comparison
        // covers the path and the time limit as well.
        EXPECT_EQ(home.brew.commands[2],
            (AppsUpdateCommand {brewPath, {"upgrade", "--cask", "--", "viewer"}, AppsUpdateExecution::upgradeTimeout}));
    }

    // Homebrew offering another version than reviewed stops before the upgrade.
    ExecuteHome home(AppsUpdateSourceKind::homebrew);
    // The entry was reviewed for 2.0, the version the cases above go through with. An offer of 2.1
    // is refused after this single query, and no upgrade runs.
    home.brew.answers["outdated"] = {answer(outdatedJSON("2.1"))};
    const auto outcome = home.execution.execute(home.plan());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "The Homebrew update changed since review. Refresh before continuing.");
    EXPECT_EQ(home.brew.commands.size(), 1U);
}

TEST(AppsUpdateExecuteTest, AFormulaUpgradeIsCheckedTwiceAfterwards)
{
    // Name, installed version, reviewed version and brew path. A formula leaves no application
    // bundle to read, so its result has to come from Homebrew's own answers.
    const AppsFormulaUpdate wget {"wget", "1.21", "1.24", brewPath};
    const std::string upToDate = R"({"casks":[],"formulae":[]})";
    const std::string installed124 = R"({"formulae":[{"name":"wget","installed":[{"version":"1.24"}]}]})";
    struct Case {
        std::string name;
        // The first answer serves the check before the upgrade, the second the check after it. A
        // single answer is repeated, so wget is then still listed afterwards.
        std::vector<AppsUpdateCommandResult> outdated;
        AppsUpdateCommandResult upgrade;
        AppsUpdateCommandResult info;
        std::optional<AppsUpdateExecutionResult> result; // nothing: refused
    };
    // Success needs wget gone from the outdated list and an installed version no lower than 1.24,
    // so 1.30 passes. Two cases leave wget listed: with 1.24 installed the sentence speaks of the
    // recheck, with 1.21 of the unverified version, so the installed version decides first. A
    // timeout is a failure even though "info" would report 1.24, and its standard error, when
    // there is some, becomes the sentence.
    const Case cases[] = {
        {"updated", {answer(outdatedJSON("", "1.24")), answer(upToDate)}, answer(""), answer(installed124),
            result(AppsUpdateExecutionStatus::updated, "Package updated.")},
        {"a newer version than offered still counts", {answer(outdatedJSON("", "1.24")), answer(upToDate)}, answer(""),
            answer(R"({"formulae":[{"name":"wget","installed":[{"version":"1.30"}]}]})"),
            result(AppsUpdateExecutionStatus::updated, "Package updated.")},
        {"still listed", {answer(outdatedJSON("", "1.24"))}, answer(""), answer(installed124),
            result(AppsUpdateExecutionStatus::stillPending, "Still showing as available after recheck.")},
        {"installed version not found", {answer(outdatedJSON("", "1.24"))}, answer(""),
            answer(R"({"formulae":[{"name":"wget","installed":[{"version":"1.21"}]}]})"),
            result(AppsUpdateExecutionStatus::stillPending,
                "The package command finished, but the expected installed version could not be verified.")},
        {"timed out with its standard error", {answer(outdatedJSON("", "1.24"))},
            {0, "", "took too long", true, false, false}, answer(installed124),
            result(AppsUpdateExecutionStatus::failed, "took too long")},
        {"timed out silently", {answer(outdatedJSON("", "1.24"))}, {0, "", "", true, false, false},
            answer(installed124),
            result(AppsUpdateExecutionStatus::failed, "Homebrew could not finish this package update.")},
        {"another version offered", {answer(outdatedJSON("", "1.25"))}, answer(""), answer(installed124), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrew brew;
        brew.answers["outdated"] = c.outdated;
        brew.answers["upgrade"] = {c.upgrade};
        brew.answers["info"] = {c.info};
        // No configuration, clock or entry is set, as the formula path in these cases needs just
        // the allowed brew path and the command runner.
        AppsUpdateExecution execution;
        execution.environment.brewPaths = {brewPath};
        execution.environment.run = brew.function();
        const auto outcome = execution.updateFormula(wget);
        // The offer of 1.25 differs from the reviewed 1.24, so the one recorded command is the
        // query. The loop moves on here because there is no second command to compare.
        if (!c.result) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message(), "The Homebrew package update changed. Refresh before continuing.");
            EXPECT_EQ(brew.commands.size(), 1U);
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(*outcome, *c.result);
        // The upgrade comes directly after the first query. "info" is not asked before it, unlike
        // in a cask update.
        EXPECT_EQ(brew.commands.at(1),
            (AppsUpdateCommand {
                brewPath, {"upgrade", "--formula", "--", "wget"}, AppsUpdateExecution::upgradeTimeout}));
    }
}

} // namespace
} // namespace quarnvel::test
