/*
 * Drives a CleanController through the unlock of System Data, the hint about disk access, the list
 * of protected folders and the choice of project folders. The fixture takes the place of what
 * surrounds the controller: scans wait until a test answers them by index, the unlock is a
 * replaceable function, and operations, stored preferences, opened URLs and folder choices can be
 * inspected. Replacements go into the fixture before make() builds the controller. Results arrive
 * later than the call that asked for them, so tests use waitUntil for what must happen and settle
 * before checking that something did not.
 */
#include "CleanControllerFixture.h"
#include "foundation/PreferenceKeys.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace quarnvel {
namespace {

using test::CleanControllerFixture;
using test::cleanItem;
using test::waitUntil;
using Outcome = OptimizePrivilegePreparation::Outcome;

// Asks for the unlock at three wrong moments: before any scan, while a scan runs, and in review
// while another operation has exclusive access. None of them may reach the prepare function, so
// one counter read at the end covers all three.
TEST(CleanControllerSystemData, TheUnlockRunsOnlyFromAQuietReview)
{
    CleanControllerFixture fixture;
    // Atomic because prepare isn't bound to the test's thread; the password prompt test below
    // blocks inside it while the test goes on.
    std::atomic<int> prepared = 0;
    fixture.prepare = [&](std::stop_token) {
        ++prepared;
        return OptimizePrivilegePreparation {Outcome::cancelled, {}};
    };
    CleanController &controller = fixture.make();
    controller.authorizeSystemData();
    EXPECT_FALSE(controller.authorizingSystemData());

    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
    controller.authorizeSystemData();
    EXPECT_FALSE(controller.authorizingSystemData());
    fixture.scans.answer(0, fixture.result({cleanItem(fixture.layout.home + "/a", 1)}));
    // Reaching review isn't enough. The scan must also have given up its exclusive operation, or
    // the begin below could come back empty and there would be no id to end.
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == CleanPhase::review && !fixture.operations.exclusive(); }));

    const std::optional<Uuid> other
        = fixture.operations.begin(AppOperationKind::optimize, AppOperationAccess::exclusive);
    controller.authorizeSystemData();
    EXPECT_FALSE(controller.authorizingSystemData());
    fixture.operations.end(*other);
    // Pending work gets its chance first, so that an unlock started late would still be counted.
    fixture.settle();
    EXPECT_EQ(prepared, 0);
}

// Only ready starts another scan. Cancelled returns to review without a word, since the user chose
// it, and the remaining outcomes return to review with a sentence.
TEST(CleanControllerSystemData, EachUnlockOutcomeHasItsAnswer)
{
    struct Case {
        Outcome outcome;
        // Empty when the outcome must leave no error message at all.
        std::optional<std::string> message;
        bool scans;
    };
    const Case cases[] = {
        {Outcome::ready, std::nullopt, true},
        {Outcome::denied, "System Data wasn't unlocked. Try again and enter your administrator password.", false},
        {Outcome::cancelled, std::nullopt, false},
        {Outcome::noPrompt,
            "Quarnvel couldn't show the administrator prompt. A polkit authentication agent must run in your session: "
            "start one, or sign in to a desktop that has one, then try again.",
            false},
        {Outcome::refused, OptimizePrivilegePreparation::refusedSentence, false},
        {Outcome::unavailable,
            "System Data couldn't be unlocked. Try again; if it keeps happening, choose Tools › Report a Problem… to "
            "email support.",
            false},
        {Outcome::failed,
            "System Data couldn't be unlocked. Try again; if it keeps happening, choose Tools › Report a Problem… to "
            "email support.",
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        CleanControllerFixture fixture;
        // The detail text goes with every outcome but stands in none of the expected messages, so
        // the exact comparison below also shows that it never reaches the user.
        fixture.prepare = [&c](std::stop_token) {
            return OptimizePrivilegePreparation {c.outcome, "installer said no"};
        };
        CleanController &controller = fixture.make();
        ASSERT_TRUE(fixture.scanTo(fixture.result({cleanItem(fixture.layout.home + "/a", 1)})));
        controller.authorizeSystemData();
        // All three must hold as soon as the call returns, although prepare answers at once. The
        // unlock takes its exclusive operation under the scan's kind, which is why cleanScan is
        // expected here.
        EXPECT_TRUE(controller.authorizingSystemData());
        EXPECT_TRUE(controller.isBusy());
        EXPECT_EQ(fixture.operations.exclusive(), AppOperationKind::cleanScan);
        ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));
        EXPECT_EQ(controller.errorMessage(), c.message);
        EXPECT_EQ(controller.phase(), c.scans ? CleanPhase::scanning : CleanPhase::review);
        // The count includes the scan made by scanTo, so ready gives 1 + 1 = 2 and the other
        // outcomes stay at 1.
        EXPECT_TRUE(waitUntil([&] { return fixture.scans.count() == (c.scans ? 2u : 1u); }));
        // The first scan and the unlock gave theirs back.
        EXPECT_EQ(fixture.admissions(AppOperationKind::cleanScan).second, 2);
    }
}

// Stops the controller while the unlock is still waiting for its answer. The late answer must end
// the unlock and free its operation, with no message and no new scan.
TEST(CleanControllerSystemData, QuittingDuringThePasswordPromptReleasesTheAdmissionQuietly)
{
    CleanControllerFixture fixture;
    // Keeps the prompt open until the test sets the value. The future is shared because a plain
    // one can't be copied, and neither could a lambda that captured it.
    std::promise<void> answered;
    std::shared_future<void> prompt = answered.get_future().share();
    // The stop token is ignored on purpose of the scenario: a prompt that doesn't react to a stop
    // request has to be waited for.
    fixture.prepare = [prompt](std::stop_token) {
        prompt.wait();
        return OptimizePrivilegePreparation {Outcome::ready, {}};
    };
    CleanController &controller = fixture.make();
    ASSERT_TRUE(fixture.scanTo(fixture.result({cleanItem(fixture.layout.home + "/a", 1)})));
    controller.authorizeSystemData();
    QFuture<void> stopped = controller.stopAndWait();
    // The answer must come after stopAndWait, or the unlock could finish as usual before the stop.
    // It is ready because that is the one outcome that would otherwise scan again.
    answered.set_value();
    ASSERT_TRUE(waitUntil([&] { return stopped.isFinished(); }));
    EXPECT_FALSE(controller.authorizingSystemData());
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_FALSE(fixture.operations.exclusive());
    fixture.settle();
    EXPECT_EQ(fixture.scans.count(), 1u);
    // Two operations begun and two ended: the first scan and the unlock. A scan started after the
    // stop would raise the first number to 3.
    EXPECT_EQ(fixture.admissions(AppOperationKind::cleanScan), std::make_pair(2, 2));
}

// The hint follows the error codes of the scan's issues. One EPERM is enough wherever it stands in
// the list, while EACCES and an issue without a code don't count.
TEST(CleanControllerSystemData, FullDiskAccessIsWantedOnlyForAnOperationNotPermitted)
{
    struct Case {
        // One entry for each issue put into the scan result; nullopt makes an issue that carries
        // no error code.
        std::vector<std::optional<std::int32_t>> codes;
        bool wanted;
    };
    const Case cases[] = {
        {{}, false},
        {{EACCES}, false},
        {{std::nullopt, EACCES, EPERM}, true},
        {{std::nullopt}, false},
    };
    for (const Case &c : cases) {
        CleanControllerFixture fixture;
        CleanController &controller = fixture.make();
        CleanScanResult result = fixture.result({});
        for (const auto &code : c.codes)
            result.issues.push_back({fixture.layout.home + "/Library/Mail", "Operation not permitted", code});
        ASSERT_TRUE(fixture.scanTo(result));
        EXPECT_EQ(controller.wantsFullDiskAccess(), c.wanted) << c.codes.size();
    }
    // Without a settings page to open, nothing asks for the access.
    {
        CleanControllerFixture fixture;
        // Has to be cleared before make(), which builds the controller from these dependencies.
        // The EPERM issue below would ask for the access if there were a way to open the page.
        fixture.dependencies.openURL = nullptr;
        fixture.make();
        CleanScanResult result = fixture.result({});
        result.issues.push_back({fixture.layout.home + "/Library/Mail", "Operation not permitted", EPERM});
        ASSERT_TRUE(fixture.scanTo(result));
        EXPECT_FALSE(fixture.controller().wantsFullDiskAccess());
        // With no opener this call must simply return.
        fixture.controller().openDiskAccessSettings();
    }
    // No scan has run for this controller, so opening the page doesn't depend on the access being
    // wanted.
    CleanControllerFixture fixture;
    fixture.make().openDiskAccessSettings();
    EXPECT_EQ(fixture.openedURLs,
        std::vector<std::string> {
            "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles"});
}

TEST(CleanControllerSystemData, TheNeverCleanListLocksAFolderAndEverythingBelowIt)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    const std::string folder = fixture.layout.home + "/a/b";
    const CleanItem itself = cleanItem(folder, 1);
    const CleanItem below = cleanItem(folder + "/c", 2);
    const CleanItem deeper = cleanItem(folder + "/c/d", 3);
    // The path starts with the same characters as the protected folder but isn't inside it.
    // Comparing by bare text prefix, without the separator, would lock "/a/bc" along with "/a/b".
    const CleanItem sibling = cleanItem(fixture.layout.home + "/a/bc", 4);
    ASSERT_TRUE(fixture.scanTo(fixture.result({itself, below, deeper, sibling})));
    ASSERT_EQ(controller.selectedIDs().size(), 4u);

    // Protecting takes effect on the current result without a new scan: the folder, its child and
    // its grandchild leave the selection and can't be selected again.
    controller.protectPath(folder);
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {sibling.id});
    EXPECT_EQ(controller.selectableIDs(), std::set<std::string> {sibling.id});
    EXPECT_EQ(controller.excludedItemIDs(), (std::set<std::string> {itself.id, below.id, deeper.id}));

    controller.unprotectPath(folder);
    EXPECT_EQ(controller.selectableIDs().size(), 4u);
    EXPECT_TRUE(controller.excludedItemIDs().empty());
    // Lifting the protection makes the items selectable but doesn't select them again, so the
    // selection is still the sibling alone.
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {sibling.id});

    // Added as /b then /a but stored as /a, /b, so the list is kept sorted. The folder unprotected
    // above has left no entry behind.
    controller.protectPath("/b");
    controller.protectPath("/a");
    EXPECT_EQ(fixture.store->value(preferenceKeys::cleanExcludedPaths), PlistValue(PlistValue::Array {"/a", "/b"}));
    controller.unprotectPath("/b");
    EXPECT_EQ(fixture.store->value(preferenceKeys::cleanExcludedPaths), PlistValue(PlistValue::Array {"/a"}));
}

// An accepted choice does three things: it extends the search roots, stores them and starts a scan
// that receives them. A rejected or dismissed choice does none of these.
TEST(CleanControllerSystemData, ProjectFoldersAreChosenInsideTheHomeFolderOnly)
{
    CleanControllerFixture fixture;
    fixture.root.makeFolder("home/Projects/app");
    fixture.root.makeFolder("home/Projects/tool");
    fixture.root.makeFolder("outside");
    const std::string app = fixture.layout.home + "/Projects/app";
    const std::string tool = fixture.layout.home + "/Projects/tool";
    CleanController &controller = fixture.make();

    // One folder outside the home folder spoils the whole choice.
    controller.chooseDevelopmentFolders();
    // Each choice that is opened adds one callback here. Calling it with paths answers the choice,
    // and calling it with nullopt dismisses it.
    ASSERT_EQ(fixture.folderChoices.size(), 1u);
    fixture.folderChoices[0](std::vector<std::string> {app, fixture.root / "outside"});
    ASSERT_TRUE(waitUntil([&] { return controller.errorMessage().has_value(); }));
    EXPECT_EQ(controller.errorMessage(), "Choose folders inside your home folder.");
    EXPECT_TRUE(controller.projectSearchRoots().empty());
    EXPECT_EQ(fixture.scans.count(), 0u);

    controller.chooseDevelopmentFolders();
    // The trailing slash is dropped before the path is kept, so app + "/" is expected as plain app
    // in the roots, the store and the scan.
    fixture.folderChoices[1](std::vector<std::string> {app + "/", tool});
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
    EXPECT_EQ(controller.projectSearchRoots(), (std::vector<std::string> {app, tool}));
    EXPECT_EQ(fixture.store->value(preferenceKeys::cleanProjectFolders), PlistValue(PlistValue::Array {app, tool}));
    {
        // The list of configurations is shared with the scan side, so it is read under the
        // fixture's mutex.
        std::lock_guard guard(fixture.scanMutex);
        EXPECT_EQ(fixture.scanConfigurations.back().supplementalEnvironment->projectSearchRoots,
            (std::vector<std::string> {app, tool}));
    }

    // While the scan runs, nothing changes the folders; a dismissed choice does nothing.
    controller.chooseDevelopmentFolders();
    controller.forgetDevelopmentFolders();
    // Still two callbacks, from the rejected and the accepted choice: the third call opened
    // nothing.
    EXPECT_EQ(fixture.folderChoices.size(), 2u);
    EXPECT_EQ(controller.projectSearchRoots().size(), 2u);
    fixture.scans.answer(0, fixture.result({}));
    // A result without items ends in summary, not review. Waiting for the operation to end as well
    // keeps the next choice from being turned away like the one made during the scan.
    ASSERT_TRUE(
        waitUntil([&] { return controller.phase() == CleanPhase::summary && !fixture.operations.exclusive(); }));
    controller.chooseDevelopmentFolders();
    fixture.folderChoices[2](std::nullopt);
    fixture.settle();
    EXPECT_EQ(fixture.scans.count(), 1u);

    // Choosing a listed folder again adds nothing but stores and scans again.
    controller.chooseDevelopmentFolders();
    fixture.folderChoices[3](std::vector<std::string> {tool});
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 2; }));
    EXPECT_EQ(controller.projectSearchRoots(), (std::vector<std::string> {app, tool}));
    fixture.scans.answer(1, fixture.result({}));
    ASSERT_TRUE(
        waitUntil([&] { return controller.phase() == CleanPhase::summary && !fixture.operations.exclusive(); }));

    controller.forgetDevelopmentFolders();
    EXPECT_TRUE(controller.projectSearchRoots().empty());
    // Forgetting removes the stored key instead of leaving an empty array.
    EXPECT_FALSE(fixture.store->value(preferenceKeys::cleanProjectFolders));
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 3; }));
    fixture.scans.answer(2, fixture.result({}));
    ASSERT_TRUE(
        waitUntil([&] { return controller.phase() == CleanPhase::summary && !fixture.operations.exclusive(); }));
    // With no folders left there is nothing to forget, so the count stays at 3 and no fourth scan
    // starts.
    controller.forgetDevelopmentFolders();
    fixture.settle();
    EXPECT_EQ(fixture.scans.count(), 3u);
}

} // namespace
} // namespace quarnvel
