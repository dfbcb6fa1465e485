#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "apps/inventory/AppsFixture.h"
#include "foundation/ChildCommand.h"
#include "optimize/engine/GuardedReadOnlySQLite.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace quarnvel {

inline void PrintTo(const AIToolError &error, std::ostream *out)
{
    *out << static_cast<int>(error.kind) << "/" << error.code << ": " << error.sentence;
}

} // namespace quarnvel

namespace quarnvel::test {

// The error of a result, or nothing for a success, so that an unexpected success fails a
// comparison instead of reading an error that is not there.
template <typename T> std::optional<AIToolError> errorOf(const AIToolResult<T> &result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

// A command's result: exit code, standard output and error.
inline ChildCommandResult commandResult(std::int32_t exitCode, std::string output = {}, std::string error = {})
{
    ChildCommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = std::move(output);
    result.standardError = std::move(error);
    return result;
}

// The fixed "now" of fixture configurations.
inline const Date fixtureNow = Date {} + std::chrono::seconds(1'800'000'000);

// A private AI namespace (an Apps fixture root with its "home") and a configuration in it.
// Relative paths are below the fixture's home.
class AIToolFixture {
public:
    // Folders made on the way get 0755 whatever the caller's mask, as the walk refuses group-writable ones.
    AIToolFixture() { ::umask(022); }

    [[nodiscard]] std::string root() const { return m_apps.root(); }
    [[nodiscard]] std::string home() const { return m_apps.home(); }
    [[nodiscard]] std::string operator/(const std::string &relative) const { return home() + "/" + relative; }

    void makeFolder(const std::string &relative, unsigned mode = 0700) const
    {
        m_apps.makeFolder("home/" + relative, mode);
    }
    void writeFile(const std::string &relative, const std::string &contents = "data", unsigned mode = 0600) const
    {
        m_apps.writeFile("home/" + relative, contents, mode);
    }
    // The contents of a file, empty when it cannot be read.
    [[nodiscard]] std::string readFile(const std::string &relative) const
    {
        std::ifstream in(*this / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void makeSymlink(const std::string &target, const std::string &relative) const
    {
        m_apps.makeSymlink(target, "home/" + relative);
    }
    // Sets the modification time of a path (a link itself, not its target) to now minus age.
    void age(const std::string &relative, std::chrono::seconds age) const
    {
        const auto seconds
            = std::chrono::duration_cast<std::chrono::seconds>((fixtureNow - age).time_since_epoch()).count();
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, (*this / relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    [[nodiscard]] AIToolConfiguration configuration() const
    {
        AIToolConfiguration configuration;
        configuration.home = home();
        configuration.uid = ::getuid();
        configuration.fixtureRoot = root();
        configuration.maximumEntries = 1000;
        configuration.maximumTotalEntries = 10'000;
        configuration.maximumMetadataBytes = 1 << 20;
        configuration.now = [] { return fixtureNow; };
        configuration.readSQLite = &GuardedReadOnlySQLite::query;
        return configuration;
    }

private:
    AppsFixture m_apps;
};

} // namespace quarnvel::test
