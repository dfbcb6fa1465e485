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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The reader refuses root: a run as root continues as an ordinary account.
    if (::geteuid() == 0) {
        fuzz::require(::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0);
    }
    home() = fuzz::scratchFolder() + "/home";
    fuzz::require(::mkdir(home().c_str(), 0700) == 0 && ::mkdir((home() + "/App").c_str(), 0700) == 0);
    return 0;
}

// A damaged database file is read without a crash, and nothing appears beside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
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
        fuzz::require(result || !result.error().message().empty());
        fuzz::require(namesIn(folder) == 1);
    }
    return 0;
}
