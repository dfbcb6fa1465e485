/*
 * Builds a temporary home with a real SQLite chat index and matching rollout files, and supplies
 * an environment whose Codex answers are fixed in advance. A test describes rows, writes them as
 * an index, then passes the environment to the code under test and may ask how many commands were
 * run. Files are written with private modes and old times so that a plain row is not held back by
 * accident.
 */
#pragma once

#include "AIToolFixture.h"
#include "aitools/engine/AIToolEnvironment.h"

#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnvel::test {

// Two Codex chat identifiers, in the form Codex gives them.
inline const std::string codexThread = "0199a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b";
inline const std::string otherCodexThread = "0199a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6c";

// Codex's chat index as Codex writes it, made with SQLite itself, and rollouts for its rows.
class AIToolCodexIndexFixture : public AIToolFixture {
public:
    // Values are strings because the table's columns are TEXT, which lets a test store malformed
    // numbers such as 12abc.
    struct Thread {
        std::string id;
        std::string rollout; // below the home
        std::string updated = "1700000000000";
        std::string pinned = "0";
        std::string title = "A chat";
    };

    AIToolCodexIndexFixture() { makeFolder(".codex", 0700); }

    // SQL run against .codex/NAME.
    void sql(const std::string &name, const std::string &statements) const
    {
        sqlite3 *db = nullptr;
        const std::string path = *this / (".codex/" + name);
        // Opening creates the file when it is missing, so the same call can start an index or
        // alter an existing one.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        char *error = nullptr;
        const int status = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error);
        // The text belongs to SQLite and must be copied before it is freed. The throw waits until
        // the handle is closed.
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        if (status != SQLITE_OK)
            throw std::runtime_error(message);
        ::chmod(path.c_str(), 0600);
    }

    // Does no escaping, so the text must not contain an apostrophe.
    static std::string quoted(const std::string &text) { return "'" + text + "'"; }

    // An index with the given threads, each with a rollout file written old enough.
    void index(const std::string &name, const std::vector<Thread> &threads, bool titled = true,
        bool writeRollouts = true) const
    {
        // The title column is left out of the table and of each row together, so the number of
        // values always fits the columns.
        std::string statements = std::string("CREATE TABLE threads (id TEXT, rollout_path TEXT, updated_at_ms TEXT, ")
            + "is_pinned TEXT, cwd TEXT" + (titled ? ", title TEXT" : "") + ");";
        for (const Thread &thread : threads) {
            statements += "INSERT INTO threads VALUES (" + quoted(thread.id) + ", " + quoted(*this / thread.rollout)
                + ", " + quoted(thread.updated) + ", " + quoted(thread.pinned) + ", '/w'"
                + (titled ? ", " + quoted(thread.title) : "") + ");";
            if (writeRollouts)
                rollout(thread.rollout);
        }
        sql(name, statements);
    }
    // The path must contain a slash, since the part before the last one becomes the folder. The
    // 400-day age keeps the file's own time from making a thread look recent.
    void rollout(const std::string &relative) const
    {
        const auto slash = relative.rfind('/');
        makeFolder(relative.substr(0, slash), 0700);
        writeFile(relative, "{\"line\":1}\n", 0600);
        age(relative, std::chrono::days(400));
    }

    static std::string datedRollout(const std::string &id)
    {
        return ".codex/sessions/2025/01/07/rollout-2025-01-07T10-00-00-" + id + ".jsonl";
    }

    // Activity, probe answer and executable of a fixture Codex.
    [[nodiscard]] AIToolEnvironment environment(AIToolActivity activity, ChildCommandResult probe) const
    {
        writeFile("codex", "#!/bin/sh\n", 0700);
        AIToolEnvironment environment;
        environment.isFixture = true;
        environment.activity = [activity](std::stop_token) -> AIToolResult<AIToolActivity> { return activity; };
        environment.run
            = [this, probe](const ChildCommand &, std::stop_token) -> AIToolResult<ChildCommandResult> {
            // The callback holds a pointer to this fixture, so the environment must not outlive
            // it. The counter is mutable because building an environment is const.
            ++m_runs;
            return probe;
        };
        environment.codexExecutable
            = [path = *this / "codex"](std::stop_token) -> AIToolResult<std::optional<std::string>> {
            return std::optional<std::string>(path);
        };
        return environment;
    }
    [[nodiscard]] int runs() const { return m_runs; }

    static ChildCommandResult supportedProbe()
    {
        return commandResult(0, "Usage: codex delete [OPTIONS] <SESSION>\n\n  --force\n");
    }

private:
    mutable int m_runs = 0;
};

} // namespace quarnvel::test
