#pragma once

#include "foundation/OptimizePrivilegePreparation.h"
#include "optimize/engine/OptimizeHelperPlan.h"

#include <cstdint>
#include <stop_token>
#include <string>

namespace quarnvel {

// The outcome of one privileged operation.
struct OptimizePrivilegeResult {
    enum class Kind {
        completed, // exit status 0 and complete output: text is the standard output
        unavailable, // did not run, or its result cannot be trusted: reported as not run
        failed, // failed, or may have partly applied
        denied, // the administrator password was not given
        cancelled,
    };
    Kind kind = Kind::unavailable;
    std::string text;

    bool operator==(const OptimizePrivilegeResult &) const = default;
};

// Runs one privileged operation for the invoking account and home.
class OptimizePrivilegeAuthorizing {
public:
    virtual ~OptimizePrivilegeAuthorizing() = default;
    [[nodiscard]] virtual OptimizePrivilegeResult run(
        OptimizePrivilegedOperation operation, std::uint32_t uid, const std::string &home, std::stop_token stop)
        = 0;
};

// Asks for administrator access at most once, until finish().
class OptimizePrivilegePreparing : public OptimizePrivilegeAuthorizing {
public:
    [[nodiscard]] virtual OptimizePrivilegePreparation prepare(
        std::uint32_t uid, const std::string &home, std::stop_token stop)
        = 0;
    virtual void finish() = 0;
};

} // namespace quarnvel
