/*
 * Runs two queries through the read-only SQLite reader with each input as the database file. The
 * initializer builds the home folder once; each input then overwrites store.db there, reads it as
 * an ordinary account and checks that the folder still holds one file.
 */
#include "FuzzSupport.h"

#include "optimize/engine/GuardedReadOnlySQLite.h"

#include <dirent.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnvel;

namespace {

constexpr uid_t nobody = 65534;

// Empty until LLVMFuzzerInitialize sets it, which libFuzzer calls before the first input.
std::string &home()
{
    static std::string folder;
    return folder;
}

std::size_t namesIn(const std::string &folder)
{
    std::size_t count = 0;
    DIR *stream = ::opendir(folder.c_str());
    fuzz::require(stream != nullptr);
    while (const dirent *entry = ::readdir(stream))
        count += std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..";
    ::closedir(stream);
    return count;
}

// The reader refuses root. A run as root reads as an ordinary account, switching back
// between inputs so that libFuzzer keeps writing its corpus as root.
struct OrdinaryAccount {
    bool switched = false;
    OrdinaryAccount()
    {
        if (::geteuid() == 0) {
            // The group changes first, since setting it needs the root user ID given up next. The
            // saved IDs stay 0, which lets the destructor switch back.
            fuzz::require(::setresgid(nobody, nobody, 0) == 0 && ::setresuid(nobody, nobody, 0) == 0);
            switched = true;
        }
    }
    ~OrdinaryAccount()
    {
        if (switched)
            fuzz::require(::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string &scratch = fuzz::scratchFolder();
    home() = scratch + "/home";
    fuzz::require(::mkdir(home().c_str(), 0700) == 0 && ::mkdir((home() + "/App").c_str(), 0700) == 0);
    if (::geteuid() == 0) {
        // mkdtemp creates the folder with mode 0700; 0711 lets the other account pass through to
        // home without listing it.
        fuzz::require(::chmod(scratch.c_str(), 0711) == 0);
        fuzz::require(::chown(home().c_str(), nobody, nobody) == 0);
        fuzz::require(::chown((home() + "/App").c_str(), nobody, nobody) == 0);
        // Supplementary groups survive setresgid, so root's are dropped here, while still root.
        fuzz::require(::setgroups(0, nullptr) == 0);
    }
    return 0;
}

// A damaged database file is read without a crash, and nothing appears beside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Declared before the write, so the file is written and read under the same account, and
    // getuid below returns that account's ID.
    const OrdinaryAccount account;
    const std::string folder = home() + "/App";
    fuzz::writeFile(folder + "/store.db", fuzz::bytes(data, size));
    for (const char *sql : {"SELECT name, sql FROM sqlite_master", "SELECT * FROM t ORDER BY v"}) {
        GuardedReadOnlySQLite::Request request;
        request.url = folder + "/store.db";
        request.home = home();
        request.uid = ::getuid();
        request.sql = sql;
        request.maximumRows = 1000;
        request.maximumTextBytes = 1024 * 1024;
        request.maximumDatabaseBytes = 16 * 1024 * 1024;
        request.includeRecoveryCopy = GuardedReadOnlySQLite::RecoveryCopy::included;
        const auto result = GuardedReadOnlySQLite::read(request);
        // Refusing a damaged database is fine, provided the error says something.
        fuzz::require(result || !result.error().message().empty());
        // store.db alone counts as 1; a -wal or -shm file left beside it would make 2 and abort.
        fuzz::require(namesIn(folder) == 1);
    }
    return 0;
}
