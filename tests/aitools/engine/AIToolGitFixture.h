#pragma once

#include "AIToolFixture.h"
#include "aitools/engine/AIToolCommandPolicy.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolGitScope.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnvel::test {

// An AI namespace holding a repository "project" whose secondary worktree lies in the
// Codex worktree store, made with the real git; its remote branch is set to its HEAD,
// so the worktree is finished unless a test changes it.
class AIToolGitFixture : public AIToolFixture {
public:
    static constexpr const char *worktreeName = "feature-x";

    AIToolGitFixture()
    {
        makeFolder("project", 0755);
        makeFolder(".codex/worktrees", 0755);
        writeFile("project/readme.txt", "hello\n", 0644);
        git("-C " + project() + " init -q -b main");
        git("-C " + project() + " add readme.txt");
        git("-C " + project() + " commit -q -m first");
        git("-C " + project() + " worktree add -q " + worktree() + " -b " + worktreeName);
        git("-C " + project() + " update-ref refs/remotes/origin/main HEAD");
        git("-C " + project() + " symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
    }

    [[nodiscard]] std::string project() const { return *this / "project"; }
    [[nodiscard]] std::string worktree() const { return *this / (std::string(".codex/worktrees/") + worktreeName); }

    // Runs git with no system or global configuration; the test fails on a non-zero exit.
    void git(const std::string &arguments) const
    {
        const std::string line = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null /usr/bin/git -c user.name=t "
                                 "-c user.email=t@example.invalid -c init.defaultBranch=main "
            + arguments + " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            throw std::runtime_error("git failed: " + arguments);
    }

    // An environment whose git answers are canned by subcommand word ("config", "status", ...);
    // a missing answer is exit 0 with no output. Each run is recorded.
    [[nodiscard]] AIToolEnvironment cannedEnvironment(std::map<std::string, ChildCommandResult> answers) const
    {
        AIToolEnvironment environment;
        environment.isFixture = true;
        environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> { return AIToolActivity {}; };
        environment.run = [this, answers = std::move(answers)](
                              const ChildCommand &command, std::stop_token) -> AIToolResult<ChildCommandResult> {
            m_runs.push_back(command);
            const std::string &word = command.arguments.at(worktreeArgument() + 1);
            const std::string key
                = word == "rev-parse" ? word + " " + command.arguments.at(worktreeArgument() + 2) : word;
            const auto answer = answers.find(key);
            if (answer != answers.end())
                return answer->second;
            if (word == "config")
                return commandResult(1);
            if (key == "rev-parse --show-toplevel")
                return commandResult(0, worktree() + "\n");
            if (key == "rev-parse --path-format=absolute")
                return commandResult(0, project() + "/.git\n");
            if (word == "worktree")
                return commandResult(0,
                    "worktree " + project() + "\nHEAD abc\nbranch refs/heads/main\n\nworktree " + worktree()
                        + "\nHEAD abc\nbranch refs/heads/feature-x\n\n");
            if (word == "rev-list")
                return commandResult(0, "0\n");
            return commandResult(0);
        };
        environment.codexExecutable
            = [](std::stop_token) -> AIToolResult<std::optional<std::string>> { return std::nullopt; };
        return environment;
    }
    [[nodiscard]] const std::vector<ChildCommand> &runs() const { return m_runs; }

    // The index of the worktree path in a git command line.
    [[nodiscard]] static std::size_t worktreeArgument()
    {
        return AIToolCommandPolicy::gitEnvironment.size() + 1 + AIToolGitScope::sandboxOptionCount + 2
            + AIToolCommandPolicy::gitOptions.size();
    }

private:
    mutable std::vector<ChildCommand> m_runs;
};

} // namespace quarnvel::test
