#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace quarnvel {

// One row of logind's ListInhibitors.
struct LogindInhibitor {
    std::string what; // colon-separated kinds, "handle-lid-switch:idle"
    std::string who;
    std::string why;
    std::string mode; // "block" or "delay"
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;

    bool operator==(const LogindInhibitor &) const = default;
};

// The inhibitor locks logind holds; a failure is the bus call's negative errno.
class LogindInhibitorListing {
public:
    virtual ~LogindInhibitorListing() = default;
    [[nodiscard]] virtual std::expected<std::vector<LogindInhibitor>, int> listInhibitors() const = 0;
};

} // namespace quarnvel
