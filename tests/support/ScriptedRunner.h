/*
 * Stands in for real child processes: run stores the command under a lock, then returns what the
 * scripted function answers, and commands gives back a copy of the record so far.
 */
#pragma once

#include "foundation/ChildProcessRunning.h"

#include <functional>
#include <mutex>
#include <vector>

namespace quarnvel::test {

// A runner that answers from a function and records what it was asked to run.
class ScriptedRunner final : public ChildProcessRunning {
public:
    using Answer = std::function<std::expected<ChildCommandResult, ChildCommandError>(
        const ChildCommand &, std::stop_token)>;
    explicit ScriptedRunner(Answer answer) : m_answer(std::move(answer)) { }

    [[nodiscard]] std::expected<ChildCommandResult, ChildCommandError> run(
        const ChildCommand &command, std::stop_token stop) const override
    {
        {
            // The lock ends before the answer is called, so runs on several threads can overlap
            // and an answer may itself call commands() without deadlock.
            std::lock_guard guard(m_mutex);
            m_commands.push_back(command);
        }
        return m_answer(command, std::move(stop));
    }
    [[nodiscard]] std::vector<ChildCommand> commands() const
    {
        std::lock_guard guard(m_mutex);
        return m_commands;
    }

private:
    Answer m_answer;
    mutable std::mutex m_mutex;
    mutable std::vector<ChildCommand> m_commands;
};

} // namespace quarnvel::test
