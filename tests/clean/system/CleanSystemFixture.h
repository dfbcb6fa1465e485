#pragma once

#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/system/CleanSystemSnapshot.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace quarnvel::test {

// A private stand-in for "/" holding the System Data folders at their production paths.
struct CleanSystemFixture {
    TemporaryFolder folder;
    std::string root; // the fixture root, below folder
    std::chrono::system_clock::time_point now;
    CleanSystemConfiguration configuration;

    CleanSystemFixture();

    // Path below the fixture root, such as "var/log/syslog.log".
    [[nodiscard]] std::string operator/(const std::string &relative) const { return root + "/" + relative; }
    void write(const std::string &relative, const std::string &contents) const;
    // A file last modified the given number of seconds before now.
    void writeAged(const std::string &relative, const std::string &contents, std::int64_t ageSeconds) const;
    void setAge(const std::string &relative, std::int64_t ageSeconds, std::int64_t extraNanoseconds = 0) const;

    // Inspects with the fixture configuration, failing the test on an error.
    [[nodiscard]] CleanSystemSnapshot inspect(CleanSystemSourceID source) const;
};

// More than the seven days the cleanup waits for.
inline constexpr std::int64_t old = 30 * 86'400;

} // namespace quarnvel::test
