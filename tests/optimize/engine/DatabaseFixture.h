#pragma once

#include "optimize/engine/GuardedDatabase.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::test {

// Runs SQL on a database with the plain library, outside any guard.
inline void runSQL(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// The names in a folder, sorted: what a listing before and after an action compares.
inline std::vector<std::string> folderNames(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *stream = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(stream);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Standard output of the sqlite3 tool.
inline std::string sqliteTool(const std::string &arguments)
{
    std::string output;
    if (FILE *pipe = ::popen(("sqlite3 " + arguments + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

inline std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

enum class Journal {
    rollback,
    walClosed, // closed cleanly: neither "-wal" nor "-shm" is left
    walWithoutShm, // a "-wal" holding every row, no "-shm"
};

// A database with a table t of count rows.
inline void makeDatabase(const std::string &path, int count, Journal journal)
{
    std::string sql = journal == Journal::rollback ? "" : "PRAGMA journal_mode=WAL;";
    sql += "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(count) + ") INSERT INTO t(v) SELECT printf('value %08d', i) FROM n;";
    if (journal != Journal::walWithoutShm) {
        runSQL(path, sql);
        return;
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // No checkpoint, on the way or at the close: the rows stay in the log only.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
    ::unlink((path + "-shm").c_str());
}

// A home with one database "Library/App/store.db".
struct DatabaseHome {
    TemporaryFolder home;
    std::string folder = home / "Library/App";
    std::string path = folder + "/store.db";

    explicit DatabaseHome(int count = 10, Journal journal = Journal::rollback)
    {
        home.makeFolder("Library/App", 0700);
        makeDatabase(path, count, journal);
    }

    [[nodiscard]] OptimizeUserFS fs() const
    {
        auto opened = OptimizeUserFS::open(home.path(), ::getuid());
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
        return std::move(*opened);
    }

    [[nodiscard]] OptimizeUserResult<std::unique_ptr<GuardedDatabase>> open(
        DatabaseMode mode, GuardedDatabase::Options options = {}) const
    {
        const OptimizeUserFS files = fs();
        auto entry = files.metadata(path);
        EXPECT_TRUE(entry && *entry);
        options.mode = mode;
        return GuardedDatabase::open(**entry, files, std::move(options));
    }
};

} // namespace quarnvel::test
