#pragma once

#include "optimize/engine/OptimizeUserFS.h"
#include "platform/RawStat.h"
#include "platform/UniqueFd.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

struct sqlite3_file;
struct sqlite3_vfs;

namespace quarnvel {

// Check-only connections may create, delete, write or truncate nothing.
enum class DatabaseMode { execute, checkOnly };

// Confines one SQLite connection to one database file and its "-wal", "-shm" and
// "-journal" sidecars in the database's own pinned folder: a private VFS, layered over
// the default one, re-checks the folder and every file's identity before each open,
// delete and probe and before every truncate, sync, lock and shared-memory call, and the
// folder's path before every write.
// A refusal reaches SQLite as an error code; its sentence is kept in lastError().
class DatabaseVFSGuard {
public:
    enum class Check {
        full, // the folder re-opened from the home and compared
        pinnedPath, // the pinned folder's current path, then every file's identity
        folderPath, // only the pinned folder's current path: before each write to a held descriptor
    };

    // entry.url must be built from the canonical home: it is compared with the names
    // SQLite passes to the VFS.
    [[nodiscard]] static OptimizeUserResult<std::shared_ptr<DatabaseVFSGuard>> create(
        const OptimizeUserFS::Entry &entry, const OptimizeUserFS &fs, DatabaseMode mode);
    ~DatabaseVFSGuard();
    DatabaseVFSGuard(const DatabaseVFSGuard &) = delete;
    DatabaseVFSGuard &operator=(const DatabaseVFSGuard &) = delete;

    // Stats only (never a second descriptor of a database file: closing one would drop
    // the process's POSIX locks on it).
    [[nodiscard]] OptimizeUserResult<void> validate(Check check);
    [[nodiscard]] OptimizeUserResult<void> validateFile(const RawStat &stat) const;
    [[nodiscard]] bool hasSidecar(const std::string &suffix) const;

    [[nodiscard]] const char *name() const { return m_name.c_str(); }
    [[nodiscard]] const std::string &path() const { return m_entry.url; }
    [[nodiscard]] bool readOnly() const { return m_mode == DatabaseMode::checkOnly; }
    [[nodiscard]] sqlite3_file *mainFile() const { return m_mainFile; }
    // Check-only, neither "-wal" nor "-shm" when the database opened: read in rollback mode.
    [[nodiscard]] bool rollbackView() const { return m_rollbackView; }
    [[nodiscard]] const std::optional<std::string> &lastError() const { return m_lastError; }
    void setLastError(std::string sentence) noexcept;

private:
    friend struct DatabaseVFSGuardCalls;

    DatabaseVFSGuard(OptimizeUserFS fs, OptimizeUserFS::Entry entry, DatabaseMode mode);

    OptimizeUserFS m_fs;
    OptimizeUserFS::Entry m_entry;
    UniqueFd m_parent;
    std::string m_leaf;
    DatabaseMode m_mode;
    sqlite3_vfs *m_native = nullptr;
    std::unique_ptr<sqlite3_vfs> m_vfs;
    std::string m_name;
    bool m_registered = false;
    sqlite3_file *m_mainFile = nullptr;
    std::optional<std::string> m_lastError;
    std::string m_folder; // the folder's path, as the pinned descriptor must report it
    std::array<std::string, 3> m_sidecarNames; // leaf + "-wal", "-shm", "-journal"
    std::array<std::optional<RawStat>, 3> m_sidecars; // identity of each sidecar seen so far
    // Check-only, set when the database opens: no "-shm", so the log (if any) is indexed in
    // this connection's memory; neither "-shm" nor "-wal", so the file is read in rollback mode.
    bool m_privateIndex = false;
    bool m_rollbackView = false;
};

} // namespace quarnvel
