/*
 * Checks the order in which QuitSequence winds the application down and whether it finally lets it
 * terminate. The fixture swaps the feature stops and the environment's callbacks for fakes that
 * append to one log, while answers collects the verdicts. request() does its first part at once;
 * the remaining steps follow as settle() lets futures complete. Slow steps, time limits and user
 * replies wait until a test releases them by hand, so no real time has to pass.
 */
#include "app/QuitSequence.h"

#include "FakeFeatures.h"
#include "foundation/qt/AppOperationCoordinator.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <map>

namespace quarnvel {
namespace {

using test::settle;

// How a fake feature winds down.
enum class Wind { atOnce, slow, fails, never };

class QuitTest : public ::testing::Test, protected test::ModelFixture {
protected:
    QuitTest()
    {
        AppFeatures &f = model.features();
        // The five features share one fake and differ only in the name they log. That name also
        // selects their entry in winds and promises.
        for (auto [name, feature] : {std::pair {"optimize", &f.optimize}, {"clean", &f.clean}, {"apps", &f.apps},
                 {"analyze", &f.analyze}, {"ai", &f.ai}})
            feature->stopAndWait = [this, name] { return step(name); };
        f.cancelDiagnosticsRefresh = [this] { log.push_back("diagnostics"); };
        f.desktop.stopAndRestore = [this] {
            log.push_back("restore");
            return restore();
        };
        f.shortcuts.start = [this] { log.push_back("shortcuts on"); };
        f.shortcuts.stop = [this] { log.push_back("shortcuts off"); };
        f.screenCleaning.stop = [this] { log.push_back("wipe off"); };
        f.optimizeRun.busy = [this] { return optimizeBusy; };
        f.optimizeRun.beginStopping = [this] { log.push_back("optimize stopping"); };

        QuitSequence::Environment environment;
        environment.confirmQuitWithoutRestore = [this](std::function<void(bool)> reply) {
            log.push_back("ask");
            pendingReply = std::move(reply);
        };
        environment.unrecordedMoves = [this] { return unrecorded; };
        environment.confirmQuitWithUnrecordedMoves
            = [this](const std::vector<std::string> &names, std::function<void(bool)> reply) {
                  log.push_back("ask about " + std::to_string(names.size()) + " unrecorded");
                  pendingReply = std::move(reply);
              };
        environment.revokeLeftoverRules = [this] { return step("revoke"); };
        environment.answer = [this](bool terminate) { answers.push_back(terminate); };
        environment.showMainWindow = [this] { log.push_back("window"); };
        // Time limits pass only when the test says so.
        environment.stepTimer = [this](QObject *, std::function<void()> expire) { timeLimit = std::move(expire); };
        // Built last, once the model's features and the environment are all in place.
        quit = std::make_unique<QuitSequence>(model, std::move(environment));
    }

    QFuture<void> step(const std::string &name)
    {
        log.push_back(name);
        // A name no test has set is inserted with the enum's zero value, atOnce. Tests therefore
        // list only the features that behave differently, and atOnce has to stay the first
        // enumerator.
        switch (winds[name]) {
        case Wind::atOnce:
            return QtFuture::makeReadyFuture();
        case Wind::fails: {
            // Cancelled between start and finish, the future comes back finished but without
            // success, which stands for a feature that failed to stop.
            QFuture<void> failed = promises[name].future();
            promises[name].start();
            failed.cancel();
            promises[name].finish();
            return failed;
        }
        case Wind::slow:
        case Wind::never:
            // A new promise each time, so a second quit does not meet one that is already
            // finished. Slow and never are alike here; the difference is whether the test calls
            // finish() before the time limit.
            promises[name] = QPromise<void>();
            promises[name].start();
            return promises[name].future();
        }
        return {};
    }

    QFuture<bool> restore()
    {
        if (!restoreAnswer)
            return restorePromise.future(); // never answers
        return QtFuture::makeReadyFuture(*restoreAnswer);
    }

    void expectQuitting(bool quitting)
    {
        // The three marks belong together: all are set while quitting and all are cleared when the
        // user stays.
        EXPECT_EQ(model.navigation().isQuitting(), quitting);
        EXPECT_EQ(model.operations().quiescing(), quitting);
        EXPECT_EQ(quit->awaitingTermination(), quitting);
    }

    std::unique_ptr<QuitSequence> quit;
    std::vector<std::string> log;
    std::vector<bool> answers;
    std::map<std::string, Wind> winds;
    std::map<std::string, QPromise<void>> promises;
    QPromise<bool> restorePromise;
    std::optional<bool> restoreAnswer = true;
    // Holds the reply of whichever question was asked last, as both confirmations store theirs
    // here.
    std::function<void(bool)> pendingReply;
    // The latest step timer's callback. Calling it lets that step's time run out; a later timer
    // replaces it.
    std::function<void()> timeLimit;
    bool optimizeBusy = false;
    std::vector<std::string> unrecorded;
};

// The log of one full pass, each step waiting for the one before it. The restore comes after all
// features and the revocation comes last.
const std::vector<std::string> stopOrder {
    "optimize", "clean", "apps", "analyze", "ai", "diagnostics", "restore", "revoke"};

TEST_F(QuitTest, FeaturesStopOneAfterTheOtherAndAConfirmedRestoreEndsTheApplication)
{
    optimizeBusy = true;
    quit->request();
    // Before any step: the marks, the shortcuts and Wipe Mode, the Optimize run set stopping.
    expectQuitting(true);
    EXPECT_EQ(log, (std::vector<std::string> {"shortcuts off", "wipe off", "optimize stopping"}));
    // New work is refused from the moment of the request, even before the first feature has been
    // told to stop.
    EXPECT_EQ(model.operations().begin(AppOperationKind::cleanScan, AppOperationAccess::shared), std::nullopt);
    log.clear();

    settle();
    std::vector<std::string> expected = stopOrder;
    // The log was cleared after the first "shortcuts off", so this is a second stop at the very
    // end of the sequence.
    expected.push_back("shortcuts off");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(answers, std::vector<bool> {true});
    expectQuitting(true);
}

TEST_F(QuitTest, SlowFailingAndSilentFeaturesDoNotBreakTheOrder)
{
    winds["optimize"] = Wind::slow;
    winds["clean"] = Wind::fails;
    winds["apps"] = Wind::never;
    quit->request();
    log.clear();
    settle();
    EXPECT_EQ(log, std::vector<std::string> {"optimize"}); // waits for the slow one

    promises["optimize"].finish();
    settle();
    // Clean failed, yet apps was started after it: a failure counts as an end to the step. Apps
    // now holds the sequence, so there is no answer yet.
    EXPECT_EQ(log, (std::vector<std::string> {"optimize", "clean", "apps"}));
    EXPECT_TRUE(answers.empty());

    // Apps never answers: its time limit moves the sequence on.
    timeLimit();
    settle();
    std::vector<std::string> expected = stopOrder;
    expected.push_back("shortcuts off");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(answers, std::vector<bool> {true});

    // A late answer of a passed-over step starts nothing again.
    promises["apps"].finish();
    settle();
    EXPECT_EQ(log, expected);
    EXPECT_EQ(answers, std::vector<bool> {true});
}

TEST_F(QuitTest, AnUnconfirmedRestoreAsksAfterTheRevocationAndDontQuitReopensTheTools)
{
    restoreAnswer.reset(); // the restore never answers
    quit->request();
    quit->request(); // a second request joins the first
    log.clear();
    settle();
    EXPECT_EQ(log.back(), "restore");
    // The restore's time runs out without a word from it. The revocation still takes its turn, and
    // only then is the user asked.
    timeLimit();
    settle();
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "optimize", "clean", "apps", "analyze", "ai", "diagnostics", "restore", "revoke", "ask"}));
    ASSERT_TRUE(pendingReply);
    EXPECT_TRUE(answers.empty());

    log.clear();
    // Don't Quit takes effect within this call, with no settle() needed: the shortcuts return, the
    // window shows and operations may begin again.
    pendingReply(false);
    EXPECT_EQ(answers, std::vector<bool> {false});
    EXPECT_EQ(log, (std::vector<std::string> {"shortcuts on", "window"}));
    expectQuitting(false);
    EXPECT_EQ(model.navigation().scope(), ScopeTopic::hardware);
    EXPECT_TRUE(model.operations().begin(AppOperationKind::cleanScan, AppOperationAccess::shared));

    // A later quit runs the whole sequence again; this time the restore says no.
    restoreAnswer = false;
    // Cleared so that the reply used below can only come from the second quit.
    pendingReply = nullptr;
    log.clear();
    quit->request();
    settle();
    EXPECT_EQ(log.back(), "ask");
    EXPECT_EQ(std::count(log.begin(), log.end(), "ask"), 1);
    pendingReply(true);
    EXPECT_EQ(answers, (std::vector<bool> {false, true}));
    EXPECT_EQ(log.back(), "shortcuts off");
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// Items in the Trash whose record for Recover could not be saved are lost from Recover with
// the process: the quit says so once every feature has stopped, and the user chooses.
TEST_F(QuitTest, MovesRecoverCannotListYetAreNamedBeforeQuitting)
{
    unrecorded = {"/home/u/a.bin", "/home/u/b.bin"};
    // The order matters: Don't Quit leaves the application running, so the second pass can request
    // a quit again, while Quit Anyway ends it. All features stop at once and the restore is
    // confirmed, so the unrecorded moves are the only question.
    for (const bool quitAnyway : {false, true}) {
        SCOPED_TRACE(quitAnyway ? "Quit Anyway" : "Don't Quit");
        log.clear();
        answers.clear();
        quit->request();
        settle();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "ask about 2 unrecorded");
        EXPECT_TRUE(answers.empty()) << "nothing answered before the user chooses";
        pendingReply(quitAnyway);
        settle();
        EXPECT_EQ(answers, std::vector<bool> {quitAnyway});
        expectQuitting(quitAnyway);
    }
}

} // namespace
} // namespace quarnvel
