/*
 * Stands between SQLite and the system's own VFS so that one database and its side files are
 * opened and changed under repeated checks that they are still the objects first seen. Creation
 * pins the parent folder by descriptor, records the side files and registers a VFS under a name of
 * its own. SQLite then calls the static callbacks, which consult the state in the guard, refuse or
 * adjust a request and hand the rest to the native VFS. A failed check leaves its sentence in the
 * guard, as SQLite itself carries just a code. The guard has to outlive every connection opened
 * through it.
 */
#include "optimize/engine/DatabaseVFSGuard.h"

#include "foundation/Uuid.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <array>
#include <cstring>
#include <sqlite3.h>

namespace quarnvel {

namespace {

// The order is shared: m_sidecars and m_sidecarNames use the same positions, and walIndex and
// shmIndex below have to match them.
constexpr std::array<const char *, 3> checkedSuffixes {"-wal", "-shm", "-journal"};
constexpr std::size_t walIndex = 0;
constexpr std::size_t shmIndex = 1;

const char *const linkedSentence = "SQLite linked, special, foreign-owned or immutable file was preserved.";
const char *const createSentence = "Check Only cannot create SQLite files.";

std::unexpected<OptimizeUserError> refusal(const char *sentence)
{
    return std::unexpected(OptimizeUserError::refused(sentence));
}

// "/a/b.db" gives "/a" and "/b.db" gives "/", where cutting at the slash would leave nothing. A
// path without a slash gives an empty string.
std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The object SQLite allocates for each file it opens through the guard.
struct GuardFile {
    // Has to stay the first member: SQLite knows a plain sqlite3_file pointer, and fileOf casts it
    // back to the whole struct.
    sqlite3_file base; // pMethods stays null until the open has succeeded
    // Allocated in open and owned by this object until close frees it.
    sqlite3_file *native;
    DatabaseVFSGuard *guard;
    int isMain;
    int isPrivate; // a nameless temporary file, outside the database's folder
};

} // namespace

// The C side of the guard: every callback is a noexcept trampoline that turns a refusal
// or an exception into the SQLite code of that callback, keeping the sentence.
struct DatabaseVFSGuardCalls {
    static DatabaseVFSGuard *guardOf(sqlite3_vfs *vfs) { return static_cast<DatabaseVFSGuard *>(vfs->pAppData); }
    static GuardFile *fileOf(sqlite3_file *file) { return reinterpret_cast<GuardFile *>(file); }
    static sqlite3_file *native(sqlite3_file *file) { return fileOf(file)->native; }
    static const sqlite3_io_methods *nativeMethods(sqlite3_file *file) { return native(file)->pMethods; }

    // Keeps the sentence for whoever runs the maintenance and returns the code for SQLite, so a
    // caller can refuse in one return statement.
    static int refuse(DatabaseVFSGuard *guard, const OptimizeUserError &error, int code) noexcept
    {
        guard->setLastError(error.message());
        return code;
    }

    template <typename F>
    static int guarded(DatabaseVFSGuard *guard, int failureCode, F &&call) noexcept
    {
        // The callbacks are noexcept and are called from C, so an exception that got past this
        // point would end the process.
        try {
            return call();
        } catch (...) {
            guard->setLastError("SQLite guard failed unexpectedly; maintenance stopped.");
            return failureCode;
        }
    }

    // The pinned-path check before a change to an open file. A private temporary file
    // (VACUUM's copy) lies outside the folder, so the folder's path says nothing about it.
    static int checked(sqlite3_file *file, int failureCode,
        DatabaseVFSGuard::Check check = DatabaseVFSGuard::Check::pinnedPath) noexcept
    {
        if (fileOf(file)->isPrivate)
            return SQLITE_OK;
        DatabaseVFSGuard *guard = fileOf(file)->guard;
        return guarded(guard, failureCode, [&] {
            auto valid = guard->validate(check);
            return valid ? SQLITE_OK : refuse(guard, valid.error(), failureCode);
        });
    }

    // Names are compared byte for byte: for "/h/a.db", "/h/a.db-wal" is in scope and "/h/a.db2" is
    // not. The connection therefore has to use the spelling of guard.path(). Deletion passes
    // allowMain as false, which keeps the database file itself from being removed through the
    // guard.
    static bool isScoped(const DatabaseVFSGuard &guard, std::string_view name, bool allowMain)
    {
        if (allowMain && name == guard.path())
            return true;
        for (const char *suffix : {"-journal", "-wal", "-shm"}) {
            if (name == guard.path() + suffix)
                return true;
        }
        return false;
    }

    static int open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags) noexcept
    {
        DatabaseVFSGuard *guard = guardOf(vfs);
        GuardFile *guardFile = fileOf(file);
        // Zeroing leaves pMethods null, which tells SQLite after a failed open that there is
        // nothing to close. The error paths below therefore clean up for themselves.
        std::memset(guardFile, 0, sizeof *guardFile);
        return guarded(guard, SQLITE_CANTOPEN, [&] {
            if (auto valid = guard->validate(DatabaseVFSGuard::Check::full); !valid)
                return refuse(guard, valid.error(), SQLITE_CANTOPEN);
            const bool isMain = (flags & SQLITE_OPEN_MAIN_DB) != 0;
            const bool creates = (flags & (SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE)) != 0;
            // SQLite passes no name for a temporary file it wants placed anywhere; that is
            // accepted for everything but the main database.
            const bool named = name && *name;
            if (!named && isMain)
                return refuse(guard, OptimizeUserError::refused("SQLite main database path is missing."), SQLITE_CANTOPEN);
            if (named && !isScoped(*guard, name, true))
                return refuse(guard,
                    OptimizeUserError::refused("SQLite requested a filename outside the fixed database scope."),
                    SQLITE_CANTOPEN);
            int nativeFlags = flags | SQLITE_OPEN_NOFOLLOW;
            if (guard->readOnly() && creates) {
                // SQLite asks to create the write-ahead log even on a read-only connection; an
                // existing one is opened read-only, a missing one is never made.
                const bool existingLog = named && (flags & SQLITE_OPEN_WAL) && !(flags & SQLITE_OPEN_DELETEONCLOSE)
                    && guard->hasSidecar("-wal");
                if (!existingLog)
                    return refuse(guard, OptimizeUserError::refused(createSentence), SQLITE_CANTOPEN);
                // The native open must neither create nor write, so both bits are taken out before
                // the read-only one goes in; leaving either would contradict it.
                nativeFlags = (nativeFlags & ~(SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE)) | SQLITE_OPEN_READONLY;
            }
            if (isMain && guard->readOnly()) {
                // The owner is not running: a read sees the database file alone, or the log
                // through an index kept in this connection's memory, and creates nothing.
                guard->m_privateIndex = !guard->m_sidecars[shmIndex];
                guard->m_rollbackView = guard->m_privateIndex && !guard->m_sidecars[walIndex];
            }
            sqlite3_vfs *nativeVfs = guard->m_native;
            auto *nativeFile = static_cast<sqlite3_file *>(sqlite3_malloc64(static_cast<sqlite3_uint64>(nativeVfs->szOsFile)));
            if (!nativeFile)
                return SQLITE_NOMEM;
            std::memset(nativeFile, 0, static_cast<std::size_t>(nativeVfs->szOsFile));
            const int rc = nativeVfs->xOpen(nativeVfs, name, nativeFile, nativeFlags, outFlags);
            if (rc != SQLITE_OK) {
                // A native open may fail and still set pMethods; by SQLite's rules such a file has
                // to be closed before its memory is freed.
                if (nativeFile->pMethods)
                    nativeFile->pMethods->xClose(nativeFile);
                sqlite3_free(nativeFile);
                return rc;
            }
            guardFile->native = nativeFile;
            guardFile->guard = guard;
            guardFile->isMain = isMain ? 1 : 0;
            guardFile->isPrivate = named ? 0 : 1;
            if (isMain)
                guard->m_mainFile = nativeFile;
            // The name could have been replaced between the first check and the native open, so
            // everything is checked again. m_mainFile is set before this, which lets validate also
            // ask the open file whether it has moved.
            if (auto valid = guard->validate(DatabaseVFSGuard::Check::full); !valid) {
                nativeFile->pMethods->xClose(nativeFile);
                sqlite3_free(nativeFile);
                guardFile->native = nullptr;
                if (isMain)
                    guard->m_mainFile = nullptr;
                return refuse(guard, valid.error(), SQLITE_CANTOPEN);
            }
            // Set last: from here on SQLite will call close for this file, while until now each
            // failure had to release the native file itself.
            guardFile->base.pMethods = &methods;
            return SQLITE_OK;
        });
    }

    static int remove(sqlite3_vfs *vfs, const char *name, int syncDirectory) noexcept
    {
        DatabaseVFSGuard *guard = guardOf(vfs);
        return guarded(guard, SQLITE_IOERR_DELETE, [&] {
            if (!name || guard->readOnly())
                return SQLITE_IOERR_DELETE;
            if (auto valid = guard->validate(DatabaseVFSGuard::Check::full); !valid)
                return refuse(guard, valid.error(), SQLITE_IOERR_DELETE);
            if (!isScoped(*guard, name, false))
                return SQLITE_IOERR_DELETE;
            const int rc = guard->m_native->xDelete(guard->m_native, name, syncDirectory);
            if (rc == SQLITE_OK) {
                // isScoped has matched the name as path plus suffix, so cutting off the path
                // leaves for example "-wal". Forgetting the recorded object matters when SQLite
                // deletes a journal and makes a new one before the next validation, which would
                // otherwise take the new file for a swapped one.
                const std::string_view suffix = std::string_view(name).substr(guard->path().size());
                for (std::size_t i = 0; i < checkedSuffixes.size(); ++i) {
                    if (suffix == checkedSuffixes[i])
                        guard->m_sidecars[i].reset();
                }
            }
            return rc;
        });
    }

    static int access(sqlite3_vfs *vfs, const char *name, int flags, int *result) noexcept
    {
        DatabaseVFSGuard *guard = guardOf(vfs);
        return guarded(guard, SQLITE_IOERR_ACCESS, [&] {
            // SQLite uses the answer, among other things, to decide whether a journal is there to
            // recover from, so the folder and its files are validated before it is given.
            if (auto valid = guard->validate(DatabaseVFSGuard::Check::full); !valid)
                return refuse(guard, valid.error(), SQLITE_IOERR_ACCESS);
            return guard->m_native->xAccess(guard->m_native, name, flags, result);
        });
    }

    static int fullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out) noexcept
    {
        sqlite3_vfs *n = guardOf(vfs)->m_native;
        return n->xFullPathname(n, name, size, out);
    }
    // A null handle makes loading an extension library through this VFS fail; dlSym finds nothing
    // for the same reason.
    static void *dlOpen(sqlite3_vfs *, const char *) noexcept { return nullptr; }
    static void dlError(sqlite3_vfs *, int size, char *out) noexcept
    {
        if (size > 0)
            out[0] = '\0';
    }
    using Symbol = void (*)(void);
    static Symbol dlSym(sqlite3_vfs *, void *, const char *) noexcept { return nullptr; }
    static void dlClose(sqlite3_vfs *, void *) noexcept { }
    static int randomness(sqlite3_vfs *vfs, int size, char *out) noexcept
    {
        sqlite3_vfs *n = guardOf(vfs)->m_native;
        return n->xRandomness(n, size, out);
    }
    static int sleep(sqlite3_vfs *vfs, int microseconds) noexcept
    {
        sqlite3_vfs *n = guardOf(vfs)->m_native;
        return n->xSleep(n, microseconds);
    }
    static int currentTime(sqlite3_vfs *vfs, double *out) noexcept
    {
        sqlite3_vfs *n = guardOf(vfs)->m_native;
        return n->xCurrentTime(n, out);
    }
    static int lastError(sqlite3_vfs *vfs, int size, char *out) noexcept
    {
        sqlite3_vfs *n = guardOf(vfs)->m_native;
        return n->xGetLastError ? n->xGetLastError(n, size, out) : 0;
    }
    static int currentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out) noexcept
    {
        sqlite3_vfs *n = guardOf(vfs)->m_native;
        // The 64-bit clock exists in the struct from version 2 on, so the version is tested before
        // the pointer is read.
        if (n->iVersion >= 2 && n->xCurrentTimeInt64)
            return n->xCurrentTimeInt64(n, out);
        // The fallback turns Julian days into milliseconds: 2440587.5 days, the start of 1970,
        // become 210866760000000.
        double days = 0;
        const int rc = n->xCurrentTime(n, &days);
        *out = static_cast<sqlite3_int64>(days * 86400000.0);
        return rc;
    }

    static int close(sqlite3_file *file) noexcept
    {
        GuardFile *guardFile = fileOf(file);
        // No validation here: the native file has to be released even when the checks now fail.
        // m_mainFile is cleared before the memory is freed, because validate reads through that
        // pointer.
        const int rc = guardFile->native->pMethods->xClose(guardFile->native);
        if (guardFile->isMain)
            guardFile->guard->m_mainFile = nullptr;
        sqlite3_free(guardFile->native);
        guardFile->native = nullptr;
        return rc;
    }
    static int read(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset) noexcept
    {
        const int rc = nativeMethods(file)->xRead(native(file), buffer, amount, offset);
        const GuardFile *guardFile = fileOf(file);
        if (rc == SQLITE_OK && guardFile->isMain && guardFile->guard->m_rollbackView) {
            // Header bytes 18 and 19 say "write-ahead"; without a log the file alone is the
            // database, so this connection reads it in rollback mode and never asks for a log.
            auto *bytes = static_cast<unsigned char *>(buffer);
            // Each byte is tested against the range that was read: 100 bytes from offset 0 cover
            // both, 16 bytes from offset 24 cover neither. The change is made in the caller's
            // buffer, and the file keeps its 2.
            for (sqlite3_int64 at : {18, 19}) {
                if (at >= offset && at < offset + amount && bytes[at - offset] == 2)
                    bytes[at - offset] = 1;
            }
        }
        return rc;
    }
    static int write(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset) noexcept
    {
        if (fileOf(file)->guard->readOnly())
            return SQLITE_IOERR_WRITE;
        // A write goes to a descriptor SQLite already holds: a renamed or replaced name cannot
        // redirect it, so only the folder's path is asked; names are checked at open, lock and sync.
        if (const int rc = checked(file, SQLITE_IOERR_WRITE, DatabaseVFSGuard::Check::folderPath); rc != SQLITE_OK)
            return rc;
        return nativeMethods(file)->xWrite(native(file), buffer, amount, offset);
    }
    static int truncate(sqlite3_file *file, sqlite3_int64 size) noexcept
    {
        if (fileOf(file)->guard->readOnly())
            return SQLITE_IOERR_TRUNCATE;
        if (const int rc = checked(file, SQLITE_IOERR_TRUNCATE); rc != SQLITE_OK)
            return rc;
        return nativeMethods(file)->xTruncate(native(file), size);
    }
    static int sync(sqlite3_file *file, int flags) noexcept
    {
        // Sync has no read-only refusal of its own. Unlike write, it checks the names as well as
        // the folder, so a replaced file is noticed before SQLite counts the data as stored.
        if (const int rc = checked(file, SQLITE_IOERR_FSYNC); rc != SQLITE_OK)
            return rc;
        return nativeMethods(file)->xSync(native(file), flags);
    }
    static int fileSize(sqlite3_file *file, sqlite3_int64 *size) noexcept
    {
        return nativeMethods(file)->xFileSize(native(file), size);
    }
    static int lock(sqlite3_file *file, int level) noexcept
    {
        if (const int rc = checked(file, SQLITE_IOERR_LOCK); rc != SQLITE_OK)
            return rc;
        return nativeMethods(file)->xLock(native(file), level);
    }
    static int unlock(sqlite3_file *file, int level) noexcept
    {
        // Unlocking goes through without a check, so a connection whose files were refused can
        // still give up its locks.
        return nativeMethods(file)->xUnlock(native(file), level);
    }
    static int checkReservedLock(sqlite3_file *file, int *result) noexcept
    {
        return nativeMethods(file)->xCheckReservedLock(native(file), result);
    }
    static int fileControl(sqlite3_file *file, int op, void *argument) noexcept
    {
        // These operations can change the file without passing through write: a size hint may grow
        // it, and the atomic pair brackets a batch of writes. They get the checks of a change, and
        // other operations are handed on as they come.
        if (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_BEGIN_ATOMIC_WRITE
            || op == SQLITE_FCNTL_COMMIT_ATOMIC_WRITE) {
            if (fileOf(file)->guard->readOnly())
                return SQLITE_IOERR;
            if (const int rc = checked(file, SQLITE_IOERR); rc != SQLITE_OK)
                return rc;
        }
        return nativeMethods(file)->xFileControl(native(file), op, argument);
    }
    static int sectorSize(sqlite3_file *file) noexcept { return nativeMethods(file)->xSectorSize(native(file)); }
    static int deviceCharacteristics(sqlite3_file *file) noexcept
    {
        return nativeMethods(file)->xDeviceCharacteristics(native(file));
    }
    static int shmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **out) noexcept
    {
        DatabaseVFSGuard *guard = fileOf(file)->guard;
        if (const int rc = checked(file, SQLITE_IOERR_SHMMAP); rc != SQLITE_OK)
            return rc;
        // No "-shm": SQLite reads the log into an index in this connection's memory.
        if (guard->m_privateIndex)
            return SQLITE_READONLY_CANTINIT;
        const sqlite3_io_methods *m = nativeMethods(file);
        // The shared-memory calls exist from version 2 of the method table on; an older table must
        // not be read that far.
        if (m->iVersion < 2 || !m->xShmMap)
            return SQLITE_IOERR_SHMMAP;
        // Without extend the native VFS does not grow the index for a missing region, which keeps
        // a read-only connection from enlarging "-shm".
        const int rc = m->xShmMap(native(file), page, pageSize, guard->readOnly() ? 0 : extend, out);
        // Mapping may have opened or created "-shm", so the names are checked once more before
        // SQLite gets the result. The same check records a newly made "-shm" in m_sidecars for
        // later comparison.
        if (const int again = checked(file, SQLITE_IOERR_SHMMAP); again != SQLITE_OK)
            return again;
        return rc;
    }
    static int shmLock(sqlite3_file *file, int offset, int count, int flags) noexcept
    {
        if (const int rc = checked(file, SQLITE_IOERR_SHMLOCK); rc != SQLITE_OK)
            return rc;
        // A private index is shared with no one; the owner starting is caught by validate.
        if (fileOf(file)->guard->m_privateIndex)
            return SQLITE_OK;
        const sqlite3_io_methods *m = nativeMethods(file);
        if (m->iVersion < 2 || !m->xShmLock)
            return SQLITE_IOERR_SHMLOCK;
        return m->xShmLock(native(file), offset, count, flags);
    }
    static void shmBarrier(sqlite3_file *file) noexcept
    {
        const sqlite3_io_methods *m = nativeMethods(file);
        if (!fileOf(file)->guard->m_privateIndex && m->iVersion >= 2 && m->xShmBarrier)
            m->xShmBarrier(native(file));
    }
    static int shmUnmap(sqlite3_file *file, int deleteFlag) noexcept
    {
        const sqlite3_io_methods *m = nativeMethods(file);
        if (fileOf(file)->guard->m_privateIndex || m->iVersion < 2 || !m->xShmUnmap)
            return SQLITE_OK;
        // deleteFlag asks for "-shm" to be removed. In read-only mode, or when the check fails,
        // the mapping is still released but the file is left where it is.
        if (fileOf(file)->guard->readOnly() || checked(file, SQLITE_IOERR_SHMMAP) != SQLITE_OK)
            deleteFlag = 0;
        return m->xShmUnmap(native(file), deleteFlag);
    }
    static int fetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out) noexcept
    {
        const sqlite3_io_methods *m = nativeMethods(file);
        // A mapped page would bypass the header rewrite in read().
        const GuardFile *guardFile = fileOf(file);
        const bool rewritten = guardFile->isMain && guardFile->guard->m_rollbackView;
        if (!rewritten && m->iVersion >= 3 && m->xFetch)
            return m->xFetch(native(file), offset, amount, out);
        *out = nullptr;
        // Success with a null page means that nothing is mapped, and SQLite then fetches the page
        // through read.
        return SQLITE_OK;
    }
    static int unfetch(sqlite3_file *file, sqlite3_int64 offset, void *page) noexcept
    {
        const sqlite3_io_methods *m = nativeMethods(file);
        if (m->iVersion >= 3 && m->xUnfetch)
            return m->xUnfetch(native(file), offset, page);
        return SQLITE_OK;
    }

    static const sqlite3_io_methods methods;
};

// One table for every guard, constant-initialised.
const sqlite3_io_methods DatabaseVFSGuardCalls::methods = {
    3,
    &DatabaseVFSGuardCalls::close,
    &DatabaseVFSGuardCalls::read,
    &DatabaseVFSGuardCalls::write,
    &DatabaseVFSGuardCalls::truncate,
    &DatabaseVFSGuardCalls::sync,
    &DatabaseVFSGuardCalls::fileSize,
    &DatabaseVFSGuardCalls::lock,
    &DatabaseVFSGuardCalls::unlock,
    &DatabaseVFSGuardCalls::checkReservedLock,
    &DatabaseVFSGuardCalls::fileControl,
    &DatabaseVFSGuardCalls::sectorSize,
    &DatabaseVFSGuardCalls::deviceCharacteristics,
    &DatabaseVFSGuardCalls::shmMap,
    &DatabaseVFSGuardCalls::shmLock,
    &DatabaseVFSGuardCalls::shmBarrier,
    &DatabaseVFSGuardCalls::shmUnmap,
    &DatabaseVFSGuardCalls::fetch,
    &DatabaseVFSGuardCalls::unfetch,
};

DatabaseVFSGuard::DatabaseVFSGuard(OptimizeUserFS fs, OptimizeUserFS::Entry entry, DatabaseMode mode)
    : m_fs(std::move(fs)), m_entry(std::move(entry)), m_mode(mode)
{
}

// A guard that failed in create was not registered and has nothing to take back. Open files hold a
// plain pointer to the guard, so their connections have to be closed before it goes.
DatabaseVFSGuard::~DatabaseVFSGuard()
{
    if (m_registered)
        sqlite3_vfs_unregister(m_vfs.get());
}

void DatabaseVFSGuard::setLastError(std::string sentence) noexcept
{
    try {
        m_lastError = std::move(sentence);
    } catch (...) {
        // Out of memory: the SQLite code still reports the refusal.
    }
}

OptimizeUserResult<std::shared_ptr<DatabaseVFSGuard>> DatabaseVFSGuard::create(
    const OptimizeUserFS::Entry &entry, const OptimizeUserFS &fs, DatabaseMode mode)
{
    // The guard keeps its own home descriptor: it may outlive the caller's.
    OptimizeUserFS own = QV_TRY(fs.duplicate());
    std::shared_ptr<DatabaseVFSGuard> guard(new DatabaseVFSGuard(std::move(own), entry, mode));
    auto components = NoFollowFS::relativeComponents(entry.url, guard->m_fs.home());
    if (!components)
        return std::unexpected(OptimizeUserError::fromFile(components.error()));
    // The folder is opened once, relative to home, and its descriptor kept. Later lookups start
    // from it, so a renamed or replaced folder cannot lead them to other files; validate reports
    // the move.
    auto parent = NoFollowFS::openParent(*components, guard->m_fs.homeFd());
    if (!parent)
        return std::unexpected(OptimizeUserError::fromFile(parent.error()));
    guard->m_parent = std::move(parent->fd);
    guard->m_leaf = std::move(parent->name);
    guard->m_folder = folderOf(entry.url);
    // For the leaf "a.db" the first name is "a.db-wal". Building them once spares each validation
    // the string work.
    for (std::size_t i = 0; i < checkedSuffixes.size(); ++i)
        guard->m_sidecarNames[i] = guard->m_leaf + checkedSuffixes[i];

    // A null name asks SQLite for its default VFS, which does the real file work behind the
    // callbacks.
    guard->m_native = sqlite3_vfs_find(nullptr);
    if (!guard->m_native || guard->m_native->iVersion < 2)
        return refusal("Native SQLite VFS is unavailable.");
    // SQLite looks a VFS up by name, so a random part lets several guards be registered side by
    // side.
    guard->m_name = "quarnvel-guard-" + Uuid::random().toString();

    auto vfs = std::make_unique<sqlite3_vfs>();
    // Fields not set below stay null instead of holding chance values that SQLite might call or
    // follow.
    std::memset(vfs.get(), 0, sizeof(sqlite3_vfs));
    vfs->iVersion = guard->m_native->iVersion;
    // SQLite allocates this many bytes for each file and hands them to open, so the size is that
    // of GuardFile and not of the native file, which open allocates separately.
    vfs->szOsFile = static_cast<int>(sizeof(GuardFile));
    vfs->mxPathname = guard->m_native->mxPathname;
    // SQLite keeps this pointer, so m_name must not change while the VFS is registered. The guard
    // pointer below is likewise plain and holds no share of ownership.
    vfs->zName = guard->m_name.c_str();
    vfs->pAppData = guard.get();
    vfs->xOpen = &DatabaseVFSGuardCalls::open;
    vfs->xDelete = &DatabaseVFSGuardCalls::remove;
    vfs->xAccess = &DatabaseVFSGuardCalls::access;
    vfs->xFullPathname = &DatabaseVFSGuardCalls::fullPathname;
    vfs->xDlOpen = &DatabaseVFSGuardCalls::dlOpen;
    vfs->xDlError = &DatabaseVFSGuardCalls::dlError;
    vfs->xDlSym = &DatabaseVFSGuardCalls::dlSym;
    vfs->xDlClose = &DatabaseVFSGuardCalls::dlClose;
    vfs->xRandomness = &DatabaseVFSGuardCalls::randomness;
    vfs->xSleep = &DatabaseVFSGuardCalls::sleep;
    vfs->xCurrentTime = &DatabaseVFSGuardCalls::currentTime;
    vfs->xGetLastError = &DatabaseVFSGuardCalls::lastError;
    vfs->xCurrentTimeInt64 = &DatabaseVFSGuardCalls::currentTimeInt64;
    guard->m_vfs = std::move(vfs);

    // The first validation also records the side files that exist now. It comes before
    // registration, so a database that is refused here cannot be opened through the guard at all.
    if (auto checked = guard->validate(Check::full); !checked)
        return std::unexpected(checked.error());
    // The 0 keeps the guard from becoming the default VFS: connections go through it when they ask
    // for it by name.
    if (sqlite3_vfs_register(guard->m_vfs.get(), 0) != SQLITE_OK)
        return refusal("SQLite VFS guard could not be registered.");
    guard->m_registered = true;
    return guard;
}

OptimizeUserResult<void> DatabaseVFSGuard::validateFile(const RawStat &stat) const
{
    // More than one link means the same file also has another name, perhaps outside the folder,
    // where a change would show up too. The rule covers the database and its side files alike.
    if (!stat.isRegular() || stat.links != 1 || stat.owner != m_fs.uid() || stat.immutable || stat.appendOnly)
        return refusal(linkedSentence);
    return {};
}

bool DatabaseVFSGuard::hasSidecar(const std::string &suffix) const
{
    // A failed lookup of whatever kind counts as absent; for a read-only open this leads to a
    // refusal instead of a new file.
    return sys::statAt(m_parent.get(), m_leaf + suffix).has_value();
}

// Checks from the folder inwards and stops at the first refusal. Full validation asks m_fs about
// the parent, while the other two levels compare the descriptor's present path with the folder
// recorded at creation; folderPath ends there, and the rest go on to the database and its side
// files. It also updates m_sidecars, so it is more than a test.
OptimizeUserResult<void> DatabaseVFSGuard::validate(Check check)
{
    if (check == Check::full) {
        if (auto checked = m_fs.validateParent(m_parent.get(), m_entry.url); !checked)
            return std::unexpected(checked.error());
    } else {
        auto current = OptimizeUserFS::descriptorPath(m_parent.get(), m_entry.url);
        if (!current || !*current || **current != m_folder)
            return refusal("SQLite parent directory moved; maintenance stopped.");
        if (check == Check::folderPath)
            return {};
    }

    auto database = sys::statAt(m_parent.get(), m_leaf);
    if (!database)
        return std::unexpected(OptimizeUserFS::posix(m_entry.url, database.error().code));
    if (auto checked = validateFile(*database); !checked)
        return std::unexpected(checked.error());
    // The comparison is with the entry given to create, so a database replaced before the first
    // open is noticed as well.
    if (!database->sameObject(m_entry.metadata))
        return refusal("SQLite database identity changed; maintenance stopped.");

    if (m_mainFile && m_mainFile->pMethods) {
        int moved = 0;
        // The lookup above tells what the name leads to now; this asks the file that is already
        // open whether its name still leads to it. A VFS that cannot answer returns an error,
        // which is treated like a move.
        const int rc = m_mainFile->pMethods->xFileControl(m_mainFile, SQLITE_FCNTL_HAS_MOVED, &moved);
        if (rc != SQLITE_OK || moved != 0)
            return refusal("SQLite database moved after opening; maintenance stopped.");
    }

    for (std::size_t i = 0; i < checkedSuffixes.size(); ++i) {
        auto sidecar = sys::statAt(m_parent.get(), m_sidecarNames[i]);
        if (!sidecar) {
            // Only a missing file counts as absent. Another error, such as denied access, leaves
            // open what is there and therefore ends the validation.
            if (sidecar.error().code != ENOENT)
                return std::unexpected(OptimizeUserFS::posix(m_entry.url + checkedSuffixes[i], sidecar.error().code));
            m_sidecars[i].reset();
            continue;
        }
        if (auto valid = validateFile(*sidecar); !valid)
            return std::unexpected(valid.error());
        // A read that took the log or its index as absent is void once the owner makes one
        // (it cannot remove them again while this connection holds its shared lock).
        if (!m_sidecars[i] && ((i == shmIndex && m_privateIndex) || (i == walIndex && m_rollbackView)))
            return refusal("SQLite database was opened by its application during the read; maintenance stopped.");
        // A side file may appear, or vanish and come back after a validation saw it gone, but one
        // recorded object may not turn into another between two checks.
        if (m_sidecars[i] && !m_sidecars[i]->sameObject(*sidecar))
            return refusal("SQLite sidecar identity changed; maintenance stopped.");
        // Stored after the checks, so a refused file does not become the reference for the next
        // comparison.
        m_sidecars[i] = *sidecar;
    }
    return {};
}

} // namespace quarnvel
