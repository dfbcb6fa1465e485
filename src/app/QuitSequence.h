#pragma once

#include <QFuture>
#include <QObject>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quarnvel {

class AppModel;

// The answer to a termination request: the features wind down one after the other, the
// hardware settings go back, leftover privilege rules go, and only then does the
// application end, unless the user keeps it running because the restore was not confirmed.
class QuitSequence : public QObject {
    Q_OBJECT
public:
    // Calls expire once after the step's time limit, while context lives.
    using StepTimer = std::function<void(QObject *context, std::function<void()> expire)>;
    // Long enough for any feature's own wind-down; a step that takes longer is wedged
    // and must not keep the application from ending.
    static constexpr std::chrono::seconds stepTimeLimit {30};

    struct Environment {
        // Asks whether to quit without a confirmed restore; reply(true) is "Quit Anyway".
        std::function<void(std::function<void(bool quitAnyway)> reply)> confirmQuitWithoutRestore;
        // The names of items in the Trash whose record for Recover still waits in memory,
        // after one more try to write it; they are lost with the process.
        std::function<std::vector<std::string>()> unrecordedMoves = [] { return std::vector<std::string> {}; };
        // Asks whether to quit all the same; reply(true) is "Quit Anyway".
        std::function<void(const std::vector<std::string> &names, std::function<void(bool quitAnyway)> reply)>
            confirmQuitWithUnrecordedMoves;
        // Removes the clean and maintenance helpers' passwordless rules; failures are silent.
        std::function<QFuture<void>()> revokeLeftoverRules = [] { return QtFuture::makeReadyFuture(); };
        // true: the application ends; false: it keeps running.
        std::function<void(bool terminate)> answer;
        std::function<void()> showMainWindow;
        StepTimer stepTimer = timer(stepTimeLimit);
    };

    [[nodiscard]] static StepTimer timer(std::chrono::milliseconds limit);

    QuitSequence(AppModel &model, Environment environment, QObject *parent = nullptr);

    // A termination request from any source. A request while one is under way joins it.
    void request();
    [[nodiscard]] bool awaitingTermination() const { return m_awaitingTermination; }

private:
    using Step = std::function<QFuture<void>()>;

    void setQuitting(bool quitting);
    [[nodiscard]] std::vector<Step> steps();
    void runStep(std::size_t index);
    void finishStep(std::size_t index, unsigned generation);
    void decide();
    void conclude(bool terminate);
    void stay();

    AppModel &m_model;
    Environment m_environment;
    bool m_awaitingTermination = false;
    bool m_restoreConfirmed = false;
    bool m_unrecordedAccepted = false;
    std::vector<Step> m_steps;
    std::size_t m_current = 0;
    // Tells a late answer of an earlier quit from the current one.
    unsigned m_generation = 0;
};

} // namespace quarnvel
