#pragma once

#include <cstdint>
#include <string>

namespace quarnvel {

// Whether privileged work is asked for the invoking account in its real home folder.
struct OptimizePrivilegeContext {
    OptimizePrivilegeContext() = delete;

    // uid is not 0 and is the process's real user, and home resolves to the same folder
    // as that account's home in the password database.
    [[nodiscard]] static bool isCurrentContext(std::uint32_t uid, const std::string &home);
};

} // namespace quarnvel
