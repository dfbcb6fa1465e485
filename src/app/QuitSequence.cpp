/*
 * Winds the features down as a chain of asynchronous steps before the application may end.
 * request() builds the step list and queues the first one; runStep() starts a step, and either the
 * end of its future or its time limit lets finishStep() start the next. After the last step
 * decide() asks what still needs an answer, and conclude() or stay() passes the result to the
 * environment. m_generation ties each callback to its own request, and m_current lets a step be
 * finished only once.
 */
#include "app/QuitSequence.h"

#include "app/AppModel.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/ContinueOn.h"

#include <QTimer>

namespace quarnvel {

QuitSequence::StepTimer QuitSequence::timer(std::chrono::milliseconds limit)
{
    // QTimer::singleShot drops the call when the context is destroyed first, so expire cannot
    // reach a deleted sequence.
    return [limit](QObject *context, std::function<void()> expire) {
        QTimer::singleShot(limit, context, std::move(expire));
    };
}

QuitSequence::QuitSequence(AppModel &model, Environment environment, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_environment(std::move(environment))
{
}

void QuitSequence::request()
{
    // The flag stays set after a positive answer too, so a later request does not start the steps
    // again.
    if (m_awaitingTermination)
        return;
    setQuitting(true);
    AppFeatures &features = m_model.features();
    features.shortcuts.stop();
    features.screenCleaning.stop();
    if (features.optimizeRun.busy())
        features.optimizeRun.beginStopping();
    // Raised before steps() runs, because the restore step captures the generation. The two flags
    // start false, so a restore that never answers counts as not confirmed.
    ++m_generation;
    m_restoreConfirmed = false;
    m_unrecordedAccepted = false;
    m_steps = steps();
    // The request is answered first; the steps follow on the main thread.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation == m_generation)
                runStep(0);
        },
        Qt::QueuedConnection);
}

void QuitSequence::setQuitting(bool quitting)
{
    m_awaitingTermination = quitting;
    m_model.navigation().setQuitting(quitting);
    m_model.operations().setQuiescing(quitting);
}

// The list order is the running order: the restore is index 6 and the rule removal index 7, each
// started only when the one before has ended or run out of time.
std::vector<QuitSequence::Step> QuitSequence::steps()
{
    AppFeatures &features = m_model.features();
    return {
        features.optimize.stopAndWait,
        features.clean.stopAndWait,
        features.apps.stopAndWait,
        features.analyze.stopAndWait,
        features.ai.stopAndWait,
        [&features] {
            features.cancelDiagnosticsRefresh();
            return QtFuture::makeReadyFuture();
        },
        [this, &features, generation = m_generation] {
            return continueOn(this, features.desktop.stopAndRestore(), [this, generation](bool confirmed) {
                if (generation == m_generation)
                    m_restoreConfirmed = confirmed;
            });
        },
        // Whatever the restore answered, before anything is asked.
        m_environment.revokeLeftoverRules,
    };
}

void QuitSequence::runStep(std::size_t index)
{
    if (index == m_steps.size()) {
        decide();
        return;
    }
    // Set before the step starts, so that finishStep() accepts its end even if it is reported at
    // once.
    m_current = index;
    const unsigned generation = m_generation;
    // A step that fails still ends its future; one that never ends is passed over at its limit.
    whenEnded(
        this, m_steps[index](), [this, index, generation](const QFuture<void> &) { finishStep(index, generation); });
    // The timer is not cancelled when the step ends first. If step 2 ends after one second, its
    // expiry later finds another m_current and is dropped.
    m_environment.stepTimer(this, [this, index, generation] { finishStep(index, generation); });
}

void QuitSequence::finishStep(std::size_t index, unsigned generation)
{
    if (generation != m_generation || index != m_current || !m_awaitingTermination)
        return;
    // With 8 steps this is 9, which no step has as its index. It keeps that value while the
    // questions are open, since runStep(8) goes to decide() without setting it.
    m_current = m_steps.size() + 1; // nothing answers for this step any more
    runStep(index + 1);
}

void QuitSequence::decide()
{
    // Every removal has ended by now: what still waits to be recorded goes with the process.
    if (!m_unrecordedAccepted) {
        const std::vector<std::string> names = m_environment.unrecordedMoves();
        if (!names.empty() && m_environment.confirmQuitWithUnrecordedMoves) {
            m_environment.confirmQuitWithUnrecordedMoves(names, [this, generation = m_generation](bool quitAnyway) {
                if (generation != m_generation || !m_awaitingTermination)
                    return;
                if (!quitAnyway) {
                    stay();
                    return;
                }
                // Set before decide() is entered again, so the second pass skips the names and
                // goes on to the restore question.
                m_unrecordedAccepted = true;
                decide();
            });
            return;
        }
    }
    if (m_restoreConfirmed) {
        conclude(true);
        return;
    }
    m_environment.confirmQuitWithoutRestore([this, generation = m_generation](bool quitAnyway) {
        if (generation == m_generation && m_awaitingTermination)
            conclude(quitAnyway);
    });
}

// Refusing the restore question also opens the hardware scope; refusing the question about
// unrecorded items calls stay() directly and leaves the scope alone.
void QuitSequence::conclude(bool terminate)
{
    AppFeatures &features = m_model.features();
    if (terminate) {
        features.shortcuts.stop();
        m_environment.answer(true);
        return;
    }
    stay();
    m_model.navigation().setScope(ScopeTopic::hardware);
}

void QuitSequence::stay()
{
    // "Don't Quit": what was stopped stays stopped; new work is admitted again.
    setQuitting(false);
    // Only after setQuitting(false), which lifts the quiescing state and makes finishStep() and
    // open replies return early.
    m_model.features().shortcuts.start();
    m_environment.answer(false);
    m_environment.showMainWindow();
}

} // namespace quarnvel
