#pragma once

#include "AIToolCodexIndexFixture.h"
#include "aitools/engine/AIToolCodex.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"

#include <atomic>
#include <memory>
#include <string>

namespace quarnvel::test {

// A Codex index with old threads, and a fixture "codex" run through the command runner and the
// allow rule: "delete --help" answers that deletion is supported, "delete --force <id>" runs
// the shell text the test sets (by default Codex's own deletion of the row and its rollout).
class AIToolCodexDeletionFixture : public AIToolCodexIndexFixture {
public:
    static constexpr const char *index = "state_5.sqlite";

    AIToolCodexDeletionFixture()
    {
        makeFolder("bin", 0700);
        writeFile("bin/codex",
            "#!/bin/sh\nif [ \"$2\" = --help ]; then printf 'Usage: codex delete [OPTIONS] <SESSION>\\n\\n  "
            "--force\\n'; "
            "exit 0; fi\n. '"
                + (*this / "bin/action") + "'\n",
            0700);
        act(deletes());
    }

    // Codex's deletion of thread $3: its row and its rollout.
    [[nodiscard]] std::string deletes() const
    {
        return "/usr/bin/sqlite3 '" + (*this / (std::string(".codex/") + index))
            + "' \"DELETE FROM threads WHERE id='$3';\"\n/bin/rm -f '" + (*this / ".codex/sessions/2025/01/07")
            + "'/*\"$3\".jsonl\n";
    }
    void act(const std::string &shell) const { writeFile("bin/action", shell, 0600); }

    void threads(const std::vector<std::string> &ids) const
    {
        std::vector<Thread> rows;
        for (const std::string &id : ids)
            rows.push_back({id, datedRollout(id), "1000"});
        AIToolCodexIndexFixture::index(index, rows);
    }

    // Codex counts as running from the given call of the activity reader on.
    [[nodiscard]] AIToolEnvironment environment(int codexFromCall = 0) const
    {
        auto allowList = std::make_shared<CommandAllowList>();
        allowList->setRule(CommandRule::aiTool, [path = *this / "bin/codex"](const ChildCommand &command) {
            CodeSignatureChecker signedAsCodex;
            signedAsCodex.validate
                = [](const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; };
            signedAsCodex.signingIdentifier = [](const std::string &) -> std::optional<std::string> { return "codex"; };
            return AIToolCodex::recognizes(command, path, signedAsCodex);
        });
        makeFolder("tmp", 0700);
        auto runner = std::make_shared<ChildProcessRunner>(allowList, *this / "tmp");
        AIToolEnvironment environment;
        environment.isFixture = true;
        environment.activity
            = [calls = std::make_shared<int>(0), codexFromCall](std::stop_token) -> AIToolResult<AIToolActivity> {
            ++*calls;
            if (codexFromCall > 0 && *calls >= codexFromCall)
                return AIToolActivity {{AIToolID::codex}, {}};
            return AIToolActivity {};
        };
        environment.run = [runner, deletions = m_deletions](const ChildCommand &command,
                              std::stop_token stop) -> AIToolResult<ChildCommandResult> {
            if (command.arguments.size() == 3)
                ++*deletions;
            auto result = runner->run(command, stop);
            if (!result)
                return std::unexpected(AIToolError::refused(result.error().message));
            return *result;
        };
        environment.codexExecutable
            = [path = *this / "bin/codex"](std::stop_token) -> AIToolResult<std::optional<std::string>> {
            return std::optional<std::string>(path);
        };
        return environment;
    }
    [[nodiscard]] int deletions() const { return *m_deletions; }

    static AIToolRetention retention() { return AIToolRetention({{AIToolID::codex, 1}}); }

    // The reviewed chats as a scan finds them.
    [[nodiscard]] std::vector<AIToolItem> scanned() const
    {
        auto items = AIToolCodex::scan(retention(), {}, configuration(), environment(), 100);
        EXPECT_TRUE(items) << (items ? "" : items.error().sentence);
        return items.value_or(std::vector<AIToolItem> {});
    }

private:
    std::shared_ptr<int> m_deletions = std::make_shared<int>(0);
};

} // namespace quarnvel::test
